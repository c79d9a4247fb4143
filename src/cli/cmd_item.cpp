// One item through the whole download: the signed request, the record
// builder, the picture chains and the package writer.

#include "cli_context.h"

#include "base/window_options.h"
#include "download/item_request.h"
#include "download/listing_rules_item.h"
#include "download/listing_rules_store.h"
#include "download/package_writer.h"
#include "download/picture_fetcher.h"
#include "download/record_builder.h"
#include "list/item_rows.h"
#include "store/store.h"
#include "text/clock.h"
#include "text/program_version.h"
#include "text/text_helpers.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm::cli {

namespace {

const QString kUsage =
    u"用法: qmartex-cli item NUMIID [--out FILE.csv] [--append|--overwrite|--new] "
    u"[--version 5.5|5.6] [--page-price] [--no-clear-links] [--no-local-desc] [--no-rules]"_s;

bool endsWithCsv(const QString& path)
{
    return path.endsWith(u".csv"_s, Qt::CaseInsensitive) && QFileInfo(path).fileName().size() > 4;
}

} // namespace

int cmdItem(Context& ctx, const QStringList& raw)
{
    QString error;
    const std::optional<Args> args = parseArgs(
        raw, {u"--out"_s, u"--version"_s},
        QStringList{u"--page-price"_s, u"--no-clear-links"_s, u"--no-local-desc"_s, u"--no-rules"_s} +
            kPackageChoiceFlags,
        &error);
    const QString version = args ? args->value(u"--version"_s, u"5.5"_s) : QString();
    const int choices = args ? packageChoiceCount(*args) : 0;
    if (!args || args->positional.size() != 1 || (version != u"5.5"_s && version != u"5.6"_s) ||
        choices > 1) {
        if (!error.isEmpty())
            err() << error << Qt::endl;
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

    try {
        if (packagePath.isEmpty())
            packagePath = loadOutputPath(*db, QDir::homePath(), currentDateTime());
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
    if (QFileInfo::exists(packagePath)) {
        switch (packageChoice(*args)) {
        case FileChoice::Cancel:
            tellPackageExists(ctx, packagePath);
            return Failed;
        case FileChoice::Append:
            if (const QString conflict = packageVersionConflict(packagePath, version56);
                !conflict.isEmpty()) {
                ctx.prompter.showMessage(u"提示"_s, conflict, Prompter::Icon::Error);
                return Failed;
            }
            break;
        case FileChoice::Overwrite:
            if (!QFile::remove(packagePath)) {
                ctx.prompter.showMessage(u"提示"_s,
                                         u"\""_s + QDir::toNativeSeparators(packagePath) +
                                             u"\",另外一个程序正在使用此文件,进程无法访问．请关闭."_s,
                                         Prompter::Icon::Error);
                return Failed;
            }
            break;
        case FileChoice::NewFile:
            packagePath = newPackagePath(folder, currentDateTime());
            out() << u"新文件: "_s << QDir::toNativeSeparators(packagePath) << Qt::endl;
            break;
        }
    }
    RecordOptions options;
    options.descLocal = !args->has(u"--no-local-desc"_s);
    options.clearLink = !args->has(u"--no-clear-links"_s);
    options.pagePrice = args->has(u"--page-price"_s);
    options.version56 = version56;
    options.pictureFolder = packagePath.left(packagePath.size() - 4);
    options.descPictureFolder = options.pictureFolder + u"_DESC"_s;
    QDir().mkpath(options.pictureFolder);
    QDir().mkpath(options.descPictureFolder);

    ctx.settings.deriveRelayAddresses();
    ItemRequester requester({ctx.settings.ApiRelayUrl, ctx.settings.ApiRelayReferer},
                            {ctx.settings.AppKey, ctx.settings.AppSecret, ctx.settings.CodeId},
                            readProgramVersion());
    QEventLoop loop;
    int status = Failed;
    StopFlag stop = makeStopFlag();
    QList<PictureChain*> chains;
    QString row;
    int running = 0;
    QString progress[3];

    int missingPictures = 0;
    PackageReportLine reportLine;
    const auto tellReport = [&](const QString& result, bool packageBegun) {
        reportLine.result = result;
        reportLine.missingPictures = missingPictures;
        if (const Result<> r = addPackageReportLine(packagePath, reportLine, packageBegun); !r)
            err() << r.error() << Qt::endl;
    };
    const auto finish = [&] {
        const int mode = QFileInfo::exists(packagePath) ? 1 : 0;
        QString writeError;
        exportCsv55(row, packagePath, writeError, mode, options.version56);
        tellReport(writeError.isEmpty() ? kReportWritten : kReportFailed, mode == 0);
        if (!writeError.isEmpty()) {
            ctx.prompter.showMessage(u"提示"_s, u"保存失败,错误:"_s + writeError + u",请关闭."_s,
                                     Prompter::Icon::Error);
        } else {
            out() << u"完成下载: "_s << numIid << u" -> "_s << QDir::toNativeSeparators(packagePath);
            if (missingPictures > 0)
                out() << u" ("_s << missingPictures << u" 张图片下载失败)"_s;
            out() << Qt::endl;
            status = Ok;
        }
        loop.quit();
    };

    QObject::connect(&requester, &ItemRequester::failed, [&](const QString& message) {
        ctx.prompter.showMessage(u"提示"_s, message, Prompter::Icon::Error);
        loop.quit();
    });
    QObject::connect(&requester, &ItemRequester::replied, [&](const QString& reply) {
        BuildHooks hooks;
        hooks.remark = [](const QString& text) { err() << text << Qt::endl; };
        hooks.pagePrice = [&](const QString& id) -> std::optional<QString> {
            const std::optional<QString> price =
                db->scalarText(u"select SalePrice from TB_URL where num_iid=?1 and tag=?2", id, ListTag);
            if (!price)
                return std::nullopt;
            return priceText(price->toDouble());
        };
        hooks.startWorker = [&](PictureKind kind, const PictureList& list) {
            auto* chain = new PictureChain(kind, list, stop, &loop);
            chains.append(chain);
            ++running;
            QObject::connect(chain, &PictureChain::progress, [&, kind](const QString& report) {
                const QStringList parts = splitText(report, u":");
                if (parts.size() > 3 && parts[3] == u"1"_s)
                    ++missingPictures;
                if (parts.size() > 2) {
                    static const QString names[3] = {u"属性图片1"_s, u"属性图片2"_s, u"描述图片"_s};
                    progress[int(kind) - 1] = names[int(kind) - 1] + u'(' + parts[1] + u'/' + parts[2] + u')';
                    err() << u"正在下载中..."_s << progress[0] << u' ' << progress[1] << u' ' << progress[2]
                          << Qt::endl;
                }
            });
            QObject::connect(chain, &PictureChain::ended, [&] {
                if (--running == 0 && !row.isEmpty())
                    finish();
            });
            chain->start();
        };
        const Item replyItem = readItem(reply);
        reportLine.numIid = replyItem.numIid;
        reportLine.title = replyItem.title;
        reportLine.priceBefore = reportLine.priceAfter = replyItem.price;
        RecordOptions ruled = options;
        if (!rules.isEmpty()) {
            if (const QString why = listingSkipReason(rules, replyItem.title); !why.isEmpty()) {
                reportLine.limits = {why};
                tellReport(kReportSkipped, !QFileInfo::exists(packagePath));
                out() << u"跳过: "_s << numIid << u" ("_s << why << u")"_s << Qt::endl;
                status = Ok;
                loop.quit();
                return;
            }
            ruled.transforms.append([&](Item& item) {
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
        const BuiltRecord built = processXmlSource(reply, ruled, hooks);
        row = built.row;
        if (running == 0)
            finish();
    });
    requester.taobao_item_get(numIid);
    loop.exec();
    return status;
}

} // namespace qm::cli
