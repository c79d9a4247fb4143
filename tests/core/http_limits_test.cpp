// The limits of every HTTP exchange: a capped body held about once in
// memory, a read time-out that only fires when nothing arrives, and no
// address other than http and https.

#include "core/http_client.h"
#include "http_server.h"
#include "stream_server.h"
#include "test_util.h"

#include <QFile>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

HttpResult get(const QString& url, qint64 maxBytes = HttpRequest::kDefaultMaxBytes, int timeoutMs = 20000,
               const QByteArray& method = "GET")
{
    HttpClient client;
    HttpRequest request;
    request.method = method;
    request.address = url;
    request.maxBytes = maxBytes;
    request.timeoutMs = timeoutMs;
    if (method == "POST")
        request.body = "method=item.get&num_iid=1";
    HttpResult result;
    bool done = false;
    QObject::connect(client.send(request), &HttpCall::finished, [&](const HttpResult& r) {
        result = r;
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }, 120000));
    return result;
}

const std::string kChunk(64 * 1024, 'z');

} // namespace

TEST(HttpLimits, BodyIsCappedWhileItArrives)
{
    StreamServer server;
    constexpr size_t cap = 4 * 1024 * 1024;
    // Exactly at the limit: taken whole, byte for byte.
    server.chunked("/exact", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= cap) {
            sink.done();
            return true;
        }
        return sink.write(kChunk.data(), kChunk.size());
    });
    // One byte over the limit, and endless.
    server.chunked("/over", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= cap) {
            sink.write("!", 1);
            sink.done();
            return true;
        }
        return sink.write(kChunk.data(), kChunk.size());
    });
    server.chunked("/endless",
                   [](size_t, httplib::DataSink& sink) { return sink.write(kChunk.data(), kChunk.size()); });
    server.sized("/declared", cap + 1);

    const HttpResult exact = get(server.url("/exact"), cap);
    ASSERT_TRUE(exact.ok) << exact.error.toStdString();
    EXPECT_EQ(exact.body.size(), qsizetype(cap));
    EXPECT_EQ(exact.body.count('z'), qsizetype(cap));

    for (const char* path : {"/over", "/endless", "/declared"}) {
        const HttpResult r = get(server.url(path), cap);
        EXPECT_FALSE(r.ok) << path;
        EXPECT_TRUE(r.body.isEmpty());
        EXPECT_EQ(r.error, u"响应超过 %1 字节"_s.arg(cap)) << path;
    }
    // A request with a body (the item request is a POST) is capped the same way.
    const HttpResult posted = get(server.url("/endless"), cap, 20000, "POST");
    EXPECT_FALSE(posted.ok);
    EXPECT_EQ(posted.error, u"响应超过 %1 字节"_s.arg(cap));
    // A HEAD reply declares the length of a body it does not send: no limit applies.
    const HttpResult head = get(server.url("/declared"), cap, 20000, "HEAD");
    EXPECT_TRUE(head.ok) << head.error.toStdString();
    EXPECT_EQ(head.contentLength, qint64(cap + 1));
}

TEST(HttpLimits, FlowingDataIsNoTimeOutAndSilenceIs)
{
    StreamServer server;
    // 16 pieces, one every 100 ms: 1.6 s in all, never 600 ms without data.
    server.chunked("/trickle", [&server](size_t offset, httplib::DataSink& sink) {
        if (offset >= 16) {
            sink.done();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return sink.write("t", 1);
    });
    server.chunked("/stall", [&server](size_t offset, httplib::DataSink& sink) {
        if (offset == 0)
            return sink.write("s", 1);
        for (int i = 0; i < 100 && !server.stopping() && sink.is_writable(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sink.done();
        return true;
    });
    const HttpResult trickle = get(server.url("/trickle"), HttpRequest::kDefaultMaxBytes, 600);
    EXPECT_TRUE(trickle.ok) << trickle.error.toStdString();
    EXPECT_EQ(trickle.body, QByteArray(16, 't'));

    const HttpResult stall = get(server.url("/stall"), HttpRequest::kDefaultMaxBytes, 600);
    EXPECT_FALSE(stall.ok);
    EXPECT_TRUE(stall.error.startsWith(u"读取超时"_s)) << stall.error.toStdString();
}

TEST(HttpLimits, OnlyHttpAndHttpsAreFetched)
{
    HttpServer server;
    server.on("/to-file", [](const SeenRequest&) { return Reply::redirect("file:///etc/hostname"); });
    server.on("/to-data", [](const SeenRequest&) { return Reply::redirect("data:text/plain,secret"); });
    server.on("/ok", [](const SeenRequest&) { return Reply::content("fine"); });
    QFile hostname(u"/etc/hostname"_s);
    const QString addresses[] = {
        u"file:///etc/hostname"_s,
        u"FILE:///etc/hostname"_s,
        u"data:text/plain,secret"_s,
        u"qrc:/x"_s,
        u"ftp://127.0.0.1/x"_s,
        u"//127.0.0.1/x"_s,
        u"/etc/hostname"_s,
        server.base() + u"/to-file"_s,
        server.base() + u"/to-data"_s,
    };
    for (const QString& address : addresses) {
        const HttpResult r = get(address);
        EXPECT_FALSE(r.ok) << address.toStdString();
        EXPECT_TRUE(r.body.isEmpty()) << address.toStdString();
    }
    EXPECT_TRUE(get(server.base() + u"/ok"_s).ok);
    EXPECT_TRUE(get(QString(server.base() + u"/ok"_s).replace(u"http:"_s, u"HTTP:"_s)).ok);
}

// A fast chunked reply of 1 GB: the call stops at the limit and the peak
// memory of the process grows by about the limit, not by the reply.
TEST(HttpLimits, GigabyteReplyCostsAboutTheLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
    StreamServer server;
    constexpr size_t gigabyte = size_t(1) << 30;
    std::atomic<size_t> sent = 0;
    server.chunked("/huge", [&sent](size_t offset, httplib::DataSink& sink) {
        if (offset >= gigabyte) {
            sink.done();
            return true;
        }
        sent = offset;
        return sink.write(kChunk.data(), kChunk.size());
    });
    // A POST (the item request) starts later than a GET inside Qt Network;
    // its reply must be held back the same way.
    for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        if (!resetPeakResident())
            GTEST_SKIP() << "no /proc/self/clear_refs";
        sent = 0;
        const qint64 before = residentKb();
        const HttpResult r = get(server.url("/huge"), HttpRequest::kDefaultMaxBytes, 20000, method);
        const qint64 peak = peakResidentKb();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, u"响应超过 %1 字节"_s.arg(HttpRequest::kDefaultMaxBytes));
        const qint64 growthMb = (peak - before) / 1024;
        std::printf("1 GB chunked reply to a %s: peak grew by %lld MB (limit %lld MB), server sent %zu MB "
                    "before the stop\n",
                    method, growthMb, HttpRequest::kDefaultMaxBytes >> 20, size_t(sent) >> 20);
        EXPECT_LT(growthMb, 100);
        EXPECT_LT(sent.load(), gigabyte / 4);
    }
}

// Text (pages, the relay's XML) that a server would send compressed arrives
// whole, and an endless one still ends at the limit, never in a stall.
TEST(HttpLimits, TextThatAServerWouldCompressArrivesWholeAndEndsAtTheLimit)
{
    StreamServer server;
    std::string page;
    for (int i = 0; page.size() < 5 * 1024 * 1024; ++i)
        page += "<li class=\"item\"><a href=\"//item.example/" + std::to_string(i) + "\">宝贝</a></li>\n";
    server.chunked(
        "/page",
        [&page](size_t offset, httplib::DataSink& sink) {
            if (offset >= page.size()) {
                sink.done();
                return true;
            }
            return sink.write(page.data() + offset, std::min<size_t>(64 * 1024, page.size() - offset));
        },
        "text/html; charset=utf-8");
    server.chunked(
        "/endless", [](size_t, httplib::DataSink& sink) { return sink.write(kChunk.data(), kChunk.size()); },
        "text/xml");

    const HttpResult whole = get(server.url("/page"));
    ASSERT_TRUE(whole.ok) << whole.error.toStdString();
    EXPECT_EQ(whole.body.size(), qsizetype(page.size()));
    EXPECT_TRUE(whole.body == QByteArrayView(page));
    for (const char* method : {"GET", "POST"}) {
        const HttpResult endless = get(server.url("/endless"), HttpRequest::kDefaultMaxBytes, 10000, method);
        EXPECT_EQ(endless.error, u"响应超过 %1 字节"_s.arg(HttpRequest::kDefaultMaxBytes)) << method;
    }
}
