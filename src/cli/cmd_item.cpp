// One item through the whole download: the signed request, the record
// builder, the picture chains and the package writer.

#include "cli_context.h"

#include "base/window_options.h"
#include "core/clock.h"
#include "core/program_version.h"
#include "core/text_helpers.h"
#include "download/item_download.h"
#include "download/picture_fetcher.h"
#include "download/record_builder.h"
#include "item/item_request.h"
#include "item/relay_reply.h"
#include "list/item_rows.h"
#include "package/package_file.h"
#include "package/package_report.h"
#include "package/package_writer.h"
#include "package/run_lock.h"
#include "rules/listing_rules_item.h"
#include "rules/listing_rules_store.h"
#include "store/packaged_items.h"
#include "store/store.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm::cli {

namespace {

const QString kUsage =
    u"用法: qmartex-cli item NUMIID [--out FILE.csv] [--append|--overwrite|--new] "
    u"[--version 5.5|5.6] [--page-price] [--no-clear-links] [--no-local-desc] [--no-rules]"_s;

// A torn last row was cut off the package before this item went in.
void tellTornRow(Context& ctx, const QString& path, qint64 bytes)
{
    appendDataFolderLog(ctx.paths.dataFolder, tornRowMessage() + u": "_s + QDir::toNativeSeparators(path) +
                                                  u" ("_s + QString::number(bytes) + u" 字节)"_s);
    ctx.prompter.showMessage(u"提示"_s, tornRowMessage(), Prompter::Icon::Warning);
}

bool endsWithCsv(const QString& path)
{
    return path.endsWith(u".csv"_s, Qt::CaseInsensitive) && QFileInfo(path).fileName().size() > 4;
}

RecordOptions itemOptions(const Args& args, const QString& packagePath, bool version56)
{
    RecordOptions options;
    options.descLocal = !args.has(u"--no-local-desc"_s);
    options.clearLink = !args.has(u"--no-clear-links"_s);
    options.pagePrice = args.has(u"--page-price"_s);
    options.version56 = version56;
    options.pictureFolder = packagePath.left(packagePath.size() - 4);
    options.descPictureFolder = options.pictureFolder + u"_DESC"_s;
    QDir().mkpath(options.pictureFolder);
    QDir().mkpath(options.descPictureFolder);
    return options;
}

// The item's request, its record and pictures (as a run fetches them) and its row.
int downloadOneItem(Context& ctx, Database& db, const QString& numIid, const QString& packagePath,
                    RecordOptions options, const ListingRules& rules)
{
    ctx.settings.deriveRelayAddresses();
    ItemRequester requester({ctx.settings.ApiRelayUrl, ctx.settings.ApiRelayReferer},
                            {ctx.settings.AppKey, ctx.settings.AppSecret, ctx.settings.CodeId},
                            readProgramVersion());
    BuildHooks hooks;
    hooks.remark = [](const QString& text) { err() << text << Qt::endl; };
    hooks.pagePrice = [&db](const QString& id) -> std::optional<QString> {
        const std::optional<QString> price =
            db.scalarText(u"select SalePrice from TB_URL where num_iid=?1 and tag=?2", id, ListTag);
        if (!price)
            return std::nullopt;
        return priceText(price->toDouble());
    };
    // The report's line; the rules fill in what they changed.
    PackageReportLine reportLine;
    const auto tellReport = [&](const QString& result, bool packageBegun, int missing) {
        reportLine.result = result;
        reportLine.missingPictures = missing;
        if (const Result<> r = addPackageReportLine(packagePath, reportLine, packageBegun); !r)
            err() << r.error() << Qt::endl;
    };
    if (!rules.isEmpty()) {
        options.transforms.append([&](Item& item) {
            reportLine.priceBefore = item.price;
            const ListingReport report = applyListingRules(rules, item);
            reportLine.title = item.title;
            reportLine.priceAfter = report.priceAfter;
            reportLine.changes = report.changes;
            reportLine.limits = report.limits;
            for (const QString& line : report.changes + report.limits)
                err() << line << Qt::endl;
        });
    }
    ItemDownload download(options, hooks, 10000);
    QEventLoop loop;
    int status = Failed;
    QObject::connect(&download, &ItemDownload::progress, [&](const PictureProgress&) {
        err() << u"正在下载中..."_s << download.progressText() << Qt::endl;
    });
    QObject::connect(&download, &ItemDownload::slowPicture, [&](const SlowPicture& picture) {
        err() << slowPictureText(numIid, picture) << Qt::endl;
    });
    QObject::connect(&download, &ItemDownload::finished, [&] {
        const Result<PackageWritten> written = writePackageRow(
            {packagePath, PackageMode::CreateOrAppend, options.version56, download.record().row});
        tellReport(written ? kReportWritten : kReportFailed, written && written->created, download.missing());
        if (!written) {
            QString writeError = written.error();
            while (writeError.endsWith(u'.'))
                writeError.chop(1);
            ctx.prompter.showMessage(u"提示"_s, u"保存失败,错误:"_s + writeError + u",请关闭."_s,
                                     Prompter::Icon::Error);
        } else {
            if (written->cutBytes > 0)
                tellTornRow(ctx, packagePath, written->cutBytes);
            try {
                recordPackaged(db, numIid, packagePath, currentDateTime());
            } catch (const DbError& e) {
                err() << e.message() << Qt::endl;
            }
            out() << u"完成下载: "_s << numIid << u" -> "_s << QDir::toNativeSeparators(packagePath);
            if (download.missing() > 0)
                out() << u" ("_s << download.missing() << u" 张图片下载失败)"_s;
            if (download.record().pagePriceMissing)
                out() << u" (无页面价格,使用原价)"_s;
            out() << Qt::endl;
            status = Ok;
        }
        loop.quit();
    });
    QObject::connect(&requester, &ItemRequester::failed, [&](const RelayFailure& failure) {
        ctx.prompter.showMessage(u"提示"_s, failure.message, Prompter::Icon::Error);
        loop.quit();
    });
    QObject::connect(&requester, &ItemRequester::replied, [&](const Item& item) {
        err() << u"正在下载中...(解析XML)"_s << Qt::endl;
        reportLine.numIid = item.numIid;
        reportLine.title = item.title;
        reportLine.priceBefore = reportLine.priceAfter = item.price;
        if (!rules.isEmpty()) {
            if (const QString why = listingSkipReason(rules, item.title); !why.isEmpty()) {
                reportLine.limits = {why};
                tellReport(kReportSkipped, !QFileInfo::exists(packagePath), 0);
                out() << u"跳过: "_s << numIid << u" ("_s << why << u")"_s << Qt::endl;
                status = Ok;
                loop.quit();
                return;
            }
        }
        download.start(item);
    });
    requester.requestItem(numIid);
    loop.exec();
    return status;
}

} // namespace

int cmdItem(Context& ctx, const QStringList& raw)
{
    const Result<Args> args = parseArgs(
        raw, {u"--out"_s, u"--version"_s},
        QStringList{u"--page-price"_s, u"--no-clear-links"_s, u"--no-local-desc"_s, u"--no-rules"_s} +
            kPackageChoiceFlags);
    const QString version = args ? args->value(u"--version"_s, u"5.5"_s) : QString();
    const int choices = args ? packageChoiceCount(*args) : 0;
    if (!args || args->positional.size() != 1 || (version != u"5.5"_s && version != u"5.6"_s) ||
        choices > 1) {
        if (!args.error().isEmpty())
            err() << args.error() << Qt::endl;
        else if (choices > 1)
            err() << u"--append、--overwrite 和 --new 只能选一个"_s << Qt::endl;
        err() << kUsage << Qt::endl;
        return Usage;
    }
    // The id travels unencoded in the signed request: digits only.
    const QString numIid = args->positional.constFirst();
    if (!isItemId(numIid)) {
        err() << u"宝贝ID只能是数字: \""_s << numIid << u'"' << Qt::endl << kUsage << Qt::endl;
        return Usage;
    }
    // The picture folders are named after the package without its ".csv".
    QString packagePath = args->value(u"--out"_s).trimmed();
    if (args->options.contains(u"--out"_s) && !endsWithCsv(packagePath)) {
        err() << u"数据包文件名必须以 .csv 结尾: \""_s << packagePath << u'"' << Qt::endl
              << kUsage << Qt::endl;
        return Usage;
    }
    std::optional<Database> db = ctx.openStore();
    if (!db)
        return Failed;
    // The stored listing rules, unless this item goes without them.
    ListingRules rules;
    if (!args->has(u"--no-rules"_s)) {
        Result<ListingRules> stored = loadListingRules(*db);
        if (!stored) {
            err() << stored.error() << Qt::endl;
            return Failed;
        }
        rules = *stored;
    }
    // One run at a time per data folder, as with download and the window.
    Result<std::unique_ptr<RunLock>> lock = RunLock::acquire(ctx.paths.dataFolder);
    if (!lock) {
        ctx.prompter.showMessage(u"提示"_s, lock.error(), Prompter::Icon::Warning);
        return Failed;
    }

    try {
        if (packagePath.isEmpty())
            packagePath = loadOutputPath(*db, ctx.paths.packageBase, currentDateTime());
    } catch (const DbError& e) {
        err() << e.message() << Qt::endl;
        return Failed;
    }
    packagePath = QFileInfo(packagePath.trimmed()).absoluteFilePath();
    if (!endsWithCsv(packagePath)) {
        ctx.prompter.showMessage(u"提示"_s,
                                 u"数据包文件名必须以 .csv 结尾: \""_s +
                                     QDir::toNativeSeparators(packagePath) + u"\",请用 --out 指定."_s,
                                 Prompter::Icon::Error);
        return Failed;
    }
    const QString folder = QFileInfo(packagePath).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        ctx.prompter.showMessage(u"提示"_s,
                                 u"\""_s + folder + u"\"文件夹不存在,请重新配置\"保存文件位置\"."_s,
                                 Prompter::Icon::Error);
        return Failed;
    }
    const bool version56 = version == u"5.6"_s;

    // An existing package: append, overwrite or a new file, as chosen;
    // without a choice nothing changes.
    const FileChoice choice = packageChoice(*args);
    if (QFileInfo::exists(packagePath) && choice == FileChoice::Cancel) {
        tellPackageExists(ctx, packagePath);
        return Failed;
    }
    const QString chosenPath = packagePath;
    const bool appending = choice == FileChoice::Append && QFileInfo::exists(packagePath);
    const Result<QString> target = preparePackageFile(packagePath, choice, version56, currentDateTime());
    if (!target) {
        ctx.prompter.showMessage(u"提示"_s, target.error(), Prompter::Icon::Error);
        return Failed;
    }
    packagePath = *target;
    if (appending) {
        // Only into a package, and a torn last row is cut off first.
        const Result<qint64> prepared = preparePackageAppend(packagePath, version56);
        if (!prepared) {
            ctx.prompter.showMessage(u"提示"_s, prepared.error(), Prompter::Icon::Error);
            return Failed;
        }
        if (*prepared > 0)
            tellTornRow(ctx, packagePath, *prepared);
    }
    if (packagePath != chosenPath)
        out() << u"新文件: "_s << QDir::toNativeSeparators(packagePath) << Qt::endl;
    return downloadOneItem(ctx, *db, numIid, packagePath, itemOptions(*args, packagePath, version56), rules);
}

} // namespace qm::cli
