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
#include <optional>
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
    std::optional<HttpResult> result;
    QObject::connect(client.send(request), &HttpCall::finished, [&](const HttpResult& r) { result = r; });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 120000));
    return result.value_or(HttpFailure{HttpFailure::Kind::Network, u"no answer"_s});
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
    ASSERT_TRUE(exact.ok()) << exact.error().toStdString();
    EXPECT_EQ(exact->body.size(), qsizetype(cap));
    EXPECT_EQ(exact->body.count('z'), qsizetype(cap));

    for (const char* path : {"/over", "/endless", "/declared"}) {
        const HttpResult r = get(server.url(path), cap);
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_EQ(r.failure().kind, HttpFailure::Kind::TooLarge) << path;
        EXPECT_EQ(r.error(), u"响应超过 %1 字节"_s.arg(cap)) << path;
    }
    // A request with a body (the item request is a POST) is capped the same way.
    const HttpResult posted = get(server.url("/endless"), cap, 20000, "POST");
    ASSERT_FALSE(posted.ok());
    EXPECT_EQ(posted.failure().kind, HttpFailure::Kind::TooLarge);
    EXPECT_EQ(posted.error(), u"响应超过 %1 字节"_s.arg(cap));
    // A HEAD reply declares the length of a body it does not send: no limit applies.
    const HttpResult head = get(server.url("/declared"), cap, 20000, "HEAD");
    ASSERT_TRUE(head.ok()) << head.error().toStdString();
    EXPECT_EQ(head->contentLength, qint64(cap + 1));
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
    ASSERT_TRUE(trickle.ok()) << trickle.error().toStdString();
    EXPECT_EQ(trickle->body, QByteArray(16, 't'));

    const HttpResult stall = get(server.url("/stall"), HttpRequest::kDefaultMaxBytes, 600);
    ASSERT_FALSE(stall.ok());
    EXPECT_EQ(stall.failure().kind, HttpFailure::Kind::Timeout);
    EXPECT_TRUE(stall.error().startsWith(u"读取超时"_s)) << stall.error().toStdString();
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
        EXPECT_FALSE(r.ok()) << address.toStdString();
        // Never sent; a redirect to such an address is refused by the network layer.
        if (!address.startsWith(server.base())) {
            EXPECT_EQ(r.failure().kind, HttpFailure::Kind::Unsupported) << address.toStdString();
        }
    }
    EXPECT_TRUE(get(server.base() + u"/ok"_s).ok());
    EXPECT_TRUE(get(QString(server.base() + u"/ok"_s).replace(u"http:"_s, u"HTTP:"_s)).ok());
}

// A failure says what kind it is beside its message; callers act on the kind.
TEST(HttpLimits, AFailureHasItsKind)
{
    HttpServer server;
    server.on("/gone", [](const SeenRequest&) { return Reply::content("no", 404); });
    server.on("/broken", [](const SeenRequest&) { return Reply::content("oops", 502); });

    const HttpResult gone = get(server.base() + u"/gone"_s);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.failure().kind, HttpFailure::Kind::Status);
    EXPECT_EQ(gone.failure().status, 404);
    EXPECT_EQ(gone.error(), u"服务器返回 HTTP 404 找不到该地址"_s);
    const HttpResult broken = get(server.base() + u"/broken"_s);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.failure().kind, HttpFailure::Kind::Status);
    EXPECT_EQ(broken.failure().status, 502);
    EXPECT_EQ(broken.error(), u"服务器返回 HTTP 502 网关错误"_s);

    const ClosedPort closed;
    const HttpResult refused = get(u"http://127.0.0.1:%1/x"_s.arg(closed.port()));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().kind, HttpFailure::Kind::Refused);
    EXPECT_EQ(refused.error(), u"连接被拒绝"_s);

    const HttpResult unsupported = get(u"ftp://127.0.0.1/x"_s);
    ASSERT_FALSE(unsupported.ok());
    EXPECT_EQ(unsupported.failure().kind, HttpFailure::Kind::Unsupported);
    EXPECT_EQ(unsupported.error(), u"不支持的地址(只取 http 和 https 地址): ftp://127.0.0.1/x"_s);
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
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error(), u"响应超过 %1 字节"_s.arg(HttpRequest::kDefaultMaxBytes));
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
    ASSERT_TRUE(whole.ok()) << whole.error().toStdString();
    EXPECT_EQ(whole->body.size(), qsizetype(page.size()));
    EXPECT_TRUE(whole->body == QByteArrayView(page));
    for (const char* method : {"GET", "POST"}) {
        const HttpResult endless = get(server.url("/endless"), HttpRequest::kDefaultMaxBytes, 10000, method);
        EXPECT_EQ(endless.error(), u"响应超过 %1 字节"_s.arg(HttpRequest::kDefaultMaxBytes)) << method;
    }
}
