// Every wait of a download ends: a picture that drips forever ends at its
// deadline and counts as missing.

#include "download/picture_fetcher.h"
#include "item/item_request.h"
#include "stream_server.h"
#include "test_util.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

// One byte a second, forever: without a deadline the picture would never end.
TEST(ReplyLimits, DrippingPictureEndsAtItsDeadlineAndCountsAsMissing)
{
    StreamServer server;
    const std::string jpeg("\xFF\xD8\xFF\xE0", 4);
    server.chunked(
        "/drip.jpg",
        [&](size_t offset, httplib::DataSink& sink) {
            if (offset > 0) {
                for (int i = 0; i < 10 && !server.stopping(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return sink.write(offset < jpeg.size() ? jpeg.data() + offset : "x", 1);
        },
        "image/jpeg");
    server.chunked(
        "/ok.jpg",
        [&](size_t offset, httplib::DataSink& sink) {
            if (offset > 0) {
                sink.done();
                return true;
            }
            return sink.write((jpeg + "JFIF").data(), jpeg.size() + 4);
        },
        "image/jpeg");

    QTemporaryDir dir;
    PictureList list;
    list.urls = {server.url("/drip.jpg"), server.url("/ok.jpg")};
    list.files = {dir.filePath(u"drip.jpg"_s), dir.filePath(u"ok.jpg"_s)};
    PictureChain chain(PictureKind::ItemPictures, list, makeStopFlag());
    chain.setTimeoutMs(30000); // the silence time-out never fires: a byte comes every second
    chain.setDeadlineMs(1500);
    chain.setSlowAfterMs(500);
    QList<SlowPicture> slow;
    QObject::connect(&chain, &PictureChain::slow, [&](const SlowPicture& picture) { slow.append(picture); });
    QList<PictureProgress> reports;
    bool ended = false;
    QObject::connect(&chain, &PictureChain::progress,
                     [&](const PictureProgress& report) { reports.append(report); });
    QObject::connect(&chain, &PictureChain::ended, [&] { ended = true; });
    chain.start();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 120000));
    using enum PictureKind;
    EXPECT_EQ(reports, (QList<PictureProgress>{{ItemPictures, 1, 2, true}, {ItemPictures, 2, 2, false}}));
    // The dripping picture is told once; the quick one not at all.
    ASSERT_EQ(slow.size(), 1);
    EXPECT_EQ(slowPictureText(u"520000000001"_s, slow[0]),
              u"宝贝 520000000001 的主图 1/2 已等待 1 秒, 仍在下载: "_s + server.url("/drip.jpg"));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"drip.jpg"_s)));
    EXPECT_TRUE(QFile::exists(dir.filePath(u"ok.jpg"_s)));
}

// A relay that answers the item request with an endless body: the request ends
// at the reply limit with "回复过大", and the program's peak memory grows by
// about that limit, not by what the relay sent.
TEST(ReplyLimits, EndlessRelayReplyEndsAtTheLimitWithBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
    StreamServer server;
    const std::string chunk(64 * 1024, '<');
    std::atomic<size_t> sent = 0;
    server.chunked(
        "/openapi/getdata.aspx",
        [&](size_t offset, httplib::DataSink& sink) {
            sent = offset;
            return sink.write(chunk.data(), chunk.size());
        },
        "text/xml");
    ItemRequester requester({server.url("/openapi/getdata.aspx"), u"http://relay.example"_s},
                            {u"key"_s, u"secret"_s, u"code"_s}, u"1.0.0.1"_s);
    QString failure;
    std::optional<RelayFailure::Kind> kind;
    bool done = false;
    QObject::connect(&requester, &ItemRequester::failed, [&](const RelayFailure& f) {
        failure = f.message;
        kind = f.kind;
        done = true;
    });
    QObject::connect(&requester, &ItemRequester::replied, [&](const Item&) { done = true; });
    if (!resetPeakResident())
        GTEST_SKIP() << "no /proc/self/clear_refs";
    const qint64 before = residentKb();
    requester.requestItem(u"520000000001"_s);
    ASSERT_TRUE(waitUntil([&] { return done; }, 120000));
    const qint64 growthMb = (peakResidentKb() - before) / 1024;
    std::printf("endless relay reply: peak grew by %lld MB (limit %lld MB), relay sent %zu MB\n", growthMb,
                ItemRequester::kRelayReplyMaxBytes >> 20, size_t(sent) >> 20);
    EXPECT_EQ(failure, u"下载失败.\r\n错误原因: 回复过大(超过 64 MB)"_s);
    EXPECT_EQ(kind, RelayFailure::Kind::TooLarge);
    EXPECT_LT(growthMb, 200);
    EXPECT_LT(sent.load(), size_t(512) << 20);
}
