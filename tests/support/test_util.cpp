/*
 * Helpers shared by tests: waiting on the event loop, a temporary store, a refused port, file
 * identity and bytes, an HTML tag checker, row padding, and memory readings from /proc.
 */
#include "test_util.h"

#include "store/store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace qmtest {

QString unbalancedTags(const QString& html)
{
    using namespace Qt::StringLiterals;
    static const QStringList voidElements = {u"area"_s,  u"base"_s,   u"br"_s,    u"col"_s,  u"embed"_s,
                                             u"hr"_s,    u"img"_s,    u"input"_s, u"link"_s, u"meta"_s,
                                             u"param"_s, u"source"_s, u"track"_s, u"wbr"_s};
    // Names of elements still open, innermost last.
    QStringList open;
    qsizetype i = 0;
    while ((i = html.indexOf(u'<', i)) >= 0) {
        // Comments are skipped whole; an unterminated one is reported.
        if (html.mid(i, 4) == u"<!--"_s) {
            const qsizetype end = html.indexOf(u"-->"_s, i + 4);
            if (end < 0)
                return u"注释没有结束"_s;
            i = end + 3;
            continue;
        }
        qsizetype j = i + 1;
        const bool closing = j < html.size() && html[j] == u'/';
        if (closing)
            ++j;
        const qsizetype nameStart = j;
        while (j < html.size() && (html[j].isLetterOrNumber() || html[j] == u'-'))
            ++j;
        // The name must start with an ASCII letter, so "<!DOCTYPE", "a < b" and "<1" are passed
        // over as text.
        if (j == nameStart || !html[nameStart].isLetter() || html[nameStart].unicode() > 0x7F) {
            i = j; // a '<' in the text, or "<!DOCTYPE ..."
            continue;
        }
        // The name is lowercased, so "<DIV>" is closed by "</div>".
        const QString name = html.mid(nameStart, j - nameStart).toLower();
        QChar quote;
        // Attributes are skipped up to '>', ignoring any '>' inside single or double quotes.
        while (j < html.size() && (!quote.isNull() || html[j] != u'>')) {
            if (quote.isNull() && (html[j] == u'"' || html[j] == u'\''))
                quote = html[j];
            else if (html[j] == quote)
                quote = QChar();
            ++j;
        }
        if (j >= html.size())
            return u"<"_s + name + u" 没有结束"_s;
        // A tag ending in "/>" opens nothing: "<x/>" leaves the stack unchanged.
        const bool selfClosing = html[j - 1] == u'/';
        i = j + 1;
        // For "<div><span></div>", the closing div meets span on top, and the check reports
        // "</div> 关闭的是 <span>".
        if (closing) {
            if (open.isEmpty())
                return u"</"_s + name + u"> 前面没有打开的元素"_s;
            if (open.last() != name)
                return u"</"_s + name + u"> 关闭的是 <"_s + open.last() + u'>';
            open.removeLast();
        } else if (!selfClosing && !voidElements.contains(name)) {
            open.append(name);
        }
    }
    // When several elements stay open, only the innermost one is named.
    return open.isEmpty() ? QString() : u"<"_s + open.last() + u"> 没有关闭"_s;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // A condition already true returns at once. Otherwise each round processes events for up to 20
    // ms, then sleeps 2 ms.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

TempStore::TempStore()
{
    // dir is declared before db, so the temporary folder exists when the store is opened in it.
    db = qm::openStore(dir.path(), kTestPassword);
}

ClosedPort::ClosedPort()
    : m_socket(std::make_unique<QTcpSocket>())
{
    // Bound without sharing (no SO_REUSEADDR; SO_EXCLUSIVEADDRUSE on Windows)
    // and never listening: connections to it are refused.
    if (!m_socket->bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress))
        ADD_FAILURE() << "cannot bind a port on 127.0.0.1: " << m_socket->errorString().toStdString();
}

int ClosedPort::port() const
{
    // If binding failed, this gives the socket's local port, 0.
    return m_socket->localPort();
}

bool underWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // The check looks for an export that ntdll has only under wine.
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

quint64 fileIdentity(const QString& path)
{
#ifdef Q_OS_WIN
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // The file is opened with no access rights and all sharing modes, so its identity can be read
    // even while another handle holds it open.
    const HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool read = handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    // The high and low halves of the index make one 64-bit value.
    return read ? (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
#else
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
#endif
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

static qint64 statusKb(const char* field)
{
    // This gives the number on the first line that starts with "Field:". For "VmRSS:    1234 kB",
    // stoll skips the spaces and stops at " kB", giving 1234; an unreadable file or a missing
    // field gives -1.
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ':';
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    }
    return -1;
}

qint64 residentKb()
{
    return statusKb("VmRSS");
}

qint64 peakResidentKb()
{
    return statusKb("VmHWM");
}

bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    // False when the file cannot be opened or the write and flush fail.
    return bool(clear);
}

QString wholeRow(const QString& record, bool version56)
{
    const int fields = version56 ? 58 : 50;
    // The record is padded with separators up to fields-1 of them. "a{[,]}b" has 1 separator, so
    // 48 more are added to make 50 fields. A record that is already wider gets nothing, since
    // repeated of a negative count is empty.
    return record + QStringLiteral("{[,]}").repeated(fields - 1 - int(record.count(QStringLiteral("{[,]}"))));
}

QList<QStringList> withoutEmptyTail(QList<QStringList> rows)
{
    for (QStringList& row : rows) {
        // Only trailing empty fields are dropped, and inner empty ones stay; a row of only empty
        // fields becomes an empty list.
        while (!row.isEmpty() && row.constLast().isEmpty())
            row.removeLast();
    }
    return rows;
}

} // namespace qmtest
