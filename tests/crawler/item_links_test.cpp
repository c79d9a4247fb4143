/*
 * Tests how pasted item links are recognised. autoCorrectLinks rewrites many address forms into
 * the plain http item address on the configured hosts. checkLinkLines then sorts the corrected
 * lines into good lines, refused lines, lines without any address and unresolved short links.
 * ShortLinkResolver turns short links into item addresses by following redirects, here against a
 * local HttpServer. The answers map it returns is passed to both correction and checking, so a
 * short link is replaced only when its answer holds a link.
 */
#include "core/request_headers.h"
#include "crawler/item_links.h"
#include "crawler/link_intake.h"
#include "crawler/short_links.h"
#include "http_server.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// Two shop domains followed by the two item hosts; kTb and kTm are the http item addresses on
// those last two hosts.
const ShopSites kSites{u"taobao.com"_s, u"tmall.com"_s, u"item.taobao.com"_s, u"detail.tmall.com"_s};
const QString kTb = u"http://item.taobao.com/item.htm?id="_s;
const QString kTm = u"http://detail.tmall.com/item.htm?id="_s;

// The line as corrected and stored, the refusal ("第 1 行:…") it gets, or
// "ignored" for a line without an address.
QString outcome(const QString& line, const ShortLinkAnswers& answers = {})
{
    // Correction runs first, so checking sees the rewritten line and the expected results are
    // stored forms, not typed ones.
    const QStringList corrected = autoCorrectLinks({line}, kSites, answers);
    const LinkLineCheck check = checkLinkLines(corrected, kSites, answers);
    if (check.ignored == 1)
        return u"ignored"_s;
    if (check.unresolvedCount > 0)
        return u"unresolved "_s + check.unresolved;
    return check.good.isEmpty() ? check.wrong : check.good.constFirst();
}

} // namespace

TEST(LinkForms, EveryFormIsStoredPlainOrRefusedWithItsLine)
{
    // The short link in this share text is answered below with an item address; the bracketed
    // title holds a comma, which correction turns into a full-width comma so it cannot be read as
    // a field separator.
    const QString share =
        u"【淘宝】限时 https://m.tb.cn/h.5XYZ?tk=ab12 CZ0001 「夏季,连衣裙 女」点击链接直接打开"_s;
    const ShortLinkAnswers answers{
        {u"https://m.tb.cn/h.5XYZ?tk=ab12"_s, {kTb + u"600000000030"_s, QString()}},
        {u"https://m.tb.cn/h.dead"_s, {QString(), u"网络错误:Host not found"_s}},
        {u"http://m.tb.cn/h.nos"_s, {kTb + u"600000000032"_s, QString()}},
    };
    struct Case
    {
        QString line;
        QString result; // the stored line, or the refusal
    } cases[] = {
        // What the plain forms were, they stay.
        {kTb + u"600000000010"_s, kTb + u"600000000010"_s},
        {kTm + u"5,标题,3,9.5"_s, kTm + u"5,标题,3,9.5"_s},
        // Secure, protocol-relative and capital letters.
        {u"https://item.taobao.com/item.htm?id=1"_s, kTb + u"1"_s},
        {u"//item.taobao.com/item.htm?id=2,标题,3,9.5"_s, kTb + u"2,标题,3,9.5"_s},
        {u"HTTPS://ITEM.TAOBAO.COM/ITEM.HTM?ID=3"_s, kTb + u"3"_s},
        {u"https://detail.tmall.com/item.htm?spm=a220m.1000858&id=4&skuId=40"_s, kTm + u"4"_s},
        {u"//DETAIL.TMALL.COM/item.htm?Id=5#description"_s, kTm + u"5"_s},
        // The id is the parameter named exactly "id".
        {u"https://item.taobao.com/item.htm?userid=55&id=600000000010&ns=1"_s, kTb + u"600000000010"_s},
        // Phone and international item pages.
        {u"https://m.intl.taobao.com/detail/detail.html?id=6&spm=1"_s, kTb + u"6"_s},
        {u"https://h5.m.taobao.com/awp/core/detail.htm?ft=t&id=7"_s, kTb + u"7"_s},
        {u"https://detail.m.tmall.com/item.htm?id=8"_s, kTm + u"8"_s},
        {u"https://market.m.taobao.com/app/dinamic/h5-tb-detail/index.html?spm=a2141&id=14"_s, kTb + u"14"_s},
        {u"https://chaoshi.detail.tmall.com/item.htm?spm=x&id=15&skuId=1"_s, kTm + u"15"_s},
        {u"https://detail.tmall.hk/item.htm?id=16,港版,2,19.9"_s, kTm + u"16,港版,2,19.9"_s},
        // Written without a scheme.
        {u"item.taobao.com/item.htm?id=13"_s, kTb + u"13"_s},
        {u"detail.tmall.com/item.htm?id=17&x=1,标题,1,2"_s, kTm + u"17,标题,1,2"_s},
        {u"m.tb.cn/h.nos"_s, kTb + u"600000000032"_s},
        {u"https://world.taobao.com/item/9.htm?spm=a21wu"_s, kTb + u"9"_s},
        {u"http://a.m.taobao.com/i10.htm"_s, kTb + u"10"_s},
        // Share texts: the link inside, the title between 「 and 」 (its comma kept inside the title).
        {share, kTb + u"600000000030,夏季，连衣裙 女"_s},
        {u"【天猫】https://detail.tmall.com/item.htm?id=11 「凉鞋」"_s, kTm + u"11,凉鞋"_s},
        {u"复制 https://item.taobao.com/item.htm?id=12&tk=x 去看看"_s, kTb + u"12"_s},
        // Lines that still cannot be read are refused as before.
        {u"https://item.taobao.com/item.htm?uid=5"_s,
         u"第 1 行:https://item.taobao.com/item.htm?uid=5\r\n\r\n"_s},
        {u"https://shop.example.com/item.htm?x=1&id=5"_s,
         u"第 1 行:https://shop.example.com/item.htm?id=5\r\n\r\n"_s},
        {u"https://world.taobao.com/item/9x.htm"_s,
         u"第 1 行:https://world.taobao.com/item/9x.htm\r\n\r\n"_s},
        {u"https://a.m.taobao.com/i.htm"_s, u"第 1 行:https://a.m.taobao.com/i.htm\r\n\r\n"_s},
        {u"https://market.m.taobao.com/app/other/index.html?id=5"_s,
         u"第 1 行:https://market.m.taobao.com/app/other/index.html?id=5\r\n\r\n"_s},
        {u"https://chaoshi.detail.tmall.com/list.htm?id=5"_s,
         u"第 1 行:https://chaoshi.detail.tmall.com/list.htm?id=5\r\n\r\n"_s},
        // Lines without any address: the share text's second line, plain words, prices.
        {u"【淘宝】看看这个宝贝 「连衣裙」"_s, u"ignored"_s},
        {u"点击链接直接打开 或者 淘宝搜索直接打开"_s, u"ignored"_s},
        {u"3.5/kg 特价"_s, u"ignored"_s},
        // A short link that did not resolve: the line stays, under its own heading.
        {u"【淘宝】https://m.tb.cn/h.dead 「x」"_s,
         u"unresolved 第 1 行:【淘宝】https://m.tb.cn/h.dead 「x」\r\n(网络错误:Host not found)\r\n\r\n"_s},
        // A short link never asked about is not guessed.
        {u"https://m.tb.cn/h.other"_s, u"第 1 行:https://m.tb.cn/h.other\r\n\r\n"_s},
    };
    // The typed line is printed on a mismatch, so each broken form names itself.
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.line, answers), c.result) << c.line.toStdString();

    EXPECT_EQ(
        shortLinksIn({share, u"x"_s, share, u"https://m.tb.cn/h.2,标题"_s, kTb + u"1"_s, u"m.tb.cn/h.3"_s}),
        (QStringList{u"https://m.tb.cn/h.5XYZ?tk=ab12"_s, u"https://m.tb.cn/h.2"_s,
                     u"http://m.tb.cn/h.3"_s}));
}

TEST(LinkForms, ItemHostsComeFromTheSettings)
{
    const ShopSites local{u"127.0.0.1:8080"_s, u"127.1:8080"_s, u"127.0.0.1:8081"_s, u"127.1:8081"_s};
    EXPECT_EQ(
        autoCorrectLinks({u"https://127.1:8081/item.htm?id=3"_s, u"https://item.taobao.com/item.htm?id=4"_s,
                          u"https://m.intl.taobao.com/detail/detail.html?id=5"_s},
                         local),
        (QStringList{u"http://127.1:8081/item.htm?id=3"_s, u"https://item.taobao.com/item.htm?id=4"_s,
                     u"http://127.0.0.1:8081/item.htm?id=5"_s}));
}

namespace {

class ShortLinks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every request for the short-link host goes to the local server, and the 2000 ms timeout
        // is what turns the 3000 ms reply of /h.slow into a timeout.
        resolver.setHostOverride(u"m.tb.cn"_s, QUrl(server.base()));
        resolver.setTimeout(2000);
    }

    HttpServer server;
    ShortLinkResolver resolver;
};

} // namespace

TEST_F(ShortLinks, FollowRedirectsToTheItemWithoutFetchingIt)
{
    const std::string base = server.base().toStdString();
    // One route per ending: a direct redirect to an item, two hops ending in a protocol-relative
    // phone address, and a page that sets the address in script with escaped slashes. Then a
    // redirect to a login page, a 404, a self-loop, a reply slower than the timeout and a redirect
    // to an unsupported scheme.
    server.on("/h.direct", [](const SeenRequest&) {
        return Reply::redirect("https://item.taobao.com/item.htm?id=600000000020&sourceType=item&ttid=1");
    });
    server.on("/h.hops", [](const SeenRequest&) { return Reply::redirect("/next?x=1"); });
    server.on("/next",
              [](const SeenRequest&) { return Reply::redirect("//detail.m.tmall.com/item.htm?id=21"); });
    server.on("/h.page", [](const SeenRequest&) {
        return Reply::content("<html><script>var url = 'https:\\/\\/a.m.taobao.com\\/i22.htm?price=1';"
                              "location.replace(url);</script></html>");
    });
    server.on("/h.login", [base](const SeenRequest&) { return Reply::redirect(base + "/login?from=h5"); });
    server.on("/login", [](const SeenRequest&) { return Reply::content("<html>请登录</html>"); });
    server.on("/h.gone", [](const SeenRequest&) { return Reply::content("no", 404); });
    server.on("/h.loop", [](const SeenRequest&) { return Reply::redirect("/h.loop"); });
    server.on("/h.slow", [](const SeenRequest&) { return Reply::content("late").after(3000); });
    server.on("/h.ftp", [](const SeenRequest&) { return Reply::redirect("ftp://example.com/x"); });

    const QStringList links = {u"https://m.tb.cn/h.direct?tk=1"_s, u"https://m.tb.cn/h.hops"_s,
                               u"http://M.TB.CN/h.page"_s,         u"https://m.tb.cn/h.login"_s,
                               u"https://m.tb.cn/h.gone"_s,        u"https://m.tb.cn/h.loop"_s,
                               u"https://m.tb.cn/h.slow"_s,        u"https://m.tb.cn/h.ftp"_s};
    QList<qsizetype> progress;
    // Progress is packed as i*100+n, so a last value of 808 means 8 of 8 links answered.
    QObject::connect(&resolver, &ShortLinkResolver::progress,
                     [&](qsizetype i, qsizetype n) { progress.append(i * 100 + n); });
    // resolve returns only when every link has an answer, one entry per distinct link.
    const ShortLinkAnswers answers = resolver.resolve(links, kSites);
    ASSERT_EQ(answers.size(), links.size());
    EXPECT_EQ(progress.constLast(), 808);
    // Extra parameters such as sourceType and ttid are dropped, leaving the id on the configured
    // item host.
    EXPECT_EQ(answers[links[0]].link, kTb + u"600000000020"_s);
    EXPECT_EQ(answers[links[1]].link, kTm + u"21"_s);
    EXPECT_EQ(answers[links[2]].link, kTb + u"22"_s);
    // Every failure leaves link empty and fills error; the checks below tie each error to its
    // cause by its prefix.
    for (int i = 3; i < links.size(); ++i) {
        EXPECT_TRUE(answers[links[i]].link.isEmpty()) << i;
        EXPECT_FALSE(answers[links[i]].error.isEmpty()) << i;
    }
    EXPECT_TRUE(answers[links[3]].error.startsWith(u"没有转到宝贝页面"_s))
        << answers[links[3]].error.toStdString();
    EXPECT_TRUE(answers[links[4]].error.startsWith(u"网络错误:"_s));
    EXPECT_EQ(answers[links[5]].error, u"转向次数过多"_s);
    EXPECT_TRUE(answers[links[6]].error.startsWith(u"超时"_s));
    EXPECT_TRUE(answers[links[7]].error.startsWith(u"转向了不支持的地址"_s));
    // The item page itself is never asked for: the redirect to it is the answer.
    for (const SeenRequest& r : server.requests())
        EXPECT_EQ(r.path.find("item.htm"), std::string::npos) << r.target;

    // Through the correction: a resolved share text is stored, a failed one refused with its reason.
    const QStringList lines = {u"【淘宝】https://m.tb.cn/h.direct?tk=1 「裙子」"_s,
                               u"https://m.tb.cn/h.gone"_s};
    const QStringList corrected = autoCorrectLinks(lines, kSites, answers);
    EXPECT_EQ(corrected[0], kTb + u"600000000020,裙子"_s);
    const LinkLineCheck check = checkLinkLines(corrected, kSites, answers);
    EXPECT_EQ(check.good, QStringList{corrected[0]});
    EXPECT_EQ(check.unresolvedCount, 1);
    EXPECT_TRUE(check.unresolved.startsWith(u"第 2 行:https://m.tb.cn/h.gone\r\n(网络错误:"_s))
        << check.unresolved.toStdString();
    // The question counts the unresolved lines against the rest to be added, then lists the
    // unresolved ones under their own heading.
    EXPECT_TRUE(partialLinksQuestion(check).startsWith(
        u"1 行短链接无法解析(见下), 是否添加其余 1 行?\r\n\r\n短链接无法解析:\r\n\r\n第 2 行:"_s));
}

TEST_F(ShortLinks, CancelAnswersEveryLink)
{
    // A 1500 ms delay keeps the first requests in flight long enough to cancel them.
    server.on("/h.slow", [](const SeenRequest&) { return Reply::content("late").after(1500); });
    QStringList links;
    for (int i = 0; i < 6; ++i)
        links.append(u"https://m.tb.cn/h.slow?n="_s + QString::number(i));
    bool finished = false;
    QObject::connect(&resolver, &ShortLinkResolver::finished, [&] { finished = true; });
    // start returns at once, so the resolver is still running while the requests go out.
    resolver.start(links, kSites);
    EXPECT_TRUE(resolver.isRunning());
    // Cancelled while four requests are on their way and two wait their turn.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 4; }));
    // cancel emits finished before it returns and gives every link, sent or still queued, the
    // cancelled error, so the answers cover all six.
    resolver.cancel();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(resolver.isRunning());
    ASSERT_EQ(resolver.answers().size(), 6);
    for (const ShortLinkAnswer& a : resolver.answers())
        EXPECT_EQ(a.error, u"已取消"_s);
}

TEST_F(ShortLinks, GoThroughTheSharedClientWithItsLimitsAndHeaders)
{
    // A 600 KiB body is past the shared client's body limit, so the answer is an error rather than
    // a scan of the page.
    server.on("/h.huge", [](const SeenRequest&) { return Reply::content(std::string(600 * 1024, 'x')); });
    // A redirect to a local file is refused by its scheme; the loop below checks that no request
    // path named that file.
    server.on("/h.file", [](const SeenRequest&) { return Reply::redirect("file:///etc/passwd"); });
    server.on("/h.ok",
              [](const SeenRequest&) { return Reply::redirect("https://detail.tmall.hk/item.htm?id=31"); });
    const ShortLinkAnswers answers = resolver.resolve(
        {u"https://m.tb.cn/h.huge"_s, u"https://m.tb.cn/h.file"_s, u"http://m.tb.cn/h.ok"_s}, kSites);
    // The body limit of the client: a page past it is not read on.
    EXPECT_TRUE(answers[u"https://m.tb.cn/h.huge"_s].error.contains(u"响应超过"_s))
        << answers[u"https://m.tb.cn/h.huge"_s].error.toStdString();
    EXPECT_TRUE(answers[u"https://m.tb.cn/h.file"_s].error.startsWith(u"转向了不支持的地址"_s));
    EXPECT_EQ(answers[u"http://m.tb.cn/h.ok"_s].link, kTm + u"31"_s);
    // The headers of a short-link request, from the one table of request headers.
    ASSERT_FALSE(server.requests().empty());
    for (const SeenRequest& r : server.requests()) {
        // The User-Agent of each request equals the value of the first entry of shortLinkHeaders,
        // compared as UTF-8 bytes.
        EXPECT_EQ(QString::fromStdString(r.header("User-Agent")).toUtf8(), shortLinkHeaders().at(0).second);
        EXPECT_EQ(r.path.find("passwd"), std::string::npos);
    }
}
