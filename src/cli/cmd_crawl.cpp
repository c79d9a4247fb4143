// Shop search and link entry without windows: the same checks, requests,
// page loop, parsers, messages and intake as the crawler dialog.

#include "cli_context.h"
#include "progress_line.h"

#include "core/http_client.h"
#include "core/text_file.h"
#include "core/text_helpers.h"
#include "crawler/link_intake.h"
#include "crawler/shop_crawler.h"
#include "crawler/short_links.h"
#include "list/groups.h"
#include "store/store.h"

#include <QEventLoop>

#include <algorithm>
#include <cstdio>

#include <utility>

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
    const std::int64_t id = findGroupId(db, name);
    if (id == 0)
        ctx.prompter.showMessage(u"提示"_s, u"组\""_s + name + u"\"不存在."_s, Prompter::Icon::Warning);
    return id;
}

int runIntake(Context& ctx, Database& db, const QStringList& lines, LinkLayout layout, std::int64_t group,
              qsizetype ignored = 0)
{
    ProgressLine progress = ProgressLine::forStandardError();
    const IntakeResult result = addLinksToSource(db, lines, layout, group, [&](qsizetype i, qsizetype n) {
        if (progress.inPlace()) {
            if (i == n || i % 50 == 0)
                progress.update(i, n, u"正在添加至下载源..."_s);
        } else if (i == n || i % 1000 == 0) {
            progress.line(intakeCaption(i, n));
        }
        return true;
    });
    progress.finish();
    if (!result.error.isEmpty()) {
        ctx.prompter.showMessage(u"错误"_s, result.error, Prompter::Icon::Error);
        err() << intakeSummary(result, ignored) << Qt::endl;
        return Failed;
    }
    out() << intakeSummary(result, ignored) << Qt::endl;
    return Ok;
}

// The lines of a crawl that ended early: stored when the user agrees (--yes),
// else printed, like the lines the dialog keeps for "添加至下载源".
void keepGathered(Context& ctx, Database& db, const QStringList& lines, std::int64_t group)
{
    if (lines.isEmpty())
        return;
    if (ctx.prompter.askYesNo(u"提示"_s, u"是否确认添加至下载源?"_s, Prompter::Icon::Question)) {
        runIntake(ctx, db, lines, LinkLayout::Full, group);
        return;
    }
    for (const QString& line : lines)
        out() << line << Qt::endl;
}

// A crawl as the command asks for it: the shop, its kind and the group.
struct CrawlJob
{
    ShopType type = ShopType(0);
    int slow = 0;
    QString address;
    QString keyword;
    std::int64_t group = 0;
};

// The group, the shop's address and the keyword checked and kept as the
// dialog keeps them; nothing after a message.
std::optional<CrawlJob> prepareCrawl(Context& ctx, Database& db, const Args& args, CrawlJob job)
{
    try {
        job.group = groupKey(db, ctx, args.value(u"--group"_s));
        if (job.group == 0)
            return std::nullopt;
    } catch (const DbError& e) {
        err() << e.message() << Qt::endl;
        return std::nullopt;
    }
    const ShopAddress shop = normalizeShopAddress(args.value(u"--shop"_s), job.type, sitesOf(ctx.settings));
    if (!shop.ok()) {
        ctx.prompter.showMessage(u"提示"_s, shop.message, Prompter::Icon::Warning);
        return std::nullopt;
    }
    job.address = shop.address;
    job.keyword = args.value(u"--keyword"_s).trimmed();
    try {
        writeParameter(db, Setting::CrawlShopAddress, job.address);
        writeParameter(db, Setting::CrawlKeyword, job.keyword);
        writeNumber(db, Setting::CrawlShopType, int(job.type));
    } catch (const DbError& e) {
        err() << e.message() << Qt::endl;
        return std::nullopt;
    }
    return job;
}

// The shop's result pages one after the other, each page's caption on
// standard error (on a terminal one line rewritten in place); the lines
// found go to lines.
PageDecision crawlShop(const ShopSites& sites, const CrawlJob& job, QStringList* lines)
{
    ShopCrawler::Controls controls;
    controls.address = [&] { return job.address; };
    controls.keyword = [&] { return job.keyword; };
    controls.type = [&] { return job.type; };
    controls.lines = [lines] { return *lines; };
    ShopCrawler crawler(sites, controls);
    crawler.setSlow(job.slow > 0, job.slow);
    QString lastCaption;
    ProgressLine progress = ProgressLine::forStandardError();
    const auto tellCaption = [&] {
        if (lastCaption.isEmpty())
            return;
        if (progress.inPlace())
            progress.status(lastCaption + u" 已找到 "_s + QString::number(lines->size()) + u" 个"_s);
        else
            progress.line(lastCaption);
    };
    QObject::connect(&crawler, &ShopCrawler::linesChanged, [lines](const QStringList& l) { *lines = l; });
    QObject::connect(&crawler, &ShopCrawler::captionChanged, [&](const QString& c) { lastCaption = c; });
    QObject::connect(&crawler, &ShopCrawler::requestSent, [&](const QString&) { tellCaption(); });
    QEventLoop loop;
    PageDecision decision;
    QObject::connect(&crawler, &ShopCrawler::finished, [&](const PageDecision& d) {
        decision = d;
        loop.quit();
    });
    crawler.start(job.address, job.keyword, job.type);
    loop.exec();
    tellCaption();
    progress.finish();
    return decision;
}

// The end of a crawl: the lines stored (when the user agrees) or printed,
// and the exit status.
int finishCrawl(Context& ctx, Database& db, const PageDecision& decision, const QStringList& lines,
                std::int64_t group)
{
    switch (decision.kind) {
    case PageDecision::Complete:
        if (ctx.prompter.askYesNo(u"提示"_s, decision.message, Prompter::Icon::Question))
            return runIntake(ctx, db, lines, decision.layout, group);
        for (const QString& line : lines)
            out() << line << Qt::endl;
        return Ok;
    case PageDecision::Message:
        // The lines of the pages before stay, as in the dialog.
        ctx.prompter.showMessage(u"提示"_s, decision.message, decision.icon);
        keepGathered(ctx, db, lines, group);
        return decision.icon == Prompter::Icon::Information ? Ok : Failed;
    case PageDecision::Failure:
    case PageDecision::NetworkFailure:
        ctx.prompter.showMessage(u"错误"_s, decision.message, Prompter::Icon::Error);
        keepGathered(ctx, db, lines, group);
        return Failed;
    case PageDecision::SilentStop:
    case PageDecision::NextPage:
        break;
    }
    for (const QString& line : lines)
        out() << line << Qt::endl;
    return Failed;
}

} // namespace

int cmdCrawl(Context& ctx, const Args& args)
{
    CrawlJob job;
    bool slowOk = true;
    job.slow = args.options.contains(u"--slow"_s) ? args.value(u"--slow"_s).toInt(&slowOk) : 0;
    if (!slowOk || job.slow < 0 || job.slow > ShopCrawler::kMaxSlowSeconds)
        return ctx.usageError(u"--slow 必须是 0 到 %1 之间的整数秒"_s.arg(ShopCrawler::kMaxSlowSeconds));
    bool typeOk = false;
    const int type = args.value(u"--type"_s).toInt(&typeOk);
    if (!typeOk || type < 0 || type >= kShopTypeCount)
        return ctx.usageError();
    job.type = ShopType(type);
    std::optional<Database> db = ctx.openStore();
    if (!db)
        return Failed;
    const std::optional<CrawlJob> prepared = prepareCrawl(ctx, *db, args, job);
    if (!prepared)
        return Failed;
    pauseWithMessages(100);
    QStringList lines;
    const PageDecision decision = crawlShop(sitesOf(ctx.settings), *prepared, &lines);
    return finishCrawl(ctx, *db, decision, lines, prepared->group);
}

int cmdAddLinks(Context& ctx, const Args& args)
{
    const QString source = args.positional.value(0, u"-"_s);
    // The input is held once, as its lines; from here on they share their
    // text with the corrected and checked lists wherever a line stays as it is.
    Result<TextFileLines> content = readTextFileLines(source);
    if (!content) {
        err() << u"无法读取 "_s << (source == u"-"_s ? u"标准输入"_s : source) << u": "_s << content.error()
              << Qt::endl;
        return Failed;
    }
    std::optional<Database> db = ctx.openStore();
    if (!db)
        return Failed;
    // The lines go in at the end of the table and its index: a small page
    // cache does as well as the large one the store keeps for the window.
    db->exec(u"PRAGMA cache_size=-4096");
    const ShopSites sites = sitesOf(ctx.settings);
    std::int64_t group = 0;
    try {
        group = groupKey(*db, ctx, args.value(u"--group"_s));
    } catch (const DbError& e) {
        err() << e.message() << Qt::endl;
        return Failed;
    }
    if (group == 0)
        return Failed;

    QStringList lines = std::exchange(content->lines, QStringList());
    if (std::all_of(lines.cbegin(), lines.cend(),
                    [](const QString& line) { return line.trimmed().isEmpty(); })) {
        ctx.prompter.showMessage(u"提示"_s, emptyLinkListMessage(sites), Prompter::Icon::Warning);
        return Failed;
    }
    ShortLinkAnswers answers;
    if (!args.has(u"--no-correct"_s)) {
        if (const QStringList shortLinks = shortLinksIn(lines); !shortLinks.isEmpty()) {
            err() << u"正在解析短链接...(共 "_s << shortLinks.size() << u" 个)"_s << Qt::endl;
            ShortLinkResolver resolver;
            answers = resolver.resolve(shortLinks, sites);
        }
        lines = autoCorrectLinks(lines, sites, answers);
    }
    const LinkLineCheck check = checkLinkLines(lines, sites, answers);
    if (check.good.isEmpty() && !check.hasProblems()) {
        ctx.prompter.showMessage(u"提示"_s, emptyLinkListMessage(sites), Prompter::Icon::Warning);
        return Failed;
    }
    if (check.good.isEmpty()) {
        ctx.prompter.showMessage(u"提示"_s, wrongLinksMessage(check, sites), Prompter::Icon::Warning);
        return Failed;
    }
    if (!check.hasProblems()) {
        if (!ctx.prompter.askYesNo(u"提示"_s, u"是否确认添加至下载源?"_s, Prompter::Icon::Question))
            return Failed;
        return runIntake(ctx, *db, check.good, LinkLayout::Full, group, check.ignored);
    }
    // Some lines are wrong: with the user's yes the others are added, and the
    // wrong ones are still reported by the exit status.
    if (!ctx.prompter.askYesNo(u"提示"_s, partialLinksQuestion(check), Prompter::Icon::Question))
        return Failed;
    runIntake(ctx, *db, check.good, LinkLayout::Full, group, check.ignored);
    return Failed;
}

} // namespace qm::cli
