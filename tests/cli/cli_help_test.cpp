// The command line that explains itself: help for every command, options
// given once, JSON output, the portable folder and the progress line.

#include "cli_run.h"
#include "command_table.h"
#include "core/program_version.h"
#include "list/item_rows.h"
#include "progress_line.h"
#include "recheck/recheck_compare.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using qm::cli::ProgressLine;
using namespace qmtest;

namespace {

// Each test gets a fresh temporary folder, and run() points the program's data folder and settings
// file into it, so the user's own folders are never read or written. The folder starts empty; the
// usage-error test relies on that when it checks that neither path was created.
class CliHelp : public ::testing::Test
{
protected:
    // The global --home and --config go before the test's arguments, so they always come ahead of
    // the command name. Input is handed to runCli unchanged; the add-links calls use it to supply
    // their links.
    CliRun run(const QStringList& args, const QByteArray& input = {})
    {
        return runCli(
            QStringList{u"--home"_s, dir.filePath(u"home"_s), u"--config"_s, dir.filePath(u"q.ini"_s)} + args,
            input);
    }

    // The command names listed by `help`.
    QStringList commands()
    {
        // Reads the general help line by line. Nothing is taken until the heading "命令:". After it,
        // each line indented by two blanks gives its first word, so "  list       …" yields
        // "list". If the heading never appears, the list comes back empty.
        const CliRun help = run({u"help"_s});
        EXPECT_EQ(help.status, 0);
        QStringList names;
        bool inList = false;
        for (const QString& line : help.out.split(u'\n')) {
            if (line == u"命令:"_s) {
                inList = true;
                continue;
            }
            // The first line after the heading without the two-blank indent (a blank line or the
            // next heading) ends the list. Without this break, later indented lines such as option
            // lines would be taken for commands.
            if (inList && !line.startsWith(u"  "_s))
                break;
            if (inList)
                names.append(line.trimmed().section(u' ', 0, 0));
        }
        return names;
    }

    QTemporaryDir dir;
};

// One option as spelled in a help text. takesValue is true when a value word such as FILE follows
// the name.
struct ListedOption
{
    QString name;
    bool takesValue = false;
};

// The option lines of a command's help: "  --name [VALUE]   what it does".
QList<ListedOption> listedOptions(const QString& help)
{
    QList<ListedOption> options;
    static const QRegularExpression line(u"^  (--[a-z-]+)( [^ ]+)?  +\\S"_s);
    for (const QString& text : help.split(u'\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            options.append({m.captured(1), m.hasCaptured(2)});
    }
    return options;
}

} // namespace

TEST_F(CliHelp, EveryCommandHasHelpAndEveryListedOptionIsAccepted)
{
    // Two checks run here. A fixed list of long-standing commands must all appear, and then every
    // command the help lists, including any others, is checked in turn.
    const QStringList names = commands();
    // The commands this program has had from the start are all listed.
    for (const QString& name :
         {u"info"_s, u"groups"_s, u"list"_s, u"check"_s, u"uncheck"_s, u"move"_s, u"delete"_s, u"export"_s,
          u"crawl"_s, u"add-links"_s, u"item"_s, u"download"_s})
        EXPECT_TRUE(names.contains(name)) << name.toStdString();

    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const CliRun help = run({u"help"_s, name});
        EXPECT_EQ(help.status, 0);
        // The help must begin with the usage line, and the command name must be followed by a
        // blank. This keeps "list" from matching a longer name that merely starts with it.
        EXPECT_TRUE(help.out.startsWith(u"用法: qmartex-cli "_s + name + u' ')) << help.out.toStdString();
        // The commands that write a package say what exit status 3 means.
        EXPECT_EQ(help.out.contains(u"退出状态 3"_s), name == u"download"_s || name == u"item"_s);
        // "COMMAND --help" must exit with 0 and print exactly what "help COMMAND" prints.
        const CliRun dashHelp = run({name, u"--help"_s});
        EXPECT_EQ(dashHelp.status, 0);
        EXPECT_EQ(dashHelp.out, help.out);

        const QList<ListedOption> options = listedOptions(help.out);
        // Every command's help has at least one option line in the form the expression reads.
        EXPECT_GE(options.size(), 1) << help.out.toStdString();
        for (const ListedOption& option : options) {
            SCOPED_TRACE(option.name.toStdString());
            // Accepted by the parser: never "unknown option". The value "x"
            // is wrong for most options; that is a different complaint.
            QStringList args{name, option.name};
            if (option.takesValue)
                args.append(u"x"_s);
            const CliRun given = run(args);
            EXPECT_FALSE(given.err.contains(u"未知选项"_s)) << given.err.toStdString();
            // The parser agrees that it takes a value (or not).
            const CliRun bare = run({name, option.name});
            EXPECT_EQ(bare.err.contains(option.name + u" 需要一个值"_s), option.takesValue)
                << bare.err.toStdString();
        }
    }
    // An option that is not listed is refused, and so is a command that does not exist.
    const CliRun unknown = run({u"list"_s, u"--bogus"_s});
    // Usage errors exit with status 2, both for an unknown option and for an unknown command name.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.err.contains(u"未知选项: --bogus"_s));
    const CliRun noSuch = run({u"help"_s, u"fly"_s});
    EXPECT_EQ(noSuch.status, 2);
    EXPECT_TRUE(noSuch.err.contains(u"没有这个命令: fly"_s));
}

// The program parses, helps and tells usage errors from one table: its help
// is the entry's, and a usage error of any kind ends with the first line of
// that help, before the settings or the store are touched.
TEST_F(CliHelp, UsageErrorsEndWithTheUsageLineOfTheCommandsTable)
{
    // For every listed command, the help must equal the table's commandUsage plus a newline. An
    // unknown option must print exactly one reason line followed by the table's usage line, and
    // nothing else.
    for (const QString& name : commands()) {
        SCOPED_TRACE(name.toStdString());
        const qm::cli::CommandEntry* entry = qm::cli::findCommand(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(run({u"help"_s, name}).out, qm::cli::commandUsage(*entry) + u'\n');
        const CliRun unknown = run({name, u"--bogus"_s});
        EXPECT_EQ(unknown.status, 2);
        EXPECT_EQ(unknown.err, u"未知选项: --bogus\n"_s + qm::cli::usageLine(*entry) + u'\n');
    }
    // An empty message means the refusal carries no reason line, as for a missing operand or a
    // missing required option. In that case standard error holds only the usage line.
    const struct
    {
        QStringList args;
        QString message; // the line before the usage line, if any
    } cases[] = {
        {{u"list"_s, u"x"_s}, {}}, // no operands
        {{u"export"_s}, {}},       // one file
        {{u"move"_s, u"1"_s}, {}}, // --to must be given
        {{u"crawl"_s, u"--group"_s, u"g"_s, u"--shop"_s, u"x"_s}, {}},
        {{u"crawl"_s, u"--group"_s, u"g"_s, u"--type"_s, u"5"_s, u"--shop"_s, u"x"_s}, {}},
        {{u"crawl"_s, u"--group"_s, u"g"_s, u"--type"_s, u"0"_s, u"--shop"_s, u"x"_s, u"--slow"_s, u"-1"_s},
         u"--slow 必须是 0 到 3600 之间的整数秒"_s},
        {{u"check"_s}, {}},
        {{u"check"_s, u"1"_s, u"--all"_s}, {}},
        {{u"groups"_s, u"rename"_s, u"a"_s}, {}},
        {{u"list"_s, u"--status"_s, u"all"_s, u"--status"_s, u"done"_s}, u"--status 只能给出一次"_s},
        {{u"add-links"_s, u"--group"_s}, u"--group 需要一个值"_s},
        {{u"add-links"_s, u"--group"_s, u"g"_s, u"a"_s, u"b"_s}, {}},
        {{u"item"_s}, {}},
        {{u"item"_s, u"12a"_s}, u"宝贝ID只能是数字: \"12a\""_s},
        {{u"item"_s, u"12"_s, u"--version"_s, u"5.7"_s}, {}},
        {{u"item"_s, u"12"_s, u"--out"_s, u"a.txt"_s}, u"数据包文件名必须以 .csv 结尾: \"a.txt\""_s},
        {{u"item"_s, u"12"_s, u"--new"_s, u"--append"_s}, u"--append、--overwrite 和 --new 只能选一个"_s},
        {{u"download"_s, u"--out"_s, u"a.txt"_s}, {}},
        {{u"download"_s, u"--skip-packaged"_s, u"--repackage"_s},
         u"--skip-packaged 和 --repackage 只能选一个"_s},
        {{u"download"_s, u"x"_s}, {}},
        {{u"rules"_s, u"show"_s, u"--yes"_s}, {}},
        {{u"rules"_s, u"preview"_s, u"x1"_s}, u"宝贝ID只能是数字: \"x1\""_s},
        {{u"recheck"_s, u"1"_s}, {}},
        {{u"recheck"_s, u"--selected"_s}, {}},
    };
    // Each case's first argument is a command name, so findCommand finds the entry whose usage
    // line must close the error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun refused = run(c.args);
        EXPECT_EQ(refused.status, 2);
        const QString usage = qm::cli::usageLine(*qm::cli::findCommand(c.args.constFirst()));
        // The expected error is built from the case. For "item 12a" it is "宝贝ID只能是数字: \"12a\"" and
        // a newline, then "用法: qmartex-cli item …" and a newline. For "item" alone it is just the
        // usage line.
        EXPECT_EQ(refused.err, (c.message.isEmpty() ? QString() : c.message + u'\n') + usage + u'\n');
        EXPECT_TRUE(refused.out.isEmpty());
    }
    // None of the refused commands created the data folder or the settings file. This holds the
    // rule that usage errors are told before the settings or the store are touched.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"home"_s)));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"q.ini"_s)));
}

TEST_F(CliHelp, VersionIsTheProgramsOwn)
{
    const CliRun version = run({u"--version"_s});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.trimmed(), u"qmartex-cli "_s + qm::compiledProgramVersion());
    EXPECT_TRUE(QRegularExpression(u"^qmartex-cli \\d+\\.\\d+\\.\\d+\\.\\d+$"_s)
                    .match(version.out.trimmed())
                    .hasMatch());
}

// A single-value option given twice is a usage error, whichever value would
// have won; options meant to repeat still repeat.
TEST_F(CliHelp, RepeatedSingleValueOptionIsAUsageError)
{
    // Two real groups are added first, so the --group and --to cases name groups that exist. That
    // way a refusal can only come from the repeat.
    ASSERT_EQ(run({u"groups"_s, u"add"_s, u"女装"_s}).status, 0);
    ASSERT_EQ(run({u"groups"_s, u"add"_s, u"鞋"_s}).status, 0);
    const QString out = dir.filePath(u"a.csv"_s);
    const struct
    {
        QStringList args;
        QString option;
    } cases[] = {
        {{u"list"_s, u"--status"_s, u"all"_s, u"--status"_s, u"bogus"_s}, u"--status"_s},
        {{u"list"_s, u"--status=todo"_s, u"--status"_s, u"todo"_s}, u"--status"_s},
        {{u"list"_s, u"--keyword"_s, u"a"_s, u"--keyword"_s, u"b"_s}, u"--keyword"_s},
        {{u"export"_s, out, u"--status"_s, u"done"_s, u"--status"_s, u"all"_s}, u"--status"_s},
        {{u"item"_s, u"123"_s, u"--out"_s, out, u"--out"_s, dir.filePath(u"b.csv"_s)}, u"--out"_s},
        {{u"item"_s, u"123"_s, u"--version"_s, u"5.5"_s, u"--version=5.6"_s}, u"--version"_s},
        {{u"download"_s, u"--out"_s, out, u"--out"_s, dir.filePath(u"b.csv"_s)}, u"--out"_s},
        {{u"crawl"_s, u"--group"_s, u"女装"_s, u"--group"_s, u"鞋"_s, u"--type"_s, u"0"_s, u"--shop"_s,
          u"x"_s},
         u"--group"_s},
        {{u"add-links"_s, u"--group"_s, u"女装"_s, u"--group"_s, u"鞋"_s}, u"--group"_s},
        {{u"move"_s, u"--to"_s, u"女装"_s, u"--to"_s, u"鞋"_s, u"1"_s}, u"--to"_s},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.option + u" 只能给出一次"_s)) << r.err.toStdString();
    }
    // Neither output path exists afterwards, so no export, item or download went ahead after its
    // refusal.
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"b.csv"_s)));

    // --group is meant to repeat: rows of both groups are listed.
    ASSERT_EQ(
        run({u"add-links"_s, u"--group"_s, u"女装"_s, u"--yes"_s}, "http://item.taobao.com/item.htm?id=501\n")
            .status,
        0);
    ASSERT_EQ(
        run({u"add-links"_s, u"--group"_s, u"鞋"_s, u"--yes"_s}, "http://item.taobao.com/item.htm?id=502\n")
            .status,
        0);
    // --group is marked to repeat, so giving it twice widens the listing to both groups. Giving
    // one group narrows it to that group's item.
    const CliRun both = run({u"list"_s, u"--group"_s, u"女装"_s, u"--group"_s, u"鞋"_s});
    EXPECT_EQ(both.status, 0) << both.err.toStdString();
    EXPECT_TRUE(both.out.contains(u"id=501"_s));
    EXPECT_TRUE(both.out.contains(u"id=502"_s));
    const CliRun one = run({u"list"_s, u"--group"_s, u"鞋"_s});
    EXPECT_FALSE(one.out.contains(u"id=501"_s));
    EXPECT_TRUE(one.out.contains(u"id=502"_s));
}

TEST_F(CliHelp, JsonOutputParsesBackWithNamedFields)
{
    // A group name with a blank and double quotes, so the JSON output must escape it correctly.
    ASSERT_EQ(run({u"groups"_s, u"add"_s, u"女装 \"新\""_s}).status, 0);
    // The first link line carries extra comma-separated fields after the URL. They hold a title
    // containing a tab and quotes, then 12 and 9.5, which the JSON later shows as sales and price.
    // The second line is a bare link.
    ASSERT_EQ(run({u"add-links"_s, u"--group"_s, u"女装 \"新\""_s, u"--yes"_s},
                  "http://item.taobao.com/item.htm?id=601,红裙\t\"新款\",12,9.5\n"
                  "http://item.taobao.com/item.htm?id=602\n")
                  .status,
              0);
    // Every non-empty output line must parse alone as one JSON object. Rows are sorted by the
    // numIid string, so "601" comes before "602" whatever order the program prints them in.
    const auto parsedRows = [&](const QStringList& args) {
        const CliRun list = run(args);
        EXPECT_EQ(list.status, 0) << list.err.toStdString();
        QList<QJsonObject> rows;
        for (const QString& line : list.out.split(u'\n', Qt::SkipEmptyParts)) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            EXPECT_TRUE(doc.isObject());
            rows.append(doc.object());
        }
        std::sort(rows.begin(), rows.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a[u"numIid"_s].toString() < b[u"numIid"_s].toString();
        });
        return rows;
    };
    QList<QJsonObject> rows = parsedRows({u"list"_s, u"--json"_s});
    ASSERT_EQ(rows.size(), 2);
    // The default true means a missing "checked" key fails the check instead of passing as false.
    EXPECT_FALSE(rows[0][u"checked"_s].toBool(true));
    // The key field from JSON is the same KEY that check accepts as an operand.
    const QString redKey = QString::number(rows[0][u"key"_s].toInteger());
    ASSERT_EQ(run({u"check"_s, redKey}).status, 0);

    rows = parsedRows({u"list"_s, u"--json"_s});
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject red = rows[0];
    const QJsonObject other = rows[1];
    EXPECT_EQ(red[u"url"_s].toString(), u"http://item.taobao.com/item.htm?id=601"_s);
    // The title keeps its tab and quotes through storage and JSON.
    EXPECT_EQ(red[u"title"_s].toString(), u"红裙\t\"新款\""_s);
    EXPECT_EQ(red[u"sales"_s].toInteger(), 12);
    // Price comes back as the string "9.5", while sales is a JSON number.
    EXPECT_EQ(red[u"price"_s].toString(), u"9.5"_s);
    EXPECT_EQ(red[u"status"_s].toString(), u"未下载"_s);
    EXPECT_FALSE(red[u"downloaded"_s].toBool(true));
    EXPECT_TRUE(red[u"checked"_s].toBool());
    EXPECT_EQ(QString::number(red[u"key"_s].toInteger()), redKey);
    EXPECT_EQ(other[u"numIid"_s].toString(), u"602"_s);
    EXPECT_EQ(red[u"group"_s].toString(), u"女装 \"新\""_s);
    EXPECT_TRUE(red.contains(u"change"_s));
    // "change" is present and holds an empty string. The default "?" would show up if the value
    // were absent or not a string.
    EXPECT_EQ(red[u"change"_s].toString(u"?"_s), QString()); // never re-checked
    EXPECT_FALSE(other[u"checked"_s].toBool(true));
    // Filters apply to JSON as to the lines.
    EXPECT_EQ(run({u"list"_s, u"--json"_s, u"--checked"_s}).out.split(u'\n', Qt::SkipEmptyParts).size(), 1);

    const CliRun groups = run({u"groups"_s, u"--json"_s});
    ASSERT_EQ(groups.status, 0);
    // There is only one group, so the trimmed output is a single JSON object.
    const QJsonObject group = QJsonDocument::fromJson(groups.out.trimmed().toUtf8()).object();
    EXPECT_EQ(group[u"name"_s].toString(), u"女装 \"新\""_s);
    EXPECT_GT(group[u"id"_s].toInteger(), 0);

    const CliRun info = run({u"info"_s, u"--json"_s});
    ASSERT_EQ(info.status, 0) << info.err.toStdString();
    // info --json prints exactly one line: one object.
    ASSERT_EQ(info.out.count(u'\n'), 1);
    const QJsonObject state = QJsonDocument::fromJson(info.out.toUtf8()).object();
    // dataFolder is the --home path after cleanPath, in the platform's native separators.
    EXPECT_EQ(state[u"dataFolder"_s].toString(),
              QDir::toNativeSeparators(QDir::cleanPath(dir.filePath(u"home"_s))));
    EXPECT_TRUE(state[u"databaseOpened"_s].toBool());
    EXPECT_TRUE(state[u"schemaCurrent"_s].toBool());
    EXPECT_EQ(state[u"urlRows"_s].toInteger(), 2);
    EXPECT_EQ(state[u"groupRows"_s].toInteger(), 1);
    // "portable" must be present and false for this run, which gives explicit --home and --config.
    EXPECT_FALSE(state[u"portable"_s].toBool(true));
    EXPECT_EQ(state[u"programVersion"_s].toString(), qm::compiledProgramVersion());
}

// Every file the CLI writes stays inside a portable folder: the user's home
// and the working folder stay empty; explicit --home still wins.
TEST(CliPortable, EverythingStaysInsideThePortableFolder)
{
    // The loop tries each marker in turn. An empty "portable.txt" or "Qmartex.ini" is placed
    // beside a copy of the program.
    for (const QString& marker : {u"portable.txt"_s, u"Qmartex.ini"_s}) {
        SCOPED_TRACE(marker.toStdString());
        QTemporaryDir portable;
        QTemporaryDir home;
        QTemporaryDir work;
        const QString program = portable.filePath(u"qmartex-cli"_s);
        // The built program is copied into the portable folder. The marker created next to it is
        // what these checks expect the program to react to.
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(QM_CLI_PATH), program));
        QFile markerFile(portable.filePath(marker));
        ASSERT_TRUE(markerFile.open(QIODevice::WriteOnly));
        markerFile.close();

        // HOME points to an empty temporary folder, and the XDG and QMARTEX variables are removed.
        // Any default location the program fell back to would therefore land in home, where the
        // scan below would find it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        for (const QString& name : {u"XDG_CONFIG_HOME"_s, u"XDG_DATA_HOME"_s, u"XDG_CACHE_HOME"_s,
                                    u"XDG_STATE_HOME"_s, u"QMARTEX_HOME"_s, u"QMARTEX_CONFIG"_s})
            env.remove(name);
        const auto cli = [&](const QStringList& args, const QByteArray& input = {}) {
            // Every run starts in the empty work folder, so relative writes would also be caught.
            return runProgram(program, args, input, env, kCliTimeoutMs, work.path());
        };

        const CliRun before = cli({u"info"_s, u"--json"_s});
        const QJsonObject state = QJsonDocument::fromJson(before.out.toUtf8()).object();
        EXPECT_TRUE(state[u"portable"_s].toBool()) << before.out.toStdString();
        // Both the data folder and the settings file are in the portable folder. The settings file
        // is Qmartex.ini even when the marker is portable.txt.
        EXPECT_EQ(state[u"dataFolder"_s].toString(),
                  QDir::toNativeSeparators(QDir::cleanPath(portable.path())));
        EXPECT_EQ(state[u"settingsFile"_s].toString(),
                  QDir::toNativeSeparators(portable.filePath(u"Qmartex.ini"_s)));
        ASSERT_EQ(cli({u"groups"_s, u"add"_s, u"女装"_s}).status, 0);
        const CliRun added = cli({u"add-links"_s, u"--group"_s, u"女装"_s, u"--yes"_s},
                                 "http://item.taobao.com/item.htm?id=701\n");
        ASSERT_EQ(added.status, 0) << added.err.toStdString();
        const CliRun listed = cli({u"list"_s});
        EXPECT_TRUE(listed.out.contains(u"id=701"_s));
        EXPECT_EQ(cli({u"info"_s}).status, 0);

        // The database lands at TBData/TBDataQMX.db inside the portable folder, and the settings
        // file there has gained a DatabasePassword entry.
        EXPECT_TRUE(QFile::exists(portable.filePath(u"TBData/TBDataQMX.db"_s)));
        QFile ini(portable.filePath(u"Qmartex.ini"_s));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ini.readAll().contains("DatabasePassword="));
        // The scan is recursive and includes hidden and system entries. A single entry in home or
        // the work folder counts as a write outside the portable folder.
        for (const QString& outside : {home.path(), work.path()}) {
            QDirIterator it(outside, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            // gtest only evaluates the message when the expectation fails. So it.next() is called
            // only when an entry exists, and it names the first one.
            EXPECT_FALSE(it.hasNext()) << "written outside: " << it.next().toStdString();
        }

        // Explicit folders still win over the marker.
        QTemporaryDir elsewhere;
        // Explicit --home and --config override the marker. The group lands in the other folder,
        // and the portable store never sees "鞋".
        ASSERT_EQ(cli({u"--home"_s, elsewhere.filePath(u"h"_s), u"--config"_s, elsewhere.filePath(u"q.ini"_s),
                       u"groups"_s, u"add"_s, u"鞋"_s})
                      .status,
                  0);
        EXPECT_TRUE(QFile::exists(elsewhere.filePath(u"h/TBData/TBDataQMX.db"_s)));
        EXPECT_TRUE(QFile::exists(elsewhere.filePath(u"q.ini"_s)));
        EXPECT_FALSE(cli({u"groups"_s}).out.contains(u"鞋"_s));
    }
}

// Each help is its entry of the command table, and what a help says about
// the output of its command is read back against that output.
TEST_F(CliHelp, EachHelpIsItsTableEntryAndTellsTheTruthAboutTheOutput)
{
    // The general help is fetched once. Each entry's summary must appear in it as "  " + name
    // padded to 10 columns + blank + summary.
    const CliRun general = run({u"help"_s});
    // The table itself is walked, not the help's list. A command present in the table but missing
    // from the help still gets checked here.
    for (const qm::cli::CommandEntry& entry : qm::cli::commandTable()) {
        SCOPED_TRACE(entry.name.toStdString());
        const CliRun help = run({u"help"_s, entry.name});
        EXPECT_EQ(help.out, qm::cli::commandUsage(entry) + u'\n');
        EXPECT_TRUE(help.out.contains(entry.summary));
        EXPECT_TRUE(general.out.contains(u"  "_s + entry.name.leftJustified(10) + u' ' + entry.summary));
        for (const qm::cli::OptionSpec& option : entry.options) {
            EXPECT_TRUE(help.out.contains(option.name)) << option.name.toStdString();
            EXPECT_TRUE(help.out.contains(option.text)) << option.text.toStdString();
        }
        // Notes are optional. When an entry has them, the help must contain them word for word.
        EXPECT_TRUE(entry.notes.isEmpty() || help.out.contains(entry.notes));
    }

    // info: every label it prints and every key of its JSON are explained,
    // and a fresh install (no database yet) is no failure.
    const CliRun fresh = run({u"info"_s});
    // info on a fresh install, with no database yet, still exits with 0.
    EXPECT_EQ(fresh.status, 0) << fresh.err.toStdString();
    // Adding a group makes the store exist, so the second info shows the opened state and its own
    // labels.
    ASSERT_EQ(run({u"groups"_s, u"add"_s, u"鞋"_s}).status, 0);
    const CliRun infoHelp = run({u"help"_s, u"info"_s});
    const CliRun opened = run({u"info"_s});
    // A label is the text before ": " on each line of both info runs. After removing duplicates,
    // the two states print 9 distinct labels between them.
    QStringList labels;
    for (const QString& line : QString(fresh.out + opened.out).split(u'\n', Qt::SkipEmptyParts))
        labels.append(line.section(u": "_s, 0, 0));
    labels.removeDuplicates();
    EXPECT_EQ(labels.size(), 9) << labels.join(u' ').toStdString();
    for (const QString& label : labels)
        EXPECT_TRUE(infoHelp.out.contains(u"\n  "_s + label + u" ("_s)) << label.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(run({u"info"_s, u"--json"_s}).out.toUtf8()).object();
    // The JSON of info has 9 keys. Each must be named in parentheses somewhere in the help.
    EXPECT_EQ(json.size(), 9);
    for (const QString& key : json.keys())
        EXPECT_TRUE(infoHelp.out.contains(u'(' + key + u')')) << key.toStdString();

    // export: the header a .csv name gives is the one the help names; a .txt
    // name gives lines without it.
    const QString exportHelp = run({u"help"_s, u"export"_s}).out;
    // The header is read out of the help: the text between "表头 " and ", 每行". If that wording
    // changes, the section comes back empty and the check below fails.
    const QString named = exportHelp.section(u"表头 "_s, 1).section(u", 每行"_s, 0, 0);
    EXPECT_FALSE(named.isEmpty()) << exportHelp.toStdString();
    ASSERT_EQ(
        run({u"add-links"_s, u"--group"_s, u"鞋"_s, u"--yes"_s}, "http://item.taobao.com/item.htm?id=7\n")
            .status,
        0);
    const QString table = dir.filePath(u"list.csv"_s);
    const QString text = dir.filePath(u"list.txt"_s);
    ASSERT_EQ(run({u"export"_s, table}).status, 0);
    ASSERT_EQ(run({u"export"_s, text}).status, 0);
    QFile tableFile(table);
    ASSERT_TRUE(tableFile.open(QIODevice::ReadOnly));
    const QByteArray tableBytes = tableFile.readAll();
    EXPECT_TRUE(exportHelp.contains(u"UTF-8"_s));
    // The .csv file starts with the three-byte UTF-8 byte order mark. Its first CRLF-ended line
    // after the mark must be exactly the header the help names.
    EXPECT_TRUE(tableBytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(QString::fromUtf8(tableBytes.mid(3)).section(u"\r\n"_s, 0, 0), named);
    QFile textFile(text);
    ASSERT_TRUE(textFile.open(QIODevice::ReadOnly));
    // Latin-1 is enough here because only the ASCII start is compared. The .txt file begins
    // directly with the URL and a comma, with no header line.
    const QString textLines = QString::fromLatin1(textFile.readAll());
    EXPECT_TRUE(exportHelp.contains(u".txt"_s));
    EXPECT_TRUE(textLines.startsWith(u"http://item.taobao.com/item.htm?id=7,"_s)) << textLines.toStdString();

    // recheck: every kind it can print, KEY, and the exit status.
    const QString recheckHelp = run({u"help"_s, u"recheck"_s}).out;
    // Each change kind must open an indented help line, followed by a blank, under the name
    // changeKindName gives it.
    for (const qm::ChangeKind kind :
         {qm::ChangeKind::Price, qm::ChangeKind::SkuPrice, qm::ChangeKind::Quantity, qm::ChangeKind::SoldOut,
          qm::ChangeKind::Removed, qm::ChangeKind::Title, qm::ChangeKind::Failed})
        EXPECT_TRUE(recheckHelp.contains(u"\n  "_s + qm::changeKindName(kind) + u' '))
            << qm::changeKindName(kind).toStdString();
    EXPECT_TRUE(recheckHelp.contains(u"KEY"_s));
    // The recheck help names rows by KEY and never by "行号", and it explains the exit status.
    EXPECT_FALSE(recheckHelp.contains(u"行号"_s));
    EXPECT_TRUE(recheckHelp.contains(u"退出状态"_s));

    // download: the report and every exit status.
    const QString downloadHelp = run({u"help"_s, u"download"_s}).out;
    EXPECT_TRUE(downloadHelp.contains(u"_报告.csv"_s));
    // The download help names the report file and explains exit statuses 0 through 3.
    for (const QString& status : {u"退出状态 0:"_s, u"; 1:"_s, u"; 2:"_s, u"退出状态 3:"_s})
        EXPECT_TRUE(downloadHelp.contains(status)) << status.toStdString();
}

namespace {

// A clock the test moves by hand.
struct HandClock
{
    // Time in milliseconds, set by the test. clock() captures this, so the HandClock must outlive
    // any ProgressLine using it.
    qint64 now = 0;
    ProgressLine::Clock clock()
    {
        return [this] { return now; };
    }
};

} // namespace

TEST(ProgressLineTest, RateAndTimeLeftFromTheClock)
{
    QString text;
    QTextStream stream(&text);
    HandClock hand;
    hand.now = 5000;
    // The line starts with the hand at 5000, and each case sets the hand to 5000 plus its elapsed
    // time. In the traced numbers the rate uses the first unit that gives at least one. With 2 of
    // 4 done after 4 s (0.5 a second), it shows 30.0/分, and the 2 left take 4 s. With 7 done after
    // 4 s, it shows 1.8/秒 and no time left, because the total is 0.
    ProgressLine line(stream, true, 200, hand.clock());
    const struct
    {
        qint64 elapsedMs;
        qint64 done;
        qint64 total;
        QString label;
        QString expected;
    } cases[] = {
        {0, 0, 10, {}, u"[0/10]"_s},
        {500, 1, 10, {}, u"[1/10]"_s},                       // under a second: no rate yet
        {2000, 4, 10, {}, u"[4/10] 2.0/秒 剩余 0:03"_s},     // 2 a second, 6 left
        {30000, 1, 10, {}, u"[1/10] 2.0/分 剩余 4:30"_s},    // 2 a minute, 9 left
        {60000, 10, 10, {}, u"[10/10] 10.0/分"_s},           // done: no time left
        {3600000, 1, 3, {}, u"[1/3] 1.0/时 剩余 2:00:00"_s}, // slow work
        {4000, 7, 0, {}, u"[7] 1.8/秒"_s},                   // total unknown
        {4000, 2, 4, u"正在添加"_s, u"[2/4] 正在添加 30.0/分 剩余 0:04"_s},
    };
    for (const auto& c : cases) {
        hand.now = 5000 + c.elapsedMs;
        EXPECT_EQ(line.render(c.done, c.total, c.label), c.expected) << c.elapsedMs;
    }
    // render() only returns the text; nothing reaches the stream.
    EXPECT_TRUE(text.isEmpty()); // rendering alone writes nothing
}

TEST(ProgressLineTest, InPlaceOnATerminalPlainLinesElsewhere)
{
    HandClock hand;
    QString terminalText;
    {
        QTextStream stream(&terminalText);
        // A terminal of 20 columns. "\r" returns to the left and "\x1b[K" clears whatever remains
        // of the previous drawing.
        ProgressLine line(stream, true, 20, hand.clock());
        line.update(1, 3);
        line.line(u"第 2 项失败"_s);
        // Longer than the 20 columns: cut so that it cannot wrap (Chinese takes two).
        line.update(2, 3, u"一二三四五六七八九十"_s);
        line.finish();
        line.finish(); // once only
    }
    // A message first takes the progress line away, prints itself with a newline, then redraws
    // "[1/3]". The long label keeps six characters: "[2/3] " takes 6 columns and the characters
    // 12, so 18 in all, and a seventh would reach the full 20. The second finish() adds nothing.
    EXPECT_EQ(terminalText, u"\r[1/3]\x1b[K"
                            u"\r\x1b[K第 2 项失败\n[1/3]"
                            u"\r[2/3] 一二三四五六\x1b[K"
                            u"\n"_s);

    QString plainText;
    {
        QTextStream stream(&plainText);
        ProgressLine line(stream, false, 80, hand.clock());
        line.update(1, 3, u"x"_s);
        line.status(u"正在搜索"_s);
        line.line(u"第 2 项失败"_s);
        line.finish();
    }
    // Off a terminal, updates and status texts write nothing. Only messages appear, each on its
    // own line, and finish() adds no newline.
    EXPECT_EQ(plainText, u"第 2 项失败\n"_s);
}

// Text written to another stream of the terminal (the changes of recheck on
// standard output, a message) starts at the left: clear() takes the line
// away, finish() ends it; either way the next update draws a line anew.
TEST(ProgressLineTest, ClearAndFinishLeaveTheNextTextAtTheLeft)
{
    HandClock hand;
    QString text;
    {
        QTextStream stream(&text);
        // The trace: the first clear() erases the drawn line, and the second finds nothing shown.
        // finish() ends "[2/3]" with a newline, and the clear() after it leaves that line alone.
        // The last update is drawn anew, and the destructor ends it.
        ProgressLine line(stream, true, 40, hand.clock());
        line.update(1, 3);
        line.clear();
        line.clear(); // nothing shown: nothing to take away
        line.update(2, 3);
        line.finish();
        line.clear(); // ended: stays
        line.update(3, 3);
    } // the destructor ends the last line
    EXPECT_EQ(text, u"\r[1/3]\x1b[K\r\x1b[K"
                    u"\r[2/3]\x1b[K\n"
                    u"\r[3/3]\x1b[K\n"_s);
}

namespace {

// Runs the CLI with its standard error on a pseudo-terminal (or a pipe) and
// returns what arrived there.
QString standardErrorOf(const QStringList& args, const QByteArray& input, bool terminal)
{
#ifdef Q_OS_UNIX
    if (terminal) {
        // Unix only: the CLI's standard error is a pseudo-terminal, and whatever arrived there is
        // returned as one text.
        const TerminalRun run = runCliOnTerminal(args, input, false, 100);
        EXPECT_EQ(run.status, 0) << run.text.toStdString();
        return run.text;
    }
#else
    // No pseudo-terminal here: the pipe alone.
    EXPECT_FALSE(terminal);
#endif
    // Standard error is a pipe here, so the plain-line form of progress is expected.
    const CliRun ran = runCli(args, input);
    EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
    return ran.err;
}

} // namespace

TEST(CliProgress, LinksIntakeShowsOneLineOnATerminalOnly)
{
    QTemporaryDir dir;
    const QStringList base{u"--home"_s, dir.filePath(u"home"_s), u"--config"_s, dir.filePath(u"q.ini"_s)};
    ASSERT_EQ(runCli(base + QStringList{u"groups"_s, u"add"_s, u"鞋"_s}).status, 0);
    // 1200 distinct links with ids 800001 to 801200, enough to see counts such as 50 and 1000 on
    // the way.
    QByteArray links;
    for (int id = 1; id <= 1200; ++id)
        links += "http://item.taobao.com/item.htm?id=" + QByteArray::number(800000 + id) + '\n';
    const QStringList add = base + QStringList{u"add-links"_s, u"--group"_s, u"鞋"_s, u"--yes"_s};

#ifdef Q_OS_UNIX
    const QString onTerminal = standardErrorOf(add, links, true);
    // On a terminal the count is redrawn in place after "\r", and the plain "(1000/1200)" line
    // never appears.
    EXPECT_TRUE(onTerminal.contains(u"\r[50/1200] 正在添加至下载源..."_s)) << onTerminal.toStdString();
    EXPECT_TRUE(onTerminal.contains(u"\r[1200/1200] 正在添加至下载源..."_s)) << onTerminal.toStdString();
    EXPECT_TRUE(onTerminal.contains(u"\x1b[K"_s));
    EXPECT_FALSE(onTerminal.contains(u"正在添加至下载源...(1000/1200)"_s));
#endif

    // The same links again (all already there), with standard error on a pipe.
    const QString onPipe = standardErrorOf(add, links, false);
    EXPECT_TRUE(onPipe.contains(u"正在添加至下载源...(1000/1200)\n"_s)) << onPipe.toStdString();
    EXPECT_TRUE(onPipe.contains(u"正在添加至下载源...(1200/1200)\n"_s));
    EXPECT_FALSE(onPipe.contains(u'\r'));
    EXPECT_FALSE(onPipe.contains(u"\x1b"_s));
}

// The bash completion asks the program for its commands, options and group
// names; a group name is offered quoted and never run as shell code.
TEST(CliCompletion, CommandsOptionsGroupsAndValues)
{
#ifndef Q_OS_UNIX
    // On other platforms the test is skipped; the completion is a bash script.
    GTEST_SKIP() << "the completion is a bash script";
#else
    QTemporaryDir dir;
    const QString cli = QString::fromUtf8(QM_CLI_PATH);
    const QString home = dir.filePath(u"home"_s);
    const QString config = dir.filePath(u"q.ini"_s);
    // The group "$(touch ran)" would create this file in the folder bash runs in, if the
    // completion ever ran a group name as shell code.
    const QString marker = dir.filePath(u"ran"_s);
    for (const QString& group : {u"女装"_s, u"女鞋 夏"_s, u"$(touch ran)"_s})
        ASSERT_EQ(runCli({u"--home"_s, home, u"--config"_s, config, u"groups"_s, u"add"_s, group}).status, 0);
    // Builds a bash script that sources the completion and sets COMP_WORDS to the global options
    // plus the given words, each single-quoted. It points COMP_CWORD at the last word, calls
    // _qmartex_cli and prints COMPREPLY one entry per line. Output is sorted so the order of the
    // completion does not matter.
    const auto complete = [&](const QStringList& words) {
        // COMP_WORDS as bash splits the line; the word being completed is last.
        QString script = u"source '"_s + QString::fromUtf8(QM_SOURCE_DIR) +
                         u"/packaging/qmartex-cli.bash'\nCOMP_WORDS=(qmartex-cli --home '"_s + home +
                         u"' --config '"_s + config + u"'"_s;
        for (const QString& word : words)
            script += u" '"_s + word + u"'"_s;
        script +=
            u")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_qmartex_cli\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n"_s;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The built program's folder comes first on PATH, so the completion's calls to qmartex-cli
        // reach this build.
        env.insert(u"PATH"_s, QFileInfo(cli).absolutePath() + u':' + env.value(u"PATH"_s));
        const CliRun ran =
            runProgram(u"bash"_s, {u"--norc"_s, u"-c"_s, script}, {}, env, kCliTimeoutMs, dir.path());
        EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
        QStringList lines = ran.out.split(u'\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    };
    EXPECT_EQ(complete({u"ad"_s}), QStringList{u"add-links"_s});
    EXPECT_TRUE(complete({u""_s}).contains(u"download"_s));
    EXPECT_EQ(complete({u"list"_s, u"--st"_s}), QStringList{u"--status"_s});
    EXPECT_EQ(complete({u"list"_s, u"--status"_s, u""_s}), (QStringList{u"all"_s, u"done"_s, u"todo"_s}));
    EXPECT_EQ(complete({u"item"_s, u"1"_s, u"--version"_s, u""_s}), (QStringList{u"5.5"_s, u"5.6"_s}));
    EXPECT_EQ(complete({u"help"_s, u"cr"_s}), QStringList{u"crawl"_s});
    // "女鞋 夏" is offered with its blank escaped by a backslash, so bash keeps it as one word. "女"
    // leaves out the "$(touch ran)" group.
    EXPECT_EQ(complete({u"list"_s, u"--group"_s, u"女"_s}), (QStringList{u"女装"_s, u"女鞋\\ 夏"_s}));
    // All three groups are offered for an empty word. Offering "$(touch ran)" must not have run
    // it, so the marker file must not exist.
    const QStringList all = complete({u"crawl"_s, u"--group"_s, u""_s});
    EXPECT_EQ(all.size(), 3);
    EXPECT_FALSE(QFile::exists(marker));
#endif
}
