// The option tables of qmartex-cli: the parser that reads a command's
// arguments by its table, and the usage lines and help made from the same
// entries.

#include "command_table.h"
#include "option_table.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using namespace qm::cli;

namespace {

const QList<OptionSpec>& sampleTable()
{
    static const QList<OptionSpec> table = {
        option(u"--group"_s, u"G"_s, u"组"_s).mayRepeat(),
        option(u"--status"_s, u"all|done|todo"_s, u"状态"_s),
        option(u"--out"_s, u"FILE"_s, u"文件"_s),
        flag(u"--append"_s, u"追加"_s).excludes(u"choice"_s),
        flag(u"--new"_s, u"新建"_s).excludes(u"choice"_s),
        flag(u"--yes"_s, u"确认"_s),
    };
    return table;
}

} // namespace

TEST(OptionParser, ReadsArgumentsByTheTable)
{
    const struct
    {
        QStringList raw;
        QString error; // empty: accepted
        QStringList positional;
        QStringList flags;
        std::optional<QString> status; // the value of --status, when given
        QStringList groups = {};       // the values of --group in order
        QString out = {};
    } cases[] = {
        // Flags and operands, in any order.
        {{u"a"_s, u"--yes"_s, u"b"_s}, {}, {u"a"_s, u"b"_s}, {u"--yes"_s}, {}},
        {{u"--status"_s, u"done"_s}, {}, {}, {}, u"done"_s},
        {{u"--status=done"_s}, {}, {}, {}, u"done"_s},
        {{u"--status="_s}, {}, {}, {}, u""_s},
        // A value is taken as it stands, even one that looks like an option.
        {{u"--out"_s, u"--yes"_s}, {}, {}, {}, {}, {}, u"--yes"_s},
        // Only a repeating option repeats; its values keep their order.
        {{u"--group"_s, u"a"_s, u"--group=b"_s, u"--group"_s, u"c"_s},
         {},
         {},
         {},
         {},
         {u"a"_s, u"b"_s, u"c"_s}},
        // After a lone "--" everything is an operand; one dash is an operand.
        {{u"--"_s, u"--yes"_s, u"--bogus"_s}, {}, {u"--yes"_s, u"--bogus"_s}, {}, {}},
        {{u"-x"_s}, {}, {u"-x"_s}, {}, {}},
        {{u"--append"_s}, {}, {}, {u"--append"_s}, {}},
        // Refused, with the reason.
        {{u"--bogus"_s}, u"未知选项: --bogus"_s},
        {{u"--bogus=1"_s}, u"未知选项: --bogus=1"_s},
        {{u"--yes=1"_s}, u"未知选项: --yes=1"_s}, // a flag takes no value
        {{u"-h"_s, u"--Yes"_s}, u"未知选项: --Yes"_s},
        {{u"--status"_s}, u"--status 需要一个值"_s},
        {{u"a"_s, u"--out"_s}, u"--out 需要一个值"_s},
        {{u"--status"_s, u"all"_s, u"--status"_s, u"done"_s}, u"--status 只能给出一次"_s},
        {{u"--status=todo"_s, u"--status"_s, u"todo"_s}, u"--status 只能给出一次"_s},
        {{u"--status=a"_s, u"--status"_s}, u"--status 只能给出一次"_s}, // the repeat is told first
        {{u"--append"_s, u"--new"_s}, u"--append 和 --new 只能选一个"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.join(u' ').toStdString());
        const qm::Result<Args> args = parseOptions(sampleTable(), c.raw);
        if (!c.error.isEmpty()) {
            ASSERT_FALSE(args);
            EXPECT_EQ(args.error(), c.error);
            continue;
        }
        ASSERT_TRUE(args) << args.error().toStdString();
        EXPECT_EQ(args->positional, c.positional);
        EXPECT_EQ(args->flags, c.flags);
        EXPECT_EQ(args->options.contains(u"--status"_s), c.status.has_value());
        EXPECT_EQ(args->value(u"--status"_s), c.status.value_or(QString()));
        EXPECT_EQ(args->values(u"--group"_s), c.groups);
        EXPECT_EQ(args->value(u"--out"_s), c.out);
    }
}

TEST(OptionParser, ARequiredOptionThatIsMissingIsRefusedWithoutAReason)
{
    const QList<OptionSpec> table = {option(u"--to"_s, u"GROUP"_s, u"目标组"_s).mustBeGiven(),
                                     flag(u"--all"_s, u"全部"_s).mustBeGiven(), flag(u"--yes"_s, u"确认"_s)};
    const qm::Result<Args> missing = parseOptions(table, {u"--to"_s, u"x"_s, u"--yes"_s});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isEmpty()); // the usage line tells what is missing
    EXPECT_FALSE(parseOptions(table, {u"--all"_s}));
    const qm::Result<Args> given = parseOptions(table, {u"--all"_s, u"--to=x"_s});
    ASSERT_TRUE(given);
    EXPECT_EQ(given->value(u"--to"_s), u"x"_s);
    // A reason of the parser still comes first.
    EXPECT_EQ(parseOptions(table, {u"--to"_s}).error(), u"--to 需要一个值"_s);
}

TEST(OptionParser, UsageArgumentsSpellEachKindOfOption)
{
    const QList<OptionSpec> table = {
        option(u"--group"_s, u"G"_s, {}).mayRepeat(),
        option(u"--to"_s, u"GROUP"_s, {}).mustBeGiven(),
        flag(u"--a"_s, {}).excludes(u"k"_s),
        flag(u"--b"_s, {}).excludes(u"k"_s),
        flag(u"--selected"_s, {}).withOperands(u"KEY..."_s),
        flag(u"--all"_s, {}).spelledByOperands(),
        flag(u"--yes"_s, {}),
    };
    EXPECT_EQ(usageArguments(table, u"KEY..."_s, u"[FILE|-]"_s),
              u"--to GROUP KEY... [--group G]... [--a|--b] [--selected KEY...] [--yes] [FILE|-]"_s);
    EXPECT_EQ(usageArguments({}, u"FILE"_s, {}), u"FILE"_s);
    // The spelling padded to 22 columns, two blanks, the text.
    EXPECT_EQ(optionLines({option(u"--to"_s, u"GROUP"_s, u"目标组"_s), flag(u"--yes"_s, u"确认"_s)}),
              u"  --to GROUP"_s + QString(14, u' ') + u"目标组\n  --yes"_s + QString(19, u' ') + u"确认"_s);
}

// The usage line of every command, as a usage error and the help print it.
// They stay the texts the commands printed by hand before, except: crawl
// names the value of --slow SECONDS as its help does (it printed 0-3600),
// groups adds [--json], check and uncheck each name themselves (they shared
// "check|uncheck"), and item, download and recheck list their options in the
// help too, where "[数据包选项]" and "[筛选选项]" stood.
TEST(CommandTable, UsageLinesAreMadeFromTheOptionTables)
{
    const QString filters = u"[--group G]... [--status all|done|todo] [--keyword K] [--keywords-file F]"_s;
    const QString package =
        u"[--out FILE.csv] [--append|--overwrite|--new] [--version 5.5|5.6] [--page-price] "
        u"[--no-clear-links] [--no-local-desc] [--no-rules]"_s;
    const struct
    {
        QString name;
        QString arguments;
    } cases[] = {
        {u"info"_s, u"[--json]"_s},
        {u"groups"_s, u"[list | add NAME | rename OLD NEW | delete NAME... --yes] [--json]"_s},
        {u"list"_s, filters + u" [--checked] [--json]"_s},
        {u"check"_s, u"(KEY... | --all [筛选选项])"_s},
        {u"uncheck"_s, u"(KEY... | --all [筛选选项])"_s},
        {u"move"_s, u"--to GROUP KEY... [--yes]"_s},
        {u"delete"_s, u"KEY... [--yes]"_s},
        {u"export"_s, u"FILE [筛选选项]"_s},
        {u"crawl"_s, u"--group NAME --type 0-4 --shop ADDRESS [--keyword K] [--slow SECONDS] [--yes]"_s},
        {u"add-links"_s, u"--group NAME [--no-correct] [--yes] [FILE|-]"_s},
        {u"item"_s, u"NUMIID "_s + package},
        {u"download"_s, package + u" [--skip-packaged|--repackage] [--yes]"_s},
        {u"rules"_s, u"show | import FILE | export FILE | clear --yes | preview NUMIID"_s},
        {u"recheck"_s, filters + u" [--selected KEY...] [--json]"_s},
    };
    QStringList named;
    for (const auto& c : cases) {
        const CommandEntry* entry = findCommand(c.name);
        ASSERT_NE(entry, nullptr) << c.name.toStdString();
        EXPECT_EQ(usageLine(*entry), u"用法: qmartex-cli "_s + c.name + u' ' + c.arguments);
        EXPECT_TRUE(commandUsage(*entry).startsWith(usageLine(*entry) + u'\n' + entry->summary));
        named.append(c.name);
    }
    QStringList all;
    for (const CommandEntry& entry : commandTable())
        all.append(entry.name);
    EXPECT_EQ(all, named); // a new command gets its line here
}

// Each option a table has is parsed as the table says, and its spelling in
// the usage and the help comes from the same entry.
TEST(CommandTable, EveryOptionIsParsedAndShownAsItsEntrySays)
{
    for (const CommandEntry& entry : commandTable()) {
        SCOPED_TRACE(entry.name.toStdString());
        const QString help = commandUsage(entry);
        for (const OptionSpec& spec : entry.options) {
            SCOPED_TRACE(spec.name.toStdString());
            QStringList raw{spec.name};
            if (spec.takesValue())
                raw.append(u"x"_s);
            const qm::Result<Args> given = parseOptions(entry.options, raw);
            // Accepted, or refused only because another option must be given.
            EXPECT_TRUE(given || given.error().isEmpty()) << given.error().toStdString();
            const qm::Result<Args> bare = parseOptions(entry.options, {spec.name});
            EXPECT_EQ(bare.error() == spec.name + u" 需要一个值"_s, spec.takesValue());
            const QString spelled = spec.takesValue() ? spec.name + u' ' + spec.value : spec.name;
            EXPECT_TRUE(help.contains(u"\n  "_s + spelled + u' ')) << help.toStdString();
            if (spec.inUsage) {
                EXPECT_TRUE(usageLine(entry).contains(spec.name)) << usageLine(entry).toStdString();
            }
        }
    }
}

TEST(CommandTable, OptionsThatExcludeEachOtherAreTold)
{
    const struct
    {
        QString command;
        QStringList raw;
        QString error;
    } cases[] = {
        {u"item"_s, {u"1"_s, u"--append"_s, u"--new"_s}, u"--append、--overwrite 和 --new 只能选一个"_s},
        {u"download"_s, {u"--overwrite"_s, u"--new"_s}, u"--append、--overwrite 和 --new 只能选一个"_s},
        {u"download"_s,
         {u"--repackage"_s, u"--skip-packaged"_s},
         u"--skip-packaged 和 --repackage 只能选一个"_s},
    };
    for (const auto& c : cases) {
        const CommandEntry* entry = findCommand(c.command);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(parseOptions(entry->options, c.raw).error(), c.error) << c.raw.join(u' ').toStdString();
    }
    const CommandEntry* download = findCommand(u"download"_s);
    EXPECT_TRUE(parseOptions(download->options, {u"--append"_s, u"--repackage"_s}));
}
