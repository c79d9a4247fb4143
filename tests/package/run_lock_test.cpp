// The run lock of a data folder: what is found under its name decides
// whether a run takes it over, is told who holds it, or is told to clear it.

#include "package/run_lock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <functional>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Short, so that a fresh lock without a readable holder is taken over soon.
constexpr int kStaleMs = 300;

qint64 ownPid()
{
    return QCoreApplication::applicationPid();
}

// A process number that no process has: above Linux's largest and not a
// multiple of 4, as every Windows one is. A holder that has ended.
constexpr qint64 kNoProcess = 2147483646;

// A lock file as QLockFile writes it (process number, program, host and
// what else this Qt records), with the given process number.
QByteArray holderText(qint64 pid)
{
    QTemporaryDir dir;
    QLockFile probe(dir.filePath(u"probe.lock"_s));
    EXPECT_TRUE(probe.tryLock(0));
    QFile file(dir.filePath(u"probe.lock"_s));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    probe.unlock();
    const qsizetype end = text.indexOf('\n');
    EXPECT_EQ(text.left(end).toLongLong(), ownPid());
    return QByteArray::number(pid) + text.mid(end);
}

bool writeFile(const QString& path, const QByteArray& bytes, bool old)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Left an hour ago, as by a power cut.
    return !old ||
           file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

qint64 holderOf(const QString& path)
{
    qint64 pid = 0;
    QString host;
    QString app;
    return QLockFile(path).getLockInfo(&pid, &host, &app) ? pid : 0;
}

struct Case
{
    const char* name;
    std::function<bool(const QString& path)> leave; // puts the entry under the lock's name
    QString refusal;                                // empty: the run takes the lock over; %1: the lock file
};

void runCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = RunLock::lockPath(dir.path());
        ASSERT_TRUE(c.leave(path));

        Result<std::unique_ptr<RunLock>> lock = RunLock::acquire(dir.path(), kStaleMs);
        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(lock) << lock.error().toStdString();
            EXPECT_EQ(holderOf(path), ownPid());
            lock->reset();
            EXPECT_FALSE(QFileInfo::exists(path));
            continue;
        }
        ASSERT_FALSE(lock);
        const QString shown = QDir::toNativeSeparators(path);
        EXPECT_EQ(lock.error(), c.refusal.contains(u"%1"_s) ? c.refusal.arg(shown) : c.refusal);
        // What is not the program's own stays as it was.
        EXPECT_TRUE(QFileInfo::exists(path) || QFileInfo(path).isSymLink());
    }
}

} // namespace

TEST(RunLock, ALeftLockIsTakenOverAndALiveOneOrAForeignEntryIsRefused)
{
    runCases({
        {"empty, from a power cut", [](const QString& p) { return writeFile(p, {}, true); }, {}},
        // Not yet stale: it could be a run that is about to write its number.
        {"empty, just made", [](const QString& p) { return writeFile(p, {}, false); }, {}},
        {"garbage bytes",
         [](const QString& p) { return writeFile(p, QByteArray("\xff\xfe\0\x01zz\n", 7), true); },
         {}},
        {"a number that is no process", [](const QString& p) { return writeFile(p, "0\n\n\n", true); }, {}},
        {"a process that has ended",
         [&](const QString& p) { return writeFile(p, holderText(kNoProcess), false); },
         {}},
        // However old: a run may last for hours.
        {"a process that is alive",
         [&](const QString& p) { return writeFile(p, holderText(ownPid()), true); },
         runBusyMessage(ownPid())},
        {"a folder", [](const QString& p) { return QDir().mkpath(QDir(p).filePath(u"inside"_s)); },
         u"下载锁文件 %1 是一个文件夹, 不能作为锁文件. 请删除或改名后再试."_s},
    });
}

TEST(RunLock, APipeOrALinkUnderTheLockNameIsRefused)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "pipes and links in a folder are made here with POSIX calls";
#else
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(u"target"_s);
    ASSERT_TRUE(writeFile(target, holderText(kNoProcess), true));
    runCases({
        // Reading a pipe would wait for a writer for ever.
        {"a pipe", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         u"下载锁文件 %1 不是普通文件(是管道或设备), 不能作为锁文件. 请删除它后再试."_s},
        {"a link to a stale lock", [&](const QString& p) { return QFile::link(target, p); },
         u"下载锁文件 %1 是一个链接, 不能作为锁文件. 请删除它后再试."_s},
        {"a link to nothing", [&](const QString& p) { return QFile::link(elsewhere.filePath(u"none"_s), p); },
         u"下载锁文件 %1 是一个链接, 不能作为锁文件. 请删除它后再试."_s},
    });
    // The link's target was not touched.
    EXPECT_TRUE(QFileInfo(target).isFile());
#endif
}
