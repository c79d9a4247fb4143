// The record builder on a large description and on descriptions with
// thousands of pictures, the cost of appending a row to a package that
// already holds thousands of rows, and the peak memory of a 1 GB reply.

#include "core/http_client.h"
#include "download/record_builder.h"
#include "item/relay_reply.h"
#include "package/package_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// A reply whose description is about 300 KB with 200 picture references.
QString bigReply()
{
    // 200 blocks of entity-escaped markup, as the description arrives inside the XML, each
    // followed by 620 wide characters: 200 × 620 = 124,000 characters, 248,000 bytes, and the
    // markup brings it to about 300 KB.
    QString desc;
    for (int i = 0; i < 200; ++i) {
        desc += u"&lt;p&gt;&lt;img src=&quot;http://img.example.com/imgextra/i"_s + QString::number(i) +
                u"/T1abc_"_s + QString::number(i) +
                u".jpg&quot; alt=&quot;&quot;&gt;&lt;a href=&quot;http://x/"_s + QString::number(i) +
                u"&quot;&gt;链接&lt;/a&gt;&lt;/p&gt;"_s;
        desc += QString(620, u'文'); // text between the pictures
    }
    QString imgs;
    // Five main pictures, positions 0 to 4, beside the description pictures.
    for (int i = 0; i < 5; ++i)
        imgs += u"<item_img><position>"_s + QString::number(i) +
                u"</position><url>http://img.example.com/m"_s + QString::number(i) +
                u".jpg</url></item_img>"_s;
    return u"<item_get_response><item><title>标题</title><num_iid>1</num_iid><desc>"_s + desc +
           u"</desc><item_imgs list=\"true\">"_s + imgs +
           u"</item_imgs><skus "
           u"list=\"true\"><sku><price>1</price><properties>1:2</properties><quantity>3</quantity>"
           u"</sku></skus></item></item_get_response>"_s;
}

// Parsing is inside the timed loop: each iteration runs parseItemReply and then buildRecord, so
// the figure is both.
void BM_BuildRecord(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString reply = bigReply();
    qm::RecordOptions options;
    options.pictureFolder = dir.filePath(u"pkg"_s);
    options.descPictureFolder = options.pictureFolder + u"_DESC"_s;
    qm::BuildHooks hooks;
    // Every existence check answers no, so each iteration sees the same picture state and no
    // lookup touches the disk.
    hooks.fileExists = [](const QString&) { return false; };
    qsizetype pictures = 0;
    for (auto _ : state) {
        const qm::BuiltRecord r = qm::buildRecord(qm::parseItemReply(reply).value(), options, hooks);
        pictures = r.descriptionPictures.urls.size();
    }
    // The counter is the whole reply at two bytes a UTF-16 unit, not the description alone.
    state.counters["desc_KB"] = double(reply.size()) * 2 / 1024;
    state.counters["desc_pictures"] = double(pictures);
}

// A description that is nothing but n picture references, each its own address.
QString picturesReply(int n)
{
    QString desc;
    // One reference is about 70 characters once its numbers are filled in, so 80 a reference
    // leaves one allocation up front.
    desc.reserve(n * 80);
    for (int i = 0; i < n; ++i)
        desc += u"&lt;img src=&quot;http://img.example.com/imgextra/i%1/p_%1.jpg&quot;&gt;"_s.arg(i);
    return u"<item_get_response><item><title>t</title><num_iid>1</num_iid><desc>"_s + desc +
           u"</desc></item></item_get_response>"_s;
}

void BM_DescriptionPictures(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString reply = picturesReply(int(state.range(0)));
    qm::RecordOptions options;
    options.pictureFolder = dir.filePath(u"pkg"_s);
    options.descPictureFolder = options.pictureFolder + u"_DESC"_s;
    qm::BuildHooks hooks;
    hooks.fileExists = [](const QString&) { return false; };
    qsizetype pictures = 0;
    for (auto _ : state) {
        const qm::BuiltRecord r = qm::buildRecord(qm::parseItemReply(reply).value(), options, hooks);
        pictures = r.descriptionPictures.urls.size();
    }
    state.counters["desc_pictures"] = double(pictures);
}

// Finds the first status line that begins with key and parses what follows it; stoll skips the
// spaces and stops at " kB". Returns -1 when no line matches.
qint64 statusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(std::char_traits<char>::length(key)));
    }
    return -1;
}

// A chunked reply of 1 GB as fast as the loopback carries it: the peak
// resident memory of the process (VmHWM), started over just before.
void chunkedPeak()
{
    httplib::Server server;
    const std::string chunk(64 * 1024, 'z');
    constexpr size_t gigabyte = size_t(1) << 30;
    size_t sent = 0;
    server.Get("/huge", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](size_t offset, httplib::DataSink& sink) {
                                             // offset is the count of bytes already sent; 2^30 /
                                             // 65,536 is 16,384 chunks before done() ends the
                                             // reply.
                                             if (offset >= gigabyte) {
                                                 sink.done();
                                                 return true;
                                             }
                                             // The last offset is kept so the printout can say how
                                             // far the reply got when the call ended.
                                             sent = offset;
                                             return sink.write(chunk.data(), chunk.size());
                                         });
    });
    // Bound before the thread listens, so the port is known and the request can go out without
    // waiting for the server.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });

    {
        // Writing 5 to clear_refs resets the process's peak resident size (VmHWM) to the current
        // one, so the peak read afterwards belongs to this reply.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const qint64 before = statusKb("VmRSS:");
    qm::HttpClient client;
    qm::HttpRequest request;
    request.address = u"http://127.0.0.1:%1/huge"_s.arg(port);
    request.timeoutMs = 20000;
    QEventLoop loop;
    std::optional<qm::HttpResult> result;
    QElapsedTimer timer;
    timer.start();
    QObject::connect(client.send(request), &qm::HttpCall::finished, [&](const qm::HttpResult& r) {
        result = r;
        loop.quit();
    });
    // The event loop runs until the finished handler stores the result and quits it.
    loop.exec();
    const qint64 elapsed = timer.elapsed();
    const qint64 peak = statusKb("VmHWM:");
    // stop ends listen_after_bind, so the join below can return.
    server.stop();
    thread.join();
    // A result that converts to true was taken whole; otherwise its error is printed, and no
    // result at all means finished never came.
    std::printf("1 GB chunked reply: %s after %.1f MB sent, %lld ms; RSS before %.1f MB, peak %.1f MB "
                "(+%.1f MB; limit %lld MB)\n",
                result && *result ? "taken whole"
                : result          ? qPrintable(result->error())
                                  : "no answer",
                sent / 1048576.0, elapsed, before / 1024.0, peak / 1024.0, (peak - before) / 1024.0,
                qm::HttpRequest::kDefaultMaxBytes / 1048576);
}

// Appending row n of a package: the cost of the first and the 5,000th row.
void appendCost()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.csv"_s);
    // Quotes, commas and brackets repeated 50 times, then 2,000 wide characters, so every row
    // carries characters that need care in CSV.
    const QString row = u"\"标题\"{[,]}"_s.repeated(50) + QString(2000, u'描');
    QString error;
    // Replace first, so the file holds exactly one row before the timed append of row 2.
    error = qm::writePackageRow({path, qm::PackageMode::Replace, false, row}).error();
    QElapsedTimer timer;
    timer.start();
    error = qm::writePackageRow({path, qm::PackageMode::Append, false, row}).error();
    const qint64 firstNs = timer.nsecsElapsed();
    // Rows 3 to 4,999 are written untimed, only to make the package large.
    for (int i = 2; i < 5000; ++i)
        error = qm::writePackageRow({path, qm::PackageMode::Append, false, row}).error();
    qint64 lastNs = 0;
    for (int i = 0; i < 20; ++i) { // the 5,000th row and a few after it, for a steadier figure
        timer.restart();
        // These 20 appends are rows 5,000 to 5,019; their sum is divided by 20 below.
        error = qm::writePackageRow({path, qm::PackageMode::Append, false, row}).error();
        lastNs += timer.nsecsElapsed();
    }
    std::printf("append row 2: %.1f us, row 5,000 (mean of 20): %.1f us, file %.1f MB\n", firstNs / 1000.0,
                lastNs / 20 / 1000.0, QFileInfo(path).size() / 1048576.0);
}

} // namespace

BENCHMARK(BM_BuildRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescriptionPictures)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The figures outside the benchmark library only when all are asked for.
    bool all = true;
    // all stays true only while no argument begins with --benchmark_filter.
    for (int i = 1; i < argc; ++i)
        all = all && std::string_view(argv[i]).rfind("--benchmark_filter", 0) != 0;
    if (all)
        chunkedPeak(); // first, while the process is still small
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (all)
        appendCost();
    return 0;
}
