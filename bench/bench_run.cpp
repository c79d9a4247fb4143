// The download run against the local stand-in, started as a process of its
// own so that this process's CPU time is only ours.
//
//   bench_run [--items N] [--pictures 3,5,10] [--chain N] [--sample N]
//
// For each picture count: items per minute, the run's own time per item
// (wall time minus the pauses its timer really gave, measured from each
// item written to the next one started: a coarse timer may fire a little
// early) and its CPU time per item,
// then the time per picture of one chain of N pictures answered 404 by a
// local server, and the peak resident memory of this process. The resident
// memory is also printed every N items written (--sample, default 1,000).

#include "base/prompter.h"
#include "core/heap_tuning.h"
#include "download/download_run.h"
#include "download/picture_fetcher.h"
#include "package/package_file.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

class YesPrompter : public Prompter
{
public:
    void showMessage(const QString&, const QString& text, Icon icon) override
    {
        if (icon == Icon::Error || icon == Icon::Warning)
            std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    }
    bool askYesNo(const QString&, const QString&, Icon) override { return true; }
    // Items of an earlier package downloaded again, into the package as it is.
    std::optional<DownloadAnswer> askDownload(const DownloadQuestion&) override { return DownloadAnswer{}; }
    std::optional<QString> askText(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> askSaveFileName(const QString&, const QString&, const QString&,
                                           const QString&) override
    {
        return {};
    }
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// VmRSS (the resident memory now) or VmHWM (its peak) of this process, in kB.
long statusKb(const char* field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long peakKb()
{
    return statusKb("VmHWM:");
}

struct Services
{
    QProcess process;
    int port = 0;

    bool start(int pictures)
    {
        process.setProgram(QString::fromUtf8(QM_FAKE_SERVICES_PATH));
        process.setArguments({u"--pictures"_s, QString::number(pictures), u"--property-pictures"_s, u"0"_s,
                              u"--desc-pictures"_s, u"0"_s});
        process.start();
        if (!process.waitForReadyRead(10000))
            return false;
        const QByteArray line = process.readLine();
        // "... listening on http://127.0.0.1:PORT, the Tmall shops on ...": the first address.
        const qsizetype host = line.indexOf("127.0.0.1:");
        if (host < 0)
            return false;
        const QByteArray rest = line.mid(host + 10);
        qsizetype digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        port = rest.left(digits).toInt();
        return port > 0;
    }
    ~Services()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
};

int runItems(int items, int pictures, int sample)
{
    Services services;
    if (!services.start(pictures)) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    Database db = openStore(dir.filePath(u"home"_s), u"bench"_s);
    db.run(u"insert into TB_Groups(GroupName,Tag) values('bench',0)");
    const std::int64_t group = db.lastInsertId();
    db.transaction([&] {
        for (int i = 0; i < items; ++i) {
            const QString id = QString::number(500000 + i);
            db.run(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,bcheck) values(0,?4,?1,?2,?3,1)",
                   id, u"http://item.taobao.com/item.htm?id="_s + id, u"宝贝"_s + id, group);
        }
    });
    LoadedRunList list(loadItemRows(db, ListFilter{}));
    PlainRunPanel panel;
    YesPrompter prompter;
    QString package = dir.filePath(u"淘宝助理数据包_bench.csv"_s);
    RunContext context;
    context.db = &db;
    context.prompter = &prompter;
    context.list = &list;
    context.panel = &panel;
    context.packagePath = [&] { return package; };
    context.setPackagePath = [&](const QString& path) { package = path; };
    context.options = [] { return WindowOptions{}; };
    const QString host = u"127.0.0.1:%1"_s.arg(services.port);
    context.endpoint = {u"http://"_s + host + u"/openapi/getdata.aspx"_s, u"http://"_s + host};
    context.credentials = {u"demo-key"_s, u"demo-secret"_s, u"demo"_s};
    context.programVersion = u"1.0.0.1"_s;
    DownloadRun run(std::move(context));

    QEventLoop loop;
    int written = 0;
    QElapsedTimer pause;
    qint64 pausedNs = 0;
    int pauses = 0;
    QObject::connect(&run, &DownloadRun::itemStarted, [&] {
        if (pause.isValid()) {
            pausedNs += pause.nsecsElapsed();
            ++pauses;
        }
    });
    QObject::connect(&run, &DownloadRun::itemWritten, [&] {
        pause.start();
        if (++written % sample == 0)
            std::printf("%6d items: resident %ld kB\n", written, statusKb("VmRSS:"));
        std::fflush(stdout);
    });
    QObject::connect(&run, &DownloadRun::runEnded, &loop, &QEventLoop::quit);
    const double cpu0 = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    run.start();
    if (run.isRunning())
        loop.exec();
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    if (written != items) {
        std::fprintf(stderr, "only %d of %d items written\n", written, items);
        return 1;
    }
    // The first item's pause (before it started) is not seen: it counts as 200 ms.
    const double pausedMs = (double(pausedNs) / 1e6) + 200.0;
    std::printf("%5d items x %2d pictures: %6.1f items/min, own time %6.2f ms/item (wall - pauses of %.1f ms "
                "on average), CPU %5.2f ms/item, %5.3f ms/picture; peak RSS %ld kB\n",
                items, pictures, items / wall * 60, (wall * 1000 - pausedMs) / items, pausedMs / (pauses + 1),
                cpu / items * 1000, cpu / (items * pictures) * 1000, peakKb());
    return 0;
}

int runChain(int count)
{
    Services services;
    if (!services.start(0))
        return 1;
    QTemporaryDir dir;
    PictureList list;
    for (int i = 0; i < count; ++i) {
        list.urls.append(u"http://127.0.0.1:%1/none/%2.jpg"_s.arg(services.port).arg(i));
        list.files.append(dir.filePath(u"%1.tbi"_s.arg(i)));
    }
    PictureChain chain(PictureKind::ItemPictures, list, makeStopFlag());
    int failed = 0;
    QObject::connect(&chain, &PictureChain::progress,
                     [&](const PictureProgress& report) { failed += report.failed ? 1 : 0; });
    QEventLoop loop;
    QObject::connect(&chain, &PictureChain::ended, &loop, &QEventLoop::quit);
    const double cpu0 = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    chain.start();
    loop.exec();
    const double wall = double(clock.nsecsElapsed()) / 1e6;
    std::printf("%d pictures answered 404: %.3f ms/picture wall, %.3f ms/picture CPU (%d reported failed)\n",
                count, wall / count, (cpuSeconds() - cpu0) * 1000 / count, failed);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    tuneHeap(); // as the programs do
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    const int items = option(u"--items"_s, u"100"_s).toInt();
    const int chain = option(u"--chain"_s, u"10000"_s).toInt();
    const int sample = std::max(1, option(u"--sample"_s, u"1000"_s).toInt());
    for (const QString& pictures : option(u"--pictures"_s, u"3,5,10"_s).split(u','))
        if (runItems(items, pictures.toInt(), sample) != 0)
            return 1;
    if (chain > 0)
        return runChain(chain);
    return 0;
}
