// Result-page parsing, the link checks and the link intake.
//   QT_QPA_PLATFORM=offscreen bench_crawler

#include "base/prompter.h"
#include "core/text_file.h"
#include "core/text_helpers.h"
#include "crawler/add_url_dialog.h"
#include "crawler/link_intake.h"
#include "crawler/result_parsers.h"
#include "store/store.h"
#include "widgets/progress_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The same four hosts go to the parser, the link checks, the link correction, the wrong-line
// message and both dialogs, so every figure in this file is measured against one set of shop
// sites.
const qm::ShopSites kSites{u"taobao.com"_s, u"tmall.com"_s, u"item.taobao.com"_s, u"detail.tmall.com"_s};

// About 1 MB of result page with 1,000 items in the layout of the kind.
QString bigPage(qm::ShopType type)
{
    // Each of the 1,000 items carries a filler of 420 UTF-16 characters (840 bytes), so the filler
    // alone is 840,000 bytes of the page and the link, title, price and sales markup brings it to
    // about 1 MB.
    QString items;
    for (int i = 0; i < 1000; ++i) {
        const QString id = QString::number(600000000 + i);
        const QString filler = u"<div class=\"extra\">"_s + QString(420, u'空') + u"</div>"_s;
        // Each case writes the markup its ShopType is parsed from; the two plain shop kinds share
        // one layout and differ only in the item host, detail.tmall.com or item.taobao.com.
        switch (type) {
        case qm::ShopType::TaobaoShop:
        case qm::ShopType::TmallShop: {
            const QString host =
                type == qm::ShopType::TmallShop ? u"detail.tmall.com"_s : u"item.taobao.com"_s;
            items += u"<li><a target=\"_blank\" href=\"http://"_s + host + u"/item.htm?id="_s + id +
                     u"&amp;rn=1\">韩版 <span class=H>连衣裙</span> "_s + id +
                     u"</a><span class=\"c-price\">99.00</span></div>最近30天售出<em>12</em>件"_s + filler +
                     u"</li>"_s;
            break;
        }
        case qm::ShopType::TmallShopNew:
            items +=
                u"<dl><a href=\"http://detail.tmall.com/item.htm?id="_s + id +
                u"&amp;rn=1\"><img alt=\"女包 "_s + id +
                u"\"/></a><span class=\"c-price\">9.00</span></div><span class=\"sale-num\">3</span></div>"_s +
                filler + u"<div class=\"title\">x</div></dl>"_s;
            break;
        case qm::ShopType::TaobaoShopNew:
            items +=
                u"<div><a class=\"item-name\" href=\"http://item.taobao.com/item.htm?id="_s + id +
                u"\" target=\"_blank\">韩版 T恤 "_s + id +
                u"</a><span class=\"c-price\">39.00</span></div><span class=\"sale-num\">8</span>件</div>"_s +
                filler + u"</div>"_s;
            break;
        case qm::ShopType::TaobaoShopOld:
            items += u"<li><a target=\"_blank\" href=\"http://item.taobao.com/item.htm?id="_s + id +
                     u"\" target=\"_blank\">旧版 "_s + id + u"</a>"_s + filler + u"</li>"_s;
            break;
        }
    }
    // The old layout gets its own count header and a page-bottom div after the items; every other
    // kind gets the result count, two 1/1 page markers and the start of the J_Pagination form.
    if (type == qm::ShopType::TaobaoShopOld)
        return u"<span>显示：</span>(共 1000 个宝贝)"_s + items + u"<div class=\"page-bottom\">"_s;
    return u"展开或者收缩共搜索到<span>1000</span>个符合条件的商品<span class=\"page-info\">1/1</span>"
           u"<b class=\"ui-page-s-len\">1/1</b>"_s +
           items + u"<form id=\"J_Pagination\""_s;
}

// The page is built once, before the timed loop, so only parseResultPage is measured;
// DenseRange(0, 4) below casts 0 to 4 to a ShopType, one run each.
void BM_Parse(benchmark::State& state)
{
    const auto type = qm::ShopType(state.range(0));
    const QString page = bigPage(type);
    qsizetype lines = 0;
    for (auto _ : state) {
        // A fresh CrawlState and LinkLines each iteration, so no parse starts from what the
        // previous one found.
        qm::CrawlState crawl;
        qm::LinkLines found;
        // The message callback drops every message, so reporting costs nothing in the timing.
        qm::parseResultPage(page, type, kSites, crawl, found, [](const QString&) {});
        lines = found.size();
    }
    // The counter holds the found lines of the last iteration; every iteration parses the same
    // page, so any one of them gives it.
    state.counters["items"] = double(lines);
    // Two bytes per UTF-16 unit: a page of 524,288 units shows as 1.0 MB.
    state.counters["MB"] = double(page.size()) * 2 / (1024 * 1024);
}

// Answers yes to every yes/no question, a default DownloadAnswer to the download question and
// nothing to text and file-name questions, so the dialogs run to the end without a modal box
// waiting for a hand.
class Yes : public qm::Prompter
{
public:
    void showMessage(const QString&, const QString&, Icon) override {}
    bool askYesNo(const QString&, const QString&, Icon) override { return true; }
    std::optional<qm::DownloadAnswer> askDownload(const qm::DownloadQuestion&) override
    {
        return qm::DownloadAnswer{};
    }
    std::optional<QString> askText(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> askSaveFileName(const QString&, const QString&, const QString&,
                                           const QString&) override
    {
        return {};
    }
};

// Counts the different captions the progress panel shows while the dialog works.
class CaptionWatch
{
public:
    // The zero-interval timer fires whenever the event loop gets a turn, so captions are sampled
    // only while the dialog's work hands control back to the loop; the lambda holds the dialog by
    // reference, so the dialog must be made before this watcher and outlive it.
    explicit CaptionWatch(qm::AddUrlDialog& dialog)
    {
        QObject::connect(&m_ticker, &QTimer::timeout, [this, &dialog] {
            if (dialog.progressPanel()->isVisible())
                m_seen.insert(dialog.progressPanel()->caption());
        });
        // The ticker starts here, so captions shown before the watcher exists are not counted.
        m_ticker.start(0);
    }
    qsizetype count() const { return m_seen.size(); }

private:
    QTimer m_ticker;
    QSet<QString> m_seen;
};

// 10,000 pasted lines, a third of them already stored, through the dialog.
void intakeThroughTheDialog()
{
    QTemporaryDir dir;
    qm::Database db = qm::openStore(dir.path(), u"bench"_s);
    QStringList lines;
    for (int i = 0; i < 10000; ++i)
        lines.append(u"http://item.taobao.com/item.htm?id="_s + QString::number(700000000 + i) + u",标题 "_s +
                     QString::number(i) + u",12,99.5"_s);
    // i = 0, 3, ..., 9999 is 3,334 ids, the figure subtracted from the row count below to leave
    // only the rows the dialog stored.
    for (int i = 0; i < 10000; i += 3)
        db.run(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title) values(0,1,?1,'x','y')",
               QString::number(700000000 + i));
    Yes yes;
    qm::AddUrlDialog dialog(db, yes, kSites);
    dialog.show();
    // The text goes into the dialog's link list just as a paste would put it there.
    dialog.linkList()->setPlainText(lines.join(u'\n'));
    CaptionWatch captions(dialog);
    QElapsedTimer timer;
    timer.start();
    // The clock covers the whole click, the captions the watcher saw included.
    dialog.startDownloadClick();
    std::printf("dialog intake of 10,000 lines (3,334 already stored): %lld ms, %lld rows stored, "
                "%lld different captions shown\n",
                static_cast<long long>(timer.elapsed()),
                static_cast<long long>(db.scalarInt(u"select count(*) from TB_URL") - 3334),
                static_cast<long long>(captions.count()));
}

// 100,000 odd lines pasted into the dialog: the wrong-line message is built and shown at once.
void oddLinesThroughTheDialog()
{
    QTemporaryDir dir;
    qm::Database db = qm::openStore(dir.path(), u"bench"_s);
    QStringList lines;
    // None of these lines carries one of the kSites hosts: the address in each is on
    // shop.example.com.
    for (int i = 0; i < 100000; ++i)
        lines.append(u"这不是链接 "_s + QString::number(i) + u" https://shop.example.com/x?y="_s +
                     QString::number(i));
    Yes yes;
    qm::AddUrlDialog dialog(db, yes, kSites);
    dialog.show();
    dialog.linkList()->setPlainText(lines.join(u'\n'));
    QElapsedTimer timer;
    timer.start();
    dialog.startDownloadClick();
    // Whole click first, then the message is built again on its own, so its share of the click can
    // be read off.
    const qint64 whole = timer.elapsed();
    timer.restart();
    // checkLinkLines then wrongLinksMessage, the same two steps in the same order, over the same
    // 100,000 lines.
    const QString message = qm::wrongLinksMessage(qm::checkLinkLines(lines, kSites), kSites);
    std::printf(
        "100,000 odd lines through \"添加至下载源\": %lld ms (the message alone: %lld ms, %lld characters)\n",
        static_cast<long long>(whole), static_cast<long long>(timer.elapsed()),
        static_cast<long long>(message.size()));
}

// What "qmartex-cli add-links" does with a file of 100,000 lines, a tenth of them
// repeating an earlier item: read, decode, split, correct, check, store.
void addLinksOfAHundredThousandLines()
{
    QByteArray file;
    for (int i = 0; i < 100000; ++i) {
        // Every tenth line repeats the item five lines before it: i = 9 reuses item 4, i = 19 item
        // 14, so 10,000 of the lines repeat an earlier id.
        const int item = i % 10 == 9 ? i - 5 : i;
        // Titles are GBK bytes and lines end in CRLF, so the file goes through decodeTextFile's
        // encoding detection and splitLines the same way a saved file does; the encoding it found
        // is printed.
        file += "https://item.taobao.com/item.htm?spm=a1z10&id=" + QByteArray::number(600000000000LL + item) +
                "," + qm::toGbk(u"标题 "_s) + QByteArray::number(i) + ",3,9.5\r\n";
    }
    QTemporaryDir dir;
    qm::Database db = qm::openStore(dir.path(), u"bench"_s);
    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();
    // On a decode failure the content is empty, and every later step runs on no lines.
    const qm::TextFileContent content = qm::decodeTextFile(file).valueOr({});
    QStringList lines = qm::splitLines(content.text);
    // restart returns the time since the last start, so read, checked and stored are three
    // consecutive stretches of the one total.
    const qint64 read = step.restart();
    lines = qm::autoCorrectLinks(lines, kSites);
    const qm::LinkLineCheck check = qm::checkLinkLines(lines, kSites);
    // Only the lines the check passed go on to storing.
    lines = check.good;
    const qint64 checked = step.restart();
    // Full layout into group 1; the result gives the added and skipped counts printed below.
    const qm::IntakeResult result = qm::addLinksToSource(db, lines, qm::LinkLayout::Full, 1);
    const qint64 stored = step.elapsed();
    std::printf(
        "add-links of 100,000 lines (%s): %lld ms in all (read %lld, correct+check %lld, intake %lld); "
        "%lld added, %lld skipped, %s\n",
        content.encoding.toUtf8().constData(), static_cast<long long>(total.elapsed()),
        static_cast<long long>(read), static_cast<long long>(checked), static_cast<long long>(stored),
        static_cast<long long>(result.stored), static_cast<long long>(result.duplicates),
        check.hasProblems() ? "WRONG LINES" : "no wrong lines");
}

} // namespace

BENCHMARK(BM_Parse)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Set before QApplication is made, because the platform plugin is chosen when it is
    // constructed; a platform already given in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The three plain functions after it run every time, whatever filter the benchmark library was
    // given.
    benchmark::RunSpecifiedBenchmarks();
    addLinksOfAHundredThousandLines();
    intakeThroughTheDialog();
    oddLinesThroughTheDialog();
    return 0;
}
