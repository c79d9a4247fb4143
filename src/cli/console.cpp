/*
 * Gives the command-line tool its standard streams, terminal checks and stop requests.
 * StandardStream is a write-only QIODevice: on a Windows console it decodes UTF-8 and writes wide
 * characters, and otherwise it writes through stdio and flushes after every write. prepareConsole
 * switches Windows to binary, UTF-8 output with escape-sequence processing. StopRequests routes
 * Ctrl+C, console close, SIGINT and SIGTERM to its callback on the Qt event loop's thread: a
 * queued call on Windows, a pipe watched by a QSocketNotifier elsewhere. g_current and g_pipe are
 * shared by the handlers, so one StopRequests is expected to be alive at a time.
 */
#include "console.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringDecoder>

#include <cstring>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace qm::cli {

namespace {

// The one StopRequests alive; the handlers below reach it.
StopRequests* g_current = nullptr;

#ifdef Q_OS_WIN
// Runs on a thread of its own that Windows starts for the console event.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    // Other console events return FALSE, so they go on to the next handler.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Windows runs this handler on another thread. The queued call runs the lambda on the
        // application's thread, which reads g_current only when it runs.
        QMetaObject::invokeMethod(
            app,
            [] {
                if (g_current)
                    g_current->requestStop();
            },
            Qt::QueuedConnection);
    }
    // Closing the console ends the process when the handler returns: give
    // the loop a moment to take the request and leave the package whole.
    if (event == CTRL_CLOSE_EVENT)
        Sleep(2000);
    return TRUE;
}
#else
// SIGINT and SIGTERM reach the event loop through a pipe.
int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // The handler only writes one byte. The pipe is non-blocking, so a full pipe drops the byte
    // instead of blocking, and a byte already waiting is enough to trigger the stop.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}
#endif

} // namespace

namespace {

class StandardStream : public QIODevice
{
public:
    explicit StandardStream(std::FILE* stream)
        : m_stream(stream)
    {
#ifdef Q_OS_WIN
        // m_console is set only when GetConsoleMode succeeds on the handle. A stream redirected to
        // a file or pipe keeps the fwrite path.
        const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        DWORD mode = 0;
        if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode))
            m_console = handle;
#endif
        // Unbuffered, so every write reaches writeData at once.
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override
    {
        return -1;
    }

    qint64 writeData(const char* data, qint64 size) override
    {
#ifdef Q_OS_WIN
        if (m_console) {
            // A character cut between two writes waits in the decoder.
            const QString text = m_decoder.decode(QByteArrayView(data, size));
            const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
            qsizetype done = 0;
            // WriteConsoleW may write fewer characters than asked, so the loop continues from
            // where it stopped. Writing zero characters counts as failure, which ends the loop.
            // The return value is the byte count QIODevice passed in, not the character count.
            while (done < text.size()) {
                DWORD written = 0;
                if (!WriteConsoleW(m_console, wide + done, DWORD(text.size() - done), &written, nullptr) ||
                    written == 0)
                    return -1;
                done += written;
            }
            return size;
        }
#endif
        const size_t written = std::fwrite(data, 1, size_t(size), m_stream);
        // The flush after each write keeps this stream's output in order with the other standard
        // stream.
        std::fflush(m_stream);
        return written == size_t(size) ? size : -1;
    }

private:
    std::FILE* m_stream;
#ifdef Q_OS_WIN
    HANDLE m_console = nullptr;
    QStringDecoder m_decoder{QStringConverter::Utf8};
#endif
};

} // namespace

std::unique_ptr<QIODevice> standardStreamDevice(std::FILE* stream)
{
    return std::make_unique<StandardStream>(stream);
}

namespace {

bool isTerminal(std::FILE* stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(fileno(stream)) == 1;
#endif
}

} // namespace

bool standardInputIsTerminal()
{
    return isTerminal(stdin);
}

bool standardErrorIsTerminal()
{
    return isTerminal(stderr);
}

int terminalColumns()
{
#ifdef Q_OS_WIN
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size = {};
    // A column count of 0 means the width is unknown and falls through to the default.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    // The width used when standard error is not a console or terminal.
    return 80;
}

void prepareConsole()
{
#ifdef Q_OS_WIN
    // The same bytes as on Linux: no "\r" added before each "\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(which);
        DWORD mode = 0;
        // Only console handles take the mode, so escape sequences written to the console are
        // interpreted. A redirected handle fails GetConsoleMode and is left alone.
        if (GetConsoleMode(handle, &mode))
            SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
#endif
}

StopRequests::StopRequests(std::function<void()> onStop)
    : m_onStop(std::move(onStop))
{
    // A newer StopRequests replaces the current one, and the destructor clears the pointer.
    g_current = this;
#ifdef Q_OS_WIN
    if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE))
        m_error = u"无法接收 Ctrl+C"_s;
#else
    // O_CLOEXEC keeps the pipe out of child processes. O_NONBLOCK lets the read loop below end and
    // keeps the signal handler's write from blocking. On failure no handlers are installed.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_error = u"pipe: "_s + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // All waiting bytes are read, so several signals that arrived together cause one
        // requestStop.
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        requestStop();
    });
    m_notifier = notifier;
    // sa_flags stays zero (no SA_RESTART).
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
#endif
}

StopRequests::~StopRequests()
{
    g_current = nullptr;
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#else
    // If the pipe was never opened, no signal handlers were installed, so there is nothing to
    // undo.
    if (g_pipe[0] < 0)
        return;
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // The notifier is deleted before its descriptor is closed.
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
#endif
}

void StopRequests::requestStop()
{
    // Without a callback, a stop request does nothing.
    if (m_onStop)
        m_onStop();
}

} // namespace qm::cli
