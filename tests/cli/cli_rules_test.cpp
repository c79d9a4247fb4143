#include "download/listing_rules_file.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

struct RulesRun
{
    int status = -1;
    QString out;
    QString err;
};

class CliRules : public ::testing::Test
{
protected:
    RulesRun run(const QStringList& args)
    {
        QProcess process;
        process.setProgram(QString::fromUtf8(QM_CLI_PATH));
        process.setArguments(
            QStringList{u"--home"_s, dir.filePath(u"home"_s), u"--config"_s, dir.filePath(u"q.ini"_s)} +
            args);
        process.start();
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(30000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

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
    const RulesRun none = run({u"rules"_s, u"show"_s});
    EXPECT_EQ(none.status, 0) << none.err.toStdString();
    EXPECT_TRUE(none.out.startsWith(u"# 没有铺货规则"_s));

    write(u"foot.html"_s, "<p>\xE8\xB0\xA2\xE8\xB0\xA2</p>");
    const QString good = write(u"good.txt"_s, "\xEF\xBB\xBF# mine\n[price]\n0-50 = *1.5 +5\n50- = *1.2 +0\n"
                                              "cents = 90\n[description]\nfooter_file = foot.html\n"
                                              "[shop]\ncity = \xE6\x9D\xAD\xE5\xB7\x9E\n");
    const RulesRun imported = run({u"rules"_s, u"import"_s, good});
    ASSERT_EQ(imported.status, 0) << imported.err.toStdString();

    const RulesRun shown = run({u"rules"_s, u"show"_s});
    ASSERT_EQ(shown.status, 0);
    EXPECT_TRUE(shown.out.contains(u"0-50 = *1.5 +5\n50- = *1.2 +0\ncents = 90\n"_s))
        << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains(u"footer_file = foot.html\n"_s));
    EXPECT_TRUE(shown.out.contains(u"city = 杭州\n"_s));

    // A file with an error is refused whole, naming its line; the rules stay.
    const QString bad = write(u"bad.txt"_s, "[shop]\ncity = \xE5\xAE\x81\xE6\xB3\xA2\n[price]\ncents = 95\n");
    const RulesRun refused = run({u"rules"_s, u"import"_s, bad});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(u"铺货规则第 4 行"_s)) << refused.err.toStdString();
    EXPECT_EQ(run({u"rules"_s, u"show"_s}).out, shown.out);

    // Exported, the rules read back the same, the stored footer included
    // while its file is still there.
    const QString exported = dir.filePath(u"exported.txt"_s);
    ASSERT_EQ(run({u"rules"_s, u"export"_s, exported}).status, 0);
    const Result<ListingRules> back = readListingRulesFile(exported);
    ASSERT_TRUE(back) << back.error().toStdString();
    EXPECT_EQ(listingRulesText(*back), shown.out);
    EXPECT_EQ(back->description.footer, u"<p>谢谢</p>"_s);

    const RulesRun unconfirmed = run({u"rules"_s, u"clear"_s});
    EXPECT_EQ(unconfirmed.status, 2);
    EXPECT_TRUE(unconfirmed.err.contains(u"--yes"_s));
    EXPECT_EQ(run({u"rules"_s, u"show"_s}).out, shown.out);
    ASSERT_EQ(run({u"rules"_s, u"clear"_s, u"--yes"_s}).status, 0);
    EXPECT_EQ(run({u"rules"_s, u"show"_s}).out, none.out);
}

TEST_F(CliRules, WrongUseIsAUsageError)
{
    for (const QStringList& args :
         {QStringList{u"rules"_s}, QStringList{u"rules"_s, u"import"_s}, QStringList{u"rules"_s, u"paint"_s},
          QStringList{u"rules"_s, u"show"_s, u"x"_s}, QStringList{u"rules"_s, u"show"_s, u"--yes"_s}}) {
        const RulesRun r = run(args);
        EXPECT_EQ(r.status, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(u"qmartex-cli rules"_s)) << r.err.toStdString();
    }
}
