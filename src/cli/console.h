#pragma once

#include <QIODevice>
#include <QObject>
#include <QString>

#include <cstdio>
#include <functional>
#include <memory>

// What qmartex-cli needs of its terminal, on Linux and on Windows: whether
// standard input and error are terminals, the terminal's width, a console
// that shows UTF-8, and the user's request to stop (Ctrl+C, SIGTERM, closing
// the console window).
namespace qm::cli {

bool standardInputIsTerminal();
bool standardErrorIsTerminal();

// Columns of the terminal on standard error; 80 when it cannot be told.
int terminalColumns();

// A device for standard output or error. On a Windows console it writes
// UTF-16 through WriteConsoleW, so Chinese shows whatever the console's code
// page; anywhere else (Linux, a pipe, a file) the UTF-8 bytes as they are.
std::unique_ptr<QIODevice> standardStreamDevice(std::FILE* stream);

// Sets the console up once at start: on Windows its output code page to
// UTF-8 and "\r" and "ESC[K" understood; nothing to do on Linux.
void prepareConsole();

// While it lives, a request to stop calls onStop on the thread of the event
// loop (the loop must run for it to be called). ok() is false, with error()
// telling why, when the requests cannot be caught.
class StopRequests : public QObject
{
    Q_OBJECT

public:
    explicit StopRequests(std::function<void()> onStop);
    ~StopRequests() override;

    // Calls onStop; the handlers of the requests call it on the loop's thread.
    void requestStop();

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    std::function<void()> m_onStop;
    QString m_error;
    QObject* m_notifier = nullptr;
};

} // namespace qm::cli
