// The record builder on a large description, and the cost of appending a row
// to a package that already holds thousands of rows.

#include "download/package_writer.h"
#include "download/record_builder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// A reply whose description is about 300 KB with 200 picture references.
QString bigReply()
{
    QString desc;
    for (int i = 0; i < 200; ++i) {
        desc += u"&lt;p&gt;&lt;img src=&quot;http://img.example.com/imgextra/i"_s + QString::number(i) +
                u"/T1abc_"_s + QString::number(i) +
                u".jpg&quot; alt=&quot;&quot;&gt;&lt;a href=&quot;http://x/"_s + QString::number(i) +
                u"&quot;&gt;链接&lt;/a&gt;&lt;/p&gt;"_s;
        desc += QString(620, u'文'); // text between the pictures
    }
    QString imgs;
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

void BM_BuildRecord(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString reply = bigReply();
    qm::RecordOptions options;
    options.pictureFolder = dir.filePath(u"pkg"_s);
    options.descPictureFolder = options.pictureFolder + u"_DESC"_s;
    qm::BuildHooks hooks;
    hooks.fileExists = [](const QString&) { return false; };
    qsizetype pictures = 0;
    for (auto _ : state) {
        const qm::BuiltRecord r = qm::ProcessXML_Source(reply, options, hooks);
        pictures = r.descriptionPictures.urls.size();
    }
    state.counters["desc_KB"] = double(reply.size()) * 2 / 1024;
    state.counters["desc_pictures"] = double(pictures);
}

// Appending row n of a package: the cost of the first and the 5,000th row.
void appendCost()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.csv"_s);
    const QString row = u"\"标题\"{[,]}"_s.repeated(50) + QString(2000, u'描');
    QString error;
    qm::ExportCSV5_5(row, path, error, 0, false);
    QElapsedTimer timer;
    timer.start();
    qm::ExportCSV5_5(row, path, error, 1, false);
    const qint64 firstNs = timer.nsecsElapsed();
    for (int i = 2; i < 5000; ++i)
        qm::ExportCSV5_5(row, path, error, 1, false);
    qint64 lastNs = 0;
    for (int i = 0; i < 20; ++i) { // the 5,000th row and a few after it, for a steadier figure
        timer.restart();
        qm::ExportCSV5_5(row, path, error, 1, false);
        lastNs += timer.nsecsElapsed();
    }
    std::printf("append row 2: %.1f us, row 5,000 (mean of 20): %.1f us, file %.1f MB\n", firstNs / 1000.0,
                lastNs / 20 / 1000.0, QFileInfo(path).size() / 1048576.0);
}

} // namespace

BENCHMARK(BM_BuildRecord)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    appendCost();
    return 0;
}
