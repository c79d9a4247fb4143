// Update --check and --apply, run as the real program from a folder of its
// own beside a stand-in main program, with no display at hand.

#include "update_fixture.h"

#include "test_util.h"
#include "updater/last_release.h"
#include "updater/program_swap.h"
#include "updater/release_statement.h"
#include "updater/update_command.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// The result of one run of an external program. code stays -1 when the run did not finish in time
// and becomes -2 when it crashed.
struct Outcome
{
    int code = -1;
    QString out;
    QString err;
};

// Starts the program with the given arguments and waits up to 120000 ms, two minutes, for it to
// end.
Outcome runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A program that wanted a display would fail here.
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    // Naming xcb, with both display variables removed, means no other platform is picked up from
    // the runner's environment.
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Outcome outcome;
    // On a timeout the process is killed and reaped, so no updater outlives the test's temporary
    // folders. The outcome then keeps code -1 and empty output.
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
    // The Update program built with the tests (QM_UPDATE_PROGRAM) is copied beside the main
    // program and made runnable by its owner only. The ini lives in a separate temporary folder,
    // and run() passes its path with --config.
    explicit Installed(const QString& version)
        : folder(version)
    {
        update = QDir(folder.path()).filePath(u"Update"_s);
        EXPECT_TRUE(QFile::copy(QString::fromUtf8(QM_UPDATE_PROGRAM), update));
        QFile::setPermissions(update,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ini = settingsDir.filePath(u"q.ini"_s);
    }
    // Rewrites the whole ini with the version page address, the file address and the public key,
    // so each call replaces the previous configuration.
    void configure(const QString& versionUrl, const QString& fileUrl, const QString& key)
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QString(u"UpdateVersionUrl="_s + versionUrl + u"\nUpdateFileUrl="_s + fileUrl +
                           u"\nUpdatePublicKey="_s + key + u"\n"_s)
                       .toUtf8());
    }
    // Fixes the service paths: the version page at /Qmartex/versioninfo.asp and the program at
    // /Qmartex/Qmartex, the request line the tests count.
    void configure(const ServiceHost& host, const QString& key = testPublicKey())
    {
        configure(host.base() + u"/Qmartex/versioninfo.asp"_s, host.base() + u"/Qmartex/Qmartex"_s, key);
    }
    Outcome run(const QString& mode) { return runProgram(update, {u"--config"_s, ini, mode}); }

    // Declared before settingsDir and the strings, so it is built before the constructor body asks
    // for its path.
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
        fake::addUpdateService(host.server(), signedRelease(c.versionPage, fresh));
        host.start();
        // A port with nothing listening. Only the unreachable row points the version address at
        // it, with a file address that is never requested.
        const ClosedPort refusing;
        if (c.unreachable)
            installed.configure(u"http://127.0.0.1:%1/v"_s.arg(refusing.port()), u"http://127.0.0.1:1/f"_s,
                                testPublicKey());
        else
            installed.configure(host);
        const Outcome outcome = installed.run(u"--check"_s);
        // --check exits 0 whether or not an update is due, and 1 when the version cannot be read
        // or used; standard output then stays empty.
        EXPECT_EQ(outcome.code, c.code) << outcome.err.toStdString();
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_TRUE(outcome.err.contains(c.err)) << outcome.err.toStdString();
        if (!c.unreachable) {
            // --check requests only the version page, never the program file.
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
    fake::addUpdateService(host.server(), signedRelease("1.0.0.10", fresh));
    host.start();
    installed.configure(host);

    // --apply prints the same three lines as --check, then a done line with the version it
    // installed.
    Outcome outcome = installed.run(u"--apply"_s);
    EXPECT_EQ(outcome.code, 0) << outcome.err.toStdString();
    EXPECT_EQ(outcome.out, u"installed: 1.0.0.9\navailable: 1.0.0.10\nupdate: yes\ndone: 1.0.0.10\n"_s);
    EXPECT_TRUE(fileBytes(installed.folder.main()) == fresh);
    // Each start of the program built from stand_in_program.cpp appends a line to started.txt. No
    // line means the new program was put in place but never run.
    EXPECT_TRUE(installed.folder.startedLines().isEmpty());

    // Nothing more is due afterwards.
    outcome = installed.run(u"--apply"_s);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, u"installed: 1.0.0.10\navailable: 1.0.0.10\nupdate: no\n当前已是最新版本\n"_s);
    EXPECT_TRUE(installed.folder.startedLines().isEmpty());
    EXPECT_TRUE(fileBytes(ProgramFiles::inFolder(installed.folder.path()).backup) ==
                installed.folder.original);
}

TEST(UpdateApply, TwoStartedTogetherBothEndWithTheNewProgramInPlace)
{
    Installed installed(u"1.0.0.9"_s);
    const QByteArray fresh = standInProgram(u"1.0.0.10"_s, 2 * 1024 * 1024);
    ServiceHost host;
    fake::addUpdateService(host.server(), signedRelease("1.0.0.10", fresh));
    host.start();
    installed.configure(host);

    // Both processes are started before either is waited for, so their downloads and swaps can
    // overlap.
    QProcess first;
    QProcess second;
    for (QProcess* process : {&first, &second})
        process->start(installed.update, {u"--config"_s, installed.ini, u"--apply"_s});
    for (QProcess* process : {&first, &second}) {
        ASSERT_TRUE(process->waitForFinished(120000));
        // Both must succeed. Whichever swaps second finds the same bytes already in place, as in
        // the repeated-swap unit test.
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    EXPECT_TRUE(fileBytes(installed.folder.main()) == fresh);
    EXPECT_FALSE(QFile::exists(ProgramFiles::inFolder(installed.folder.path()).temp));
    // The backup holds the program that was replaced, not the new file.
    EXPECT_TRUE(fileBytes(ProgramFiles::inFolder(installed.folder.path()).backup) ==
                installed.folder.original);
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
    // Each row exits 1, and its text is looked for inside standard error: the hash check, HTTP 404
    // with the address, or the missing key.
    const Case cases[] = {
        {"tampered file", true, false, testPublicKey(), u"校验未通过: 文件的 SHA-256 与发布说明不符"_s},
        {"file missing", false, true, testPublicKey(),
         u"下载失败: 服务器返回 HTTP 404 找不到该地址: http://"_s},
        {"no key", false, false, u""_s, u"校验未通过: 没有配置升级公钥"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed(u"1.0.0.9"_s);
        const QByteArray fresh = standInProgram(u"1.0.0.10"_s);
        fake::UpdateRelease release = signedRelease("1.0.0.10", fresh);
        // Changing the first byte keeps the size, so only the SHA-256 check catches it.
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
    // keygen writes the secret key to the named file and prints the public key as an ini line.
    Outcome made = runProgram(tool, {u"keygen"_s, secret});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    ASSERT_TRUE(made.out.startsWith(u"UpdatePublicKey="_s));
    // "UpdatePublicKey=" is 16 characters, so mid(16) leaves the base64 key itself.
    const QString key = made.out.trimmed().mid(16);
#ifdef Q_OS_UNIX // (Windows keeps it in the user's own folder; it has no such modes)
    EXPECT_EQ(QFileInfo(secret).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
#endif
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
    // A date that does not exist is refused with code 1 before the valid run below writes the
    // release folder.
    EXPECT_EQ(runProgram(tool, {u"release"_s, secret, program, release, u"2026-02-30"_s}).code, 1);
    made = runProgram(tool, {u"release"_s, secret, program, release, u"2026-03-01"_s});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    // The release folder holds versioninfo.asp with the bare version, the program under
    // mainProgramName(), and its statement beside it with ".release" appended.
    EXPECT_TRUE(fileBytes(release + u"/versioninfo.asp"_s) == "1.0.0.10");
    const QString published = release + u"/"_s + mainProgramName();
    EXPECT_TRUE(fileBytes(published + u".release"_s) ==
                statementText(fresh, u"1.0.0.10"_s, {}, QDate(2026, 3, 1)));
    // verify checks the published program against its statement and signature with the given key.
    // The test key of the other tests is a different key, so the next call fails.
    const Outcome verified = runProgram(tool, {u"verify"_s, key, published});
    EXPECT_EQ(verified.code, 0) << verified.err.toStdString();
    EXPECT_EQ(verified.out, u"good release: Qmartex 1.0.0.10\n"_s);
    EXPECT_EQ(runProgram(tool, {u"verify"_s, testPublicKey(), published}).code, 1);
    {
        // The file no longer matches its statement.
        QFile file(published);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("x");
    }
    const Outcome tampered = runProgram(tool, {u"verify"_s, key, published});
    EXPECT_EQ(tampered.code, 1);
    EXPECT_TRUE(tampered.err.contains(u"文件大小与发布说明不符"_s)) << tampered.err.toStdString();
    // Without a date the statement carries today's.
    ASSERT_EQ(runProgram(tool, {u"release"_s, secret, program, release}).code, 0);
    const Result<ReleaseStatement> dated = parseReleaseStatement(fileBytes(published + u".release"_s));
    ASSERT_TRUE(dated) << dated.error().toStdString();
    // Up to one day either way lets the run cross midnight.
    EXPECT_LE(qAbs(dated->date.daysTo(QDate::currentDate())), 1);

    // Published as the tool names it (Qmartex.exe on Windows), fetched under that name.
    Installed installed(u"1.0.0.9"_s);
    ServiceHost host;
    fake::UpdateServicePaths paths;
    paths.file = "/Qmartex/" + mainProgramName().toStdString();
    // The tool's own release folder is handed to the service, with the file path set to the name
    // the tool used. Update therefore fetches exactly what was published.
    fake::addUpdateService(host.server(), std::filesystem::path(release.toStdString()), paths);
    host.start();
    installed.configure(host.base() + u"/Qmartex/versioninfo.asp"_s,
                        host.base() + QString::fromStdString(paths.file), key);
    const Outcome outcome = installed.run(u"--apply"_s);
    EXPECT_EQ(outcome.code, 0) << outcome.err.toStdString();
    EXPECT_TRUE(fileBytes(installed.folder.main()) == fresh);
}

// Each release below is signed with the right key, and each is refused: the
// signature says who made the statement, the checks say whether the file is
// the program and the version announced.
TEST(UpdateApply, ASignedReleaseThatIsNotTheAnnouncedNewerProgramIsRefused)
{
    const QByteArray fresh = standInProgram(u"1.0.0.10"_s, 20 * 1024);
    const QByteArray older = standInProgram(u"1.0.0.0"_s, 20 * 1024);
    const QByteArray script = standInScript(u"1.0.0.10"_s);
    QByteArray sameSizeOther = fresh;
    // Changing the second-to-last byte keeps the size, so the statement's size check passes and
    // only the SHA-256 tells the files apart.
    sameSizeOther[sameSizeOther.size() - 2] = '!';
    QByteArray tooLarge = statementText(fresh, u"1.0.0.10"_s);
    // 629145600 is 600 × 1048576 bytes; only the size line of an otherwise correct statement
    // changes.
    tooLarge.replace(QByteArray("size=" + QByteArray::number(fresh.size())), QByteArray("size=629145600"));
    struct Case
    {
        const char* name;
        fake::UpdateRelease release;
        QString err;
        // false marks rows refused on the statement alone, before the program file is requested.
        bool fileFetched = true;
    };
    // The statement's version against the page, its product, its size limit, its signature and its
    // presence are checked before the download. Size, hash, file type and the embedded version are
    // checked after it.
    const Case cases[] = {
        {"older signed release for a newer page", signedRelease("1.0.0.10", older, u"1.0.0.0"_s),
         u"发布说明的版本 1.0.0.0 与版本信息 1.0.0.10 不符"_s, false},
        {"older program under a newer statement", signedRelease("1.0.0.10", older),
         u"新文件的版本是 1.0.0.0, 应为 1.0.0.10"_s},
        {"signed shell script", signedRelease("1.0.0.10", script), u"新文件不是可执行程序"_s},
        {"signed other product",
         withStatement(signedRelease("1.0.0.10", fresh), statementText(fresh, u"1.0.0.10"_s, u"Update"_s)),
         u"发布说明是另一个产品的(Update)"_s, false},
        {"statement of another size",
         withStatement(signedRelease("1.0.0.10", fresh), statementText(fresh + "x", u"1.0.0.10"_s)),
         u"文件大小与发布说明不符"_s},
        {"statement of another file of the same size",
         withStatement(signedRelease("1.0.0.10", fresh), statementText(sameSizeOther, u"1.0.0.10"_s)),
         u"文件的 SHA-256 与发布说明不符"_s},
        {"page newer than the statement", signedRelease("1.0.0.11", fresh, u"1.0.0.10"_s),
         u"发布说明的版本 1.0.0.10 与版本信息 1.0.0.11 不符"_s, false},
        {"statement over the size limit", withStatement(signedRelease("1.0.0.10", fresh), tooLarge),
         u"发布说明的文件大小 629145600 字节超过上限"_s, false},
        {"statement not signed by the key",
         [&] {
             fake::UpdateRelease release = signedRelease("1.0.0.10", fresh);
             // The statement is replaced after signing, so the signature no longer covers it.
             release.statement = statementText(older, u"1.0.0.10"_s).toStdString();
             return release;
         }(),
         u"签名与文件不符"_s, false},
        {"no statement",
         [&] {
             fake::UpdateRelease release = signedRelease("1.0.0.10", fresh);
             release.statement.reset();
             return release;
         }(),
         u"服务器上没有发布说明: http://"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed installed(u"1.0.0.9"_s);
        ServiceHost host;
        fake::addUpdateService(host.server(), c.release);
        host.start();
        installed.configure(host);
        const Outcome outcome = installed.run(u"--apply"_s);
        EXPECT_EQ(outcome.code, 1);
        EXPECT_TRUE(outcome.err.contains(c.err)) << outcome.err.toStdString();
        EXPECT_FALSE(outcome.out.contains(u"done"_s));
        const std::vector<std::string> lines = host.callLines();
        // Counts requests for the program file: one when the statement passed, none when it was
        // refused.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /Qmartex/Qmartex"), c.fileFetched ? 1 : 0);
        EXPECT_TRUE(installed.folder.oldProgramIntactAndRunnable());
        EXPECT_FALSE(QFile::exists(ProgramFiles::inFolder(installed.folder.path()).backup));
        // Nothing was installed, so the update is still offered.
        EXPECT_TRUE(installed.run(u"--check"_s).out.contains(u"installed: 1.0.0.9\n"_s));
    }
}

namespace {

// Runs as the unprivileged user 65534 when the tests run as root (for whom
// no folder is read-only).
class Unprivileged
{
public:
    // geteuid() returns 0 for root, whose writes permission bits do not stop, so the read-only
    // folder rows need another user.
    static bool needed()
    {
#ifdef Q_OS_UNIX
        return geteuid() == 0;
#else
        return false;
#endif
    }
    static QStringList wrap(const QString& program, const QStringList& arguments)
    {
        // setpriv sets real and effective user and group to 65534 and drops supplementary groups,
        // then runs the program with its own arguments.
        return QStringList{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, program} + arguments;
    }
};

[[maybe_unused]] Outcome runAs(bool unprivileged, const QString& program, const QStringList& arguments)
{
    if (!unprivileged)
        return runProgram(program, arguments);
    return runProgram(u"setpriv"_s, Unprivileged::wrap(program, arguments));
}

} // namespace

TEST(UpdateApply, AFolderThatCannotBeWrittenIsToldAndAPackagedOneIsSentToThePackageManager)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP()
        << "a folder is kept from its owner on Windows by access lists, which this test does not set";
#else
    const bool unprivileged = Unprivileged::needed();
    struct Case
    {
        const char* name;
        bool packaged;
    };
    for (const Case& c : {Case{"packaged", true}, Case{"not packaged", false}}) {
        SCOPED_TRACE(c.name);
        Installed installed(u"1.0.0.9"_s);
        const QString folder = installed.folder.path();
        if (c.packaged) {
            // A file of this name in the program folder marks an installation made by a system
            // package.
            QFile marker(QDir(folder).filePath(u"quillmart-packaged"_s));
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
        ServiceHost host;
        fake::addUpdateService(host.server(), signedRelease("1.0.0.10", standInProgram(u"1.0.0.10"_s)));
        host.start();
        installed.configure(host);
        if (unprivileged) {
            // Giving both folders to user 65534 makes the owner bits set below the ones that apply
            // to that user. The probe skips the test where that user cannot run Update at all.
            for (const QString& path : {folder, installed.settingsDir.path()})
                ASSERT_EQ(QProcess::execute(u"chown"_s, {u"-R"_s, u"65534:65534"_s, path}), 0);
            const Outcome probe = runAs(true, installed.update, {u"--config"_s, installed.ini, u"--check"_s});
            if (probe.code != 0)
                GTEST_SKIP() << "the unprivileged user 65534 cannot run Update";
        }
        // Owner and group keep read and execute but lose write, so nothing can be created in the
        // folder.
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup));
        const QString expected = c.packaged ? u"本程序由系统软件包安装, 请通过软件包升级到 1.0.0.10"_s
                                            : u"程序文件夹不可写: "_s + QDir::toNativeSeparators(folder);

        const Outcome check =
            runAs(unprivileged, installed.update, {u"--config"_s, installed.ini, u"--check"_s});
        EXPECT_EQ(check.code, 0) << check.err.toStdString();
        // --check still exits 0 and adds the reason as a fourth line after the due update.
        EXPECT_EQ(check.out,
                  u"installed: 1.0.0.9\navailable: 1.0.0.10\nupdate: yes\n"_s + expected + u"\n"_s);

        const Outcome apply =
            runAs(unprivileged, installed.update, {u"--config"_s, installed.ini, u"--apply"_s});
        EXPECT_EQ(apply.code, 1);
        EXPECT_TRUE(apply.err.contains(expected)) << apply.err.toStdString();
        // The apply must not report the unwritable folder as a lock held by another updater, and
        // it never requests the program file.
        EXPECT_FALSE(apply.err.contains(u"另一个升级程序"_s));
        const std::vector<std::string> lines = host.callLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /Qmartex/Qmartex"), 0);

        // Write access is restored so the old program can be checked and the folder removed when
        // the row ends.
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_TRUE(installed.folder.oldProgramIntactAndRunnable());
    }
#endif
}

TEST(UpdateApply, APackagedInstallationIsLeftToThePackageManagerEvenWhereUpdateCouldWriteIt)
{
    // The folder is writable by whoever runs the tests (root in a container
    // too): only the marker keeps Update from swapping.
    Installed installed(u"1.0.0.9"_s);
    const QString folder = installed.folder.path();
    ASSERT_TRUE(folderWritable(folder));
    // An empty file under packagedMarkerName() is enough.
    QFile marker(QDir(folder).filePath(packagedMarkerName()));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    const QByteArray fresh = standInProgram(u"1.0.0.10"_s);
    ServiceHost host;
    fake::addUpdateService(host.server(), signedRelease("1.0.0.10", fresh));
    host.start();
    installed.configure(host);
    const QString expected = u"本程序由系统软件包安装, 请通过软件包升级到 1.0.0.10"_s;

    const Outcome apply = installed.run(u"--apply"_s);
    EXPECT_EQ(apply.code, 1);
    EXPECT_TRUE(apply.err.contains(expected)) << apply.err.toStdString();
    const std::vector<std::string> lines = host.callLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /Qmartex/Qmartex"), 0);

    // The swap itself refuses too, whoever asks for it.
    const ProgramFiles files = ProgramFiles::inFolder(folder);
    // Called directly in this process, the swap gives the same text, makes no backup and leaves no
    // temporary file.
    const Result<> swapped = swapInProgram(files, {fresh, u"1.0.0.10"_s, u"1.0.0.9"_s});
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error(), expected);
    EXPECT_TRUE(installed.folder.oldProgramIntactAndRunnable());
    EXPECT_FALSE(QFile::exists(files.backup));
    EXPECT_FALSE(QFile::exists(files.temp));
}

namespace {

// A server that takes connections and never answers.
class SilentHost
{
public:
    // Listens on a free local port. With no event loop running, connections are never taken up or
    // answered, so a client connects and then receives nothing.
    SilentHost() { m_server.listen(QHostAddress::LocalHost); }
    QString url() const
    {
        return u"http://127.0.0.1:%1/Qmartex/versioninfo.asp"_s.arg(m_server.serverPort());
    }

private:
    QTcpServer m_server;
};

struct CommandOutcome
{
    int code = -1;
    QString out;
    QString err;
};

// Runs the command in this process, with both streams writing into the outcome's strings.
CommandOutcome runInProcess(UpdateCommand command, const UpdateConfig& config)
{
    CommandOutcome outcome;
    QTextStream out(&outcome.out);
    QTextStream err(&outcome.err);
    outcome.code = runUpdateCommand(command, config, out, err);
    return outcome;
}

} // namespace

TEST(UpdateCheck, NetworkFailuresAreToldInChineseWithTheAddress)
{
    ServiceHost host;
    host.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("Not Found", "text/plain");
    });
    host.server().Get("/gateway", [](const httplib::Request&, httplib::Response& res) {
        res.status = 502;
        res.set_content("Bad Gateway", "text/plain");
    });
    host.start();
    SilentHost silent;
    BrokenFileHost dripping(BrokenFileHost::Mode::Drip, {});
    struct Case
    {
        const char* name;
        QString address;
        QString reason;
    };
    const ClosedPort refusing;
    // The timeout texts carry the configured numbers: stallTimeoutMs 1500 appears as 1500 ms with
    // no data, and pageDeadlineMs 2000 as 2 seconds for the whole page.
    const Case cases[] = {
        {"404", host.base() + u"/missing"_s, u"服务器返回 HTTP 404 找不到该地址"_s},
        {"502", host.base() + u"/gateway"_s, u"服务器返回 HTTP 502 网关错误"_s},
        {"refused", u"http://127.0.0.1:%1/v"_s.arg(refusing.port()), u"连接被拒绝"_s},
        {"silent", silent.url(), u"读取超时(1500 毫秒内没有收到数据)"_s},
        {"dripping", dripping.url(), u"传输超时(2 秒内未完成)"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateConfig config;
        // A check writes nothing, so the system temporary folder can act as the program folder.
        config.programFolder = QDir::tempPath();
        config.versionUrl = c.address;
        config.fileUrl = host.base() + u"/f"_s;
        config.publicKey = testPublicKey();
        config.stallTimeoutMs = 1500;
        config.pageDeadlineMs = 2000;
        const CommandOutcome outcome = runInProcess(UpdateCommand::Check, config);
        EXPECT_EQ(outcome.code, 1);
        // Each error is one line: the connect prefix, the reason, then the address tried.
        EXPECT_EQ(outcome.err, u"无法连接升级服务器: "_s + c.reason + u": "_s + c.address + u"\n"_s);
        EXPECT_TRUE(outcome.out.isEmpty());
    }
}

TEST(UpdateConfigDefaults, TheVersionPageHasAWholeTransferDeadlineAndTheFileOneByItsSize)
{
    const UpdateConfig config;
    EXPECT_EQ(config.pageDeadlineMs, 30000);
    // 20 KB/s at the slowest: 10 MB may take 512 s, plus the page's 30 s.
    EXPECT_EQ(fileDeadlineMs(config, 10 * 1024 * 1024), 512000 + 30000);
    // A file of zero bytes still gets the page's 30000 ms.
    EXPECT_EQ(fileDeadlineMs(config, 0), 30000);
}

// A signed statement stays genuine for ever: one served again after a newer
// one was installed is refused, whatever version is installed now. What is
// installed is recorded beside the programs.
TEST(UpdateApply, AStatementOlderThanTheLastInstalledOneIsRefused)
{
    const QByteArray fresh = standInProgram(u"1.0.0.10"_s, 1024);
    // The record a dated, successful install writes: the statement's date, then its version, one
    // per line.
    const QByteArray installedRecord = "date=2026-03-01\nversion=1.0.0.10\n";
    const QString replayed = u", 可能是旧的发布被重新送来, 未安装"_s;
    struct Case
    {
        const char* name;
        QByteArray record; // last_release.txt before the run; empty: none
        QDate date;        // of the statement; invalid: no date line
        QString err;       // empty: installed
        QByteArray after;  // last_release.txt after the run
    };
    // Statements are ordered by date, and by version on the same day. An undated one is accepted
    // only while no record exists, and a record not in this form refuses the install.
    const Case cases[] = {
        {"a first dated statement", {}, releaseDate(), {}, installedRecord},
        // Made before statements had a date: taken while nothing is kept.
        {"an undated statement, nothing kept", {}, QDate(), {}, {}},
        {"newer than the kept one", "date=2026-01-10\nversion=1.0.0.9\n", releaseDate(), {}, installedRecord},
        {"the same statement again", installedRecord, releaseDate(), {}, installedRecord},
        {"older than the kept one", "date=2026-05-01\nversion=1.0.0.12\n", releaseDate(),
         u"发布说明(2026-03-01, 版本 1.0.0.10)早于上次安装的发布说明(2026-05-01, 版本 1.0.0.12)"_s + replayed,
         "date=2026-05-01\nversion=1.0.0.12\n"},
        {"the same day, a lower version", "date=2026-03-01\nversion=1.0.0.11\n", releaseDate(),
         u"发布说明(2026-03-01, 版本 1.0.0.10)早于上次安装的发布说明(2026-03-01, 版本 1.0.0.11)"_s + replayed,
         "date=2026-03-01\nversion=1.0.0.11\n"},
        {"an undated statement after a dated one", "date=2026-01-10\nversion=1.0.0.9\n", QDate(),
         u"发布说明没有日期, 而上次安装的发布说明有(2026-01-10, 版本 1.0.0.9)"_s + replayed,
         "date=2026-01-10\nversion=1.0.0.9\n"},
        {"a record that is none", "1.0.0.12\n", releaseDate(), u"无法读取上次安装的发布记录 "_s,
         "1.0.0.12\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder(u"1.0.0.9"_s);
        const QString record = lastReleaseFile(folder.path());
        // An empty record in a row means no file at all, not an empty one.
        if (!c.record.isEmpty()) {
            QFile file(record);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.record);
        }
        ServiceHost host;
        // The rows that install pass the signature check, so the statement rebuilt with the row's
        // date, or with none, is served signed.
        fake::addUpdateService(host.server(), withStatement(signedRelease("1.0.0.10", fresh),
                                                            statementText(fresh, u"1.0.0.10"_s, {}, c.date)));
        host.start();
        UpdateConfig config;
        config.programFolder = folder.path();
        config.versionUrl = host.base() + u"/Qmartex/versioninfo.asp"_s;
        config.fileUrl = host.base() + u"/Qmartex/Qmartex"_s;
        config.publicKey = testPublicKey();

        const CommandOutcome outcome = runInProcess(UpdateCommand::Apply, config);
        if (c.err.isEmpty()) {
            EXPECT_EQ(outcome.code, 0) << outcome.err.toStdString();
            EXPECT_TRUE(fileBytes(folder.main()) == fresh);
        } else {
            EXPECT_EQ(outcome.code, 1);
            // The reason follows a line break and the verdict prefix in standard error. A refused
            // statement never leads to a request for the program file.
            EXPECT_TRUE(outcome.err.contains(u"\n校验未通过: "_s + c.err)) << outcome.err.toStdString();
            EXPECT_TRUE(folder.oldProgramIntactAndRunnable());
            const std::vector<std::string> lines = host.callLines();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /Qmartex/Qmartex"), 0);
        }
        // A refused run leaves the record as it was. A dated install replaces it, and an undated
        // one with nothing kept writes none.
        EXPECT_EQ(fileBytes(record), c.after);
    }
}
