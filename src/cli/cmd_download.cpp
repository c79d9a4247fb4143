// The download run without windows: the same run over the checked lines of
// the list, in list order, as "开始下载" in Qmartex.

#include "cli_context.h"
#include "console.h"
#include "package/package_file.h"
#include "package/package_report.h"
#include "progress_line.h"

#include "base/window_options.h"
#include "core/clock.h"
#include "core/program_version.h"
#include "core/text_helpers.h"
#include "download/download_run.h"
#include "list/item_rows.h"
#include "store/packaged_items.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace qm::cli {

namespace {

// One line per written item (or the line in place), and a line for a
// picture that keeps the run waiting.
void tellProgress(DownloadRun& download, ProgressLine& progress)
{
    QObject::connect(
        &download, &DownloadRun::itemWritten,
        [&progress](int number, int total, std::int64_t, const QString& numIid, int pictures, int missing) {
            QString text = numIid + u" 图片 "_s + QString::number(pictures) + u" 张"_s;
            if (missing > 0)
                text += u", 缺 "_s + QString::number(missing) + u" 张"_s;
            if (progress.inPlace())
                progress.update(number, total, text);
            else
                progress.line(u'[' + QString::number(number) + u'/' + QString::number(total) + u"] "_s +
                              text + u": 完成"_s);
        });
    QObject::connect(&download, &DownloadRun::pictureSlow,
                     [&download, &progress](const QString& numIid, const SlowPicture& picture) {
                         progress.line(u'[' + QString::number(download.currentNumber()) + u'/' +
                                       QString::number(download.checkedTotal()) + u"] "_s +
                                       slowPictureText(numIid, picture));
                     });
}

// Items written to a package before: the user says beforehand what to do
// with them (--skip-packaged or --repackage), or nothing changes. The exit
// status when the run may not start.
std::optional<int> refusalForPackaged(Context& ctx, Database& db, const Args& args,
                                      const QList<ItemRow>& rows)
{
    if (args.has(u"--repackage"_s) || args.has(u"--skip-packaged"_s))
        return std::nullopt;
    QStringList checked;
    for (const ItemRow& row : rows) {
        if (row.checked)
            checked.append(row.numIid.trimmed());
    }
    qsizetype packaged = 0;
    try {
        packaged = latestPackages(db, checked).size();
    } catch (const DbError& e) {
        ctx.prompter.showMessage(u"错误"_s, e.message(), Prompter::Icon::Error);
        return Failed;
    }
    if (packaged > 0) {
        err() << packaged << u" 个宝贝已经在以前的数据包中: 用 --skip-packaged 跳过它们,"_s
              << u" 或用 --repackage 仍然下载."_s << Qt::endl;
        return Usage;
    }
    return std::nullopt;
}

// Runs the download to its end; Ctrl+C, SIGTERM and closing the console act
// as "取消". False when they cannot be caught (nothing has started then).
bool runWithCancelSignals(DownloadRun& download, QEventLoop& loop)
{
    StopRequests stops([&] {
        if (download.isRunning())
            download.cancel();
        else
            loop.quit();
    });
    if (!stops.ok()) {
        err() << stops.error() << Qt::endl;
        return false;
    }
    download.start();
    if (download.isRunning())
        loop.exec();
    return true;
}

} // namespace

int cmdDownload(Context& ctx, const Args& args)
{
    const QString version = args.value(u"--version"_s);
    if ((!version.isEmpty() && version != u"5.5"_s && version != u"5.6"_s) ||
        (args.options.contains(u"--out"_s) &&
         !args.value(u"--out"_s).endsWith(u".csv"_s, Qt::CaseInsensitive)))
        return ctx.usageError();
    if (const QString problem = reportNameProblem(args.value(u"--out"_s)); !problem.isEmpty())
        return ctx.usageError(problem + u", 请换一个名字"_s);
    std::optional<Database> db = ctx.openStore();
    if (!db)
        return Failed;

    QString packagePath;
    WindowOptions options;
    QList<ItemRow> rows;
    try {
        options = loadWindowOptions(*db);
        packagePath = args.value(u"--out"_s);
        if (packagePath.isEmpty())
            packagePath = loadOutputPath(*db, ctx.paths.packageBase, currentDateTime());
        rows = loadItemRows(*db, ListFilter{});
    } catch (const DbError& e) {
        ctx.prompter.showMessage(u"错误"_s, e.message(), Prompter::Icon::Error);
        return Failed;
    }
    if (const std::optional<int> refused = refusalForPackaged(ctx, *db, args, rows))
        return *refused;
    packagePath = QFileInfo(packagePath.trimmed()).absoluteFilePath();
    if (args.has(u"--page-price"_s))
        options.pagePrice = true;
    if (args.has(u"--no-clear-links"_s))
        options.clearLink = false;
    if (args.has(u"--no-local-desc"_s))
        options.descLocal = false;
    if (!version.isEmpty())
        options.version56 = version == u"5.6"_s;

    // The stored listing rules, unless this run goes without them.
    const Result<std::shared_ptr<const ListingRules>> rules = storedRunRules(*db, !args.has(u"--no-rules"_s));
    if (!rules) {
        err() << rules.error() << Qt::endl;
        return Failed;
    }

    // Nothing may change before the choice about an existing package is known.
    const FileChoice choice = packageChoice(args);
    if (QFileInfo::exists(packagePath) && choice == FileChoice::Cancel) {
        tellPackageExists(ctx, packagePath);
        return Failed;
    }

    ctx.settings.deriveRelayAddresses();
    LoadedRunList list(std::move(rows));
    PlainRunPanel panel;
    RunContext run;
    run.db = &*db;
    run.prompter = &ctx.prompter;
    run.list = &list;
    run.panel = &panel;
    run.packagePath = [&] { return packagePath; };
    run.setPackagePath = [&](const QString& path) { packagePath = path; };
    run.options = [&] { return options; };
    run.endpoint = {ctx.settings.ApiRelayUrl, ctx.settings.ApiRelayReferer};
    run.credentials = {ctx.settings.AppKey, ctx.settings.AppSecret, ctx.settings.CodeId};
    run.programVersion = readProgramVersion();
    run.listingRules = [rules = *rules] { return rules; };
    // The one question of the run is answered by the options.
    if (args.has(u"--repackage"_s))
        ctx.prompter.downloadAgain = true;
    else if (args.has(u"--skip-packaged"_s))
        ctx.prompter.downloadAgain = false;
    ctx.prompter.package = packageAnswer(args);
    DownloadRun download(std::move(run));

    QEventLoop loop;
    int status = Failed;
    // On a terminal one line shows the run in place; elsewhere one line per item.
    ProgressLine progress = ProgressLine::forStandardError();
    // The end message and any message on the way start on a line of their own.
    ctx.prompter.progress = &progress;
    const auto forgetProgress = qScopeGuard([&ctx] { ctx.prompter.progress = nullptr; });
    tellProgress(download, progress);
    QObject::connect(&download, &DownloadRun::runEnded, [&](DownloadRun::Outcome outcome, const QString&) {
        if (outcome != DownloadRun::Outcome::Completed) {
            const std::optional<std::int64_t> key = download.currentKey();
            progress.line(u'[' + QString::number(download.currentNumber()) + u'/' +
                          QString::number(download.checkedTotal()) + u"] "_s +
                          (key ? textBetween(list.cell(*key, ItemRow::Url), u"id=", u"") : QString()) +
                          (outcome == DownloadRun::Outcome::Cancelled ? u": 已取消"_s : u": 失败"_s));
        }
        progress.finish();
        if (outcome != DownloadRun::Outcome::Completed)
            status = Failed;
        else
            status = download.refusedCount() > 0 ? Refused : Ok;
        loop.quit();
    });

    if (!runWithCancelSignals(download, loop))
        return Failed;
    return status;
}

} // namespace qm::cli
