/*
 * Exercises fetchPage against a local HttpServer: the body comes back unchanged, the query is
 * appended after a question mark exactly as given, and failures become one network-error text
 * ending with the address. A silent server ends at the read time-out, redirects are followed with
 * cookies kept in the HttpClient, and a cancelled call never reports. The local fetch helper turns
 * the callback into an Outcome and waits until it arrives. pauseWithMessages is checked to keep
 * timers firing while it waits.
 */
#include "core/http_client.h"
#include "http_server.h"
#include "test_util.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// Filled by the fetchPage callback; done tells a call that reported apart from one that never did,
// which ok and failure alone cannot show.
struct Outcome
{
    bool done = false;
    bool ok = false;
    QByteArray body;
    QString failure;
};

Outcome fetch(HttpClient& client, const QString& url, const QString& query,
              int timeoutMs = kFetchPageTimeoutMs)
{
    Outcome out;
    fetchPage(
        url, query, client,
        [&](bool ok, const QByteArray& body, const QByteArray&, const QString& failure) {
            // The third callback argument is not kept.
            out = {true, ok, body, failure};
        },
        timeoutMs);
    // Waits up to 15 s for the callback; if it never comes, the expectation fails and the
    // untouched Outcome, with ok false, is returned.
    EXPECT_TRUE(waitUntil([&] { return out.done; }, 15000));
    return out;
}

} // namespace

TEST(fetchPage, ReturnsTheBodyByteForByte)
{
    HttpServer server;
    const std::string gbk("\xB5\xEA\xC6\xCC\x00\xFF", 6);
    // The body holds a zero byte and high bytes; comparing it whole shows nothing was decoded or
    // cut at the zero.
    server.serveTarget("/search.htm?keyword=%C1%AC&x=1", Reply::content(gbk));
    HttpClient client;
    const Outcome out = fetch(client, server.base() + u"/search.htm"_s, u"keyword=%C1%AC&x=1"_s);
    EXPECT_TRUE(out.ok) << out.failure.toStdString();
    EXPECT_EQ(out.body, QByteArray::fromStdString(gbk));
    // The query travels exactly as given.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/search.htm?keyword=%C1%AC&x=1");
}

TEST(fetchPage, AddsTheQuestionMarkForAnEmptyQueryAndKeepsADoubleOne)
{
    HttpServer server;
    server.on("/", [](const SeenRequest&) { return Reply::content("ok"); });
    HttpClient client;
    EXPECT_TRUE(fetch(client, server.base() + u"/"_s, u""_s).ok);
    EXPECT_TRUE(fetch(client, server.base() + u"/?"_s, u"pageNum=1"_s).ok);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/?");
    EXPECT_EQ(seen[1].target, "/??pageNum=1");
}

TEST(fetchPage, FailuresBecomeTheFailureText)
{
    HttpServer server;
    server.on("/missing", [](const SeenRequest&) { return Reply::content("no", 404); });
    server.on("/loop", [](const SeenRequest&) { return Reply::redirect("/loop"); });
    HttpClient client;
    const ClosedPort refusing;
    struct Case
    {
        QString url;
        QString query;
    } cases[] = {
        {u"http://127.0.0.1:%1/x"_s.arg(refusing.port()), u"a=1"_s},
        {server.base() + u"/missing"_s, u"q=2"_s},
        {server.base() + u"/loop"_s, u""_s},
    };
    // A refused connection, a 404 and a redirect to itself all fail the same way: the text starts
    // with the network-error prefix and ends with CR LF and url plus "?" plus query.
    for (const Case& c : cases) {
        const Outcome out = fetch(client, c.url, c.query);
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(out.failure.startsWith(u"网络错误:"_s)) << out.failure.toStdString();
        EXPECT_TRUE(out.failure.endsWith(u"\r\n"_s + c.url + u"?"_s + c.query)) << out.failure.toStdString();
    }
}

TEST(fetchPage, ReadTimeOutEndsASilentServer)
{
    HttpServer server;
    server.on("/slow", [](const SeenRequest&) { return Reply::content("late").heldBack(); });
    HttpClient client;
    // A 200 ms read time-out; the held-back reply sends nothing, so the failure text names the
    // 200.
    const Outcome out = fetch(client, server.base() + u"/slow"_s, u""_s, 200);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.failure.startsWith(u"网络错误:读取超时(200 毫秒内没有收到数据)"_s))
        << out.failure.toStdString();
}

TEST(fetchPage, FollowsRedirectsAndKeepsCookies)
{
    HttpServer server;
    server.on("/start",
              [](const SeenRequest&) { return Reply::redirect("/end").with("Set-Cookie", "t=abc; Path=/"); });
    server.on("/end", [](const SeenRequest& r) { return Reply::content("cookie=" + r.header("Cookie")); });
    HttpClient client;
    // The cookie set on the redirect is sent on the followed request, and because the same client
    // keeps it, a later fetch sends it again.
    const Outcome first = fetch(client, server.base() + u"/start"_s, u""_s);
    ASSERT_TRUE(first.ok) << first.failure.toStdString();
    EXPECT_EQ(first.body, "cookie=t=abc");
    const Outcome second = fetch(client, server.base() + u"/end"_s, u""_s);
    EXPECT_EQ(second.body, "cookie=t=abc");
}

TEST(fetchPage, CancelledCallsReportNothing)
{
    HttpServer server;
    server.on("/slow", [](const SeenRequest&) { return Reply::content("late").heldBack(); });
    HttpClient client;
    bool called = false;
    HttpCall* call =
        fetchPage(server.base() + u"/slow"_s, u""_s, client,
                  [&](bool, const QByteArray&, const QByteArray&, const QString&) { called = true; });
    // Cancel only once the request has reached the server, so the transfer is under way.
    ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
    QSignalSpy gone(call, &QObject::destroyed);
    call->cancel();
    // The call goes with its transfer: nothing is left that could report the page.
    ASSERT_TRUE(gone.wait(10000));
    // Releasing the held reply after the call is gone must not reach the callback.
    server.releaseHeld();
    EXPECT_FALSE(called);
}

TEST(pauseWithMessages, KeepsTimersRunning)
{
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    QElapsedTimer timer;
    timer.start();
    // Events are processed during the pause, so the 10 ms timer fires inside the 100 ms wait; the
    // lower bound of 95 ms leaves room for coarse timing.
    pauseWithMessages(100);
    EXPECT_TRUE(fired);
    EXPECT_GE(timer.elapsed(), 95);
}
