/*
 * Runs the command-line program for tests and returns its exit status and captured output.
 * runProgram and runCli talk to it through pipes; runCliOnTerminal puts its error output, and
 * optionally its standard output, on a pseudo-terminal, to capture what it writes when attached to
 * a terminal. A failed start or a timeout is recorded as a test failure, and a child still running
 * at that point is killed and waited for before the function returns.
 */
#include "cli_run.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>
#endif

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
            // A default CliRun is returned, with no output.
            return {};
        }
        QThread::msleep(500);
    }
    process.write(input);
    // Closing stdin gives the program end of input, so a program that reads until the end does not
    // wait forever.
    process.closeWriteChannel();
    const bool ended = process.waitForFinished(timeoutMs);
    if (!ended) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(u' ').toStdString()
                      << " did not end within " << timeoutMs << " ms";
        process.kill();
        // The killed process is waited for so that it has exited before QProcess is destroyed.
        process.waitForFinished();
    }
    CliRun run;
    // -1 stands for a timeout or a crash, so it is never mistaken for a real exit code.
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

#ifdef Q_OS_UNIX
TerminalRun runCliOnTerminal(const QStringList& args, const QByteArray& input, bool outputToo, int columns)
{
    int master = -1;
    int slave = -1;
    winsize size{};
    // columns sets the reported terminal width; the height is fixed at 30 rows.
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 30;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QProcess process;
    // The modifier runs in the child before exec and points stderr, and stdout when asked, at the
    // terminal. stdin stays the QProcess pipe, so the input is still written as usual.
    process.setChildProcessModifier([slave, outputToo] {
        if (outputToo)
            ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
    });
    process.start(cliProgram(), args);
    process.write(input);
    process.closeWriteChannel();
    QByteArray bytes;
    const auto drain = [&] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
    };
    // Read as it comes: a full terminal would hold the program up.
    QElapsedTimer clock;
    clock.start();
    // The terminal is read every 50 ms until the program ends or kCliTimeoutMs passes.
    while (!process.waitForFinished(50) && clock.elapsed() < kCliTimeoutMs)
        drain();
    // A last read catches what was written just before the program exited.
    drain();
    ::close(master);
    ::close(slave);
    TerminalRun run;
    if (process.state() != QProcess::NotRunning) {
        ADD_FAILURE() << "qmartex-cli " << args.join(u' ').toStdString() << " did not end in time";
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.status = process.exitCode();
    }
    run.text = QString::fromUtf8(bytes);
    // When outputToo is false, standard output went to the pipe and is read from it here.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
#endif

QString cliProgram()
{
    // QM_CLI_PATH is a macro giving the program's path as a UTF-8 string.
    return QString::fromUtf8(QM_CLI_PATH);
}

} // namespace qmtest
