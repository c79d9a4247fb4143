#pragma once

// One way for a test to run a program to its end: qmartex-cli of this build
// (runCli) or any other (runProgram), with its arguments, what it reads on
// standard input, its environment and a time-out; back come its status and
// what it wrote on standard output and standard error.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qmtest {

struct CliRun
{
    int status = -1; // the exit code; -1 when the program crashed, did not start or did not end in time
    QString out;     // standard output, UTF-8
    QString err;     // standard error, UTF-8
};

// Long enough for a whole download against the local stand-in on a busy machine.
inline constexpr int kCliTimeoutMs = 120000;

// Runs the program with the arguments, writes input to its standard input
// and closes it, and waits for its end. A program that does not end in time
// is a test failure (it is killed; the status is -1).
CliRun runProgram(const QString& program, const QStringList& args, const QByteArray& input = {},
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                  int timeoutMs = kCliTimeoutMs, const QString& workingFolder = {});

// The same with this build's qmartex-cli.
CliRun runCli(const QStringList& args, const QByteArray& input = {},
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
              int timeoutMs = kCliTimeoutMs);

#ifdef Q_OS_UNIX
// Runs this build's qmartex-cli with its standard error, and with
// outputToo its standard output as well, on a pseudo-terminal of the given
// width, as a shop keeper's console has them. text is what arrived there
// (the terminal turns "\n" into "\r\n"); a stream not on the terminal
// goes to out or err.
struct TerminalRun
{
    int status = -1;
    QString text;
    QString out;
    QString err;
};
TerminalRun runCliOnTerminal(const QStringList& args, const QByteArray& input, bool outputToo, int columns);
#endif

// This build's qmartex-cli, for a test that starts it itself (to run it beside another one, to
// signal it, ...).
QString cliProgram();

} // namespace qmtest
