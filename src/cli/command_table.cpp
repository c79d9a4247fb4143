/*
 * Builds the command table once and answers everything from it: findCommand looks up an entry by
 * name, generalUsage, usageLine and commandUsage turn entries into help text, and runCommand
 * parses a command's arguments by the entry's options, checks the operand count, then calls its
 * handler. Each entry holds the name, the operand grammar, an optional trailing operand, a
 * one-line summary, the options, the smallest and largest number of operands, the handler and
 * notes. Options shared by several commands (filter, package, --yes, --json) are built once and
 * joined into each entry's list. The table's order is the order of the general usage.
 */
#include "command_table.h"

#include "list/item_rows.h"
#include "package/package_report.h"
#include "recheck/recheck_compare.h"

using namespace Qt::StringLiterals;

namespace qm::cli {

namespace {

// When maxOperands is kAny, runCommand checks no upper bound, and the command checks its own
// operand grammar.
constexpr int kAny = CommandEntry::kAnyNumber;

// The row filter shared by list and recheck. Only --group may repeat, so several groups can be
// given at once.
QList<OptionSpec> filterOptions()
{
    return {
        option(u"--group"_s, u"G"_s, u"只看这个组的行;可以多次给出,看几个组"_s).mayRepeat(),
        option(u"--status"_s, u"all|done|todo"_s, u"全部、已下载或未下载的行 (默认 all)"_s),
        option(u"--keyword"_s, u"K"_s, u"标题或链接中含有这段文字的行 (按原文查找)"_s),
        option(u"--keywords-file"_s, u"F"_s, u"文件中每行一个关键字,含有其中任何一个的行"_s),
    };
}

// The filter options where the operands name them as "[筛选选项]".
QList<OptionSpec> filterOptionsByName()
{
    QList<OptionSpec> options;
    // Each filter option is copied with spelledByOperands for check, uncheck and export, whose
    // operand grammar writes them as "[筛选选项]".
    for (const OptionSpec& spec : filterOptions())
        options.append(spec.spelledByOperands());
    return options;
}

// The package options of item and download. --append, --overwrite and --new all pass the same name
// "choice" to excludes.
QList<OptionSpec> packageOptions()
{
    return {
        option(u"--out"_s, u"FILE.csv"_s, u"数据包文件 (以 .csv 结尾),默认用保存的存放位置"_s),
        flag(u"--append"_s, u"数据包已存在时追加写入此文件后面"_s).excludes(u"choice"_s),
        flag(u"--overwrite"_s, u"数据包已存在时覆盖此文件"_s).excludes(u"choice"_s),
        flag(u"--new"_s, u"数据包已存在时在同一文件夹新建一个其他名称的文件"_s).excludes(u"choice"_s),
        option(u"--version"_s, u"5.5|5.6"_s, u"淘宝助理数据包的版本"_s),
        flag(u"--page-price"_s, u"使用列表中的网页价格"_s),
        flag(u"--no-clear-links"_s, u"保留描述中的链接"_s),
        flag(u"--no-local-desc"_s, u"描述中的图片不指向本地副本"_s),
        flag(u"--no-rules"_s, u"这次不用保存的铺货规则"_s),
    };
}

// --yes and --json are declared once here and joined into several entries.
const OptionSpec kYes = flag(u"--yes"_s, u"需要确认时回答\"是\""_s);
const OptionSpec kJson = flag(u"--json"_s, u"每行输出一个 JSON 对象,字段有名称"_s);

// The columns of the list's .csv table, as its header names them.
QString exportColumnNames()
{
    // Headers are joined by commas in column order. For example, columns headed A, B and C give
    // "A,B,C".
    QStringList names;
    for (const ExportColumn& column : exportTableColumns())
        names.append(column.header);
    return names.join(u',');
}

QString exportNotes()
{
    // The header names are read from exportTableColumns, so this help text changes whenever that
    // column list changes.
    return u"FILE 以 .csv 结尾: UTF-8 表格 (带 BOM, 电子表格直接打开), 第一行是表头 "_s +
           exportColumnNames() +
           u", 每行一个宝贝.\n其他名字 (如 .txt): GB18030 文本, 没有表头, 每行一个宝贝: 链接,标题,销量,页面价格."_s;
}

QString recheckNotes()
{
    // Pairs each ChangeKind with its meaning. The kind's name comes from changeKindName, the same
    // function cmd_recheck uses for its output column, so the help and the output spell the kinds
    // alike.
    const struct
    {
        ChangeKind kind;
        const char16_t* meaning;
    } kinds[] = {
        {ChangeKind::Price, u"价格"},
        {ChangeKind::SkuPrice, u"一个 SKU 的价格 (第五列是 SKU)"},
        {ChangeKind::Quantity, u"数量"},
        {ChangeKind::SoldOut, u"数量变为 0 (缺货)"},
        {ChangeKind::Removed, u"已下架"},
        {ChangeKind::Title, u"标题"},
        {ChangeKind::Failed, u"复查失败, 不知道有没有变化"},
    };
    QString text =
        u"每项变化输出一行: NUMIID<Tab>种类<Tab>之前<Tab>之后[<Tab>SKU] (--json: 字段 num_iid, kind, "
        u"before, after, sku).\n种类:"_s;
    for (const auto& k : kinds)
        text += u"\n  "_s + changeKindName(k.kind).leftJustified(10) + u' ' + QString::fromUtf16(k.meaning);
    text +=
        u"\n标准错误上是进度和最后一行汇总 (复查、有变化、无变化、失败的项数)."_s
        u"\n退出状态: 0 复查完成 (有变化或有失败的项也是 0), 1 打不开数据库、KEY 不存在或复查中断, 2 用法错误"_s;
    return text;
}

// download and item: what they write and how they end.
QString packageNotes(bool download)
{
    QString text = u"报告: 数据包旁的 <数据包>_报告.csv (UTF-8 表格), 每个宝贝一行: 写入、跳过或失败, "_s
                   u"改动的价格和淘宝可能拒绝的原因."_s;
    // Only download adds the lines about packages written before, and its exit-status line also
    // lists cancelling and a missing --yes.
    if (download)
        text += u"\n已经在以前的数据包中的宝贝: 用 --skip-packaged 跳过或用 --repackage 再次下载, "_s
                u"不给出时不开始下载 (退出状态 2)."_s;
    text += u"\n退出状态 0: 完成; 1: 失败"_s +
            (download ? u"、取消、未确认 (没有 --yes) 或数据包已存在而没有选 --append、--overwrite 或 --new"_s
                      : u" 或数据包已存在而没有选 --append、--overwrite 或 --new"_s) +
            u"; 2: 用法错误.\n退出状态 3: 数据包已写入, 但其中有淘宝可能拒绝的宝贝 (详见报告)"_s;
    return text;
}

// Takes no operands (0 and 0). --skip-packaged and --repackage both pass "packaged" to excludes.
CommandEntry downloadEntry()
{
    return {u"download"_s,
            {},
            {},
            u"下载列表中勾选的宝贝到数据包 (同\"开始下载\")"_s,
            packageOptions() +
                QList<OptionSpec>{
                    flag(u"--skip-packaged"_s, u"跳过已经在以前的数据包中的宝贝"_s).excludes(u"packaged"_s),
                    flag(u"--repackage"_s, u"已经在以前的数据包中的宝贝也再次下载"_s).excludes(u"packaged"_s),
                    kYes},
            0,
            0,
            cmdDownload,
            packageNotes(true)};
}

CommandEntry recheckEntry()
{
    // Takes 0 to any number of operands. cmdRecheck itself refuses KEYs without --selected, and
    // --selected without KEYs.
    return {
        u"recheck"_s,
        {},
        {},
        u"已下载的宝贝是否变价、缺货或下架 (每项变化一行,以 Tab 分隔,或 JSON)"_s,
        filterOptions() +
            QList<OptionSpec>{
                flag(u"--selected"_s, u"只复查给出的行 (KEY: list 输出的第一列)"_s).withOperands(u"KEY..."_s),
                kJson},
        0,
        kAny,
        cmdRecheck,
        recheckNotes()};
}

QList<CommandEntry> makeTable()
{
    // The order of the appends is the order of the general usage and of findCommand's search.
    QList<CommandEntry> table;
    table.append(
        {u"info"_s, {}, {}, u"数据文件夹、数据库和设置的情况"_s, {kJson}, 0, 0, cmdInfo, infoNotes()});
    table.append({u"groups"_s,
                  u"[list | add NAME | rename OLD NEW | delete NAME... --yes]"_s,
                  {},
                  u"列出、新建、改名或删除分组"_s,
                  {flag(u"--yes"_s, u"删除分组时确认"_s).spelledByOperands(),
                   flag(u"--json"_s, u"list 时每组输出一个 JSON 对象"_s)},
                  0,
                  kAny,
                  cmdGroups});
    table.append({u"list"_s,
                  {},
                  {},
                  u"列出列表中的行 (以 Tab 分隔,或 JSON)"_s,
                  filterOptions() + QList<OptionSpec>{flag(u"--checked"_s, u"只列出勾选的行"_s), kJson},
                  0,
                  0,
                  cmdList});
    // check and uncheck share cmdCheck and differ only in the bool passed to it.
    table.append({u"check"_s,
                  u"(KEY... | --all [筛选选项])"_s,
                  {},
                  u"勾选行"_s,
                  QList<OptionSpec>{flag(u"--all"_s, u"勾选筛选出的所有行"_s).spelledByOperands()} +
                      filterOptionsByName(),
                  0,
                  kAny,
                  [](Context& ctx, const Args& args) { return cmdCheck(ctx, args, true); }});
    table.append({u"uncheck"_s,
                  u"(KEY... | --all [筛选选项])"_s,
                  {},
                  u"取消勾选行"_s,
                  QList<OptionSpec>{flag(u"--all"_s, u"取消勾选筛选出的所有行"_s).spelledByOperands()} +
                      filterOptionsByName(),
                  0,
                  kAny,
                  [](Context& ctx, const Args& args) { return cmdCheck(ctx, args, false); }});
    // At least one KEY is required, and --to must be given.
    table.append({u"move"_s,
                  u"KEY..."_s,
                  {},
                  u"把行移到另一个组"_s,
                  {option(u"--to"_s, u"GROUP"_s, u"目标组"_s).mustBeGiven(), kYes},
                  1,
                  kAny,
                  cmdMove});
    table.append({u"delete"_s, u"KEY..."_s, {}, u"删除行"_s, {kYes}, 0, kAny, cmdDelete});
    // Exactly one operand: FILE.
    table.append({u"export"_s,
                  u"FILE [筛选选项]"_s,
                  {},
                  u"把筛选出的行导出到文件 (.csv: UTF-8 表格; 其他: GB18030 文本)"_s,
                  filterOptionsByName(),
                  1,
                  1,
                  cmdExport,
                  exportNotes()});
    table.append(
        {u"crawl"_s,
         {},
         {},
         u"搜索对方店铺的宝贝链接"_s,
         {option(u"--group"_s, u"NAME"_s, u"链接存入的组"_s).mustBeGiven(),
          option(u"--type"_s, u"0-4"_s,
                 u"店铺类型: 0 普通C店, 1 旧版C店, 2 天猫商城, 3 普通C店(新版旺铺), 4 天猫商城(旺铺)"_s)
              .mustBeGiven(),
          option(u"--shop"_s, u"ADDRESS"_s, u"店铺首页或分类页的地址"_s).mustBeGiven(),
          option(u"--keyword"_s, u"K"_s, u"只搜索含有这个关键字的宝贝"_s),
          option(u"--slow"_s, u"SECONDS"_s, u"每页之间等待的秒数 (0 到 3600)"_s),
          flag(u"--yes"_s, u"把找到的链接存入组,不加则只打印"_s)},
         0,
         0,
         cmdCrawl});
    // The file is a trailing operand, not an operand, and is optional (0 to 1).
    table.append({u"add-links"_s,
                  {},
                  u"[FILE|-]"_s,
                  u"检查、纠正并存入宝贝链接 (文件或标准输入)"_s,
                  {option(u"--group"_s, u"NAME"_s, u"链接存入的组"_s).mustBeGiven(),
                   flag(u"--no-correct"_s, u"不自动纠正链接"_s), kYes},
                  0,
                  1,
                  cmdAddLinks});
    // Exactly one operand: the item id.
    table.append({u"item"_s,
                  u"NUMIID"_s,
                  {},
                  u"下载一个宝贝到数据包"_s,
                  packageOptions(),
                  1,
                  1,
                  cmdItem,
                  packageNotes(false)});
    table.append(downloadEntry());
    // The command table accepts any number of operands here, and cmdRules checks its own grammar
    // of actions and files.
    table.append({u"rules"_s,
                  u"show | import FILE | export FILE | clear --yes | preview NUMIID"_s,
                  {},
                  u"显示、导入、导出或清除铺货规则; 预览一个宝贝在规则前后的样子"_s,
                  {flag(u"--yes"_s, u"清除铺货规则时确认"_s).spelledByOperands()},
                  0,
                  kAny,
                  cmdRules});
    table.append(recheckEntry());
    return table;
}

} // namespace

const QList<CommandEntry>& commandTable()
{
    // A function-local static, built on the first call. The pointers that findCommand returns stay
    // valid for the rest of the program.
    static const QList<CommandEntry> table = makeTable();
    return table;
}

const CommandEntry* findCommand(const QString& name)
{
    // A linear search that returns the first entry with that name. An unknown name gives nullptr.
    for (const CommandEntry& entry : commandTable()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

QString generalUsage()
{
    QString text = u"用法: qmartex-cli [--home DIR] [--config FILE] COMMAND [ARGS]\n"
                   u"      qmartex-cli help COMMAND | COMMAND --help | --version\n"
                   u"命令:\n"_s;
    for (const CommandEntry& entry : commandTable())
        text += u"  "_s + entry.name.leftJustified(10) + u' ' + entry.summary + u'\n';
    text +=
        u"全局选项:\n"
        u"  --home DIR       数据文件夹 (默认: 程序旁有 portable.txt 时为程序文件夹,否则为用户数据文件夹)\n"
        u"  --config FILE    设置文件 Qmartex.ini\n"
        u"  --version        显示版本\n"
        u"退出状态: 0 成功, 1 被拒绝或失败, 2 用法错误, 3 数据包已写入但有淘宝可能拒绝的宝贝 (download, item)."_s;
    return text;
}

QString usageLine(const CommandEntry& entry)
{
    // When the command has no options or operands, the line ends after the name with no trailing
    // space.
    const QString arguments = usageArguments(entry.options, entry.operands, entry.trailing);
    return u"用法: qmartex-cli "_s + entry.name + (arguments.isEmpty() ? QString() : u' ' + arguments);
}

QString commandUsage(const CommandEntry& entry)
{
    QString text = usageLine(entry) + u'\n' + entry.summary;
    if (!entry.options.isEmpty())
        text += u"\n选项:\n"_s + optionLines(entry.options);
    if (!entry.notes.isEmpty())
        text += u'\n' + entry.notes;
    return text;
}

int runCommand(const CommandEntry& entry, Context& ctx, const QStringList& raw)
{
    // The usage line is set before parsing, so a usage error from parseOptions or from the operand
    // count prints this command's line.
    ctx.usage = usageLine(entry);
    const Result<Args> args = parseOptions(entry.options, raw);
    if (!args)
        return ctx.usageError(args.error());
    const qsizetype operands = args->positional.size();
    // For example, export has a minimum and maximum of 1, so "export a.csv b.csv" is a usage
    // error. A command whose maximum is kAny is checked only against its minimum.
    if (operands < entry.minOperands || (entry.maxOperands != kAny && operands > entry.maxOperands))
        return ctx.usageError();
    // Set from the parsed arguments before the handler runs, so confirmations during the command
    // take --yes as the answer.
    ctx.prompter.assumeYes = args->has(u"--yes"_s);
    return entry.run(ctx, *args);
}

} // namespace qm::cli
