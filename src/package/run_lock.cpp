#include "run_lock.h"

#include "core/clock.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QThread>

using namespace Qt::StringLiterals;

namespace qm {

RunLock::RunLock(std::unique_ptr<QLockFile> file)
    : m_file(std::move(file))
{
}

RunLock::~RunLock() = default;

QString RunLock::lockPath(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(u"Download.lock"_s);
}

QString runBusyMessage(qint64 pid)
{
    return u"另一个下载正在进行(进程 %1), 请等待它结束."_s.arg(pid);
}

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Why the entry under the lock's name can be no lock file: a link (which
// would lead the lock elsewhere), a folder, a pipe or a device. Empty when it
// is a plain file or absent. Such an entry is never removed here: it is not
// the program's own.
QString foreignEntryText(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction())
        return u"下载锁文件 %1 是一个链接, 不能作为锁文件. 请删除它后再试."_s.arg(shown(path));
    if (!info.exists())
        return {};
    if (info.isDir())
        return u"下载锁文件 %1 是一个文件夹, 不能作为锁文件. 请删除或改名后再试."_s.arg(shown(path));
    if (!info.isFile())
        return u"下载锁文件 %1 不是普通文件(是管道或设备), 不能作为锁文件. 请删除它后再试."_s.arg(
            shown(path));
    return {};
}

// The age of the lock file by its time of change. File times are the
// system's: they are compared with the system clock, not the program's.
qint64 lockAgeMs(const QString& path)
{
    const QDateTime changed = QFileInfo(path).lastModified();
    if (!changed.isValid())
        return 0;
    // A time ahead of the clock (the clock was set back) counts as old too.
    return qAbs(changed.msecsTo(QDateTime::currentDateTimeUtc()));
}

// The holder's number, read a few times over half a second: a read can fail
// for a moment (the holder is writing it; wine's file sharing), and a lock
// is taken over only when its holder stays unreadable.
bool readHolder(const QLockFile& file, qint64* pid)
{
    QString host;
    QString app;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (file.getLockInfo(pid, &host, &app))
            return true;
        QThread::msleep(10);
    }
    return false;
}

bool holderReadable(const QString& path)
{
    qint64 pid = 0;
    return readHolder(QLockFile(path), &pid);
}

// Removes a lock file whose holder cannot be read, once it is stale. Two runs
// that find it together take turns through the same side lock QLockFile uses
// for its own stale files, and the second one finds the first one's fresh
// lock instead of removing it.
void removeUnreadableLock(const QString& path, int staleMs)
{
    QLockFile removal(path + u".rmlock"_s);
    if (!removal.tryLock(0))
        return;
    if (foreignEntryText(path).isEmpty() && !holderReadable(path) && lockAgeMs(path) >= staleMs)
        QFile::remove(path);
}

} // namespace

Result<std::unique_ptr<RunLock>> RunLock::acquire(const QString& dataFolder, int staleMs)
{
    const QString path = lockPath(dataFolder);
    // Long enough for a lock that has just become stale to be removed, short
    // enough that a lock that cannot be removed is told about soon.
    const QDeadlineTimer deadline(qMax(staleMs, 0) * 2 + 1000);
    for (;;) {
        if (const QString refusal = foreignEntryText(path); !refusal.isEmpty())
            return Failure{refusal};
        auto file = std::make_unique<QLockFile>(path);
        // A run may last for hours: a lock whose holder is known is stale
        // only when that process has ended, never because it is old.
        file->setStaleLockTime(0);
        if (file->tryLock(0))
            return std::unique_ptr<RunLock>(new RunLock(std::move(file)));
        if (file->error() != QLockFile::LockFailedError)
            break;
        qint64 pid = 0;
        if (readHolder(*file, &pid))
            return Failure{runBusyMessage(pid)};
        // No holder can be read: a run that has just made the file writes its
        // number at once, so once the file is older than the stale time it
        // was left empty or garbled (a power cut) and is taken over.
        if (deadline.hasExpired())
            return Failure{u"下载锁文件 %1 中没有可读的进程号, 且无法删除它. 请确认没有下载在进行, "
                           u"然后删除该文件."_s.arg(shown(path))};
        const qint64 age = lockAgeMs(path);
        if (age < staleMs) {
            QThread::msleep(static_cast<unsigned long>(qBound(qint64(1), staleMs - age, qint64(50))));
            continue;
        }
        removeUnreadableLock(path, staleMs);
        // Another run is removing it, or it cannot be removed: look again shortly.
        if (QFileInfo::exists(path))
            QThread::msleep(20);
    }
    return Failure{u"无法建立下载锁文件 %1, 请检查数据文件夹的权限."_s.arg(shown(path))};
}

void appendDataFolderLog(const QString& dataFolder, const QString& text)
{
    QFile file(QDir(dataFolder).filePath(u"Error.log"_s));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QDateTime now = currentDateTime();
    const QLocale locale;
    const QString line = locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                         locale.toString(now.time(), QLocale::LongFormat) + u' ' + text + u"\r\n"_s;
    file.write(line.toUtf8());
}

} // namespace qm
