#include "update_fixture.h"

#include "scripted_prompter.h"
#include "test_util.h"
#include "updater/update_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <optional>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// The window's own texts, compared exactly.
const QString kStartQuestion = u"在线升级完成，是否现在运行\"Quillmart\"?"_s;
const QString kUpToDateQuestion = u"当前已是最新版本，是否现在运行\"Quillmart\"?"_s;
const QString kNotDoneQuestion = u"在线升级未完成，是否现在运行\"Quillmart\"?"_s;
const QString kUpToDate = u"您的计算机的\"Quillmart\"软件及组件都是最新的，没有可升级文件．"_s;
const QString kThanks = u"感谢使用Quillmart-在线升级．"_s;
const QString kFinished = u"执行在线升级完毕."_s;
const QString kNetworkFailure = u"失败-HTTP 网络出错或源文件不存在."_s;
// The statement and the signature are fetched at the file path plus ".release" and ".release.sig",
// as the expected call lists show.
const std::string kVersionPath = "/Qmartex/versioninfo.asp";
const std::string kFilePath = "/Qmartex/Qmartex";

// Both addresses share one base, so a single ServiceHost answers the version page and the file.
// Tests that need a BrokenFileHost overwrite fileUrl.
UpdateConfig configFor(const QString& base)
{
    UpdateConfig config;
    config.versionUrl = base + QString::fromStdString(kVersionPath);
    config.fileUrl = base + QString::fromStdString(kFilePath);
    config.publicKey = testPublicKey();
    return config;
}

class UpdateWindowTest : public ::testing::Test
{
protected:
    std::unique_ptr<qm::UpdateWindow> open(UpdateConfig config) { return open(std::move(config), folder); }
    std::unique_ptr<qm::UpdateWindow> open(UpdateConfig config, const ProgramFolder& where)
    {
        // The folder is always set here, overriding whatever the config carried.
        UpdateWindowContext context;
        config.programFolder = where.path();
        context.config = config;
        context.prompter = &prompter;
        // A started program records these arguments, so its line in started.txt reads "VERSION
        // --config /x/q.ini".
        context.mainProgramArguments = {u"--config"_s, u"/x/q.ini"_s};
        auto window = std::make_unique<qm::UpdateWindow>(context);
        // The closed signal sets the fixture flag, and table-driven tests reset it for each case.
        QObject::connect(window.get(), &qm::UpdateWindow::closed, [this] { closed = true; });
        window->show();
        return window;
    }
    bool waitForEnd(const qm::UpdateWindow& window)
    {
        // Either end counts: a window that closes by itself, or a run that finishes while the
        // window stays open for the user. Both are bounded by 60 s.
        return waitUntil([&] { return closed || window.runFinished(); }, 60000);
    }
    static QString cell(const qm::UpdateWindow& window, int row, int column)
    {
        return window.findChild<QTableWidget*>(u"stringGrid"_s)->item(row, column)->text();
    }
    static QString label(const qm::UpdateWindow& window, const QString& name)
    {
        return window.findChild<QLabel*>(name)->text();
    }
    static QPushButton* button(const qm::UpdateWindow& window)
    {
        return window.findChild<QPushButton*>(u"cancel"_s);
    }
    static QProgressBar* bar(const qm::UpdateWindow& window)
    {
        return window.findChild<QProgressBar*>(u"progressBar"_s);
    }

    // Used by the single-case tests; the table-driven tests make their own folder per case.
    ProgramFolder folder{u"1.0.0.9"_s};
    ScriptedPrompter prompter;
    bool closed = false;
};

} // namespace

TEST_F(UpdateWindowTest, WaitsWithItsLayoutAndAClosedWindowAsksNothingAndFetchesNothing)
{
    ServiceHost host;
    // A newer release is available, so any request that got through would show in the log.
    fake::addUpdateService(host.server(), signedRelease("1.0.0.10", standInProgram(u"1.0.0.10"_s)));
    host.start();
    auto window = open(configFor(host.base()));

    EXPECT_EQ(window->windowTitle(), u"Quillmart-在线升级"_s);
    EXPECT_EQ(label(*window, u"title"_s), u"正在等待执行更新"_s);
    EXPECT_EQ(label(*window, u"msgCaption"_s), u"正在更新"_s);
    EXPECT_EQ(window->findChild<QGroupBox*>()->title(), u"状态"_s);
    EXPECT_EQ(button(*window)->text(), u"取消"_s);
    auto* grid = window->findChild<QTableWidget*>(u"stringGrid"_s);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), u"下载内容"_s);
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), u"状态"_s);
    EXPECT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    // Right after show() the timer is armed and nothing has been logged; the click below comes
    // before it fires.
    EXPECT_TRUE(window->timer()->isActive());
    EXPECT_EQ(window->timer()->interval(), 100);
    // Reports the installed version of the folder.
    EXPECT_EQ(window->getBuildInfo(), u"1.0.0.9"_s);

    // The close happens within the click: the flag is already set on the next line without any
    // waiting.
    button(*window)->click();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(prompter.shown().isEmpty());
    // Nothing is left that could start a request.
    EXPECT_FALSE(window->timer()->isActive());
    EXPECT_FALSE(window->pauseTimer()->isActive());
    EXPECT_FALSE(window->run()->busy());
    EXPECT_TRUE(host.calls().empty());
    EXPECT_TRUE(folder.oldProgramIntactAndRunnable());
}

TEST_F(UpdateWindowTest, WithoutAnUpdateItSaysWhyClosesAndOffersTheMainProgram)
{
    // The defaults describe a reachable service answering 200, where the only call is the GET of
    // the version page.
    struct Case
    {
        const char* name;
        std::string versionPage;
        int versionStatus = 200;
        bool fileMissing = false;
        bool unreachable = false;
        Prompter::Icon icon = Prompter::Icon::Information;
        QString message; // the message box and _MsgCaption start with it
        std::vector<std::string> calls{"GET " + kVersionPath};
    };
    // Shared by the error-status, nothing-listening and file-size cases.
    const QString unreachable = u"无法连接升级服务器，暂时不能升级．\n"_s;
    const Case cases[] = {
        {"same version", "1.0.0.9", 200, false, false, Prompter::Icon::Information, kUpToDate},
        {"same version with a line break", "1.0.0.9\r\n", 200, false, false, Prompter::Icon::Information,
         kUpToDate},
        {"older version", "1.0.0.8", 200, false, false, Prompter::Icon::Information, kUpToDate},
        {"html error page", "<html><body>Service Unavailable</body></html>", 200, false, false,
         Prompter::Icon::Warning, u"升级服务器返回的版本信息无效，暂时不能升级．\n"_s},
        {"error status", "1.0.0.10", 500, false, false, Prompter::Icon::Warning, unreachable},
        {"nothing listens", "", 200, false, true, Prompter::Icon::Warning, unreachable, {}},
        {"file size unavailable",
         "1.0.0.10",
         200,
         true,
         false,
         Prompter::Icon::Warning,
         unreachable,
         {"GET " + kVersionPath, "HEAD " + kFilePath}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closed = false;
        prompter.clear();
        ServiceHost host;
        if (c.versionStatus != 200) {
            // Capturing c by reference is sound because the cases array outlives host.
            host.server().Get(kVersionPath, [&c](const httplib::Request&, httplib::Response& res) {
                res.status = c.versionStatus;
                res.set_content(c.versionPage, "text/plain");
            });
        } else {
            // For the HTML page, signedRelease publishes no statement, since the page is no
            // version.
            fake::UpdateRelease release = signedRelease(c.versionPage, standInProgram(u"1.0.0.10"_s));
            // Without a file, the HEAD for its size fails, which is why this case expects exactly
            // two calls.
            if (c.fileMissing)
                release.file.reset();
            fake::addUpdateService(host.server(), release);
        }
        host.start();
        // The start question is answered No, so it is shown but nothing starts.
        prompter.answerNo();
        ProgramFolder local(u"1.0.0.9"_s);
        // Made in every case but used only when nothing may listen; connections to its port are
        // refused.
        const ClosedPort refusing;
        auto window = open(
            configFor(c.unreachable ? u"http://127.0.0.1:%1"_s.arg(refusing.port()) : host.base()), local);
        ASSERT_TRUE(waitForEnd(*window));

        EXPECT_TRUE(closed);
        // Exactly two prompts: first the reason, then the start question.
        ASSERT_EQ(prompter.shown().size(), 2);
        const Shown& message = prompter.shown()[0];
        EXPECT_EQ(message.kind, Shown::Kind::Message);
        EXPECT_EQ(message.caption, u"在线升级"_s);
        EXPECT_EQ(message.icon, c.icon);
        EXPECT_TRUE(message.text.startsWith(c.message)) << message.text.toStdString();
        EXPECT_EQ(label(*window, u"msgCaption"_s), message.text);
        EXPECT_EQ(label(*window, u"title"_s), kThanks);
        // The Information icon means up to date and comes with the up-to-date question; any
        // warning comes with the not-done question.
        EXPECT_EQ(prompter.shown()[1].text,
                  c.icon == Prompter::Icon::Information ? kUpToDateQuestion : kNotDoneQuestion);
        EXPECT_EQ(prompter.shown()[1].icon, Prompter::Icon::Question);
        EXPECT_EQ(button(*window)->text(), u"完成"_s);
        EXPECT_TRUE(bar(*window)->isHidden());
        // The status cell stays empty because no download began.
        EXPECT_EQ(cell(*window, 0, 1), QString());
        EXPECT_EQ(host.callLines(), c.calls);
        EXPECT_TRUE(local.startedLines().isEmpty()); // answered No
        // Checked last, since this check itself starts the program and adds a started line.
        EXPECT_TRUE(local.oldProgramIntactAndRunnable());
    }
}

TEST_F(UpdateWindowTest, UpToDateAnsweredYesStartsTheMainProgramWithTheSameSettings)
{
    ServiceHost host;
    // The server offers the same version as the one installed.
    fake::addUpdateService(host.server(), signedRelease("1.0.0.9", standInProgram(u"1.0.0.9"_s)));
    host.start();
    prompter.answerYes();
    auto window = open(configFor(host.base()));
    ASSERT_TRUE(waitForEnd(*window));
    // The program starts asynchronously, so its line in started.txt is polled for up to 20 s.
    EXPECT_TRUE(waitUntil([&] { return !folder.startedLines().isEmpty(); }, 20000));
    EXPECT_EQ(folder.startedLines(), QStringList{u"1.0.0.9 --config /x/q.ini"_s});
}

TEST_F(UpdateWindowTest, NewerVersionIsDownloadedVerifiedSwappedAndStartedOnYes)
{
    // 400 KiB of padding spreads the transfer over several reads, so progress is reported more
    // than once.
    const QByteArray fresh = standInProgram(u"1.0.0.10"_s, 400 * 1024);
    ServiceHost host;
    fake::addUpdateService(host.server(), signedRelease("1.0.0.10\n", fresh));
    host.start();
    auto window = open(configFor(host.base()));

    QStringList seen; // status texts at each stage of the transfer
    // Only the first progress signal is recorded, which captures the texts shown while bytes
    // arrive. The downloaded signal adds the cell text after the transfer.
    QObject::connect(window->run(), &UpdateRun::downloadProgress, window.get(), [&](qint64, qint64) {
        if (seen.isEmpty())
            seen << label(*window, u"title"_s) << label(*window, u"msgCaption"_s) << cell(*window, 0, 1);
    });
    QObject::connect(window->run(), &UpdateRun::downloaded, window.get(),
                     [&] { seen << cell(*window, 0, 1); });
    ASSERT_TRUE(waitForEnd(*window));

    EXPECT_FALSE(closed); // stays open until the user closes it
    // No prompt appears during a successful update; the start question waits for the click.
    EXPECT_TRUE(prompter.shown().isEmpty());
    EXPECT_EQ(seen, (QStringList{u"正在下载更新文件..."_s, u"正在下载更新文件..."_s, u"下载中(HTTP)..."_s,
                                 u"下载完成,后续处理..."_s}));
    EXPECT_EQ(cell(*window, 0, 0), u"Quillmart 1.0.0.10 文件大小:"_s + sizeText(fresh.size()));
    EXPECT_EQ(cell(*window, 0, 1), u"完成"_s);
    EXPECT_EQ(label(*window, u"title"_s), kFinished);
    EXPECT_EQ(label(*window, u"msgCaption"_s), kFinished);
    EXPECT_EQ(button(*window)->text(), u"完成"_s);
    EXPECT_TRUE(bar(*window)->isHidden());
    // The bar's maximum is the file size, and its value reaches it at the end, although the bar is
    // hidden.
    EXPECT_EQ(bar(*window)->maximum(), fresh.size());
    EXPECT_EQ(bar(*window)->value(), fresh.size());

    // The order shows that HEAD gives the size first and that the statement and its signature come
    // before the file itself is fetched.
    const std::vector<std::string> expected{"GET " + kVersionPath, "HEAD " + kFilePath,
                                            "GET " + kFilePath + ".release",
                                            "GET " + kFilePath + ".release.sig", "GET " + kFilePath};
    EXPECT_EQ(host.callLines(), expected);
    for (const SeenCall& call : host.calls()) {
        // Every request, HEAD included, carries the same User-Agent and Accept headers.
        EXPECT_EQ(call.userAgent, "Mozilla/3.0 (compatible; Indy Library)");
        EXPECT_EQ(call.accept, "text/html, */*");
    }

    const ProgramFiles files = ProgramFiles::inFolder(folder.path());
    // After the swap the new bytes are the main program and keep the execute bit, the old bytes
    // sit in the backup, and no temp file remains.
    EXPECT_TRUE(fileBytes(files.main) == fresh);
    EXPECT_TRUE(QFileInfo(files.main).isExecutable());
    EXPECT_TRUE(fileBytes(files.backup) == folder.original);
    EXPECT_FALSE(QFile::exists(files.temp));
    // The window now reports the new version.
    EXPECT_EQ(window->getBuildInfo(), u"1.0.0.10"_s);

    prompter.answerYes();
    button(*window)->click();
    EXPECT_TRUE(closed);
    // Exactly one prompt: the start question shown on closing the finished window.
    ASSERT_EQ(prompter.shown().size(), 1);
    EXPECT_EQ(prompter.last().text, kStartQuestion);
    EXPECT_EQ(prompter.last().caption, u"在线升级"_s);
    EXPECT_TRUE(waitUntil([&] { return !folder.startedLines().isEmpty(); }, 20000));
    // The new program starts with the same arguments the window was given.
    EXPECT_EQ(folder.startedLines(), QStringList{u"1.0.0.10 --config /x/q.ini"_s});
}

TEST_F(UpdateWindowTest, AFailedDownloadVerificationOrSwapIsShownAndTheOldProgramStays)
{
    // Service uses the fake service, possibly altered. Cut and Stall take the file from a
    // BrokenFileHost. ErrorOnGet answers HEAD with the size but GET with status 500.
    enum class Host { Service, Cut, Stall, ErrorOnGet };
    // fileFetched false marks failures caught while checking the statement, before the file is
    // requested.
    struct Case
    {
        const char* name;
        QString status; // the status cell starts with it
        Host host = Host::Service;
        bool tamper = false;
        bool noSignature = false;
        std::string signature; // replaces the good one when set
        QString key = testPublicKey();
        bool blockBackup = false;
        bool fileFetched = true;
    };
    // A second, independent key pair, whose public key does not match signatures made with
    // testKeys().
    const QString otherKey = QString::fromLatin1(makeUpdateKeyPair().publicKey.toBase64());
    // Fields are filled by position. In "swap fails" fileFetched keeps its default true, because
    // the file is downloaded and verified before the backup fails.
    const Case cases[] = {
        {"error status on the file", kNetworkFailure, Host::ErrorOnGet},
        {"truncated transfer", kNetworkFailure, Host::Cut},
        {"stalled transfer", kNetworkFailure, Host::Stall},
        {"tampered file", u"失败-校验未通过:文件的 SHA-256 与发布说明不符."_s, Host::Service, true},
        {"wrong key",
         u"失败-校验未通过:签名与文件不符."_s,
         Host::Service,
         false,
         false,
         {},
         otherKey,
         false,
         false},
        {"missing signature",
         u"失败-校验未通过:服务器上没有签名文件: http://"_s,
         Host::Service,
         false,
         true,
         {},
         testPublicKey(),
         false,
         false},
        {"malformed signature", u"失败-校验未通过:签名文件格式错误."_s, Host::Service, false, false,
         "c2lnbmF0dXJl\n", testPublicKey(), false, false},
        {"no key configured",
         u"失败-校验未通过:没有配置升级公钥(UpdatePublicKey)."_s,
         Host::Service,
         false,
         false,
         {},
         u""_s,
         false,
         false},
        {"swap fails",
         u"失败-无法替换主程序:无法备份原主程序"_s,
         Host::Service,
         false,
         false,
         {},
         testPublicKey(),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closed = false;
        prompter.clear();
        ProgramFolder local(u"1.0.0.9"_s);
        const QByteArray fresh = standInProgram(u"1.0.0.10"_s, 200 * 1024);
        ServiceHost host;
        std::unique_ptr<BrokenFileHost> broken;
        // Made before the branches so that each branch can override the file address, and the key
        // can be replaced per case.
        UpdateConfig config = configFor(host.base());
        config.publicKey = c.key;
        if (c.host == Host::Cut || c.host == Host::Stall) {
            // The BrokenFileHost serves a correct statement and signature, so these cases get past
            // verification to the broken transfer.
            const QByteArray statement = statementText(fresh, u"1.0.0.10"_s);
            broken = std::make_unique<BrokenFileHost>(
                c.host == Host::Cut ? BrokenFileHost::Mode::Cut : BrokenFileHost::Mode::Stall, fresh,
                statement, QByteArray::fromStdString(signatureText(statement)));
            config.fileUrl = broken->url();
            // Three seconds without data count as a stall, which keeps the stalled case short.
            config.stallTimeoutMs = 3000;
            // Here the service publishes only the version page; statement, signature and file all
            // come from the BrokenFileHost.
            fake::addUpdateService(host.server(), fake::UpdateRelease{"1.0.0.10", {}, {}, {}});
        } else if (c.host == Host::ErrorOnGet) {
            // cpp-httplib serves HEAD through Get handlers, hence the method check. fresh is
            // declared before host, so the reference outlives the server.
            host.server().Get(kFilePath, [&fresh](const httplib::Request& req, httplib::Response& res) {
                if (req.method == "HEAD") {
                    res.set_content(fresh.toStdString(), "application/octet-stream");
                    return;
                }
                res.status = 500;
                res.set_content("<html>Internal Server Error</html>", "text/html");
            });
            fake::UpdateRelease release = signedRelease("1.0.0.10", fresh);
            release.file.reset(); // the route above answers for the file
            fake::addUpdateService(host.server(), release);
        } else {
            fake::UpdateRelease release = signedRelease("1.0.0.10", fresh);
            // Flipping the last bit keeps the size but changes the SHA-256.
            if (c.tamper)
                release.file->back() ^= 0x01;
            if (c.noSignature)
                release.statementSignature.reset();
            // The given text replaces the good signature; the window reports it as malformed.
            if (!c.signature.empty())
                release.statementSignature = c.signature;
            fake::addUpdateService(host.server(), release);
        }
        if (c.blockBackup) {
            // A non-empty directory under the backup name stops the backup, so the swap fails
            // after a full, verified download.
            ASSERT_TRUE(QDir(local.path()).mkpath(u"Qmartex.bak/inside"_s));
        }
        host.start();
        auto window = open(config, local);
        ASSERT_TRUE(waitForEnd(*window));

        EXPECT_FALSE(closed);
        EXPECT_TRUE(prompter.shown().isEmpty());
        // startsWith, because some statuses go on with an address.
        EXPECT_TRUE(cell(*window, 0, 1).startsWith(c.status)) << cell(*window, 0, 1).toStdString();
        // The size line appears in every case, even for failures caught before the file is
        // fetched.
        EXPECT_EQ(cell(*window, 0, 0), u"Quillmart 1.0.0.10 文件大小:"_s + sizeText(fresh.size()));
        EXPECT_EQ(label(*window, u"title"_s), kFinished);
        // The status box tells the reason; a network failure names the address.
        const QString caption = label(*window, u"msgCaption"_s);
        EXPECT_TRUE(caption.startsWith(kFinished + u"\n"_s)) << caption.toStdString();
        if (c.status == kNetworkFailure) {
            EXPECT_TRUE(caption.contains(config.fileUrl)) << caption.toStdString();
        }
        EXPECT_EQ(button(*window)->text(), u"完成"_s);
        EXPECT_TRUE(bar(*window)->isHidden());
        const std::vector<std::string> lines = host.callLines();
        // With a BrokenFileHost the service log never contains the file, so the host's own GET
        // count is used instead. Otherwise an exact "GET " + kFilePath line is needed, which the
        // ".release" paths do not match.
        const bool fetched = broken
                                 ? broken->getCount() > 0
                                 : std::find(lines.begin(), lines.end(), "GET " + kFilePath) != lines.end();
        EXPECT_EQ(fetched, c.fileFetched);
        // This check also adds one started line through its probe.
        EXPECT_TRUE(local.oldProgramIntactAndRunnable());

        prompter.answerNo();
        button(*window)->click();
        EXPECT_TRUE(closed);
        // After a failure, closing asks the not-done question.
        EXPECT_EQ(prompter.last().text, kNotDoneQuestion);
        EXPECT_EQ(local.startedLines().size(), 1); // only the probe of the check above
    }
}

TEST_F(UpdateWindowTest, ClosingDuringTheDownloadStopsItAndChangesNothing)
{
    ServiceHost host;
    // Only the version page comes from the service; the Stall host keeps the transfer half done
    // and open.
    fake::addUpdateService(host.server(), fake::UpdateRelease{"1.0.0.10", {}, {}, {}});
    host.start();
    const QByteArray fresh = standInProgram(u"1.0.0.10"_s, 100 * 1024);
    const QByteArray statement = statementText(fresh, u"1.0.0.10"_s);
    BrokenFileHost broken(BrokenFileHost::Mode::Stall, fresh, statement,
                          QByteArray::fromStdString(signatureText(statement)));
    UpdateConfig config = configFor(host.base());
    config.fileUrl = broken.url();
    auto window = open(config);
    // Waits until the file GET has reached the host while the run is still busy, so the transfer
    // is in progress.
    ASSERT_TRUE(waitUntil([&] { return broken.getCount() == 1 && window->run()->busy(); }, 20000));
    EXPECT_EQ(cell(*window, 0, 1), u"下载中(HTTP)..."_s);
    EXPECT_EQ(button(*window)->text(), u"取消"_s);

    button(*window)->click(); // the window answers while the transfer waits
    EXPECT_TRUE(closed);
    EXPECT_TRUE(prompter.shown().isEmpty());
    // The run is already idle right after the click.
    EXPECT_FALSE(window->run()->busy());
    EXPECT_TRUE(folder.oldProgramIntactAndRunnable());
    // No backup file exists, so the swap never began.
    EXPECT_FALSE(QFile::exists(ProgramFiles::inFolder(folder.path()).backup));
}

TEST_F(UpdateWindowTest, TheBarShowsWhatHasArrivedOfTheSignedSize)
{
    ServiceHost host;
    fake::addUpdateService(host.server(), fake::UpdateRelease{"1.0.0.10", {}, {}, {}});
    host.start();
    const QByteArray fresh = standInProgram(u"1.0.0.10"_s, 100 * 1024);
    const QByteArray statement = statementText(fresh, u"1.0.0.10"_s);
    // Half of the file comes, then nothing.
    BrokenFileHost broken(BrokenFileHost::Mode::Stall, fresh, statement,
                          QByteArray::fromStdString(signatureText(statement)));
    UpdateConfig config = configFor(host.base());
    config.fileUrl = broken.url();
    auto window = open(config);
    // Taken when the statement is accepted, before any byte of the file arrives.
    std::optional<std::pair<int, int>> atStart; // value and maximum before the first byte
    QObject::connect(window->run(), &UpdateRun::statementAccepted, window.get(), [&](qint64) {
        atStart = std::make_pair(bar(*window)->value(), bar(*window)->maximum());
    });
    qint64 received = 0;
    QObject::connect(window->run(), &UpdateRun::downloadProgress, window.get(),
                     [&](qint64 bytes, qint64) { received = bytes; });
    // Waits for the one file GET while the run is still busy.
    ASSERT_TRUE(waitUntil([&] { return broken.getCount() == 1 && window->run()->busy(); }, 30000));
    ASSERT_TRUE(atStart.has_value());
    // Until now the bar was full (the version check); the file starts it from empty.
    EXPECT_EQ(atStart->first, 0);
    EXPECT_EQ(atStart->second, fresh.size());
    EXPECT_EQ(bar(*window)->maximum(), fresh.size());
    // The bar follows the last reported byte count exactly.
    EXPECT_EQ(bar(*window)->value(), received);
    // Stall sends at most half of the body, so the bar stays at or below half the size.
    EXPECT_LE(bar(*window)->value(), fresh.size() / 2);
    EXPECT_FALSE(window->runFinished());
    // Cancelling stops the transfer, so the folder check sees the unchanged program.
    button(*window)->click();
    EXPECT_TRUE(folder.oldProgramIntactAndRunnable());
}
