#include "cli_run.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace qmtest {

CliRun runProgram(const QString& program, const QStringList& args, const QByteArray& input,
                  const QProcessEnvironment& environment, int timeoutMs, const QString& workingFolder)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    // Under wine a start fails now and then on a loaded machine ("Internal
    // error" from CreateProcess); the program is started again, a few times.
    for (int attempt = 1;; ++attempt) {
        process.start(program, args);
        if (process.waitForStarted(timeoutMs))
            break;
        if (attempt == 3 || process.error() != QProcess::FailedToStart) {
            ADD_FAILURE() << program.toStdString()
                          << " did not start: " << process.errorString().toStdString();
            return {};
        }
        QThread::msleep(500);
    }
    process.write(input);
    process.closeWriteChannel();
    const bool ended = process.waitForFinished(timeoutMs);
    if (!ended) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(u' ').toStdString()
                      << " did not end within " << timeoutMs << " ms";
        process.kill();
        process.waitForFinished();
    }
    CliRun run;
    run.status = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

CliRun runCli(const QStringList& args, const QByteArray& input, const QProcessEnvironment& environment,
              int timeoutMs)
{
    return runProgram(cliProgram(), args, input, environment, timeoutMs);
}

QString cliProgram()
{
    return QString::fromUtf8(QM_CLI_PATH);
}

} // namespace qmtest
