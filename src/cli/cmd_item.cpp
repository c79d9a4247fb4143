// One item through the whole download: the signed request, then the item
// job that every download goes through.

#include "cli_context.h"

#include "base/window_options.h"
#include "core/clock.h"
#include "core/program_version.h"
#include "core/text_helpers.h"
#include "download/item_job.h"
#include "download/picture_fetcher.h"
#include "item/item_request.h"
#include "item/relay_reply.h"
#include "list/item_rows.h"
#include "package/package_file.h"
#include "package/package_report.h"
#include "package/package_writer.h"
#include "package/run_lock.h"
#include "store/list_lines.h"
#include "store/store.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm::cli {

namespace {

// A torn last row was cut off the package before this item went in, or a
// note that did not fit it was dropped.
void tellHealed(Context& ctx, const QString& path, const TailHealed& healed)
{
    const std::optional<HealedText> text = healedText(path, healed);
    if (!text)
        return;
    appendDataFolderLog(ctx.paths.dataFolder, text->logLine);
    ctx.prompter.showMessage(u"提示"_s, text->message, Prompter::Icon::Warning);
}

bool endsWithCsv(const QString& path)
{
    return path.endsWith(u".csv"_s, Qt::CaseInsensitive) && QFileInfo(path).fileName().size() > 4;
}

// What became of the item, told as the run tells it; the exit status.
int tellOutcome(Context& ctx, const ItemOutcome& outcome, const QString& packagePath)
{
    for (const QString& line : outcome.ruleLines)
        err() << line << Qt::endl;
    switch (outcome.kind) {
    case ItemOutcome::Kind::Skipped:
        out() << u"跳过: "_s << outcome.numIid << u" ("_s << outcome.message << u")"_s << Qt::endl;
        return Ok;
    case ItemOutcome::Kind::WriteFailed: {
        QString writeError = outcome.message;
        while (writeError.endsWith(u'.'))
            writeError.chop(1);
        ctx.prompter.showMessage(u"提示"_s, u"保存失败,错误:"_s + writeError + u",请关闭."_s,
                                 Prompter::Icon::Error);
        return Failed;
    }
    case ItemOutcome::Kind::MarkFailed:
        err() << outcome.message << Qt::endl;
        break;
    case ItemOutcome::Kind::Written:
        break;
    }
    tellHealed(ctx, packagePath, outcome.healed);
    out() << u"完成下载: "_s << outcome.numIid << u" -> "_s << QDir::toNativeSeparators(packagePath);
    if (outcome.missing > 0)
        out() << u" ("_s << outcome.missing << u" 张图片下载失败)"_s;
    if (outcome.pagePriceMissing)
        out() << u" (无页面价格,使用原价)"_s;
    if (outcome.refusals > 0)
        out() << u" (淘宝可能拒绝, 详见报告 "_s << QFileInfo(packageReportPath(packagePath)).fileName()
              << u")"_s;
    out() << Qt::endl;
    return outcome.refusals > 0 ? Refused : Ok;
}

ItemJobOptions itemOptions(const Args& args, const QString& packagePath, bool version56)
{
    ItemJobOptions options;
    options.packagePath = packagePath;
    options.descLocal = !args.has(u"--no-local-desc"_s);
    options.clearLink = !args.has(u"--no-clear-links"_s);
    options.pagePrice = args.has(u"--page-price"_s);
    options.version56 = version56;
    options.remark = [](const QString& text) { err() << text << Qt::endl; };
    // The picture folders are named after the package without its ".csv".
    const QString pictures = packagePath.left(packagePath.size() - 4);
    QDir().mkpath(pictures);
    QDir().mkpath(pictures + u"_DESC"_s);
    return options;
}

// The item's request, then the item job (as a run does it) and what became of it.
int downloadOneItem(Context& ctx, Database& db, const QString& numIid, ItemJobOptions options)
{
    ctx.settings.deriveRelayAddresses();
    ItemRequester requester({ctx.settings.ApiRelayUrl, ctx.settings.ApiRelayReferer},
                            {ctx.settings.AppKey, ctx.settings.AppSecret, ctx.settings.CodeId},
                            readProgramVersion());
    options.pagePriceOf = [&db](const QString& id) -> std::optional<QString> {
        if (const std::optional<Money> price = pagePriceOf(db, id))
            return priceText(*price);
        return std::nullopt;
    };
    const QString packagePath = options.packagePath;
    RunReport report(packagePath);
    ItemJob job(db, std::move(options), report);
    QEventLoop loop;
    int status = Failed;
    QObject::connect(&job, &ItemJob::progress,
                     [](const QString& text) { err() << u"正在下载中..."_s << text << Qt::endl; });
    QObject::connect(&job, &ItemJob::slowPicture, [&](const SlowPicture& picture) {
        err() << slowPictureText(numIid, picture) << Qt::endl;
    });
    QObject::connect(&job, &ItemJob::finished, [&](const ItemOutcome& outcome) {
        status = tellOutcome(ctx, outcome, packagePath);
        if (!report.problem().isEmpty())
            err() << u"注意: "_s << report.problem() << Qt::endl;
        loop.quit();
    });
    QObject::connect(&requester, &ItemRequester::failed, [&](const RelayFailure& failure) {
        // The report tells every item, one that never came too.
        PackageReportLine failed;
        failed.numIid = numIid;
        failed.result = kReportFailed;
        failed.limits = {QString(failure.message).replace(u"\r\n"_s, u" "_s).simplified()};
        if (const Result<> added = report.add(failed, !QFileInfo::exists(packagePath)); !added)
            err() << added.error() << Qt::endl;
        ctx.prompter.showMessage(u"提示"_s, failure.message, Prompter::Icon::Error);
        loop.quit();
    });
    QObject::connect(&requester, &ItemRequester::replied, [&](const Item& item) {
        err() << u"正在下载中...(解析XML)"_s << Qt::endl;
        std::optional<std::int64_t> line;
        try {
            line = lineOf(db, numIid);
        } catch (const DbError& e) {
            err() << e.message() << Qt::endl;
        }
        job.start(item, line);
    });
    requester.requestItem(numIid);
    loop.exec();
    return status;
}

// The package the item goes to: --out or the stored one, checked, and the
// choice about an existing file carried out; nothing after a message.
std::optional<QString> itemPackage(Context& ctx, Database& db, const Args& args, QString packagePath,
                                   bool version56)
{
    try {
        if (packagePath.isEmpty())
            packagePath = loadOutputPath(db, ctx.paths.packageBase, currentDateTime());
    } catch (const DbError& e) {
        err() << e.message() << Qt::endl;
        return std::nullopt;
    }
    packagePath = QFileInfo(packagePath.trimmed()).absoluteFilePath();
    if (!endsWithCsv(packagePath)) {
        ctx.prompter.showMessage(u"提示"_s,
                                 u"数据包文件名必须以 .csv 结尾: \""_s +
                                     QDir::toNativeSeparators(packagePath) + u"\",请用 --out 指定."_s,
                                 Prompter::Icon::Error);
        return std::nullopt;
    }
    const QString folder = QFileInfo(packagePath).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        ctx.prompter.showMessage(u"提示"_s,
                                 u"\""_s + folder + u"\"文件夹不存在,请重新配置\"保存文件位置\"."_s,
                                 Prompter::Icon::Error);
        return std::nullopt;
    }
    // An existing package: append, overwrite or a new file, as chosen;
    // without a choice nothing changes.
    const FileChoice choice = packageChoice(args);
    if (QFileInfo::exists(packagePath) && choice == FileChoice::Cancel) {
        tellPackageExists(ctx, packagePath);
        return std::nullopt;
    }
    const QString chosenPath = packagePath;
    const bool appending = choice == FileChoice::Append && QFileInfo::exists(packagePath);
    const Result<QString> target = preparePackageFile(packagePath, choice, version56, currentDateTime());
    if (!target) {
        ctx.prompter.showMessage(u"提示"_s, target.error(), Prompter::Icon::Error);
        return std::nullopt;
    }
    packagePath = *target;
    if (appending) {
        // Only into a package, and a torn last row is cut off first.
        const Result<TailHealed> prepared = preparePackageAppend(packagePath, version56);
        if (!prepared) {
            ctx.prompter.showMessage(u"提示"_s, prepared.error(), Prompter::Icon::Error);
            return std::nullopt;
        }
        tellHealed(ctx, packagePath, *prepared);
    }
    if (packagePath != chosenPath)
        out() << u"新文件: "_s << QDir::toNativeSeparators(packagePath) << Qt::endl;
    return packagePath;
}

} // namespace

int cmdItem(Context& ctx, const Args& args)
{
    const QString version = args.value(u"--version"_s, u"5.5"_s);
    if (version != u"5.5"_s && version != u"5.6"_s)
        return ctx.usageError();
    // The id travels unencoded in the signed request: digits only.
    const QString numIid = args.positional.constFirst();
    if (!isItemId(numIid))
        return ctx.usageError(u"宝贝ID只能是数字: \""_s + numIid + u'"');
    // The picture folders are named after the package without its ".csv".
    QString packagePath = args.value(u"--out"_s).trimmed();
    if (args.options.contains(u"--out"_s) && !endsWithCsv(packagePath))
        return ctx.usageError(u"数据包文件名必须以 .csv 结尾: \""_s + packagePath + u'"');
    if (const QString problem = reportNameProblem(packagePath); !problem.isEmpty())
        return ctx.usageError(problem + u", 请换一个名字"_s);
    std::optional<Database> db = ctx.openStore();
    if (!db)
        return Failed;
    // The stored listing rules, unless this item goes without them.
    const Result<std::shared_ptr<const ListingRules>> rules = storedRunRules(*db, !args.has(u"--no-rules"_s));
    if (!rules) {
        err() << rules.error() << Qt::endl;
        return Failed;
    }
    // One run at a time per data folder, as with download and the window.
    Result<std::unique_ptr<RunLock>> lock = RunLock::acquire(ctx.paths.dataFolder);
    if (!lock) {
        ctx.prompter.showMessage(u"提示"_s, lock.error(), Prompter::Icon::Warning);
        return Failed;
    }

    const bool version56 = version == u"5.6"_s;
    const std::optional<QString> target = itemPackage(ctx, *db, args, packagePath, version56);
    if (!target)
        return Failed;
    packagePath = *target;
    if (const QString problem = reportNameProblem(packagePath); !problem.isEmpty()) {
        err() << problem << u", 请换一个名字"_s << Qt::endl;
        return Failed;
    }
    ItemJobOptions options = itemOptions(args, packagePath, version56);
    options.rules = *rules;
    return downloadOneItem(ctx, *db, numIid, std::move(options));
}

} // namespace qm::cli
