// The re-check without windows: the written items of the list (of the filter,
// or the given rows) asked again, one line per change on standard output.
// Safe beside a running Qmartex: each item's result is one short write.

#include "cli_context.h"
#include "console.h"

#include "base/guarded.h"
#include "core/program_version.h"
#include "core/text_helpers.h"
#include "list/item_rows.h"
#include "recheck/recheck_run.h"
#include "store/list_lines.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace qm::cli {

namespace {

// A value on one TAB-separated line: no TAB or line break inside.
QString cellText(const QString& text)
{
    QString cell = text;
    for (QChar& c : cell) {
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    return cell;
}

void printChanges(const QString& numIid, const RecheckResult& result, bool json)
{
    for (const ItemChange& change : result.changes) {
        if (json) {
            QJsonObject o{{u"num_iid"_s, numIid},
                          {u"kind"_s, changeKindName(change.kind)},
                          {u"before"_s, change.before},
                          {u"after"_s, change.after}};
            if (!change.sku.isEmpty())
                o.insert(u"sku"_s, change.sku);
            out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << u'\n';
        } else {
            out() << cellText(numIid) << u'\t' << changeKindName(change.kind) << u'\t'
                  << cellText(change.before) << u'\t' << cellText(change.after);
            // A SKU's change names the SKU in a fifth column, as the JSON's "sku" does.
            if (!change.sku.isEmpty())
                out() << u'\t' << cellText(change.sku);
            out() << u'\n';
        }
    }
    out().flush();
}

// The item ids of the given rows (each refused row is told), or of the
// downloaded rows of the filter.
QStringList itemIds(Context& ctx, Database& db, const ListFilter& filter,
                    const std::optional<QList<std::int64_t>>& selected)
{
    QStringList ids;
    if (selected) {
        for (const std::int64_t key : existingKeys(ctx, db, *selected)) {
            const std::optional<QString> url = lineLink(db, key);
            ids.append(textBetween(url.value_or(QString()), u"id=", u""));
        }
        return ids;
    }
    for (const ItemRow& row : loadItemRows(db, filter)) {
        if (row.image == 1)
            ids.append(row.numIid);
    }
    return ids;
}

// The summary line of a run that ended.
void tellSummary(RecheckRun::Outcome outcome, const QString& message, const RecheckSummary& s)
{
    if (outcome == RecheckRun::Outcome::Stopped)
        err() << message << Qt::endl;
    err() << (outcome == RecheckRun::Outcome::Completed   ? u"复查完成"_s
              : outcome == RecheckRun::Outcome::Cancelled ? u"复查已取消"_s
                                                          : u"复查中断"_s)
          << u": 复查 "_s << s.checked << u" 项, 有变化 "_s << s.changed << u" 项, 无变化 "_s << s.unchanged
          << u" 项, 失败 "_s << s.failed << u" 项"_s;
    if (s.notWritten > 0)
        err() << u", 无下载记录 "_s << s.notWritten << u" 项"_s;
    err() << Qt::endl;
}

// Asks the relay again for each item, printing the changes as they come;
// Ctrl+C, SIGTERM and closing the console stop it, and what was checked
// stays stored.
int runRecheck(Context& ctx, Database& db, const QStringList& ids, bool json)
{
    ctx.settings.deriveRelayAddresses();
    RecheckContext context;
    context.db = &db;
    context.endpoint = {ctx.settings.ApiRelayUrl, ctx.settings.ApiRelayReferer};
    context.credentials = {ctx.settings.AppKey, ctx.settings.AppSecret, ctx.settings.CodeId};
    context.programVersion = readProgramVersion();
    RecheckRun run(std::move(context));

    QEventLoop loop;
    int status = Failed;
    // On a terminal one line shows the run in place; elsewhere standard error
    // holds only the summary.
    ProgressLine progress = ProgressLine::forStandardError();
    ctx.prompter.progress = &progress;
    const auto forgetProgress = qScopeGuard([&ctx] { ctx.prompter.progress = nullptr; });
    QObject::connect(&run, &RecheckRun::itemChecked,
                     [&](int number, int total, const QString& numIid, const RecheckResult& result) {
                         if (result.mark.state != RecheckState::Unchanged) {
                             // The changes go to standard output, which may be the same terminal.
                             progress.clear();
                             printChanges(numIid, result, json);
                         }
                         // A failure is a change line of its own ("failed"), printed above.
                         const QString label = numIid + u": "_s + result.mark.text;
                         progress.update(number, total, label);
                     });
    QObject::connect(&run, &RecheckRun::ended, [&](RecheckRun::Outcome outcome, const QString& message) {
        progress.finish();
        tellSummary(outcome, message, run.summary());
        status = outcome == RecheckRun::Outcome::Completed ? Ok : Failed;
        loop.quit();
    });
    StopRequests stops([&] { run.cancel(); });
    if (!stops.ok()) {
        err() << stops.error() << Qt::endl;
        return Failed;
    }
    run.start(ids);
    loop.exec();
    return status;
}

} // namespace

int cmdRecheck(Context& ctx, const Args& args)
{
    const bool selected = args.has(u"--selected"_s);
    if (selected == args.positional.isEmpty())
        return ctx.usageError();
    ListFilter filter;
    if (!readFilter(args, &filter))
        return Usage;
    const std::optional<QList<std::int64_t>> keys = readKeys(args.positional);
    if (!keys)
        return Usage;
    std::optional<Database> db = ctx.openStore();
    if (!db)
        return Failed;
    // The lines that were downloaded (of the filter), or the given ones.
    QStringList ids;
    const bool read =
        guarded(ctx.prompter, [&] { ids = itemIds(ctx, *db, filter, selected ? keys : std::nullopt); });
    if (!read || ctx.prompter.refusals > 0)
        return Failed;
    return runRecheck(ctx, *db, ids, args.has(u"--json"_s));
}

} // namespace qm::cli
