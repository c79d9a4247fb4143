#pragma once

#include "store/database.h"

#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace qmtest {

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

inline const QString kTestPassword = QStringLiteral("test-password-1");

// A data folder in a temporary directory with a fresh store in it.
struct TempStore
{
    TempStore();
    QTemporaryDir dir;
    qm::Database db;
    QString folder() const { return dir.path(); }
};

// A port on 127.0.0.1 where nothing listens: a connection is refused for as
// long as the object lives. The port stays bound by a socket that never
// listens, so no other program can take it meanwhile.
class ClosedPort
{
public:
    ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int port() const;

private:
    std::unique_ptr<QTcpSocket> m_socket;
};

// Whether this Windows program runs under wine, whose system calls lack a few
// things Windows has (the zh-CN sort keys, for one). False on Linux.
bool underWine();

// The identity of a file that the package writer's note names: the inode, or
// the file index on Windows; 0 when it cannot be read.
quint64 fileIdentity(const QString& path);

// What is wrong with the tags of an HTML text: a closing tag that closes no
// open element, or an element left open ("</div> 关闭的是 <span>"); empty
// when every element is closed in order. Void elements (img, br ...),
// "<x/>" and comments need no closing tag.
QString unbalancedTags(const QString& html);

// Bytes of a file, or an empty array.
QByteArray fileBytes(const QString& path);

// A record text as wide as a row of the package version: the fields given,
// then empty ones (a package refuses a row appended after a short one).
QString wholeRow(const QString& record, bool version56 = false);
// Rows without their empty fields at the end, to compare with the fields a test wrote.
QList<QStringList> withoutEmptyTail(QList<QStringList> rows);

// The process's resident memory in kB now (VmRSS) and at its peak (VmHWM),
// or -1 where /proc does not tell.
qint64 residentKb();
qint64 peakResidentKb();
// Starts the peak over from the present use; false where that cannot be done.
bool resetPeakResident();

} // namespace qmtest
