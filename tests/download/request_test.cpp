/*
 * Tests the item download path. buildItemRequest and signParams build the signed form body,
 * encodeCodeId encodes the account code, and errorReplyMessage, isItemGoneReply and
 * itemReplyProblem read what a relay sends back. ItemRequester is run against a local HttpServer
 * or StreamServer through the request helper. That helper connects the replied, failed and
 * debugText signals, sends one request and waits for either outcome. setFixedClock pins the
 * timestamp so the body the server received can be rebuilt byte for byte here, and it is reset
 * straight after so later tests see the real clock.
 */
#include "core/clock.h"
#include "http_server.h"
#include "item/item_request.h"
#include "item/relay_reply.h"
#include "stream_server.h"
#include "test_util.h"

#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// Fixed moment used both for building expected bodies and for pinning the clock, so a body
// computed in a test equals the one the requester sends.
const QDateTime kTime(QDate(2013, 3, 1), QTime(14, 5, 9));

} // namespace

// Expected digests computed with md5sum over the texts the description gives.
TEST(signParams, IndependentVectors)
{
    // The credential list is app key, secret and account code in that order: the body test below
    // shows the first sent as app_key and the third as codeid, while the secret never appears in
    // the body.
    const ItemRequestText a = buildItemRequest(u"520000000001"_s, {u"12345678"_s, u"s3cr3t"_s, u"x"_s},
                                               u"1.0.0.1"_s, kTime, u"r"_s);
    EXPECT_EQ(a.signature, u"5BA4B31F02A6150739C71BAA916D5C2D"_s);
    // A key with "=" is signed without it; Chinese values are hashed as UTF-8.
    const ItemRequestText b =
        buildItemRequest(u"520000000001"_s, {u"应用=1"_s, u"密钥"_s, u"x"_s}, u"1.0.0.1"_s, kTime, u"r"_s);
    EXPECT_EQ(b.signature, u"91B5173A8F0C064573CE03DD451FE3AB"_s);
    // The test expects CRLF-separated key=value lines to sign like the same text with every '='
    // and line break removed, so "a=1\r\nb=2=3\r\n" and "a1b23" must give one digest.
    EXPECT_EQ(signParams(u"a=1\r\nb=2=3\r\n"_s, u"k"_s), signParams(u"a1b23"_s, u"k"_s));
}

TEST(ItemRequestBody, OrderAndEncodings)
{
    const ItemRequestText r =
        buildItemRequest(u"520000000001"_s, {u"k=1"_s, u"secret-value"_s, u" a b#中 "_s}, u"2.4.0.15"_s,
                         kTime, u"http://relay/openapi/getdata.aspx"_s);
    // kItemFields is a UTF-16 literal, so it is read with fromUtf16. Its 54 comma-separated slots
    // include the empty one inside "modified,,auction_point", and that slot must stay for the
    // count to hold.
    const QString fields = QString::fromUtf16(kItemFields);
    EXPECT_EQ(fields.split(u',').size(), 54);
    EXPECT_TRUE(fields.contains(u"modified,,auction_point"_s));
    // The signed parameters run alphabetically from app_key to v, then sign, and only after it
    // codeid and qmversion. The timestamp's blank is sent raw, but the trimmed code " a b#中 "
    // becomes "a%20b%23%E4%B8%AD", with 中 percent-encoded as its three UTF-8 bytes.
    const QByteArray expected = "app_key=k=1&fields=" + fields.toUtf8() +
                                "&format=xml&method=taobao.item.get&num_iid=520000000001&sign_method=md5"
                                "&timestamp=2013-03-01 14:05:09&v=2.0&sign=" +
                                r.signature.toUtf8() + "&codeid=a%20b%23%E4%B8%AD&qmversion=2.4.0.15";
    EXPECT_EQ(r.body, expected);
    // debugLine is the relay URL, a '?' and the parameters, with neither the encoded account code
    // nor the secret in it.
    EXPECT_FALSE(r.debugLine.contains(u"a%20b"_s));
    EXPECT_FALSE(r.debugLine.contains(u"secret-value"_s));
    EXPECT_TRUE(r.debugLine.startsWith(u"http://relay/openapi/getdata.aspx?app_key=k=1&fields="_s));
}

TEST(ItemRequestBody, AccountCodeEncoding)
{
    // Each case pairs a code as typed with the exact bytes encodeCodeId must return.
    struct Case
    {
        QString code;
        QByteArray sent;
    } cases[] = {
        {u" a b "_s, "a%20b"},
        {u"中"_s, "%E4%B8%AD"},
        {u"#%*+<>"_s, "%23%25%2A%2B%3C%3E"},
        {u"a&b=c\u0001d"_s, "a&b=c\x01"
                            "d"},
        {u"\t\r\n"_s, ""},
    };
    // Taken together, the cases show that leading and trailing blanks, tabs and line breaks are
    // trimmed, and a code made only of them encodes to nothing. Non-ASCII characters are sent as
    // percent-encoded UTF-8, and so is each of '#', '%', '*', '+', '<' and '>'.
    for (const Case& c : cases)
        EXPECT_EQ(encodeCodeId(c.code), c.sent) << c.code.toStdString();
}

// errorReplyMessage puts a fixed prefix before msg, sub_code and sub_msg joined by commas, keeping
// empty places, so a reply with only msg ends in "m,,".
TEST(ErrorReply, MessageFromItsElements)
{
    EXPECT_EQ(errorReplyMessage(QString::fromUtf8(readFixture(u"replies/item_error.xml"_s))),
              u"下载失败.\r\n错误原因: Invalid session,isv.item-not-exist,宝贝不存在"_s);
    EXPECT_EQ(errorReplyMessage(u"<error_response><msg>m</msg></error_response>"_s),
              u"下载失败.\r\n错误原因: m,,"_s);
    // Named and numeric character references are decoded before the parts are joined, so "&amp;"
    // becomes '&' and the hex and decimal references become the two characters shown.
    EXPECT_EQ(
        errorReplyMessage(u"<error_response><msg>A&amp;B &lt;x&gt;</msg><sub_msg>&#x5B9D;&#36125;</sub_msg>"
                          u"</error_response>"_s),
        u"下载失败.\r\n错误原因: A&B <x>,,宝贝"_s);
    // A reply without an error_response element gives an empty message, which callers can test for
    // to mean "no error".
    EXPECT_EQ(errorReplyMessage(u"<item_get_response/>"_s), u""_s);
}

namespace {

// Gathers what one request produced. Either replied, or failed together with kind, is set by
// whichever signal arrives, and done becomes true in both cases. debug keeps every debugText line
// in the order it came.
struct Outcome
{
    std::optional<Item> replied;
    QString failed; // the failure's message
    std::optional<RelayFailure::Kind> kind;
    QStringList debug;
    bool done = false;
};

// Builds a fresh requester for each call. The outcome is written by lambdas that capture it by
// reference, so it is only returned once waitUntil has seen done or given up.
Outcome request(const QString& relay, int timeoutMs = 10000, const QString& numIid = u"520000000001"_s)
{
    // The second URL is sent as the Referer header. The secret "never-shown" exists so tests can
    // check that it never reaches the debug text.
    ItemRequester requester({relay, u"http://relay.example"_s}, {u"key"_s, u"never-shown"_s, u"code 1"_s},
                            u"1.0.0.1"_s);
    requester.setTimeoutMs(timeoutMs);
    Outcome out;
    QObject::connect(&requester, &ItemRequester::replied, [&](const Item& item) {
        out.replied = item;
        out.done = true;
    });
    QObject::connect(&requester, &ItemRequester::failed, [&](const RelayFailure& failure) {
        out.failed = failure.message;
        out.kind = failure.kind;
        out.done = true;
    });
    QObject::connect(&requester, &ItemRequester::debugText, [&](const QString& t) { out.debug.append(t); });
    requester.requestItem(numIid);
    // The 15-second wait is longer than the default 10-second request timeout, so a request that
    // times out still reports failure before the wait ends.
    EXPECT_TRUE(waitUntil([&] { return out.done; }, 15000));
    return out;
}

} // namespace

TEST(ItemRequester, PostsTheSignedBodyAndHandsOnTheReply)
{
    HttpServer relay;
    relay.on("/openapi/getdata.aspx", [](const SeenRequest&) {
        return Reply::content("<item_get_response><item><title>连衣裙</title></item></item_get_response>",
                              200, "text/xml; charset=utf-8");
    });
    // Pinning the clock makes the timestamp in the sent body equal kTime. The pin is cleared
    // before any ASSERT can return early, so it never stays set for other tests.
    setFixedClock(kTime);
    const Outcome out = request(relay.base() + u"/openapi/getdata.aspx"_s);
    setFixedClock({});
    ASSERT_TRUE(out.replied.has_value()) << out.failed.toStdString();
    EXPECT_EQ(out.replied->title, u"连衣裙"_s);
    ASSERT_EQ(relay.requests().size(), 1u);
    const SeenRequest seen = relay.requests().front();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("Referer"), "http://relay.example");
    EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(seen.header("User-Agent").starts_with("Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1;"));
    // The relay URL is left empty here because only the body is compared, and the body test shows
    // the URL appears only in debugLine.
    const ItemRequestText expected = buildItemRequest(
        u"520000000001"_s, {u"key"_s, u"never-shown"_s, u"code 1"_s}, u"1.0.0.1"_s, kTime, QString());
    EXPECT_EQ(QByteArray::fromStdString(seen.body), expected.body);
    // Exactly two debug lines: first the request line with codeid shown as six stars, then the
    // reply text unchanged.
    ASSERT_EQ(out.debug.size(), 2);
    EXPECT_TRUE(out.debug[0].contains(u"codeid=******"_s));
    EXPECT_EQ(out.debug[1], u"<item_get_response><item><title>连衣裙</title></item></item_get_response>"_s);
    for (const QString& line : out.debug)
        EXPECT_FALSE(line.contains(u"never-shown"_s));
}

// Each route stands for one way a download can go wrong: an error reply, an HTTP 500, a reply
// slower than the timeout, a refused connection and an empty body. Every one must end in failed
// with the common prefix.
TEST(ItemRequester, ErrorsAndFailuresAreReportedNeverLeftWaiting)
{
    HttpServer relay;
    relay.on("/error", [](const SeenRequest&) {
        return Reply::content(readFixture(u"replies/item_error.xml"_s).toStdString(), 200, "text/xml");
    });
    relay.on("/status", [](const SeenRequest&) { return Reply::content("oops", 500); });
    relay.on("/slow", [](const SeenRequest&) { return Reply::content("<item/>").after(1500); });
    relay.on("/empty", [](const SeenRequest&) { return Reply::content(""); });

    EXPECT_EQ(request(relay.base() + u"/error"_s).failed,
              u"下载失败.\r\n错误原因: Invalid session,isv.item-not-exist,宝贝不存在"_s);
    EXPECT_TRUE(request(relay.base() + u"/status"_s).failed.startsWith(u"下载失败.\r\n错误原因: "_s));
    // A 300 ms timeout against a reply held back 1500 ms makes the requester give up first.
    EXPECT_TRUE(request(relay.base() + u"/slow"_s, 300).failed.startsWith(u"下载失败.\r\n错误原因: "_s));
    // The port comes from ClosedPort and the test relies on connections to it being refused.
    const ClosedPort refusing;
    const QString closed = u"http://127.0.0.1:%1/x"_s.arg(refusing.port());
    EXPECT_TRUE(request(closed).failed.startsWith(u"下载失败.\r\n错误原因: "_s));
    // A reply of zero bytes is a failed download, never an empty row.
    const Outcome empty = request(relay.base() + u"/empty"_s);
    EXPECT_EQ(empty.failed, u"下载失败.\r\n错误原因: 回复为空"_s);
    EXPECT_FALSE(empty.replied.has_value());
}

// Every failure says what kind it is, so that no caller reads its text.
TEST(ItemRequester, AFailureHasItsKind)
{
    using enum RelayFailure::Kind;
    HttpServer relay;
    // Builds an error reply with code 530 and a chosen sub_code. The expected messages leave out
    // the 530, and the kind follows the sub_code: the two item-missing codes give ItemGone,
    // invalid-signature gives PlatformError.
    const auto errorReply = [](const std::string& subCode) {
        return "<error_response><code>530</code><msg>Remote service error</msg><sub_code>" + subCode +
               "</sub_code><sub_msg>x</sub_msg></error_response>";
    };
    relay.on("/gone", [&](const SeenRequest&) {
        return Reply::content(errorReply("isv.item-get-service-error:ITEM_NOT_FOUND"), 200, "text/xml");
    });
    relay.on("/deleted", [&](const SeenRequest&) {
        return Reply::content(errorReply("isv.item-is-delete:invalid-numIid"), 200, "text/xml");
    });
    relay.on("/platform", [&](const SeenRequest&) {
        return Reply::content(errorReply("isv.invalid-signature"), 200, "text/xml");
    });
    // The reply carries num_iid 7 while 520000000001 was asked for, so it is refused as
    // NotThisItem and both IDs are named in the message.
    relay.on("/other", [](const SeenRequest&) {
        return Reply::content("<item_get_response><item><num_iid>7</num_iid></item></item_get_response>");
    });
    // Only an error_response counts as "gone". An HTML page whose title mentions ITEM_NOT_FOUND is
    // NotAnItemReply, with the title quoted in parentheses.
    relay.on("/page",
             [](const SeenRequest&) { return Reply::content("<html><title>ITEM_NOT_FOUND</title></html>"); });
    relay.on("/status", [](const SeenRequest&) { return Reply::content("oops", 502); });
    struct Case
    {
        const char* path;
        RelayFailure::Kind kind;
        QString failed;
    } cases[] = {
        {"/gone", ItemGone, u"Remote service error,isv.item-get-service-error:ITEM_NOT_FOUND,x"_s},
        {"/deleted", ItemGone, u"Remote service error,isv.item-is-delete:invalid-numIid,x"_s},
        {"/platform", PlatformError, u"Remote service error,isv.invalid-signature,x"_s},
        {"/other", NotThisItem, u"回复的宝贝ID\"7\"不是所请求的宝贝\"520000000001\""_s},
        {"/page", NotAnItemReply, u"回复不是宝贝数据(ITEM_NOT_FOUND)"_s},
        {"/status", Transport, u"服务器返回 HTTP 502 网关错误"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome out = request(relay.base() + QString::fromLatin1(c.path));
        EXPECT_FALSE(out.replied.has_value());
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(out.failed, u"下载失败.\r\n错误原因: "_s + c.failed);
    }
    // A reply past the relay's limit.
    StreamServer endless;
    const std::string chunk(64 * 1024, '<');
    // Each call writes another 64 KiB of '<' and returns the sink's result, so the body never ends
    // on its own. The requester has to stop at its 64 MB limit and report TooLarge.
    endless.chunked("/huge",
                    [&](size_t, httplib::DataSink& sink) { return sink.write(chunk.data(), chunk.size()); });
    const Outcome huge = request(endless.url("/huge"));
    EXPECT_EQ(huge.kind, TooLarge);
    EXPECT_EQ(huge.failed, u"下载失败.\r\n错误原因: 回复过大(超过 64 MB)"_s);

    const ClosedPort closed;
    const Outcome refused = request(u"http://127.0.0.1:%1/x"_s.arg(closed.port()));
    EXPECT_EQ(refused.kind, Transport);
    EXPECT_EQ(refused.failed, u"下载失败.\r\n错误原因: 连接被拒绝"_s);
    // "12 3" is refused as NotAnId even though the route would have answered ItemGone, so the ID
    // check comes before anything else.
    const Outcome notAnId = request(relay.base() + u"/gone"_s, 10000, u"12 3"_s);
    EXPECT_EQ(notAnId.kind, NotAnId);
}

// A reply means "gone" when its sub_code names a missing or deleted item, or when its sub_msg
// holds one of the item-missing markers, including one given as numeric character references.
// Other sub_codes are not "gone" even when their sub_msg says something does not exist, and
// neither is an HTML page or an item reply whose title holds the marker.
TEST(isItemGoneReply, OnlyAnItemNotFoundReplyMeansGone)
{
    const auto error = [](const char* subCode, const char* subMsg) -> QString {
        return u"<error_response><code>530</code><msg>Remote service error</msg><sub_code>"_s +
               QString::fromUtf8(subCode) + u"</sub_code><sub_msg>"_s + QString::fromUtf8(subMsg) +
               u"</sub_msg></error_response>"_s;
    };
    const struct
    {
        QString reply;
        bool gone;
    } cases[] = {
        {error("isv.item-get-service-error:ITEM_NOT_FOUND", "x"), true},
        {error("isv.item-is-delete:invalid-numIid", "x"), true},
        {error("isv.item-not-exist", "x"), true},
        {error("isv.invalid-parameter", "isv.item-not-exist:num_iid"), true},
        {error("isv.item-get-service-error", "ITEM_NOT_FOUND"), true},
        {error("isv.item-get-service-error", "宝贝不存在"), true},
        {error("isv.item-get-service-error", "该商品不存在或已删除"), true},
        {error("isv.item-get-service-error", "&#23453;&#36125;&#19981;&#23384;&#22312;"), true},
        {error("isv.invalid-signature", "x"), false},
        {error("isp.top-remote-connection-timeout", "服务不存在"), false},
        {u"<html><title>ITEM_NOT_FOUND</title></html>"_s, false},
        {u"<item_get_response><item><title>宝贝不存在</title></item></item_get_response>"_s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isItemGoneReply(c.reply), c.gone) << c.reply.toStdString();
}

// Ids with non-digits, an empty id, path parts, an inner blank and full-width digits are all
// refused locally, with a message starting with the item-ID text.
TEST(ItemRequester, OnlyNumericIdsAreSent)
{
    HttpServer relay;
    relay.on("/r",
             [](const SeenRequest&) { return Reply::content("<item_get_response></item_get_response>"); });
    for (const QString& id :
         {u"1007&method=taobao.user.get"_s, u""_s, u"../../x"_s, u"12 3"_s, u"１２３"_s}) {
        const Outcome out = request(relay.base() + u"/r"_s, 10000, id);
        EXPECT_TRUE(out.failed.startsWith(u"下载失败.\r\n错误原因: 宝贝ID"_s)) << out.failed.toStdString();
        EXPECT_FALSE(out.replied.has_value());
    }
    // None of the refused ids reached the server. Afterwards a plain numeric id goes through,
    // which shows the route itself works.
    EXPECT_TRUE(relay.requests().empty());
    EXPECT_TRUE(request(relay.base() + u"/r"_s, 10000, u"1007"_s).replied.has_value());
}

// itemReplyProblem returns an empty string for a usable item reply, even with an XML declaration,
// a namespace or a trailing CRLF. It gives "empty" for blank text and "truncated" for cut-off XML.
// For an HTML page it gives "not item data" with the page's title or heading, runs of blanks
// collapsed, and an item_get_response without an item is also not item data.
TEST(itemReplyProblem, OnlyAnItemReplyBecomesARow)
{
    struct Case
    {
        QString reply;
        QString problem;
    } cases[] = {
        {u"<?xml version=\"1.0\"?><item_get_response><item/></item_get_response>"_s, u""_s},
        {u"<item_get_response xmlns=\"x\"><item/></item_get_response>\r\n"_s, u""_s},
        {QString(), u"回复为空"_s},
        {u" \r\n "_s, u"回复为空"_s},
        {u"<item_get_response><item><title>半"_s, u"回复不完整(宝贝数据被截断)"_s},
        {QString::fromUtf8(readFixture(u"replies/relay_502.html"_s)), u"回复不是宝贝数据(502 Bad Gateway)"_s},
        {u"<html><body><h1>Service   Unavailable</h1></body></html>"_s,
         u"回复不是宝贝数据(Service Unavailable)"_s},
        {u"<item_get_response/>"_s, u"回复不是宝贝数据"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(itemReplyProblem(c.reply), c.problem) << c.reply.toStdString();
}
