#include "cli_context.h"

#include "base/window_options.h"
#include "core/program_version.h"
#include "item/item_request.h"
#include "item/relay_reply.h"
#include "rules/listing_rules_file.h"
#include "rules/listing_rules_preview.h"
#include "rules/listing_rules_store.h"
#include "store/store.h"

#include <QEventLoop>

using namespace Qt::StringLiterals;

namespace qm::cli {

namespace {

// Opens the store and reads its rules; tells and gives nothing on failure.
std::optional<ListingRules> storedRules(Database& db)
{
    Result<ListingRules> rules = loadListingRules(db);
    if (!rules) {
        err() << rules.error() << Qt::endl;
        return std::nullopt;
    }
    return *rules;
}

// One item fetched through the item request and shown before and after the stored rules.
int previewRules(Context& ctx, Database& db, const QString& numIid)
{
    const std::optional<ListingRules> rules = storedRules(db);
    if (!rules)
        return Failed;
    // The description as a download with the stored options would write it.
    bool clearLinks = true;
    try {
        clearLinks = loadWindowOptions(db).clearLink;
    } catch (const DbError& e) {
        err() << e.message() << Qt::endl;
        return Failed;
    }
    ctx.settings.deriveRelayAddresses();
    ItemRequester requester({ctx.settings.ApiRelayUrl, ctx.settings.ApiRelayReferer},
                            {ctx.settings.AppKey, ctx.settings.AppSecret, ctx.settings.CodeId},
                            readProgramVersion());
    QEventLoop loop;
    int status = Failed;
    QObject::connect(&requester, &ItemRequester::failed, [&](const RelayFailure& failure) {
        err() << failure.message << Qt::endl;
        loop.quit();
    });
    QObject::connect(&requester, &ItemRequester::replied, [&](const Item& item) {
        if (rules->isEmpty())
            out() << u"# 没有铺货规则: 宝贝只按淘宝的限制修正后写入数据包"_s << Qt::endl;
        out() << previewText(previewListingRules(*rules, item, clearLinks)) << Qt::endl;
        status = Ok;
        loop.quit();
    });
    requester.requestItem(numIid);
    if (requester.isRunning())
        loop.exec();
    return status;
}

} // namespace

// The listing rules: shown as their file, replaced from a file (a file with
// any error changes nothing), written to a file, or cleared.
int cmdRules(Context& ctx, const Args& args)
{
    const QStringList& pos = args.positional;
    const QString action = pos.value(0);
    const bool withFile = action == u"import"_s || action == u"export"_s || action == u"preview"_s;
    if ((withFile && pos.size() != 2) || (!withFile && pos.size() != 1))
        return ctx.usageError();
    if (action != u"show"_s && !withFile && action != u"clear"_s)
        return ctx.usageError();
    if (args.has(u"--yes"_s) && action != u"clear"_s)
        return ctx.usageError();

    // A file is read and checked before the store is touched.
    std::optional<ListingRules> imported;
    if (action == u"import"_s) {
        Result<ListingRules> rules =
            readListingRulesFile(pos[1], {ctx.paths.configFile, storePath(ctx.paths.dataFolder)});
        if (!rules) {
            err() << rules.error() << Qt::endl << u"铺货规则没有改变."_s << Qt::endl;
            return Failed;
        }
        imported = *rules;
    }
    // The id travels unencoded in the signed request: digits only.
    if (action == u"preview"_s && !isItemId(pos[1]))
        return ctx.usageError(u"宝贝ID只能是数字: \""_s + pos[1] + u'"');
    if (action == u"clear"_s && !args.has(u"--yes"_s)) {
        err() << u"清除铺货规则需要 --yes"_s << Qt::endl;
        return Usage;
    }

    std::optional<Database> db = ctx.openStore();
    if (!db)
        return Failed;
    if (action == u"preview"_s)
        return previewRules(ctx, *db, pos[1]);
    if (action == u"show"_s || action == u"export"_s) {
        const std::optional<ListingRules> rules = storedRules(*db);
        if (!rules)
            return Failed;
        if (action == u"show"_s) {
            if (rules->isEmpty())
                out() << u"# 没有铺货规则: 宝贝只按淘宝的限制修正后写入数据包"_s << Qt::endl;
            out() << listingRulesText(*rules);
            out().flush();
            return Ok;
        }
        if (Result<> written = writeListingRulesFile(pos[1], *rules); !written) {
            err() << written.error() << Qt::endl;
            return Failed;
        }
        return Ok;
    }
    const ListingRules rules = imported.value_or(ListingRules{});
    if (Result<> stored = storeListingRules(*db, rules); !stored) {
        err() << stored.error() << Qt::endl;
        return Failed;
    }
    for (const QString& warning : listingRulesWarnings(rules))
        err() << u"注意: "_s << warning << Qt::endl;
    out() << (action == u"clear"_s ? u"铺货规则已清除."_s : u"铺货规则已导入."_s) << Qt::endl;
    return Ok;
}

} // namespace qm::cli
