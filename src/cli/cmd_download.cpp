// The download run without windows: the same run over the checked lines of
// the list, in list order, as "开始下载" in Qmartex.

#include "cli_context.h"

#include "base/window_options.h"
#include "download/download_run.h"
#include "download/listing_rules_store.h"
#include "list/item_rows.h"
#include "store/store.h"
#include "text/clock.h"
#include "text/program_version.h"
#include "text/text_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qm::cli {

namespace {

// SIGINT and SIGTERM reach the event loop through a pipe and cancel the run
// as "取消" does.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int cmdDownload(Context& ctx, const QStringList& raw)
{
    QString error;
    const std::optional<Args> args =
        parseArgs(raw, {u"--out"_s, u"--version"_s},
                  QStringList{u"--page-price"_s, u"--no-clear-links"_s, u"--no-local-desc"_s, u"--no-rules"_s,
                              u"--yes"_s} +
                      kPackageChoiceFlags,
                  &error);
    const QString version = args ? args->value(u"--version"_s) : QString();
    if (!args || !args->positional.isEmpty() ||
        (!version.isEmpty() && version != u"5.5"_s && version != u"5.6"_s) || packageChoiceCount(*args) > 1 ||
        (args->options.contains(u"--out"_s) &&
         !args->value(u"--out"_s).endsWith(u".csv"_s, Qt::CaseInsensitive))) {
        if (!error.isEmpty())
            err() << error << Qt::endl;
        err() << u"用法: qmartex-cli download [--out FILE.csv] [--append|--overwrite|--new] [--version "
                 u"5.5|5.6] "
                 u"[--page-price] [--no-clear-links] [--no-local-desc] [--no-rules] [--yes]"_s
              << Qt::endl;
        return Usage;
    }
    ctx.prompter.assumeYes = args->has(u"--yes"_s);
    std::optional<Database> db = ctx.openStore();
    if (!db)
        return Failed;

    QString packagePath;
    WindowOptions options;
    QList<ItemRow> rows;
    try {
        options = loadWindowOptions(*db);
        packagePath = args->value(u"--out"_s);
        if (packagePath.isEmpty())
            packagePath = loadOutputPath(*db, QDir::homePath(), currentDateTime());
        rows = loadItemRows(*db, ListFilter{});
    } catch (const DbError& e) {
        ctx.prompter.showMessage(u"错误"_s, e.message(), Prompter::Icon::Error);
        return Failed;
    }
    packagePath = QFileInfo(packagePath.trimmed()).absoluteFilePath();
    if (args->has(u"--page-price"_s))
        options.pagePrice = true;
    if (args->has(u"--no-clear-links"_s))
        options.clearLink = false;
    if (args->has(u"--no-local-desc"_s))
        options.descLocal = false;
    if (!version.isEmpty())
        options.version56 = version == u"5.6"_s;

    // The stored listing rules, unless this run goes without them.
    std::optional<ListingRules> rules;
    if (!args->has(u"--no-rules"_s)) {
        Result<ListingRules> stored = loadListingRules(*db);
        if (!stored) {
            err() << stored.error() << Qt::endl;
            return Failed;
        }
        rules = *stored;
    }

    // Nothing may change before the choice about an existing package is known.
    const FileChoice choice = packageChoice(*args);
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
    run.chooseFileAction = [&](const QString&) { return choice; };
    run.processEvents = [] { QCoreApplication::processEvents(); };
    run.endpoint = {ctx.settings.ApiRelayUrl, ctx.settings.ApiRelayReferer};
    run.credentials = {ctx.settings.AppKey, ctx.settings.AppSecret, ctx.settings.CodeId};
    run.programVersion = readProgramVersion();
    if (rules)
        run.listingRules = [&] { return *rules; };
    DownloadRun download(std::move(run));

    QEventLoop loop;
    int status = Failed;
    QObject::connect(
        &download, &DownloadRun::itemWritten,
        [](int number, int total, std::int64_t, const QString& numIid, int pictures, int missing) {
            err() << u'[' << number << u'/' << total << u"] "_s << numIid << u" 图片 "_s << pictures
                  << u" 张"_s;
            if (missing > 0)
                err() << u", 缺 "_s << missing << u" 张"_s;
            err() << u": 完成"_s << Qt::endl;
        });
    QObject::connect(&download, &DownloadRun::runEnded, [&](DownloadRun::Outcome outcome, const QString&) {
        if (outcome != DownloadRun::Outcome::Completed) {
            const std::optional<std::int64_t> key = download.currentKey();
            err() << u'[' << download.currentNumber() << u'/' << download.checkedTotal() << u"] "_s
                  << (key ? textBetween(list.cell(*key, ItemRow::Url), u"id=", u"") : QString())
                  << (outcome == DownloadRun::Outcome::Cancelled ? u": 已取消"_s : u": 失败"_s) << Qt::endl;
        }
        status = outcome == DownloadRun::Outcome::Completed ? Ok : Failed;
        loop.quit();
    });

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        err() << u"pipe: "_s << QString::fromLocal8Bit(std::strerror(errno)) << Qt::endl;
        return Failed;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (download.isRunning())
            download.cancelClick();
        else
            loop.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    download.startClick();
    if (download.isRunning())
        loop.exec();

    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return status;
}

} // namespace qm::cli
