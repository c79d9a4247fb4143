#include "run_lock.h"

#include "core/clock.h"

#include <QDir>
#include <QFile>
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

Result<std::unique_ptr<RunLock>> RunLock::acquire(const QString& dataFolder)
{
    const QString path = lockPath(dataFolder);
    auto file = std::make_unique<QLockFile>(path);
    // A run may last for hours: only a lock whose process has ended is stale,
    // never one that is merely old.
    file->setStaleLockTime(0);
    if (file->tryLock(0))
        return std::unique_ptr<RunLock>(new RunLock(std::move(file)));
    if (file->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString app;
        // The holder writes its number right after it has made the file.
        for (int attempt = 0; attempt < 50 && !file->getLockInfo(&pid, &host, &app); ++attempt)
            QThread::msleep(10);
        return Failure{runBusyMessage(pid)};
    }
    return Failure{u"无法建立下载锁文件 %1, 请检查数据文件夹的权限."_s.arg(QDir::toNativeSeparators(path))};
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
