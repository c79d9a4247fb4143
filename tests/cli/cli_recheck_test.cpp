// qmartex-cli recheck against the local stand-in: items downloaded through
// the run, the relay's answers changed, the change lines, the stored texts,
// usage errors, and a re-check while another program writes check marks.

#include "cli_run.h"
#include "fake_services.h"
#include "store/item_snapshots.h"
#include "store/store.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// Each test gets its own fake relay and temporary folder. The fake's settings text becomes the
// q.ini every run is pointed at, so the program talks only to the fake.
class CliRecheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(services.listen());
        QFile ini(dir.filePath(u"q.ini"_s));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(services.settingsText().toUtf8());
        ini.close();
        // The download helper writes its package into this folder.
        QDir().mkpath(dir.filePath(u"out"_s));
    }

    // --home and --config go first in every run; the subcommand and its options follow.
    QStringList base() const
    {
        return {u"--home"_s, dir.filePath(u"home"_s), u"--config"_s, dir.filePath(u"q.ini"_s)};
    }

    void start(QProcess& process, const QStringList& args) const
    {
        process.setProgram(cliProgram());
        process.setArguments(base() + args);
        process.start();
    }

    // Runs the program to completion with the given bytes on standard input, empty when none are
    // passed.
    CliRun run(const QStringList& args, const QByteArray& input = {}) const
    {
        return runCli(base() + args, input);
    }

    // The items in a group, downloaded into a package through the run.
    void download(const QStringList& ids)
    {
        // The links go in on standard input ("-") one per line and are all checked, then the
        // download writes out/p.csv. Each step must exit with 0 before the next.
        run({u"groups"_s, u"add"_s, u"女装"_s});
        QByteArray lines;
        for (const QString& id : ids)
            lines += "http://item.taobao.com/item.htm?id=" + id.toUtf8() + "\n";
        // --yes answers the add-links question, which otherwise ends the run with status 1.
        ASSERT_EQ(run({u"add-links"_s, u"--group"_s, u"女装"_s, u"--yes"_s, u"-"_s}, lines).status, 0);
        ASSERT_EQ(run({u"check"_s, u"--all"_s}).status, 0);
        const CliRun done = run({u"download"_s, u"--out"_s, dir.filePath(u"out/p.csv"_s), u"--yes"_s});
        ASSERT_EQ(done.status, 0) << done.err.toStdString();
    }

    void changeReply(const QString& id, const QString& from, const QString& to)
    {
        // Asserting the old text is present first means a changed fixture fails here. Otherwise
        // the reply would stay as it was and the recheck would quietly report no change.
        QString reply = QString::fromUtf8(services.itemReply(id));
        ASSERT_TRUE(reply.contains(from));
        services.setItemReply(id, reply.replace(from, to).toUtf8());
    }

    Database openStore() const
    {
        // The program keeps the store password in q.ini under DatabasePassword, so the test reads
        // it there to open the same store the runs use.
        const QString password =
            QSettings(dir.filePath(u"q.ini"_s), QSettings::IniFormat).value(u"DatabasePassword"_s).toString();
        return qm::openStore(dir.filePath(u"home"_s), password);
    }

    qmfake::FakeServices services;
    QTemporaryDir dir;
};

// Added in this order, the items take the row keys 1 to 6, which the --selected run relies on.
const QStringList kIds = {u"6001"_s, u"6002"_s, u"6003"_s, u"6004"_s, u"6005"_s, u"6006"_s};

} // namespace

TEST_F(CliRecheck, TheDownloadKeepsWhatTheSourceSaidAndTheRecheckPrintsEachChange)
{
    download(kIds);
    {
        Database db = openStore();
        // The download keeps one snapshot per item of what the relay said, which the recheck
        // compares against.
        const auto kept = loadSnapshot(db, u"6001"_s);
        ASSERT_TRUE(kept && kept->has_value());
        EXPECT_EQ((*kept)->price, u"99.00"_s);
        EXPECT_EQ((*kept)->quantity, u"15"_s);
        EXPECT_EQ((*kept)->skus.size(), 2);
        EXPECT_EQ(QDir::cleanPath((*kept)->package), QDir::cleanPath(dir.filePath(u"out/p.csv"_s)));
        EXPECT_EQ(db.scalarInt(u"select count(*) from TB_ItemSnapshots"), 6);
    }

    // Each edit matches a price together with the tag after it. The price before prop_imgs is the
    // item's own, and the one before properties is a SKU's, so 6001 changes at item level and 6002
    // in one SKU only.
    changeReply(u"6001"_s, u"<price>99.00</price><prop_imgs"_s, u"<price>109.00</price><prop_imgs"_s);
    changeReply(u"6002"_s, u"<price>109.00</price><properties>1627207:28341"_s,
                u"<price>119.00</price><properties>1627207:28341"_s);
    changeReply(u"6003"_s, u"<num>15</num>"_s, u"<num>0</num>"_s);
    // Not found, in the words another relay uses: removed, not failed.
    services.setItemReply(u"6004"_s, "<error_response><code>15</code><msg>Remote service error</msg>"
                                     "<sub_code>isv.item-not-exist</sub_code><sub_msg>x</sub_msg>"
                                     "</error_response>");
    services.setItemBehaviour(u"6005"_s, qmfake::ItemBehaviour::BadGateway);

    const CliRun checked = run({u"recheck"_s});
    ASSERT_EQ(checked.status, 0) << checked.err.toStdString();
    // Only changed or failed items print a line. 6006 is unchanged and prints nothing, so five
    // lines come out, in row order.
    QStringList lines = checked.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << checked.out.toStdString();
    EXPECT_EQ(lines[0], u"6001\tprice\t99.00\t109.00"_s);
    // The SKU is named as in the package: its properties.
    EXPECT_EQ(lines[1], u"6002\tsku_price\t109.00\t119.00\t1627207:28341;20509:28315"_s);
    EXPECT_EQ(lines[2], u"6003\tsold_out\t15\t0"_s);
    EXPECT_TRUE(lines[3].startsWith(u"6004\tremoved\t"_s)) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].startsWith(u"6005\tfailed\t\t"_s)) << lines[4].toStdString();
    EXPECT_TRUE(lines[4].contains(u"502"_s));
    // The summary goes to standard error. Traced: six rechecked; four changed, 6001 to 6004 with
    // removal counted as a change; one unchanged, 6006; one failed, 6005.
    EXPECT_TRUE(checked.err.contains(u"复查 6 项, 有变化 4 项, 无变化 1 项, 失败 1 项"_s))
        << checked.err.toStdString();

    // The texts the list shows, kept in the store.
    {
        Database db = openStore();
        const auto marks = loadRecheckMarks(db);
        ASSERT_TRUE(marks);
        EXPECT_EQ(marks->value(u"6001"_s).text, u"涨价 99.00→109.00"_s);
        EXPECT_EQ(marks->value(u"6002"_s).text, u"SKU 1 项变价"_s);
        EXPECT_EQ(marks->value(u"6003"_s).text, u"售罄"_s);
        EXPECT_EQ(marks->value(u"6004"_s).text, u"已下架"_s);
        EXPECT_EQ(marks->value(u"6005"_s).state, RecheckState::Failed);
        EXPECT_EQ(marks->value(u"6006"_s).text, u"无变化"_s);
    }

    // The list's JSON lines carry the change text and the group of each line.
    {
        // list --json names the id numIid, while recheck --json below names it num_iid.
        const CliRun listed = run({u"list"_s, u"--json"_s});
        ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
        QHash<QString, QJsonObject> byId;
        for (const QString& line : listed.out.split(u'\n', Qt::SkipEmptyParts)) {
            const QJsonObject row = QJsonDocument::fromJson(line.toUtf8()).object();
            byId.insert(row.value(u"numIid"_s).toString(), row);
        }
        ASSERT_EQ(byId.size(), kIds.size()) << listed.out.toStdString();
        EXPECT_EQ(byId[u"6001"_s].value(u"change"_s).toString(), u"涨价 99.00→109.00"_s);
        EXPECT_EQ(byId[u"6003"_s].value(u"change"_s).toString(), u"售罄"_s);
        EXPECT_EQ(byId[u"6006"_s].value(u"change"_s).toString(), u"无变化"_s);
        EXPECT_EQ(byId[u"6001"_s].value(u"group"_s).toString(), u"女装"_s);
        EXPECT_EQ(byId[u"6001"_s].value(u"url"_s).toString(), u"http://item.taobao.com/item.htm?id=6001"_s);
    }

    // --json: the same, one object per line; --selected: only the given rows.
    services.setItemBehaviour(u"6005"_s, qmfake::ItemBehaviour::Normal);
    // 6001 still reports 99.00 → 109.00: the first recheck did not replace its snapshot, so the
    // comparison is again against the downloaded price.
    const CliRun asJson = run({u"recheck"_s, u"--json"_s, u"--selected"_s, u"1"_s, u"5"_s});
    ASSERT_EQ(asJson.status, 0) << asJson.err.toStdString();
    lines = asJson.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << asJson.out.toStdString(); // row 5 (6005) answers as it was
    const QJsonObject o = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(o.value(u"num_iid"_s).toString(), u"6001"_s);
    EXPECT_EQ(o.value(u"kind"_s).toString(), u"price"_s);
    EXPECT_EQ(o.value(u"before"_s).toString(), u"99.00"_s);
    EXPECT_EQ(o.value(u"after"_s).toString(), u"109.00"_s);
    // 6005 now answers as downloaded, so its stored check text turns to 无变化 though it prints no
    // line.
    EXPECT_EQ(openStore().scalarText(u"select CheckText from TB_ItemSnapshots where num_iid='6005'"),
              u"无变化"_s);
}

TEST_F(CliRecheck, UsageErrorsAndUnknownRows)
{
    // The download makes the only relay request; every run below must be refused before asking the
    // relay.
    download({u"6001"_s});
    const QList<QStringList> usage = {
        {u"recheck"_s, u"1"_s},
        {u"recheck"_s, u"--selected"_s},
        {u"recheck"_s, u"--status"_s, u"bogus"_s},
        {u"recheck"_s, u"--bogus"_s},
        {u"recheck"_s, u"--selected"_s, u"x"_s},
    };
    // Status 2 for a bare row number, --selected without rows, an unknown status or option, and a
    // row that is not a number.
    for (const QStringList& args : usage)
        EXPECT_EQ(run(args).status, 2) << args.join(u' ').toStdString();
    // A well-formed but unknown row is status 1, and the message names it.
    const CliRun unknown = run({u"recheck"_s, u"--selected"_s, u"99"_s});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.err.contains(u"99"_s));
    EXPECT_EQ(services.relayRequests(), 1); // only the download asked
}

TEST_F(CliRecheck, ARecheckRunsThroughWhileAnotherProgramWritesCheckMarks)
{
    download(kIds);
    changeReply(u"6003"_s, u"<num>15</num>"_s, u"<num>0</num>"_s);
    // The recheck runs as a child process while the loop toggles every check mark through separate
    // runs, so two programs write the store at once.
    QProcess recheck;
    start(recheck, {u"recheck"_s});
    // Standard input is closed so the child sees end of input instead of waiting on it.
    recheck.closeWriteChannel();
    int writes = 0;
    // At most 500 toggles, each required to succeed while the recheck writes.
    while (recheck.state() != QProcess::NotRunning && writes < 500) {
        const CliRun marked = run({writes % 2 == 0 ? u"check"_s : u"uncheck"_s, u"--all"_s});
        ASSERT_EQ(marked.status, 0) << marked.err.toStdString();
        ++writes;
        recheck.waitForFinished(10); // lets the process's state follow
    }
    // If the toggles ran out first, the recheck gets up to two more minutes.
    if (recheck.state() != QProcess::NotRunning) {
        ASSERT_TRUE(recheck.waitForFinished(120000));
    }
    EXPECT_GE(writes, 1);
    EXPECT_EQ(recheck.exitCode(), 0) << recheck.readAllStandardError().toStdString();
    // Only 6003's change prints: the toggled check marks do not alter what the recheck compares.
    EXPECT_EQ(QString::fromUtf8(recheck.readAllStandardOutput()), u"6003\tsold_out\t15\t0\n"_s);
    EXPECT_EQ(loadRecheckMarks(*std::make_unique<Database>(openStore()))->size(), 6);
}
