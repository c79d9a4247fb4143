// One Qmartex per data folder: a second program on the same folder hands
// over to the first, a socket left by a dead program is taken over, one of
// another user is never asked.

#include "app/main_window.h"
#include "app/qmartex_startup.h"
#include "app/single_instance.h"
#include "scripted_prompter.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

#ifdef Q_OS_UNIX
// The socket file a local server of this name uses.
QString socketPath(const QString& name)
{
    return name;
}

// Leaves a socket file that nobody listens on, as a program that was killed does.
bool leaveDeadSocket(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    if (bytes.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return bound && QFile::exists(path);
}
#endif

} // namespace

TEST(SingleInstance, TheSecondOnAFolderHandsOverToTheFirst)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"数据"_s);
    const QString other = dir.filePath(u"其他"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(other));
    // The same folder under other names: through a link to it, or (Windows
    // names are not case-sensitive) in other letters.
#ifdef Q_OS_WIN
    const QStringList sameFolder{folder, folder + u"/"_s, folder.toUpper(), QDir::toNativeSeparators(folder)};
#else
    ASSERT_TRUE(QFile::link(folder, dir.filePath(u"link"_s)));
    const QStringList sameFolder{folder, dir.filePath(u"link"_s), folder + u"/"_s};
#endif

    SingleInstance first;
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });
    const Result<SingleInstance::Claim> a = first.claim(folder);
    ASSERT_TRUE(a) << a.error().toStdString();
    EXPECT_EQ(*a, SingleInstance::Claim::First);

    // Each second program on a thread of its own, as in a process of its
    // own: the first one answers from its event loop meanwhile.
    for (const QString& path : sameFolder) {
        std::optional<Result<SingleInstance::Claim>> b;
        std::atomic<bool> done = false;
        std::thread second([&] {
            SingleInstance instance;
            b = instance.claim(path);
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done.load(); }, 30000));
        second.join();
        ASSERT_TRUE(*b) << b->error().toStdString();
        EXPECT_EQ(**b, SingleInstance::Claim::HandedOver) << path.toStdString();
    }
    EXPECT_TRUE(waitUntil([&] { return raised == sameFolder.size(); }, 10000)) << raised;

    // Another folder is another store.
    SingleInstance elsewhere;
    const Result<SingleInstance::Claim> c = elsewhere.claim(other);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, SingleInstance::Claim::First);
    EXPECT_NE(SingleInstance::serverName(folder), SingleInstance::serverName(other));

    // A folder that is not there is refused with its name.
    SingleInstance nowhere;
    const Result<SingleInstance::Claim> d = nowhere.claim(dir.filePath(u"没有"_s));
    ASSERT_FALSE(d);
    EXPECT_TRUE(d.error().contains(u"没有"_s));
}

TEST(SingleInstance, TheSocketOfADeadProgramIsTakenOver)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "a local server on Windows is a named pipe, which ends with its program";
#else
    QTemporaryDir dir;
    const QString home = dir.filePath(u"data"_s);
    ASSERT_TRUE(QDir().mkpath(home));
    const QString path = socketPath(SingleInstance::serverName(home));
    ASSERT_TRUE(leaveDeadSocket(path));

    ScriptedPrompter prompter;
    QmartexStartup startup({home, dir.filePath(u"q.ini"_s), dir.path(), dir.path()}, prompter);
    ASSERT_TRUE(startup.prepare()) << prompter.texts().join(u" | "_s).toStdString();
    EXPECT_FALSE(startup.handedOver());
    // And it answers now.
    SingleInstance second;
    const Result<SingleInstance::Claim> b = second.claim(home);
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, SingleInstance::Claim::HandedOver);
#endif
}

TEST(SingleInstance, TheSocketLiesInTheUsersRuntimeFolderElseInTheDataFolderAndIsTheUsersOnly)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "a local server on Windows is a named pipe, not a file in a folder";
#else
    QTemporaryDir dir;
    const QString data = QFileInfo(dir.path()).canonicalFilePath();
    const QString runtime = data + u"/runtime"_s;
    ASSERT_TRUE(QDir().mkpath(runtime));
    struct Case
    {
        const char* name;
        QByteArray runtimeVariable; // null: not set
        QString folder;
    };
    const Case cases[] = {
        {"runtime folder", QFile::encodeName(runtime), runtime},
        {"not set", QByteArray(), data},
        {"a folder that is not there", QFile::encodeName(data + u"/none"_s), data},
        {"a relative name", "runtime", data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv env("XDG_RUNTIME_DIR", c.runtimeVariable);
        const QString name = SingleInstance::serverName(data);
        EXPECT_EQ(QFileInfo(name).absolutePath(), c.folder);
        EXPECT_FALSE(name.startsWith(QDir::tempPath() + u"/qmartex"_s));
        SingleInstance first;
        const Result<SingleInstance::Claim> claim = first.claim(data);
        ASSERT_TRUE(claim) << claim.error().toStdString();
        EXPECT_EQ(*claim, SingleInstance::Claim::First);
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther;
        EXPECT_EQ(QFileInfo(name).permissions() & others, 0);
    }
#endif
}

TEST(SingleInstance, OnWindowsThePipeNameIsTheUsersOwn)
{
#ifndef Q_OS_WIN
    GTEST_SKIP() << "pipe names are shared by the users of a Windows machine only";
#else
    QTemporaryDir dir;
    const QString mine = SingleInstance::serverName(dir.path());
    const ScopedEnv other("USERNAME", "someone-else");
    EXPECT_NE(SingleInstance::serverName(dir.path()), mine);
#endif
}

TEST(SingleInstance, ASocketOfAnotherUserIsNeverAskedAndTheProgramStarts)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "socket files and their owners are POSIX";
#else
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a socket file to another user (uid 65534)";
    QTemporaryDir dir;
    const ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    const QString data = dir.filePath(u"data"_s);
    ASSERT_TRUE(QDir().mkpath(data));
    const QString name = SingleInstance::serverName(data);
    // Another user listens under the name first.
    QLocalServer foreign;
    ASSERT_TRUE(foreign.listen(name)) << foreign.errorString().toStdString();
    ASSERT_EQ(::chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
    QSignalSpy asked(&foreign, &QLocalServer::newConnection);

    SingleInstance first;
    const Result<SingleInstance::Claim> claim = first.claim(data);
    ASSERT_TRUE(claim) << claim.error().toStdString();
    EXPECT_EQ(*claim, SingleInstance::Claim::First);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked.count(), 0);
    EXPECT_FALSE(foreign.hasPendingConnections());
    // The name is this user's now.
    EXPECT_EQ(QFileInfo(name).ownerId(), ::getuid());
#endif
}

TEST(SingleInstance, ASecondQmartexBringsTheFirstWindowToTheFrontAndEnds)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(u"data"_s);
    const QString config = dir.filePath(u"q.ini"_s);
    ScriptedPrompter prompter;
    auto startup = std::make_unique<QmartexStartup>(
        QmartexStartup::Options{home, config, dir.path(), dir.path()}, prompter);
    ASSERT_TRUE(startup->prepare());
    EXPECT_FALSE(startup->handedOver());
    startup->showSplash();
    ASSERT_TRUE(
        waitUntil([&] { return startup->mainWindow() && startup->mainWindow()->isVisible(); }, 10000));
    MainWindow* window = startup->mainWindow();
    window->hide(); // in the tray, as far as the user sees

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    second.setProcessEnvironment(env);
    second.start(QString::fromUtf8(QM_APP_PATH), {u"--home"_s, home, u"--config"_s, config});
    // The first program answers from its event loop while the second waits.
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(waitUntil([&] { return window->isVisible(); }, 10000));
    EXPECT_TRUE(prompter.shown().isEmpty());
    window->close();

    // With the first program gone, the next one on the folder is the first again.
    startup.reset();
    ScriptedPrompter later;
    QmartexStartup next({home, config, dir.path(), dir.path()}, later);
    ASSERT_TRUE(next.prepare()) << later.texts().join(u" | "_s).toStdString();
    EXPECT_FALSE(next.handedOver());
}
