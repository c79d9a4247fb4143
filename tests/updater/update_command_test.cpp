// Update --check and --apply, run as the real program from a folder of its
// own beside a stand-in main program, with no display at hand.

#include "update_fixture.h"

#include "test_util.h"
#include "updater/program_swap.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

struct Outcome
{
    int code = -1;
    QString out;
    QString err;
};

Outcome runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A program that wanted a display would fail here.
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Outcome outcome;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

// A copy of Update in a programs folder beside a stand-in main program.
class Installed
{
public:
    explicit Installed(const QString& version)
        : folder(version)
    {
        update = QDir(folder.path()).filePath(u"Update"_s);
        EXPECT_TRUE(QFile::copy(QString::fromUtf8(QM_UPDATE_PROGRAM), update));
        QFile::setPermissions(update,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ini = settingsDir.filePath(u"q.ini"_s);
    }
    void configure(const QString& versionUrl, const QString& fileUrl, const QString& key)
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QString(u"UpdateVersionUrl="_s + versionUrl + u"\nUpdateFileUrl="_s + fileUrl +
                           u"\nUpdatePublicKey="_s + key + u"\n"_s)
                       .toUtf8());
    }
    void configure(const ServiceHost& host, const QString& key = testPublicKey())
    {
        configure(host.base() + u"/Qmartex/versioninfo.asp"_s, host.base() + u"/Qmartex/Qmartex"_s, key);
    }
    Outcome run(const QString& mode) { return runProgram(update, {u"--config"_s, ini, mode}); }

    ProgramFolder folder;
    QTemporaryDir settingsDir;
    QString update;
    QString ini;
};

} // namespace

TEST(UpdateCheck, ReportsBothVersionsAndChangesNothing)
{
    struct Case
    {
        const char* name;
        std::string versionPage;
        int code;
        QString out;
        QString err; // contained in standard error
        bool unreachable = false;
    };
    const Case cases[] = {
        {"same", "1.0.0.9", 0, u"installed: 1.0.0.9\navailable: 1.0.0.9\nupdate: no\n"_s, {}},
        {"newer with a line break",
         "1.0.0.10\r\n",
         0,
         u"installed: 1.0.0.9\navailable: 1.0.0.10\nupdate: yes\n"_s,
         {}},
        {"older", "1.0.0.8", 0, u"installed: 1.0.0.9\navailable: 1.0.0.8\nupdate: no\n"_s, {}},
        {"html page", "<html><body>404</body></html>", 1, {}, u"升级服务器的版本信息无效: "_s},
        {"unreachable", "", 1, {}, u"无法连接升级服务器: "_s, true},
    };
    Installed installed(u"1.0.0.9"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHost host;
        const QByteArray fresh = standInProgram(u"1.0.0.10"_s);
        fake::addUpdateService(host.server(),
                               fake::UpdateRelease{c.versionPage, fresh.toStdString(), signatureText(fresh)});
        host.start();
        if (c.unreachable)
            installed.configure(u"http://127.0.0.1:%1/v"_s.arg(closedPort()), u"http://127.0.0.1:1/f"_s,
                                testPublicKey());
        else
            installed.configure(host);
        const Outcome outcome = installed.run(u"--check"_s);
        EXPECT_EQ(outcome.code, c.code) << outcome.err.toStdString();
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_TRUE(outcome.err.contains(c.err)) << outcome.err.toStdString();
        if (!c.unreachable) {
            EXPECT_EQ(host.callLines(), std::vector<std::string>{"GET /Qmartex/versioninfo.asp"});
        }
        EXPECT_TRUE(installed.folder.oldProgramIntactAndRunnable());
    }
}

TEST(UpdateApply, PutsTheNewProgramInPlaceWithoutStartingIt)
{
    Installed installed(u"1.0.0.9"_s);
    const QByteArray fresh = standInProgram(u"1.0.0.10"_s, 300 * 1024);
    ServiceHost host;
    fake::addUpdateService(host.server(),
                           fake::UpdateRelease{"1.0.0.10", fresh.toStdString(), signatureText(fresh)});
    host.start();
    installed.configure(host);

    Outcome outcome = installed.run(u"--apply"_s);
    EXPECT_EQ(outcome.code, 0) << outcome.err.toStdString();
    EXPECT_EQ(outcome.out, u"installed: 1.0.0.9\navailable: 1.0.0.10\nupdate: yes\ndone: 1.0.0.10\n"_s);
    EXPECT_TRUE(fileBytes(installed.folder.main()) == fresh);
    EXPECT_TRUE(installed.folder.startedLines().isEmpty());

    // Nothing more is due afterwards.
    outcome = installed.run(u"--apply"_s);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, u"installed: 1.0.0.10\navailable: 1.0.0.10\nupdate: no\n"_s);
    EXPECT_TRUE(installed.folder.startedLines().isEmpty());
}

TEST(UpdateApply, TwoStartedTogetherBothEndWithTheNewProgramInPlace)
{
    Installed installed(u"1.0.0.9"_s);
    const QByteArray fresh = standInProgram(u"1.0.0.10"_s, 2 * 1024 * 1024);
    ServiceHost host;
    fake::addUpdateService(host.server(),
                           fake::UpdateRelease{"1.0.0.10", fresh.toStdString(), signatureText(fresh)});
    host.start();
    installed.configure(host);

    QProcess first;
    QProcess second;
    for (QProcess* process : {&first, &second})
        process->start(installed.update, {u"--config"_s, installed.ini, u"--apply"_s});
    for (QProcess* process : {&first, &second}) {
        ASSERT_TRUE(process->waitForFinished(120000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    EXPECT_TRUE(fileBytes(installed.folder.main()) == fresh);
    EXPECT_FALSE(QFile::exists(ProgramFiles::inFolder(installed.folder.path()).temp));
}

TEST(UpdateApply, AFailureExitsWithTheReasonAndLeavesTheOldProgram)
{
    struct Case
    {
        const char* name;
        bool tamper = false;
        bool noFile = false;
        QString key = testPublicKey();
        QString err;
    };
    const Case cases[] = {
        {"tampered file", true, false, testPublicKey(), u"校验未通过: 签名与文件不符"_s},
        {"file missing", false, true, testPublicKey(), u"下载失败: "_s},
        {"no key", false, false, u""_s, u"校验未通过: 没有配置升级公钥"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed(u"1.0.0.9"_s);
        const QByteArray fresh = standInProgram(u"1.0.0.10"_s);
        fake::UpdateRelease release{"1.0.0.10", fresh.toStdString(), signatureText(fresh)};
        if (c.tamper)
            release.file->front() = '%';
        if (c.noFile)
            release.file.reset();
        ServiceHost host;
        fake::addUpdateService(host.server(), release);
        host.start();
        installed.configure(host, c.key);
        const Outcome outcome = installed.run(u"--apply"_s);
        EXPECT_EQ(outcome.code, 1);
        EXPECT_TRUE(outcome.err.contains(c.err)) << outcome.err.toStdString();
        EXPECT_TRUE(installed.folder.oldProgramIntactAndRunnable());
    }
}

TEST(UpdateSignTool, AReleaseMadeWithTheToolIsAcceptedByUpdate)
{
    QTemporaryDir work;
    const QString tool = QString::fromUtf8(QM_UPDATE_SIGN_PROGRAM);
    const QString secret = work.filePath(u"update.key"_s);
    Outcome made = runProgram(tool, {u"keygen"_s, secret});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    ASSERT_TRUE(made.out.startsWith(u"UpdatePublicKey="_s));
    const QString key = made.out.trimmed().mid(16);
    EXPECT_EQ(QFileInfo(secret).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_EQ(runProgram(tool, {u"keygen"_s, secret}).code, 1); // never overwritten
    EXPECT_EQ(runProgram(tool, {u"pubkey"_s, secret}).out, made.out);

    const QString program = work.filePath(u"built"_s);
    const QByteArray fresh = standInProgram(u"1.0.0.10"_s, 50 * 1024);
    {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fresh);
    }
    const QString release = work.filePath(u"release"_s);
    made = runProgram(tool, {u"release"_s, secret, program, release});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_TRUE(fileBytes(release + u"/versioninfo.asp"_s) == "1.0.0.10");
    const QString published = release + u"/"_s + mainProgramName();
    EXPECT_EQ(runProgram(tool, {u"verify"_s, key, published}).code, 0);
    EXPECT_EQ(runProgram(tool, {u"verify"_s, testPublicKey(), published}).code, 1);

    Installed installed(u"1.0.0.9"_s);
    ServiceHost host;
    fake::addUpdateService(host.server(), std::filesystem::path(release.toStdString()));
    host.start();
    installed.configure(host, key);
    const Outcome outcome = installed.run(u"--apply"_s);
    EXPECT_EQ(outcome.code, 0) << outcome.err.toStdString();
    EXPECT_TRUE(fileBytes(installed.folder.main()) == fresh);
}
