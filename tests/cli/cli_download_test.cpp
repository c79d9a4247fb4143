// qmartex-cli download against the local stand-in: the flows of the window's
// run, the refusal without a choice about an existing package, SIGTERM as
// "取消", and a run killed again and again until it finishes.

#include "cli_run.h"
#include "download/download_run.h"
#include "fake_services.h"
#include "list/item_rows.h"
#include "package/package_report.h"
#include "package/package_writer.h"
#include "scripted_prompter.h"
#include "store/item_snapshots.h"
#include "store/packaged_items.h"
#include "store/store.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// Each test gets its own services, temporary folder and settings file, so that no store, lock or
// package is carried from one test to the next.
class CliDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(services.listen());
        QFile ini(dir.filePath(u"q.ini"_s));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The program reads the services' settings through --config; the settings loader adds the
        // database password to this file on the first run.
        ini.write(services.settingsText().toUtf8());
        ini.close();
        package = dir.filePath(u"out/淘宝助理数据包_test.csv"_s);
        // The --out folder exists before any run.
        QDir().mkpath(dir.filePath(u"out"_s));
    }

    QStringList base() const
    {
        // Every run of a test shares one data folder and one settings file, so each run sees what
        // the runs before it left.
        return {u"--home"_s, dir.filePath(u"home"_s), u"--config"_s, dir.filePath(u"q.ini"_s)};
    }

    void start(QProcess& process, const QStringList& args) const
    {
        // Starts without waiting, for tests that signal, kill or race the program; closing its
        // input keeps a read of standard input from waiting.
        process.setProgram(cliProgram());
        process.setArguments(base() + args);
        process.start();
        process.closeWriteChannel();
    }

    CliRun run(const QStringList& args, const QByteArray& input = {}) const
    {
        // Runs to the end and feeds `input` to the program's standard input.
        return runCli(base() + args, input);
    }

    // A group with the item links of the ids, every line checked.
    void addItems(const QStringList& ids)
    {
        run({u"groups"_s, u"add"_s, u"女装"_s});
        QByteArray lines;
        for (const QString& id : ids)
            lines += "http://item.taobao.com/item.htm?id=" + id.toUtf8() + "\n";
        // "-" makes add-links read the links from standard input.
        const CliRun added = run({u"add-links"_s, u"--group"_s, u"女装"_s, u"--yes"_s, u"-"_s}, lines);
        ASSERT_EQ(added.status, 0) << added.err.toStdString();
        // Checks every line, so that download takes every item.
        ASSERT_EQ(run({u"check"_s, u"--all"_s}).status, 0);
    }

    Database openStore() const
    {
        // The password the loader stored in q.ini, so the store opens as the program opened it.
        const QString password =
            QSettings(dir.filePath(u"q.ini"_s), QSettings::IniFormat).value(u"DatabasePassword"_s).toString();
        return qm::openStore(dir.filePath(u"home"_s), password);
    }

    struct Mark
    {
        // -1 marks a line that was not found: marks().value() of an unknown id returns these
        // defaults.
        int isDownload = -1;
        int checked = -1;
        QString remark;
    };
    QMap<QString, Mark> marks() const
    {
        Database db = openStore();
        QMap<QString, Mark> result;
        Statement st = db.prepare(u"select detail_url, IsDownload, bcheck, remark from TB_URL");
        while (st.step()) {
            const QString url = st.text(0);
            // Keyed by the text after "id=" in the link: ".../item.htm?id=1001" gives "1001".
            result[url.mid(url.indexOf(u"id="_s) + 3)] = {int(st.integer(1)), int(st.integer(2)), st.text(3)};
        }
        return result;
    }

    // The stand-in's reply for the item, changed by `change`.
    void changeReply(const QString& id, const std::function<QString(QString)>& change)
    {
        // Must be called before the item is fetched, since it replaces the reply the services give
        // for that id.
        services.setItemReply(id, change(QString::fromUtf8(services.itemReply(id))).toUtf8());
    }

    static QStringList packageIds(const PackageContent& content)
    {
        QStringList ids;
        // Column 36 of a package row holds the item's numeric id; value() gives an empty string
        // for a shorter row.
        for (const QStringList& row : content.rows)
            ids.append(row.value(36));
        return ids;
    }

    qmfake::FakeServices services;
    QTemporaryDir dir;
    QString package;
};

} // namespace

TEST_F(CliDownload, RunsOverTheCheckedLinesAndRefusesAnExistingPackageWithoutAChoice)
{
    addItems({u"1001"_s, u"1002"_s, u"1003"_s});
    const QStringList out = {u"download"_s, u"--out"_s, package};

    // Questions are answered by --yes only.
    CliRun refused = run(out);
    // Without --yes the question cannot be answered, so the run exits 1 before writing a package.
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(u"是否开始下载勾选的 3 个宝贝?"_s));
    EXPECT_FALSE(QFile::exists(package));

    const CliRun first = run(out + QStringList{u"--yes"_s});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    // One progress line per item, with its place in the run and its number of pictures.
    EXPECT_TRUE(first.err.contains(u"[1/3] 1001 图片 7 张: 完成"_s)) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(u"[3/3] 1003 图片 7 张: 完成"_s));
    EXPECT_TRUE(first.out.contains(u"完成下载并生成淘宝助理数据包."_s));
    PackageContent content = readPackage(package);
    ASSERT_TRUE(content.ok);
    // With no --version the package is written as version 5.5, which readPackage gives as 55.
    EXPECT_EQ(content.version, 55);
    EXPECT_EQ(packageIds(content), (QStringList{u"1001"_s, u"1002"_s, u"1003"_s}));
    // Every line is downloaded, unchecked, and remarked "完成-" followed by the time.
    for (const Mark& mark : marks()) {
        EXPECT_EQ(mark.isDownload, 1);
        EXPECT_EQ(mark.checked, 0);
        EXPECT_TRUE(mark.remark.startsWith(u"完成-"_s));
    }
    EXPECT_TRUE(run({u"list"_s, u"--status"_s, u"done"_s}).out.contains(u"1003"_s));

    // An existing package and no choice: refused before anything changes.
    // (The items are in that package now: they are fetched again on purpose.)
    ASSERT_EQ(run({u"check"_s, u"--all"_s}).status, 0);
    const QByteArray before = fileBytes(package);
    // An existing package with no choice of --append, --overwrite or --new: the message lists all
    // three, and the file is not touched.
    refused = run(out + QStringList{u"--repackage"_s, u"--yes"_s});
    EXPECT_EQ(refused.status, 1);
    for (const QString& flag : {u"--append"_s, u"--overwrite"_s, u"--new"_s})
        EXPECT_TRUE(refused.err.contains(flag)) << refused.err.toStdString();
    EXPECT_EQ(fileBytes(package), before);
    // Still the three fetches of the first run: the refusal fetched nothing.
    EXPECT_EQ(services.relayRequests(), 3);

    // Two choices at once are a usage error; --version 5.6 onto a 5.5 package is refused.
    EXPECT_EQ(run(out + QStringList{u"--append"_s, u"--new"_s, u"--repackage"_s, u"--yes"_s}).status, 2);
    const CliRun otherVersion =
        run(out + QStringList{u"--append"_s, u"--version"_s, u"5.6"_s, u"--repackage"_s, u"--yes"_s});
    // Appending 5.6 rows to a 5.5 package is refused, and the message names both versions.
    EXPECT_EQ(otherVersion.status, 1);
    EXPECT_TRUE(otherVersion.err.contains(u"5.6"_s) && otherVersion.err.contains(u"5.5"_s));
    EXPECT_EQ(fileBytes(package), before);

    // --new: a dated file beside it; --overwrite: the package anew.
    ASSERT_EQ(run(out + QStringList{u"--new"_s, u"--repackage"_s, u"--yes"_s}).status, 0);
    const QStringList made =
        QDir(dir.filePath(u"out"_s)).entryList({u"淘宝助理数据包_??????????.csv"_s}, QDir::Files);
    // Exactly one new file has the package's name with ten characters in place of the ten '?'; the
    // old package is unchanged.
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(readPackage(dir.filePath(u"out/"_s + made[0])).rows.size(), 3);
    EXPECT_EQ(fileBytes(package), before);
    // The --new run unchecked the lines, so they are checked again for the overwrite.
    ASSERT_EQ(run({u"check"_s, u"--all"_s}).status, 0);
    ASSERT_EQ(run(out + QStringList{u"--overwrite"_s, u"--version"_s, u"5.6"_s, u"--repackage"_s, u"--yes"_s})
                  .status,
              0);
    content = readPackage(package);
    // --version 5.6 is read back as 56.
    EXPECT_EQ(content.version, 56);
    EXPECT_EQ(content.rows.size(), 3);
}

TEST_F(CliDownload, AnErrorReplyStopsTheRunAndExitsOne)
{
    addItems({u"1001"_s, u"1002"_s, u"1003"_s});
    // 1002's reply is an error, so the run stops on the second of three items.
    services.setItemBehaviour(u"1002"_s, qmfake::ItemBehaviour::ErrorReply);
    const CliRun result = run({u"download"_s, u"--out"_s, package, u"--yes"_s});
    EXPECT_EQ(result.status, 1);
    // The message's reason follows a "\r\n" break.
    EXPECT_TRUE(result.err.contains(u"下载失败.\r\n错误原因: Remote service error"_s))
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(u"[2/3] 1002: 失败"_s));
    // 1001, written before the error, stays in the package; 1003 is never reached.
    EXPECT_EQ(packageIds(readPackage(package)), QStringList{u"1001"_s});
    const QMap<QString, Mark> m = marks();
    EXPECT_EQ(m[u"1001"_s].isDownload, 1);
    // The failed item and the one after it keep their check marks and are not marked downloaded.
    EXPECT_EQ(m[u"1002"_s].isDownload, 0);
    EXPECT_EQ(m[u"1002"_s].checked, 1);
    EXPECT_EQ(m[u"1003"_s].checked, 1);
}

TEST_F(CliDownload, AnItemWrittenJustBeforeTheProgramEndedIsMarkedNotFetchedAgain)
{
    addItems({u"1001"_s, u"1002"_s});
    // Only 1001 is checked below, so the first download writes 1001 alone.
    ASSERT_EQ(run({u"uncheck"_s, u"--all"_s}).status, 0);
    // The row of 1001 is in the package, its line was never marked.
    {
        Database db = openStore();
        db.run(u"update TB_URL set bcheck=1 where detail_url like '%id=1001'");
    }
    ASSERT_EQ(run({u"download"_s, u"--out"_s, package, u"--yes"_s}).status, 0);
    {
        Database db = openStore();
        // Puts 1001's line back as if the program had ended after writing the row and before
        // marking the line; 1002 is checked for the next run.
        db.run(u"update TB_URL set bcheck=1, IsDownload=0, remark='' where detail_url like '%id=1001'");
        db.run(u"update TB_URL set bcheck=1 where detail_url like '%id=1002'");
        // Nor was the item recorded as packaged: that comes with the mark.
        db.run(u"delete from TB_Packaged where num_iid='1001'");
    }
    const int before = services.relayRequests();
    // The next append run must find 1001's row in the package and only mark the line, fetching
    // 1002 alone.
    const CliRun result = run({u"download"_s, u"--out"_s, package, u"--append"_s, u"--yes"_s});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_EQ(services.relayRequests() - before, 1); // 1002 only
    // 1001 appears once: it was not written a second time.
    EXPECT_EQ(packageIds(readPackage(package)), (QStringList{u"1001"_s, u"1002"_s}));
    EXPECT_EQ(marks()[u"1001"_s].isDownload, 1);
    EXPECT_EQ(marks()[u"1001"_s].checked, 0);
}

TEST_F(CliDownload, SigtermLeavesWhatCancelLeaves)
{
#ifndef Q_OS_UNIX
    // Windows runs are skipped, since the signal is a Unix one.
    GTEST_SKIP() << "SIGTERM is Linux's; Ctrl+C on Windows needs a console shared with the test";
#else
    addItems({u"1001"_s, u"1002"_s});
    // Pictures are slowed down so that the run is still going when the signal comes.
    services.setPictureDelayMs(300);
    QProcess process;
    start(process, {u"download"_s, u"--out"_s, package, u"--yes"_s});
    // The first picture request shows that the run has reached its first item.
    ASSERT_TRUE(waitUntil([&] { return services.pictureRequests() > 0; }, 30000));
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    // A normal exit with code 1: the signal ends the run as a cancel does, not by killing the
    // process.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(u"[1/2] 1001: 已取消"_s));
    // The cancelled item is not written, and an absent package also reads as no rows.
    EXPECT_TRUE(readPackage(package).rows.isEmpty());
    // Cancel leaves every line as it was: not downloaded and still checked.
    for (const Mark& mark : marks()) {
        EXPECT_EQ(mark.isDownload, 0);
        EXPECT_EQ(mark.checked, 1);
    }
#endif
}

TEST_F(CliDownload, KilledAgainAndAgainEveryItemEndsUpOnceAndMarked)
{
    // The kills are skipped under wine.
    if (underWine())
        GTEST_SKIP() << "under wine the two hundred kills once left the test waiting for over ten minutes "
                        "(one run in four); the kill of a Windows program is not what is tried here";
    QStringList ids;
    // Thirty items, ids 2000 to 2029, so that a run has time to be killed part way through.
    for (int i = 0; i < 30; ++i)
        ids.append(QString::number(2000 + i));
    addItems(ids);
    // A fixed seed gives the same kill times on every run of the test.
    QRandomGenerator random(20130301);
    int kills = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        QProcess process;
        start(process, {u"download"_s, u"--out"_s, package, u"--append"_s, u"--yes"_s});
        ASSERT_TRUE(process.waitForStarted());
        // Waits 150 to 1499 ms; a run that ends within that time has finished the work, which ends
        // the loop.
        if (process.waitForFinished(int(random.bounded(150, 1500)))) {
            // A kill after the last line was marked leaves nothing checked for this run.
            const QString err = QString::fromUtf8(process.readAllStandardError());
            // If an earlier kill came after the last line was marked, this run finds nothing
            // checked and says so.
            ASSERT_TRUE(process.exitCode() == 0 || err.contains(u"请勾选要下载的宝贝."_s))
                << err.toStdString();
            break;
        }
        // The program gets no chance to clean up, as when it crashes.
        process.kill();
        ASSERT_TRUE(process.waitForFinished(30000));
        ++kills;
        // After every kill: the package reads as header and whole rows, the store opens.
        if (QFile::exists(package)) {
            const PackageContent content = readPackage(package);
            ASSERT_TRUE(content.ok) << content.error.toStdString();
            for (const QStringList& row : content.rows)
                ASSERT_EQ(row.size(), 50);
        }
        // The store must still open after each abrupt end.
        ASSERT_NO_THROW(openStore());
    }
    // At least one run must have been killed, or the loop tested nothing.
    EXPECT_GT(kills, 0);
    const QStringList written = packageIds(readPackage(package));
    QStringList sorted = written;
    sorted.sort();
    // Across every kill and restart, each of the thirty ids is written exactly once.
    EXPECT_EQ(sorted, ids) << written.join(u' ').toStdString();
    const QMap<QString, Mark> m = marks();
    for (const QString& id : ids) {
        EXPECT_EQ(m[id].isDownload, 1) << id.toStdString();
        EXPECT_EQ(m[id].checked, 0) << id.toStdString();
    }
}

TEST_F(CliDownload, TheRulesMakeThePackageTheShopKeepersOwnAndTheReportTellsWhatTheyDid)
{
    addItems({u"1001"_s, u"1002"_s});
    QFile rulesFile(dir.filePath(u"rules.txt"_s));
    ASSERT_TRUE(rulesFile.open(QIODevice::WriteOnly));
    // The price rule doubles and adds 0, and the cents are then set to 99: 99.00 becomes 198.99
    // and 109.00 becomes 218.99. Titles with the banned word are skipped and the rest get the
    // prefix. Every SKU gets quantity 5, and the postage template and outer-id prefix are set.
    rulesFile.write(
        u"[price]\n0- = *2 +0\ncents = 99\n[title]\nbanned = 宝贝1002\nbanned_action = skip\n"
        u"prefix = 【店】\n[shop]\npostage_id = 777\nquantity = 5\nouter_id_prefix = QM-\n"_s.toUtf8());
    rulesFile.close();
    // The imported rules are stored in the data folder and apply to later runs unless --no-rules
    // is given.
    ASSERT_EQ(run({u"rules"_s, u"import"_s, rulesFile.fileName()}).status, 0);

    const CliRun ruled = run({u"download"_s, u"--out"_s, package, u"--yes"_s});
    ASSERT_EQ(ruled.status, 0) << ruled.err.toStdString();
    PackageContent content = readPackage(package);
    ASSERT_TRUE(content.ok);
    // 1002's title holds the banned word, so only 1001 is written.
    ASSERT_EQ(packageIds(content), QStringList{u"1001"_s});
    const QStringList& row = content.rows[0];
    EXPECT_EQ(row.value(0), u"【店】演示宝贝1001 韩版雪纺连衣裙"_s);
    EXPECT_EQ(row.value(7), u"198.99"_s); // the lowest SKU price after the rules
    // Two SKUs of quantity 5 each.
    EXPECT_EQ(row.value(9), u"10"_s);     // the sum of the SKU quantities
    EXPECT_EQ(row.value(22), u"777"_s);
    EXPECT_EQ(row.value(33), u"QM-1001"_s);
    // Column 30 lists the SKUs as "price:quantity::", the lower price first.
    EXPECT_TRUE(row.value(30).startsWith(u"198.99:5::"_s)) << row.value(30).toStdString();
    EXPECT_TRUE(row.value(30).contains(u"218.99:5::"_s)) << row.value(30).toStdString();

    // The skipped line stays checked and says why, in the store and in the list.
    const Mark skipped = marks().value(u"1002"_s);
    EXPECT_EQ(skipped.isDownload, 0);
    EXPECT_EQ(skipped.checked, 1);
    EXPECT_EQ(skipped.remark, u"跳过: 标题含违禁词 宝贝1002"_s);
    EXPECT_TRUE(run({u"list"_s}).out.contains(u"跳过: 标题含违禁词 宝贝1002"_s));

    const QString reportPath = dir.filePath(u"out/淘宝助理数据包_test_报告.csv"_s);
    QByteArray report = fileBytes(reportPath);
    // The report starts with the UTF-8 byte-order mark.
    ASSERT_TRUE(report.startsWith("\xEF\xBB\xBF")) << reportPath.toStdString();
    QStringList lines = QString::fromUtf8(report.mid(3)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    // A header line and one line per item, written or skipped.
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"数字ID,宝贝名称,结果,"_s));
    EXPECT_TRUE(lines[1].startsWith(u"1001,【店】演示宝贝1001 韩版雪纺连衣裙,写入,99.00 → 198.99,"_s))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(u"运费模板 777"_s));
    // The skipped line keeps the title and price as they came and gives the reason.
    EXPECT_TRUE(lines[2].startsWith(u"1002,演示宝贝1002 韩版雪纺连衣裙,跳过,99.00,,标题含违禁词 宝贝1002"_s))
        << lines[2].toStdString();

    // Without the rules the skipped item goes in as it comes, and its line
    // is appended to the report of the package.
    const CliRun plain =
        run({u"download"_s, u"--out"_s, package, u"--append"_s, u"--no-rules"_s, u"--yes"_s});
    // With --no-rules, 1002 goes in with its own title and postage template 0.
    ASSERT_EQ(plain.status, 0) << plain.err.toStdString();
    content = readPackage(package);
    ASSERT_EQ(packageIds(content), (QStringList{u"1001"_s, u"1002"_s}));
    EXPECT_EQ(content.rows[1].value(0), u"演示宝贝1002 韩版雪纺连衣裙"_s);
    EXPECT_EQ(content.rows[1].value(22), u"0"_s);
    lines = QString::fromUtf8(fileBytes(reportPath).mid(3)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    // The report of the appended run adds its line to the same report file without a second
    // header: four lines.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[3].startsWith(u"1002,演示宝贝1002 韩版雪纺连衣裙,写入,99.00,,,"_s))
        << lines[3].toStdString();
}

// Taobao's limits apply to every record, whether the run has rules or not:
// what can be fixed is fixed in the written columns, and every item's report
// line tells its limit.
TEST_F(CliDownload, TaobaosLimitsApplyWithAndWithoutRules)
{
    // Fails the case if the reply no longer holds the text to replace, so that a changed reply
    // cannot leave a case silently unchanged.
    const auto replaced = [](const QString& from, const QString& to) {
        return [from, to](QString reply) {
            EXPECT_TRUE(reply.contains(from)) << from.toStdString();
            return reply.replace(from, to);
        };
    };
    // Replaces everything between <desc> and </desc> (6 being the length of "<desc>"); the
    // description is escaped because the reply carries it escaped.
    const auto withDescription = [](const QString& html) {
        return [html](QString reply) {
            const qsizetype start = reply.indexOf(u"<desc>"_s) + 6;
            return reply.replace(start, reply.indexOf(u"</desc>"_s) - start, html.toHtmlEscaped());
        };
    };
    QString pictures;
    // Four more item pictures, positions 3 to 6, which bring 2003 to the seven of its case.
    for (int k = 3; k < 7; ++k)
        pictures += u"<item_img><url>%1/img/2003_%2.jpg</url><position>%2</position></item_img>"_s
                        .arg(services.base())
                        .arg(k);
    // 200 pictures and text, under 25,000 characters as the reply has it.
    QString pictured;
    // 200 picture tags, then '字' up to 24,900 characters. This stays under 25,000 as the reply has
    // it, but once the pictures become local file references the description is longer than that.
    for (int k = 0; k < 200; ++k)
        pictured += u"<p><img src=\"%1/desc/2007_%2.jpg\" /></p>"_s.arg(services.base()).arg(k);
    pictured += QString(24'900 - pictured.size(), u'字');

    struct Case
    {
        const char* what;
        QString id;
        std::function<QString(QString)> reply;
        // Text that the item's report line must contain among its limits.
        const char16_t* told;                            // in the report line's limits
        // Checks the written row; when it is null, the item must be skipped.
        std::function<bool(const QStringList&)> written; // the row as written
    };
    const auto column = [](int index, const QString& value) {
        return [index, value](const QStringList& row) { return row.value(index) == value; };
    };
    // Titles count two bytes per character here: 35 characters are 70 bytes, over 60, so the title
    // is cut to 30. The long description is 30,000 characters plus "<p>" and "</p>", which makes
    // 30,007. 150.00 lies outside the SKU prices 99.00 to 109.00, so the lowest is used; a
    // quantity of 40 becomes the SKU sum of 15. 2008's title is only blanks, so the item is
    // skipped.
    const Case cases[] = {
        {"a title of 70 bytes", u"2001"_s,
         replaced(u"<title>演示宝贝2001 韩版雪纺连衣裙</title>"_s,
                  u"<title>"_s + QString(35, u'衫') + u"</title>"_s),
         u"标题超过60字节, 已截断", column(0, QString(30, u'衫'))},
        {"a price of 0.00 without SKUs", u"2002"_s,
         [&](QString reply) {
             // Removes the whole <skus> block, 7 being the length of "</skus>", so that the item
             // has no SKUs.
             reply.remove(reply.indexOf(u"<skus"_s),
                          reply.indexOf(u"</skus>"_s) + 7 - reply.indexOf(u"<skus"_s));
             return replaced(u"<price>99.00</price>"_s, u"<price>0.00</price>"_s)(reply);
         },
         u"宝贝价格 0.00 不在0.01至100000000之间, 淘宝将拒绝", column(7, u"0.00"_s)},
        {"seven item pictures", u"2003"_s, replaced(u"</item_imgs>"_s, pictures + u"</item_imgs>"_s),
         u"宝贝图片超过5张, 去掉后面 2 张",
         [](const QStringList& row) {
             // "name:1:position:|;" per item picture, "name:2:..." per property picture.
             const QStringList entries = row.value(28).split(u"|;"_s, Qt::SkipEmptyParts);
             // Of the seven item pictures, five are kept, with type 1 in the second field.
             return std::ranges::count_if(
                        entries, [](const QString& e) { return e.section(u':', 1, 1) == u"1"_s; }) == 5;
         }},
        {"an item price outside the SKU range", u"2004"_s,
         replaced(u"<price>99.00</price><prop_imgs"_s, u"<price>150.00</price><prop_imgs"_s),
         u"宝贝价格 150.00 不在SKU价格 99.00 至 109.00 之间, 改为最低SKU价格 99.00", column(7, u"99.00"_s)},
        {"a quantity that is not the SKU sum", u"2005"_s, replaced(u"<num>15</num>"_s, u"<num>40</num>"_s),
         u"宝贝数量改为SKU数量之和 15 (原为 40)", column(9, u"15"_s)},
        {"a description of 30,000 characters", u"2006"_s,
         withDescription(u"<p>"_s + QString(30'000, u'字') + u"</p>"_s),
         u"描述 30007 个字符, 超过25000, 淘宝将拒绝",
         [](const QStringList& row) { return row.value(20).contains(QString(30'000, u'字')); }},
        {"local picture references push a description over", u"2007"_s, withDescription(pictured),
         u"超过25000, 淘宝将拒绝",
         [](const QStringList& row) { return row.value(20).count(u"file://"_s) == 200; }},
        {"a title of blanks only", u"2008"_s,
         replaced(u"<title>演示宝贝2008 韩版雪纺连衣裙</title>"_s, u"<title> \u3000 </title>"_s), u"标题为空",
         nullptr},
    };
    QStringList ids;
    for (const Case& c : cases) {
        // The replies are changed before addItems, so that every fetch sees the changed ones.
        changeReply(c.id, c.reply);
        ids.append(c.id);
    }
    addItems(ids);
    QFile rules(dir.filePath(u"rules.txt"_s));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    // A replace rule for a word that is in no title, so that rules are stored but change nothing.
    rules.write(u"[title]\nreplace = 不会出现的词 => 别的\n"_s.toUtf8());
    rules.close();

    struct Way
    {
        const char* what;
        QStringList args;
    };
    const Way ways[] = {
        {"no rules stored", {}},
        {"rules stored, --no-rules", {u"--no-rules"_s, u"--repackage"_s}},
        {"rules that change nothing", {u"--repackage"_s}},
    };
    for (int w = 0; w < 3; ++w) {
        SCOPED_TRACE(ways[w].what);
        // The rules are imported only before the second way, so the first runs with none stored
        // and the later two with them.
        if (w == 1) {
            ASSERT_EQ(run({u"rules"_s, u"import"_s, rules.fileName()}).status, 0);
        }
        // Items written by the previous way were unchecked; they are checked again, and
        // --repackage lets them be written once more.
        ASSERT_EQ(run({u"check"_s, u"--all"_s}).status, 0);
        const QString out = dir.filePath(u"out/p%1.csv"_s.arg(w));
        // Written, but the price of 0.00 and the two long descriptions are refused by Taobao.
        const CliRun done = run(QStringList{u"download"_s, u"--out"_s, out, u"--yes"_s} + ways[w].args);
        // Exit 3: the package is written, but three items may be refused by Taobao.
        ASSERT_EQ(done.status, 3) << done.err.toStdString();
        EXPECT_TRUE(QString(done.out + done.err).contains(u"有 3 个宝贝淘宝可能拒绝"_s))
            << done.err.toStdString();
        const PackageContent content = readPackage(out);
        ASSERT_TRUE(content.ok);
        const QStringList written = packageIds(content);
        // The report's text after its three-byte byte-order mark, split into lines.
        const QStringList report =
            QString::fromUtf8(fileBytes(packageReportPath(out)).mid(3)).split(u"\r\n"_s);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const qsizetype at = written.indexOf(c.id);
            // Exactly one report line starts with the item's id and a comma.
            const QStringList line = report.filter(QRegularExpression(u"^"_s + c.id + u","_s));
            ASSERT_EQ(line.size(), 1);
            EXPECT_TRUE(line[0].contains(QString::fromUtf16(c.told))) << line[0].toStdString();
            // A skipped item is not in the package; its line stays checked and gives the reason as
            // its remark.
            if (!c.written) {
                EXPECT_EQ(at, -1);
                EXPECT_TRUE(line[0].contains(u",跳过,"_s)) << line[0].toStdString();
                const Mark skipped = marks().value(c.id);
                EXPECT_EQ(skipped.isDownload, 0);
                EXPECT_EQ(skipped.checked, 1);
                EXPECT_EQ(skipped.remark, u"跳过: 标题为空"_s);
                continue;
            }
            ASSERT_GE(at, 0);
            EXPECT_TRUE(line[0].contains(u",写入,"_s)) << line[0].toStdString();
            EXPECT_TRUE(c.written(content.rows[at])) << content.rows[at].join(u'|').left(300).toStdString();
        }
    }
    // The item's outcome says why, as the line's remark does.
    const CliRun single = run({u"item"_s, u"2008"_s, u"--out"_s, dir.filePath(u"out/single.csv"_s)});
    EXPECT_EQ(single.status, 0) << single.err.toStdString();
    EXPECT_TRUE(single.out.contains(u"跳过: 2008 (标题为空)"_s)) << single.out.toStdString();
}

// Two runs on one data folder: the second, download or item, is refused at
// once, naming the first one's process, and changes nothing; the first goes on.
TEST_F(CliDownload, ASecondRunOnTheSameDataFolderIsRefusedAtOnce)
{
    addItems({u"1001"_s, u"1002"_s, u"1003"_s});
    // Slow enough that the first run outlasts the starts of the two others
    // on a loaded machine (under wine a program start takes seconds).
    services.setPictureDelayMs(600);
    QProcess first;
    start(first, {u"download"_s, u"--out"_s, package, u"--yes"_s});
    // By the first picture request the first run holds the folder's lock.
    ASSERT_TRUE(waitUntil([&] { return services.pictureRequests() > 0; }, 30000));
    // The refusal names the first run's process id.
    const QString busy = u"另一个下载正在进行(进程 %1), 请等待它结束."_s.arg(first.processId());
    const QString other = dir.filePath(u"out/other.csv"_s);
    // Both a download and an item run on the same data folder must be refused.
    for (const QStringList& args :
         {QStringList{u"download"_s, u"--out"_s, package, u"--append"_s, u"--yes"_s},
          QStringList{u"item"_s, u"1002"_s, u"--out"_s, other}}) {
        const CliRun second = run(args);
        EXPECT_EQ(second.status, 1) << args.join(u' ').toStdString();
        EXPECT_TRUE(second.err.contains(busy)) << second.err.toStdString();
    }
    // If the first run had already ended, the refusals would not show the lock.
    EXPECT_EQ(first.state(), QProcess::Running) << "the first run ended before the others were tried";
    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(packageIds(readPackage(package)), (QStringList{u"1001"_s, u"1002"_s, u"1003"_s}));
    // Three fetches, all by the first run: the refused runs fetched nothing.
    EXPECT_EQ(services.relayRequests(), 3);
    // The refused item run did not create its output file.
    EXPECT_FALSE(QFile::exists(other));

    // The lock ends with its run: the next one goes ahead.
    const CliRun next = run({u"item"_s, u"1002"_s, u"--out"_s, other});
    EXPECT_EQ(next.status, 0) << next.err.toStdString();
    EXPECT_EQ(packageIds(readPackage(other)), QStringList{u"1002"_s});
}

// Appending to a file of the user's own is refused before anything is
// fetched or written, by item and by download.
TEST_F(CliDownload, AppendingToAFileThatIsNoPackageIsRefused)
{
    addItems({u"1001"_s});
    // A CSV with no package header: appending to it must be refused.
    const QByteArray mine = "名称,价格\n衬衫,30\n";
    QFile file(package);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mine);
    file.close();
    for (const QStringList& args :
         {QStringList{u"download"_s, u"--out"_s, package, u"--append"_s, u"--yes"_s},
          QStringList{u"item"_s, u"1001"_s, u"--out"_s, package, u"--append"_s}}) {
        const CliRun refused = run(args);
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(refused.err.contains(u"不是淘宝助理数据包"_s)) << refused.err.toStdString();
    }
    // The user's file is unchanged, and nothing was fetched.
    EXPECT_EQ(fileBytes(package), mine);
    EXPECT_EQ(services.relayRequests(), 0);
}

// A picture that keeps the run waiting is named, once, with its item and
// address; the item is written when it comes.
TEST_F(CliDownload, APictureThatKeepsTheRunWaitingIsNamed)
{
    addItems({u"1001"_s, u"1002"_s});
    // One description picture of 1002 is held for 6.5 s, longer than the 5 s after which a waiting
    // picture is named.
    services.delayPicturesContaining("/desc/1002_1.jpg", 6500);
    const CliRun done = run({u"download"_s, u"--out"_s, package, u"--yes"_s});
    ASSERT_EQ(done.status, 0) << done.err.toStdString();
    const QString slow = u"[2/2] 宝贝 1002 的描述图片 2/"_s;
    // The waiting picture is named once, not at every tick.
    EXPECT_EQ(done.err.count(slow), 1) << done.err.toStdString();
    const qsizetype at = done.err.indexOf(slow);
    // The whole line, from the notice up to its line break.
    const QString line = done.err.mid(at, done.err.indexOf(u'\n', at) - at);
    EXPECT_TRUE(line.contains(u" 已等待 5 秒, 仍在下载: "_s)) << line.toStdString();
    // The line ends with the picture's address.
    EXPECT_TRUE(line.endsWith(u"/desc/1002_1.jpg"_s)) << line.toStdString();
    // 1001's pictures were never slow, so no notice names them.
    EXPECT_FALSE(done.err.contains(u"宝贝 1001 的"_s));
    EXPECT_TRUE(done.err.contains(u"[2/2] 1002 图片 7 张: 完成"_s)) << done.err.toStdString();
}

// Items already in a package: without --skip-packaged or --repackage the run
// is refused, naming both, before anything changes; each flag does what it says.
TEST_F(CliDownload, ItemsInAnEarlierPackageAreSkippedOrDownloadedAgainOnlyWhenTheUserSays)
{
    addItems({u"1001"_s, u"1002"_s});
    ASSERT_EQ(run({u"download"_s, u"--out"_s, package, u"--yes"_s}).status, 0);
    const QByteArray firstPackage = fileBytes(package);
    ASSERT_EQ(packageIds(readPackage(package)), (QStringList{u"1001"_s, u"1002"_s}));
    // 1003 is new; the two others are checked again.
    ASSERT_EQ(run({u"add-links"_s, u"--group"_s, u"女装"_s, u"--yes"_s, u"-"_s},
                  "http://item.taobao.com/item.htm?id=1003\n")
                  .status,
              0);
    // 1003 is new; 1001 and 1002, now packaged, are checked again.
    ASSERT_EQ(run({u"check"_s, u"--all"_s}).status, 0);
    const int relayed = services.relayRequests();

    const QString other = dir.filePath(u"out/第二包.csv"_s);
    // With neither flag, or with both, the run is a usage error (exit 2), and the message names
    // both flags.
    for (const QStringList& extra : {QStringList{}, QStringList{u"--skip-packaged"_s, u"--repackage"_s}}) {
        const CliRun refused = run(QStringList{u"download"_s, u"--out"_s, other, u"--yes"_s} + extra);
        EXPECT_EQ(refused.status, 2) << extra.join(u' ').toStdString();
        EXPECT_TRUE(refused.err.contains(u"--skip-packaged"_s)) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(u"--repackage"_s)) << refused.err.toStdString();
    }
    // The refusal counts the two items that are already in the earlier package.
    EXPECT_TRUE(
        run({u"download"_s, u"--out"_s, other, u"--yes"_s}).err.contains(u"2 个宝贝已经在以前的数据包中"_s));
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_EQ(services.relayRequests(), relayed);
    // Nothing was fetched, written or unchecked.
    EXPECT_EQ(marks().value(u"1001"_s).checked, 1);

    // Skipped: only the new item is fetched; the others stay checked and say where they are.
    const CliRun skipped = run({u"download"_s, u"--out"_s, other, u"--skip-packaged"_s, u"--yes"_s});
    ASSERT_EQ(skipped.status, 0) << skipped.err.toStdString();
    EXPECT_EQ(packageIds(readPackage(other)), QStringList{u"1003"_s});
    EXPECT_EQ(services.relayRequests(), relayed + 1);
    EXPECT_EQ(marks().value(u"1001"_s).checked, 1);
    // The remark names the earlier package by its file name alone.
    EXPECT_EQ(marks().value(u"1001"_s).remark, u"已在数据包 淘宝助理数据包_test.csv 中"_s);
    EXPECT_EQ(marks().value(u"1003"_s).checked, 0);
    const QStringList report = QString::fromUtf8(fileBytes(dir.filePath(u"out/第二包_报告.csv"_s)).mid(3))
                                   .split(u"\r\n"_s, Qt::SkipEmptyParts);
    // A header and three item lines: 1001 and 1002 skipped, 1003 written.
    ASSERT_EQ(report.size(), 4) << report.join(u'\n').toStdString();
    EXPECT_TRUE(
        report.filter(u"1001,"_s).value(0).contains(u"跳过,,,已在数据包 淘宝助理数据包_test.csv 中"_s))
        << report.join(u'\n').toStdString();
    EXPECT_TRUE(report.filter(u"1003,"_s).value(0).contains(u",写入,"_s));

    // Downloaded again: both go into the first package once more.
    const CliRun again =
        run({u"download"_s, u"--out"_s, package, u"--append"_s, u"--repackage"_s, u"--yes"_s});
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(packageIds(readPackage(package)), (QStringList{u"1001"_s, u"1002"_s, u"1001"_s, u"1002"_s}));
    // Appending keeps the earlier bytes as the start of the file.
    EXPECT_TRUE(fileBytes(package).startsWith(firstPackage));
    EXPECT_EQ(marks().value(u"1002"_s).checked, 0);

    // The package's last row is the item itself: downloaded again all the same.
    ASSERT_EQ(run({u"uncheck"_s, u"--all"_s}).status, 0);
    // Only 1002's line is checked, and 1002 is the package's last row.
    ASSERT_EQ(run({u"check"_s, u"--all"_s, u"--keyword"_s, u"id=1002"_s}).status, 0);
    const CliRun last =
        run({u"download"_s, u"--out"_s, package, u"--append"_s, u"--repackage"_s, u"--yes"_s});
    ASSERT_EQ(last.status, 0) << last.err.toStdString();
    // Its line was marked and --repackage was given, so 1002 is appended again even though it is
    // the last row.
    EXPECT_EQ(packageIds(readPackage(package)),
              (QStringList{u"1001"_s, u"1002"_s, u"1001"_s, u"1002"_s, u"1002"_s}));
}

namespace {

// What a download leaves of one item: its row, the mark of its line, its
// packaged record, what the source said and its report line. Paths below the
// mode's own folder are written as "<DIR>" so that modes compare.
struct ItemTrace
{
    // The item's package row, with the mode's folder written as <DIR>.
    QStringList row;
    int isDownload = -1;
    int checked = -1;
    // The date is cut off because it differs between runs.
    QString remarkTail; // the remark after "完成-" and its date
    QString packagedFile;
    // Empty when the store keeps no snapshot of the item.
    std::optional<ItemSnapshot> snapshot;
    QString reportLine;

    // Compares every field, so a difference anywhere fails the comparison of two modes.
    bool operator==(const ItemTrace&) const = default;
};

} // namespace

// The window's run, `download` and `item` take an item through one path: the
// same row, mark, packaged record, snapshot and report line.
TEST_F(CliDownload, EveryCommandTakesAnItemThroughTheSamePath)
{
    const QString id = u"1001"_s;
    // Replaces the mode's folder in both its native and its '/' form, so that rows written on any
    // system compare.
    const auto trace = [&](const QString& modeDir, const QString& packagePath) {
        ItemTrace t;
        const PackageContent content = readPackage(packagePath);
        EXPECT_EQ(content.rows.size(), 1) << modeDir.toStdString();
        if (!content.rows.isEmpty())
            for (const QString& field : content.rows.constFirst())
                t.row.append(QString(field)
                                 .replace(QDir::toNativeSeparators(modeDir), u"<DIR>"_s)
                                 .replace(modeDir, u"<DIR>"_s));
        const QString password =
            QSettings(dir.filePath(u"q.ini"_s), QSettings::IniFormat).value(u"DatabasePassword"_s).toString();
        // Each mode has a store of its own, but one q.ini, so the same password opens all three.
        Database db = qm::openStore(modeDir + u"/home"_s, password);
        Statement st = db.prepare(u"select IsDownload, bcheck, remark from TB_URL");
        if (st.step()) {
            t.isDownload = int(st.integer(0));
            t.checked = int(st.integer(1));
            const QString remark = st.text(2);
            EXPECT_TRUE(remark.startsWith(u"完成-"_s)) << remark.toStdString();
            // The remark's prefix has the length of "完成-yyyy-MM-dd HH:mm:ss", 22 characters; the
            // tail after it is what must match.
            t.remarkTail = remark.mid(QStringLiteral("完成-yyyy-MM-dd HH:mm:ss").size());
        }
        // Resets the statement before the store is queried again.
        st.reset();
        const QHash<QString, PackagedItem> packaged = latestPackages(db, {id});
        t.packagedFile = QString(packaged.value(id).package).replace(modeDir, u"<DIR>"_s);
        if (Result<std::optional<ItemSnapshot>> kept = loadSnapshot(db, id); kept && *kept) {
            t.snapshot = **kept;
            // The time the snapshot was taken differs between runs, so it is cleared.
            t.snapshot->takenAt = {};
            t.snapshot->package.replace(modeDir, u"<DIR>"_s);
        }
        const QStringList report =
            QString::fromUtf8(fileBytes(packageReportPath(packagePath))).split(u"\r\n"_s);
        t.reportLine = report.value(1);
        return t;
    };

    QMap<QString, ItemTrace> traces;
    for (const QString& mode : {u"run"_s, u"download"_s, u"item"_s}) {
        SCOPED_TRACE(mode.toStdString());
        // cleanPath gives the folder with no "." parts or doubled separators, the form that the
        // trace searches for.
        const QString modeDir = QDir::cleanPath(dir.filePath(mode));
        const QString packagePath = modeDir + u"/out/p.csv"_s;
        QDir().mkpath(modeDir + u"/out"_s);
        const QStringList home{u"--home"_s, modeDir + u"/home"_s, u"--config"_s, dir.filePath(u"q.ini"_s)};
        // Every step of every mode must exit 0.
        const auto cli = [&](const QStringList& args, const QByteArray& input = {}) {
            const CliRun ran = runCli(home + args, input);
            EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
        };
        cli({u"groups"_s, u"add"_s, u"女装"_s});
        cli({u"add-links"_s, u"--group"_s, u"女装"_s, u"--yes"_s, u"-"_s},
            "http://item.taobao.com/item.htm?id=" + id.toUtf8() + "\n");
        cli({u"check"_s, u"--all"_s});
        if (mode == u"download"_s) {
            cli({u"download"_s, u"--out"_s, packagePath, u"--yes"_s});
        } else if (mode == u"item"_s) {
            cli({u"item"_s, id, u"--out"_s, packagePath});
        } else {
            // The window's run, on the lines of the store, with a scripted user.
            const QString password = QSettings(dir.filePath(u"q.ini"_s), QSettings::IniFormat)
                                         .value(u"DatabasePassword"_s)
                                         .toString();
            Database db = qm::openStore(modeDir + u"/home"_s, password);
            // The window's list, loaded from the store's rows with no filter.
            LoadedRunList list(loadItemRows(db, ListFilter{}));
            PlainRunPanel panel;
            ScriptedPrompter prompter;
            // The only question, since a new package leaves nothing to choose.
            prompter.answerYes(); // "是否开始下载勾选的 1 个宝贝?" (a new package: nothing to choose)
            RunContext context;
            context.db = &db;
            context.prompter = &prompter;
            context.list = &list;
            context.panel = &panel;
            context.packagePath = [&] { return packagePath; };
            context.setPackagePath = [](const QString&) {};
            context.options = [] { return WindowOptions{}; };
            // The relay address and referer, made from the services' base as the settings loader
            // derives them.
            context.endpoint = {services.base() + u"/openapi/getdata.aspx"_s, services.base()};
            context.credentials = {u"demo-key"_s, u"demo-secret"_s, u"demo"_s};
            context.programVersion = u"1.0.0.1"_s;
            DownloadRun run(std::move(context));
            std::optional<DownloadRun::Outcome> ended;
            // The outcome is recorded when the run ends; the message is not needed.
            QObject::connect(&run, &DownloadRun::runEnded,
                             [&](DownloadRun::Outcome outcome, const QString&) { ended = outcome; });
            // start() returns before the run ends, so the test waits for runEnded.
            run.start();
            ASSERT_TRUE(waitUntil([&] { return ended.has_value(); }, 120000));
            EXPECT_EQ(*ended, DownloadRun::Outcome::Completed);
        }
        traces.insert(mode, trace(modeDir, packagePath));
    }
    // The window's run is the reference that the two commands must match.
    const ItemTrace& run = traces[u"run"_s];
    EXPECT_EQ(run.row.value(36), id);
    EXPECT_EQ(run.isDownload, 1);
    EXPECT_EQ(run.checked, 0);
    EXPECT_EQ(run.packagedFile, u"<DIR>/out/p.csv"_s);
    ASSERT_TRUE(run.snapshot.has_value());
    EXPECT_EQ(run.snapshot->package, u"<DIR>/out/p.csv"_s);
    EXPECT_TRUE(run.reportLine.startsWith(id + u","_s)) << run.reportLine.toStdString();
    for (const QString& mode : {u"download"_s, u"item"_s}) {
        const ItemTrace& other = traces[mode];
        EXPECT_EQ(other.row, run.row) << mode.toStdString();
        EXPECT_EQ(other.isDownload, run.isDownload) << mode.toStdString();
        EXPECT_EQ(other.checked, run.checked) << mode.toStdString();
        EXPECT_EQ(other.remarkTail, run.remarkTail) << mode.toStdString();
        EXPECT_EQ(other.packagedFile, run.packagedFile) << mode.toStdString();
        EXPECT_EQ(other.snapshot, run.snapshot) << mode.toStdString();
        EXPECT_EQ(other.reportLine, run.reportLine) << mode.toStdString();
    }
}

// A price the rules cannot hold keeps the item out (told, never wrapped into
// a price); a run whose every item was kept out says so and claims no package.
TEST_F(CliDownload, ARunWhoseEveryItemIsKeptOutSaysSo)
{
    changeReply(u"3001"_s, [](QString reply) {
        // A price too large for the rule: multiplied by 9999.9999, it is too large to write.
        return reply.replace(u"<price>99.00</price>"_s, u"<price>999999999999</price>"_s);
    });
    addItems({u"3001"_s});
    QFile rules(dir.filePath(u"rules.txt"_s));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    rules.write("[price]\n0- = *9999.9999 +0\n");
    rules.close();
    ASSERT_EQ(run({u"rules"_s, u"import"_s, rules.fileName()}).status, 0);

    const CliRun done = run({u"download"_s, u"--out"_s, package, u"--yes"_s});
    // Nothing is written, yet the run still exits 0.
    EXPECT_EQ(done.status, 0) << done.err.toStdString();
    const QString told = done.out + done.err;
    EXPECT_TRUE(told.contains(u"没有宝贝写入数据包: 勾选的 1 个宝贝都被跳过"_s)) << told.toStdString();
    // No claim that a package was made.
    EXPECT_FALSE(told.contains(u"完成下载并生成"_s)) << told.toStdString();
    EXPECT_TRUE(readPackage(package).rows.isEmpty());
    const Mark mark = marks().value(u"3001"_s);
    // The item stays checked, and its remark gives the price and the reason.
    EXPECT_EQ(mark.checked, 1);
    EXPECT_TRUE(mark.remark.startsWith(u"跳过: 价格 999999999999 按规则调整后过大"_s))
        << mark.remark.toStdString();
    const QString report = QString::fromUtf8(fileBytes(packageReportPath(package)));
    // The report is still written, with the skipped line.
    EXPECT_TRUE(report.contains(u"3001,"_s) && report.contains(u",跳过,"_s)) << report.toStdString();
}

#ifdef Q_OS_UNIX
namespace {

// The CLI with both of its output streams on one terminal; it succeeds.
QString onTerminal(const QStringList& args)
{
    // Fails the test on a non-zero exit but still returns the text for the caller's checks.
    const TerminalRun run = runCliOnTerminal(args, {}, true, 120);
    EXPECT_EQ(run.status, 0) << run.text.toStdString();
    return run.text;
}

} // namespace
#endif

// On a terminal the progress line is ended before the end message, and
// recheck rewrites one line in place, taking it away while a change is printed.
TEST_F(CliDownload, OnATerminalTheProgressLineGivesWayToMessagesAndChanges)
{
#ifndef Q_OS_UNIX
    // Windows is skipped: the test needs a Unix pseudo-terminal.
    GTEST_SKIP() << "needs a pseudo-terminal";
#else
    addItems({u"1001"_s, u"1002"_s});
    const QString download = onTerminal(base() + QStringList{u"download"_s, u"--out"_s, package, u"--yes"_s});
    // Progress lines start with '\r', so that each rewrites the one before it.
    EXPECT_TRUE(download.contains(u"\r[2/2] 1002 图片 "_s)) << download.toStdString();
    const qsizetype end = download.indexOf(u"完成下载并生成淘宝助理数据包"_s);
    ASSERT_GT(end, 0) << download.toStdString();
    // The progress line is ended with a line break before the end message.
    EXPECT_EQ(download.at(end - 1), u'\n') << download.toStdString();

    // A bad-gateway reply for 1002, so that recheck has a change to print.
    services.setItemBehaviour(u"1002"_s, qmfake::ItemBehaviour::BadGateway);
    const QString recheck = onTerminal(base() + QStringList{u"recheck"_s});
    EXPECT_TRUE(recheck.contains(u"\r[1/2] 1001: 无变化"_s)) << recheck.toStdString();
    EXPECT_FALSE(recheck.contains(u"[1/2] 1001: 无变化\r\n"_s)) << "one line in place, not a line per item";
    // The change starts at the left of a cleared line; the line comes back under it.
    EXPECT_TRUE(recheck.contains(u"\r\x1b[K1002\tfailed\t"_s)) << recheck.toStdString();
    EXPECT_TRUE(recheck.contains(u"\r[2/2] 1002: "_s));
    const qsizetype summary = recheck.indexOf(u"复查完成"_s);
    ASSERT_GT(summary, 0);
    // The summary starts on a line of its own.
    EXPECT_EQ(recheck.at(summary - 1), u'\n');
#endif
}
