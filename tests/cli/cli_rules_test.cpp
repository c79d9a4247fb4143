/*
 * Runs the program's rules subcommand end to end, each test in a fresh temporary folder where
 * rules files are written, imported, shown, exported, cleared and previewed. An import is all or
 * nothing. An export is read back with readListingRulesFile and compared through listingRulesText
 * with what show prints. Wrong argument lists must exit with status 2 and print the rules usage.
 * The preview test starts a fake relay, writes its settings as the config, and counts relay
 * requests to prove which calls reach the network.
 */
#include "cli_run.h"
#include "fake_services.h"
#include "rules/listing_rules_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

class CliRules : public ::testing::Test
{
protected:
    // Every run gets this test's --home and --config, placed ahead of the subcommand and its
    // arguments.
    CliRun run(const QStringList& args)
    {
        return runCli(
            QStringList{u"--home"_s, dir.filePath(u"home"_s), u"--config"_s, dir.filePath(u"q.ini"_s)} +
            args);
    }

    // Returns the full path. The QFile closes as it goes out of scope, so the bytes are flushed
    // before the caller hands the path to the program.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(CliRules, ImportShowExportAndClear)
{
    const CliRun none = run({u"rules"_s, u"show"_s});
    EXPECT_EQ(none.status, 0) << none.err.toStdString();
    // With no rules stored, show still exits with 0 and prints a comment line saying so. This
    // output is kept to compare against after clear.
    EXPECT_TRUE(none.out.startsWith(u"# 没有铺货规则"_s));

    // The footer lives in its own file in the same folder, and the rules file below names it by
    // its bare file name.
    write(u"foot.html"_s, "<p>\xE8\xB0\xA2\xE8\xB0\xA2</p>");
    const QString good = write(u"good.txt"_s, "\xEF\xBB\xBF# mine\n[price]\n0-50 = *1.5 +5\n50- = *1.2 +0\n"
                                              "cents = 90\n[description]\nfooter_file = foot.html\n"
                                              "[shop]\ncity = \xE6\x9D\xAD\xE5\xB7\x9E\n");
    const CliRun imported = run({u"rules"_s, u"import"_s, good});
    ASSERT_EQ(imported.status, 0) << imported.err.toStdString();

    const CliRun shown = run({u"rules"_s, u"show"_s});
    ASSERT_EQ(shown.status, 0);
    // show prints the parsed rules back as text, with the price lines in the order they were
    // given.
    EXPECT_TRUE(shown.out.contains(u"0-50 = *1.5 +5\n50- = *1.2 +0\ncents = 90\n"_s))
        << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains(u"footer_file = foot.html\n"_s));
    EXPECT_TRUE(shown.out.contains(u"city = 杭州\n"_s));

    // A file with an error is refused whole, naming its line; the rules stay.
    const QString bad = write(u"bad.txt"_s, "[shop]\ncity = \xE5\xAE\x81\xE6\xB3\xA2\n[price]\ncents = 95\n");
    const CliRun refused = run({u"rules"_s, u"import"_s, bad});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(u"铺货规则第 4 行"_s)) << refused.err.toStdString();
    // A refused import leaves the stored rules exactly as show printed them before it.
    EXPECT_EQ(run({u"rules"_s, u"show"_s}).out, shown.out);

    // Exported, the rules read back the same, the stored footer included
    // while its file is still there.
    const QString exported = dir.filePath(u"exported.txt"_s);
    ASSERT_EQ(run({u"rules"_s, u"export"_s, exported}).status, 0);
    // The exported file must parse back to rules whose text matches show's output byte for byte.
    const Result<ListingRules> back = readListingRulesFile(exported);
    ASSERT_TRUE(back) << back.error().toStdString();
    EXPECT_EQ(listingRulesText(*back), shown.out);
    // The footer comes back holding the HTML from foot.html, not just the file name the rules
    // gave.
    EXPECT_EQ(back->description.footer, u"<p>谢谢</p>"_s);

    // clear without --yes is a usage error that names the missing flag and clears nothing.
    const CliRun unconfirmed = run({u"rules"_s, u"clear"_s});
    EXPECT_EQ(unconfirmed.status, 2);
    EXPECT_TRUE(unconfirmed.err.contains(u"--yes"_s));
    EXPECT_EQ(run({u"rules"_s, u"show"_s}).out, shown.out);
    ASSERT_EQ(run({u"rules"_s, u"clear"_s, u"--yes"_s}).status, 0);
    // After clear, show prints the same as it did before any import.
    EXPECT_EQ(run({u"rules"_s, u"show"_s}).out, none.out);
}

TEST_F(CliRules, WrongUseIsAUsageError)
{
    // No action, an action without its file, an unknown action, and show with an extra argument or
    // flag are all status 2 with the rules usage in the message.
    for (const QStringList& args :
         {QStringList{u"rules"_s}, QStringList{u"rules"_s, u"import"_s}, QStringList{u"rules"_s, u"paint"_s},
          QStringList{u"rules"_s, u"show"_s, u"x"_s}, QStringList{u"rules"_s, u"show"_s, u"--yes"_s}}) {
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(u"qmartex-cli rules"_s)) << r.err.toStdString();
    }
}

// One item fetched through the relay and shown before → after the stored
// rules; an id that is not a number is never sent; a failed request is told.
TEST_F(CliRules, PreviewShowsOneItemBeforeAndAfterTheStoredRules)
{
    qmfake::FakeServices services;
    ASSERT_TRUE(services.listen());
    // The fake's settings text becomes q.ini, so the preview fetches its item from the fake.
    write(u"q.ini"_s, services.settingsText().toUtf8());
    const QString rules =
        write(u"rules.txt"_s,
              u"[price]\n0- = *2 +0\ncents = 99\n[title]\nprefix = 【店】\n"
              u"[description]\nremove_links = yes\n[shop]\nstate = 上海\nquantity = 5\n"_s.toUtf8());
    ASSERT_EQ(run({u"rules"_s, u"import"_s, rules}).status, 0);

    // Traced through the stored rules: 99.00 × 2 = 198, and cents 99 makes 198.99. The second
    // SKU's 109.00 becomes 218.99. A quantity of 5 per SKU over two SKUs gives 10 in place of 15.
    // The province becomes the rules' state.
    const CliRun shown = run({u"rules"_s, u"preview"_s, u"1001"_s});
    ASSERT_EQ(shown.status, 0) << shown.err.toStdString();
    const QStringList lines = shown.out.split(u'\n');
    for (const QString& expected :
         {u"标题: 演示宝贝1001 韩版雪纺连衣裙 → 【店】演示宝贝1001 韩版雪纺连衣裙"_s,
          u"价格: 99.00 → 198.99"_s, u"SKU 1 价格: 99.00 → 198.99"_s, u"SKU 2 价格: 109.00 → 218.99"_s,
          u"数量 (每个SKU 5): 15 → 10"_s, u"省: 浙江 → 上海"_s}) {
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n" << shown.out.toStdString();
    }
    // The quantity and the place are told once, on their own lines.
    EXPECT_EQ(lines.filter(u"数量"_s).size(), 1) << shown.out.toStdString();
    EXPECT_EQ(lines.filter(u"上海"_s).size(), 1) << shown.out.toStdString();
    // The description before and after, each on a line of its own: the link is gone after.
    const qsizetype description = lines.indexOf(u"描述(前300字):"_s);
    ASSERT_GE(description, 0) << shown.out.toStdString();
    EXPECT_TRUE(lines.value(description + 1).startsWith(u"  前: <p>演示宝贝 1001"_s));
    EXPECT_TRUE(lines.value(description + 1).contains(u"href=\"http://shop.example.com/\""_s));
    EXPECT_TRUE(lines.value(description + 2).startsWith(u"  后: <p>演示宝贝 1001"_s));
    EXPECT_FALSE(lines.value(description + 2).contains(u"href"_s))
        << lines.value(description + 2).toStdString();
    // The whole preview so far cost exactly one relay request.
    EXPECT_EQ(services.relayRequests(), 1);

    // An id with a space, and no id at all, are usage errors. The unchanged request count shows
    // that neither reached the relay.
    const CliRun notAnId = run({u"rules"_s, u"preview"_s, u"10 01"_s});
    EXPECT_EQ(notAnId.status, 2);
    EXPECT_EQ(run({u"rules"_s, u"preview"_s}).status, 2);
    EXPECT_EQ(services.relayRequests(), 1);

    // A failing item gives status 1 and the download failure message on standard error, with
    // nothing on standard output.
    services.setItemBehaviour(u"1002"_s, qmfake::ItemBehaviour::ErrorReply);
    const CliRun failed = run({u"rules"_s, u"preview"_s, u"1002"_s});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.contains(u"下载失败."_s)) << failed.err.toStdString();
    EXPECT_TRUE(failed.out.isEmpty());

    // Without rules the preview shows what Taobao's limits correct, as the download does.
    ASSERT_EQ(run({u"rules"_s, u"clear"_s, u"--yes"_s}).status, 0);
    // With no rules stored, 1003's quantity raised to 40 is brought down to the sum of its SKU
    // quantities, 15, and the preview prints the limit it applied.
    services.setItemReply(u"1003"_s, QString::fromUtf8(services.itemReply(u"1003"_s))
                                         .replace(u"<num>15</num>"_s, u"<num>40</num>"_s)
                                         .toUtf8());
    const CliRun limited = run({u"rules"_s, u"preview"_s, u"1003"_s});
    ASSERT_EQ(limited.status, 0) << limited.err.toStdString();
    const QStringList limitedLines = limited.out.split(u'\n');
    EXPECT_TRUE(limitedLines.contains(u"数量: 40 → 15"_s)) << limited.out.toStdString();
    EXPECT_TRUE(limitedLines.contains(u"限制: 宝贝数量改为SKU数量之和 15 (原为 40)"_s))
        << limited.out.toStdString();
}
