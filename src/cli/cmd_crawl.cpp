// Shop search and link entry without windows: the same checks, requests,
// page loop, parsers, messages and intake as the crawler dialog.

#include "cli_context.h"

#include "crawler/link_intake.h"
#include "crawler/shop_crawler.h"
#include "list/groups.h"
#include "store/store.h"
#include "text/http_client.h"
#include "text/text_helpers.h"

#include <QEventLoop>
#include <QFile>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace qm::cli {

namespace {

ShopSites sitesOf(const ServiceSettings& s)
{
    return {s.TaobaoDomain, s.TmallDomain, s.TaobaoItemHost, s.TmallItemHost};
}

// The group's key, or 0 after a message when there is no such group.
std::int64_t groupKey(Database& db, Context& ctx, const QString& name)
{
    const std::int64_t id = FindGroupId(db, name);
    if (id == 0)
        ctx.prompter.showMessage(u"提示"_s, u"组\""_s + name + u"\"不存在."_s, Prompter::Icon::Warning);
    return id;
}

int runIntake(Context& ctx, Database& db, const QStringList& lines, LinkLayout layout, std::int64_t group)
{
    try {
        const IntakeResult result = AddLinksToSource(db, lines, layout, group, [](qsizetype i, qsizetype n) {
            if (i == n || i % 500 == 0)
                err() << IntakeCaption(i, n) << Qt::endl;
        });
        out() << u"已添加 "_s << result.stored << u" 项, 已存在 "_s << result.duplicates << u" 项"_s
              << Qt::endl;
        return Ok;
    } catch (const DbError& error) {
        ctx.prompter.showMessage(u"错误"_s, error.message(), Prompter::Icon::Error);
        return Failed;
    }
}

} // namespace

int CmdCrawl(Context& ctx, const QStringList& raw)
{
    QString error;
    const std::optional<Args> args = ParseArgs(
        raw, {u"--group"_s, u"--type"_s, u"--shop"_s, u"--keyword"_s, u"--slow"_s}, {u"--yes"_s}, &error);
    bool typeOk = false;
    const int type = args ? args->value(u"--type"_s).toInt(&typeOk) : -1;
    bool slowOk = true;
    const int slow =
        args && args->options.contains(u"--slow"_s) ? args->value(u"--slow"_s).toInt(&slowOk) : 0;
    if (!args || !args->positional.isEmpty() || !args->options.contains(u"--group"_s) ||
        !args->options.contains(u"--shop"_s) || !typeOk || type < 0 || type >= kShopTypeCount || !slowOk ||
        slow < 0) {
        if (!error.isEmpty())
            err() << error << Qt::endl;
        err() << u"用法: qmartex-cli crawl --group NAME --type 0-4 --shop ADDRESS [--keyword K] [--slow "
                 u"SECONDS] "
                 u"[--yes]"_s
              << Qt::endl;
        return Usage;
    }
    ctx.prompter.assumeYes = args->has(u"--yes"_s);
    std::optional<Database> db = ctx.openStore();
    if (!db)
        return Failed;
    const ShopSites sites = sitesOf(ctx.settings);
    const auto shopType = ShopType(type);
    std::int64_t group = 0;
    try {
        group = groupKey(*db, ctx, args->value(u"--group"_s));
        if (group == 0)
            return Failed;
    } catch (const DbError& e) {
        err() << e.message() << Qt::endl;
        return Failed;
    }

    const ShopAddress shop = NormalizeShopAddress(args->value(u"--shop"_s), shopType, sites);
    if (!shop.ok()) {
        ctx.prompter.showMessage(u"提示"_s, shop.message, Prompter::Icon::Warning);
        return Failed;
    }
    const QString keyword = args->value(u"--keyword"_s).trimmed();
    try {
        WriteParameter(*db, 10, shop.address);
        WriteParameter(*db, 11, keyword);
        WriteParameter(*db, 12, QString::number(type));
    } catch (const DbError& e) {
        err() << e.message() << Qt::endl;
        return Failed;
    }
    PauseWithMessages(100);

    QStringList lines;
    ShopCrawler::Controls controls;
    controls.address = [&] { return shop.address; };
    controls.keyword = [&] { return keyword; };
    controls.type = [&] { return shopType; };
    controls.lines = [&] { return lines; };
    ShopCrawler crawler(sites, controls);
    crawler.setSlow(slow > 0, slow);
    QString lastCaption;
    QObject::connect(&crawler, &ShopCrawler::linesChanged, [&](const QStringList& l) { lines = l; });
    QObject::connect(&crawler, &ShopCrawler::captionChanged, [&](const QString& c) { lastCaption = c; });
    QObject::connect(&crawler, &ShopCrawler::requestSent, [&](const QString&) {
        if (!lastCaption.isEmpty())
            err() << lastCaption << Qt::endl;
    });
    QEventLoop loop;
    PageDecision decision;
    QObject::connect(&crawler, &ShopCrawler::finished, [&](const PageDecision& d) {
        decision = d;
        loop.quit();
    });
    crawler.start(shop.address, keyword, shopType);
    loop.exec();
    if (!lastCaption.isEmpty())
        err() << lastCaption << Qt::endl;

    switch (decision.kind) {
    case PageDecision::Complete:
        if (ctx.prompter.askYesNo(u"提示"_s, decision.message, Prompter::Icon::Question))
            return runIntake(ctx, *db, lines, decision.layout, group);
        for (const QString& line : lines)
            out() << line << Qt::endl;
        return Ok;
    case PageDecision::Message:
        ctx.prompter.showMessage(u"提示"_s, decision.message, decision.icon);
        return decision.icon == Prompter::Icon::Information ? Ok : Failed;
    case PageDecision::Failure:
        ctx.prompter.showMessage(u"错误"_s, decision.message, Prompter::Icon::Error);
        return Failed;
    case PageDecision::SilentStop:
    case PageDecision::NextPage:
        break;
    }
    for (const QString& line : lines)
        out() << line << Qt::endl;
    return Failed;
}

int CmdAddLinks(Context& ctx, const QStringList& raw)
{
    QString error;
    const std::optional<Args> args = ParseArgs(raw, {u"--group"_s}, {u"--no-correct"_s, u"--yes"_s}, &error);
    if (!args || !args->options.contains(u"--group"_s) || args->positional.size() > 1) {
        if (!error.isEmpty())
            err() << error << Qt::endl;
        err() << u"用法: qmartex-cli add-links --group NAME [--no-correct] [--yes] [FILE|-]"_s << Qt::endl;
        return Usage;
    }
    ctx.prompter.assumeYes = args->has(u"--yes"_s);
    const QString source = args->positional.value(0, u"-"_s);
    QFile file;
    const bool opened = source == u"-"_s ? file.open(stdin, QIODevice::ReadOnly)
                                         : (file.setFileName(source), file.open(QIODevice::ReadOnly));
    if (!opened) {
        err() << u"无法读取 "_s << source << u": "_s << file.errorString() << Qt::endl;
        return Failed;
    }
    const QString text = QString::fromUtf8(file.readAll());
    std::optional<Database> db = ctx.openStore();
    if (!db)
        return Failed;
    const ShopSites sites = sitesOf(ctx.settings);
    std::int64_t group = 0;
    try {
        group = groupKey(*db, ctx, args->value(u"--group"_s));
    } catch (const DbError& e) {
        err() << e.message() << Qt::endl;
        return Failed;
    }
    if (group == 0)
        return Failed;

    if (text.trimmed().isEmpty()) {
        ctx.prompter.showMessage(u"提示"_s, EmptyLinkListMessage(sites), Prompter::Icon::Warning);
        return Failed;
    }
    QStringList lines = TextLines(text);
    if (!args->has(u"--no-correct"_s))
        lines = AutoCorrectLinks(lines);
    const QString errors = LinkErrors(lines, sites);
    if (!errors.isEmpty()) {
        ctx.prompter.showMessage(u"提示"_s, WrongLinksMessage(errors, sites), Prompter::Icon::Warning);
        return Failed;
    }
    if (!ctx.prompter.askYesNo(u"提示"_s, u"是否确认添加至下载源?"_s, Prompter::Icon::Question))
        return Failed;
    return runIntake(ctx, *db, lines, LinkLayout::Full, group);
}

} // namespace qm::cli
