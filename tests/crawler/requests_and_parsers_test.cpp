/*
 * Tests the shop crawl pieces one at a time. normalizeShopAddress checks a typed shop address
 * against the chosen ShopType, and the request helpers build the search address and form data for
 * each page. parseResultPage reads one decoded result page per call, appends item lines to a
 * LinkLines and moves a CrawlState through the page count until it returns NextPage, Complete,
 * Message or Failure. Each crawl test feeds its pages in order to one state and one LinkLines. The
 * rest covers the link-line helpers: parseLinkLine, decodeTitleReferences, autoCorrectLinks and
 * checkLinkLines with its messages.
 */
#include "core/text_helpers.h"
#include "crawler/link_intake.h"
#include "crawler/result_parsers.h"
#include "crawler/shop_requests.h"
#include "http_server.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// Two shop domains, then the two item hosts that parsed lines are written with.
const ShopSites kSites{u"taobao.com"_s, u"tmall.com"_s, u"item.taobao.com"_s, u"detail.tmall.com"_s};

// Reads a saved result page from the test data and decodes its bytes with decodePage before any
// parsing.
QString page(const char* name)
{
    return decodePage(readFixture(u"pages/"_s + QString::fromLatin1(name)));
}

} // namespace

TEST(ShopAddress, NormalisedOrRefused)
{
    struct Case
    {
        QString typed;
        ShopType type;
        QString address; // expected address, empty when refused before the cut
        QString message;
    } cases[] = {
        {u"HTTP://Shop123.TAOBAO.com/"_s, ShopType::TaobaoShop, u"http://shop123.taobao.com"_s, u""_s},
        {u"http://shop1.taobao.com/search.htm?spm=a1&x=2"_s, ShopType::TaobaoShopNew,
         u"http://shop1.taobao.com"_s, u""_s},
        {u"http://shop1.taobao.com/category-123.htm?x"_s, ShopType::TaobaoShop,
         u"http://shop1.taobao.com/category-123.htm"_s, u""_s},
        {u"http://shop1.taobao.com/category.htm"_s, ShopType::TaobaoShopOld, u"http://shop1.taobao.com"_s,
         u""_s},
        {u"taobao.com/shop"_s, ShopType::TaobaoShop, u""_s, u"请确认淘宝店铺地址是否正确．"_s},
        {u"http://www.example.com/"_s, ShopType::TaobaoShop, u""_s, u"请确认淘宝店铺地址是否正确．"_s},
        {u"http://abc.tmall.com/search.htm"_s, ShopType::TmallShopNew, u"http://abc.tmall.com"_s, u""_s},
        {u"http://abc.tmall.com/"_s, ShopType::TaobaoShop, u"http://abc.tmall.com"_s,
         u"请输入正确的淘宝C店店铺地址."_s},
        {u"http://abc.taobao.com/"_s, ShopType::TmallShop, u"http://abc.taobao.com"_s,
         u"请输入正确的天猫商城店铺地址.(格式 http://xxxx.tmall.com)"_s},
    };
    // Scheme and host are lowercased, and a trailing slash and query are cut. A category-N.htm
    // path survives for TaobaoShop, while a bare category.htm for TaobaoShopOld is cut back to the
    // shop root. An address of the wrong shop kind keeps its normalised form but gets a message. A
    // missing scheme or a foreign domain is refused with an empty address.
    for (const Case& c : cases) {
        const ShopAddress a = normalizeShopAddress(c.typed, c.type, kSites);
        EXPECT_EQ(a.address, c.address) << c.typed.toStdString();
        EXPECT_EQ(a.message, c.message) << c.typed.toStdString();
    }
}

TEST(ShopRequests, AddressesAndQueriesOfEveryKind)
{
    // Characters outside ASCII become percent-escaped bytes and the space a '+', while ASCII
    // letters, digits and '-' are kept.
    const QString k = encodeKeyword(u"连衣裙 A-1"_s);
    EXPECT_EQ(k, u"%C1%AC%D2%C2%C8%B9+A-1"_s);
    const QString home = u"http://s.taobao.com"_s;
    const QString category = u"http://s.taobao.com/category-9.htm"_s;
    // A shop home gets /search.htm, except TaobaoShopOld, which gets /?; a category address is
    // used unchanged for the kinds shown.
    EXPECT_EQ(searchPageAddress(home, ShopType::TaobaoShop), u"http://s.taobao.com/search.htm"_s);
    EXPECT_EQ(searchPageAddress(home, ShopType::TaobaoShopOld), u"http://s.taobao.com/?"_s);
    EXPECT_EQ(searchPageAddress(home, ShopType::TmallShopNew), u"http://s.taobao.com/search.htm"_s);
    EXPECT_EQ(searchPageAddress(category, ShopType::TaobaoShopOld), category);
    EXPECT_EQ(searchPageAddress(category, ShopType::TaobaoShopNew), category);

    // first is the form data for page 1, later the one for page 3; an empty keyword is written as
    // an empty value, except for TaobaoShopOld, which writes null.
    struct Case
    {
        ShopType type;
        QString keyword;
        QString first;
        QString later; // page 3
    } cases[] = {
        {ShopType::TaobaoShop, k,
         u"orderType=_hotsell&viewType=grid&baobei_type=&keyword="_s + k + u"&price1=&price2="_s,
         u"search=y&keyword="_s + k + u"&viewType=grid&orderType=_hotsell&pageNum=3"_s},
        {ShopType::TmallShop, u""_s,
         u"orderType=_hotsell&viewType=grid&baobei_type=&keyword=&price1=&price2="_s,
         u"search=y&keyword=&viewType=grid&orderType=_hotsell&pageNum=3"_s},
        {ShopType::TaobaoShopOld, u""_s,
         u"pageNum=1&catId=null&categoryName=null&encodeCategoriesName=y&price1=&price2=&searchWord=null&order=null&queryType=all&browseType=list"_s,
         u"pageNum=3&catId=null&categoryName=null&encodeCategoriesName=y&price1=&price2=&searchWord=null&order=null&queryType=all&browseType=list"_s},
        {ShopType::TaobaoShopOld, k,
         u"pageNum=1&catId=null&categoryName=null&encodeCategoriesName=y&price1=&price2=&searchWord="_s + k +
             u"&order=null&queryType=all&browseType=list"_s,
         u"pageNum=3&catId=null&categoryName=null&encodeCategoriesName=y&price1=&price2=&searchWord="_s + k +
             u"&order=null&queryType=all&browseType=list"_s},
        {ShopType::TaobaoShopNew, k,
         u"orderType=_hotsell&viewType=grid&baobei_type=&keyword="_s + k + u"&price1=&price2="_s,
         u"search=y&keyword="_s + k + u"&viewType=grid&orderType=_hotsell&pageNo=3"_s},
        {ShopType::TmallShopNew, k,
         u"orderType=hotsell_desc&viewType=grid&keyword="_s + k + u"&lowPrice=&highPrice="_s,
         u"search=y&orderType=hotsell_desc&viewType=grid&keyword="_s + k + u"&pageNo=3&tsearch=y#anchor"_s},
    };
    // TaobaoShop and TmallShop share one form, and TaobaoShopNew differs only in naming the page
    // pageNo. TmallShopNew uses its own field names and ends page requests with tsearch=y#anchor.
    // TaobaoShopOld repeats the whole page-1 form with only pageNum changed.
    for (const Case& c : cases) {
        EXPECT_EQ(searchPostData(c.keyword, c.type), c.first) << int(c.type);
        EXPECT_EQ(searchPostDataForPage(c.keyword, c.type, 3), c.later) << int(c.type);
    }
}

TEST(Parsers, OrdinaryShopOverThreePages)
{
    // state carries total, page count and next page number across the three calls; the sink
    // collects captions, from (0/7) before any item to (3/7) after the third.
    CrawlState state;
    LinkLines lines;
    QStringList captions;
    const auto sink = [&](const QString& c) { captions.append(c); };

    PageDecision d =
        parseResultPage(page("taobao_p1.html"), ShopType::TaobaoShop, kSites, state, lines, sink);
    // After page 1 of 3 the totals are known and pageNo already names the next page to ask for.
    EXPECT_EQ(d.kind, PageDecision::NextPage);
    EXPECT_EQ(state.totalCount, 7);
    EXPECT_EQ(state.pageCount, 3);
    EXPECT_EQ(state.pageNo, 2);
    EXPECT_EQ(captions.constFirst(), u"正在搜索中...(0/7) 页:1/3"_s);
    EXPECT_EQ(captions.constLast(), u"正在搜索中...(3/7) 页:1/3"_s);
    // Title entities are decoded, and the comma inside the third title stays because only the last
    // two fields are sales and price.
    EXPECT_EQ(lines.lines(),
              (QStringList{
                  u"http://item.taobao.com/item.htm?id=1001,连衣裙 夏季新款 & 包邮,45,128.00"_s,
                  u"http://item.taobao.com/item.htm?id=1002,雪纺连衣裙 O'Neil款,3,99.5"_s,
                  u"http://item.taobao.com/item.htm?id=1003,碎花连衣裙,长款,0,59.00"_s,
              }));

    d = parseResultPage(page("taobao_p2.html"), ShopType::TaobaoShop, kSites, state, lines, sink);
    EXPECT_EQ(d.kind, PageDecision::NextPage);
    EXPECT_EQ(state.pageNo, 3);
    EXPECT_EQ(lines.lines().at(4), u"http://item.taobao.com/item.htm?id=1005,真丝连衣裙 \"新品\",7,0.00"_s);

    // The same page twice adds nothing: whole lines repeat.
    LinkLines copy = lines;
    CrawlState again = state;
    parseResultPage(page("taobao_p2.html"), ShopType::TaobaoShop, kSites, again, copy);
    EXPECT_EQ(copy.size(), 6);

    // The last page gives Complete with the page's count, the Full layout for lines with sales and
    // price, and the question put to the user.
    d = parseResultPage(page("taobao_p3.html"), ShopType::TaobaoShop, kSites, state, lines, sink);
    EXPECT_EQ(d.kind, PageDecision::Complete);
    EXPECT_EQ(d.count, 7);
    EXPECT_EQ(d.layout, LinkLayout::Full);
    EXPECT_EQ(d.message, u"完成搜索,共搜索到 7 个符合条件的商品.是否马上加入下载源?"_s);
}

TEST(Parsers, EndingsAndMessages)
{
    // The empty-result message of TaobaoShop, reused by several endings below.
    const QString firstEmpty =
        u"完成搜索,共搜索到 0 个符合条件的商品.\r\n（友情提示：请注意检查选择店铺类型是否正确）"_s;
    {
        CrawlState state;
        LinkLines lines;
        // A first page reporting zero items is a Message with the information icon, not a Failure.
        const PageDecision d =
            parseResultPage(page("taobao_empty.html"), ShopType::TaobaoShop, kSites, state, lines);
        EXPECT_EQ(d.kind, PageDecision::Message);
        EXPECT_EQ(d.message, firstEmpty);
        EXPECT_EQ(d.icon, Prompter::Icon::Information);
    }
    {
        CrawlState state;
        LinkLines lines;
        // A total that is not a number fails the page with the conversion error and the error
        // icon.
        const PageDecision d =
            parseResultPage(page("taobao_badtotal.html"), ShopType::TaobaoShop, kSites, state, lines);
        EXPECT_EQ(d.kind, PageDecision::Failure);
        EXPECT_EQ(d.message, u"'abc' 不是有效的整数值\r\n"_s);
        EXPECT_EQ(d.icon, Prompter::Icon::Error);
    }
    {
        // A later page without items (here a network failure text) ends the crawl; the lines stay.
        CrawlState state;
        LinkLines lines;
        parseResultPage(page("taobao_p1.html"), ShopType::TaobaoShop, kSites, state, lines);
        // Page 2 here is a network error text: the message gains a leading '.' and the three
        // page-1 lines are kept.
        const PageDecision d = parseResultPage(u"网络错误:timeout\r\nhttp://x/search.htm?a"_s,
                                               ShopType::TaobaoShop, kSites, state, lines);
        EXPECT_EQ(d.kind, PageDecision::Message);
        EXPECT_EQ(d.message, u"."_s + firstEmpty);
        EXPECT_EQ(lines.size(), 3);
    }
    {
        // The first page failing: the empty-result message of the kind.
        LinkLines lines;
        // Each kind has its own message when its first page fails: TmallShopNew's carries the
        // warning icon, and TaobaoShopOld's differs from TaobaoShop's in punctuation.
        CrawlState s1, s2, s3;
        EXPECT_EQ(parseResultPage(u"网络错误:x"_s, ShopType::TaobaoShop, kSites, s1, lines).message,
                  firstEmpty);
        const PageDecision tmall =
            parseResultPage(u"网络错误:x"_s, ShopType::TmallShopNew, kSites, s2, lines);
        EXPECT_EQ(tmall.message, u"没找到符合条件的商品,换个条件或关键词试试吧。"_s);
        EXPECT_EQ(tmall.icon, Prompter::Icon::Warning);
        const PageDecision old = parseResultPage(u"网络错误:x"_s, ShopType::TaobaoShopOld, kSites, s3, lines);
        EXPECT_EQ(old.message,
                  u"完成搜索.共搜索到 0 个符合条件的商品.\r\n（友情提示：请注意检查选择店铺类型是否正确）"_s);
    }
}

TEST(Parsers, TmallShopsGetNoPriceOrSales)
{
    CrawlState state;
    LinkLines lines;
    // A single TmallShop page completes at once, and every line gets sales 0 and price 0.00.
    const PageDecision d = parseResultPage(page("tmall_p1.html"), ShopType::TmallShop, kSites, state, lines);
    EXPECT_EQ(d.kind, PageDecision::Complete);
    EXPECT_EQ(lines.lines(), (QStringList{u"http://detail.tmall.com/item.htm?id=2001,天猫 女鞋,0,0.00"_s,
                                          u"http://detail.tmall.com/item.htm?id=2002,天猫 凉鞋,0,0.00"_s}));
}

TEST(Parsers, NewShopAsksForThePageAfterTheLast)
{
    CrawlState state;
    LinkLines lines;
    PageDecision d =
        parseResultPage(page("taobaonew_short.html"), ShopType::TaobaoShopNew, kSites, state, lines);
    EXPECT_EQ(lines.lines().at(0), u"http://item.taobao.com/item.htm?id=3001,韩版 T恤,321,59.90"_s);
    EXPECT_EQ(lines.lines().at(1), u"http://item.taobao.com/item.htm?id=3002,纯棉 T恤,8,39.00"_s);
    // 3 lines against a total of 4 on the only page: page 2 is asked for.
    EXPECT_EQ(d.kind, PageDecision::NextPage);
    EXPECT_EQ(state.pageNo, 2);
    // The same page asked for again adds no line, so the crawl completes with the 3 lines already
    // gathered.
    d = parseResultPage(page("taobaonew_short.html"), ShopType::TaobaoShopNew, kSites, state, lines);
    EXPECT_EQ(d.kind, PageDecision::Complete);
    // The question names the 3 links that will be added, not only the page's 4.
    EXPECT_EQ(d.count, 3);
    EXPECT_EQ(d.message, u"完成搜索,找到 3 个符合条件的商品(页面上写的是 4 个).是否马上加入下载源?"_s);

    // A page whose count its lines bear out ends at once, with the plain question.
    CrawlState whole;
    LinkLines all;
    QString caption;
    // Three lines against a stated total of three: Complete on the first call, with the plain
    // question.
    d = parseResultPage(page("taobaonew_p1.html"), ShopType::TaobaoShopNew, kSites, whole, all,
                        [&](const QString& c) { caption = c; });
    EXPECT_EQ(d.kind, PageDecision::Complete);
    EXPECT_EQ(d.count, 3);
    EXPECT_EQ(d.message, u"完成搜索,共搜索到 3 个符合条件的商品.是否马上加入下载源?"_s);
    EXPECT_EQ(caption, u"正在搜索中...(3/3) 页:1/1"_s);
}

TEST(Parsers, NewTmallShopSkipsItemsWithoutAlternativeText)
{
    CrawlState state;
    LinkLines lines;
    QString caption;
    // The ids jump from 4001 to 4003: an item without alternative text gives no line.
    PageDecision d = parseResultPage(page("tmallnew_p1.html"), ShopType::TmallShopNew, kSites, state, lines,
                                     [&](const QString& c) { caption = c; });
    EXPECT_EQ(d.kind, PageDecision::NextPage);
    EXPECT_EQ(lines.lines(),
              (QStringList{u"http://detail.tmall.com/item.htm?id=4001,真皮女包 2024,88,399.00"_s,
                           u"http://detail.tmall.com/item.htm?id=4003,单肩包,0,0.00"_s}));
    // Read like the other kinds' "(found/total) 页:page/pages"; these pages give no total.
    EXPECT_EQ(caption, u"正在搜索中...(2) 页:1/2"_s);
    // Page 2 adds the third line and ends the crawl; count is the number of lines gathered.
    d = parseResultPage(page("tmallnew_p2.html"), ShopType::TmallShopNew, kSites, state, lines);
    EXPECT_EQ(d.kind, PageDecision::Complete);
    EXPECT_EQ(d.count, 3);

    CrawlState empty;
    LinkLines none;
    // A first page without items is a Message, as for the other kinds.
    EXPECT_EQ(parseResultPage(page("tmallnew_empty.html"), ShopType::TmallShopNew, kSites, empty, none).kind,
              PageDecision::Message);
}

TEST(Parsers, OldShopAsksForPageOneTwice)
{
    CrawlState state;
    LinkLines lines;
    QString caption;
    // TaobaoShopOld learns 25 items over 2 pages but leaves pageNo at 1, so page 1 is asked for
    // once more; its caption shows found/total with no page part.
    PageDecision d = parseResultPage(page("old_p1.html"), ShopType::TaobaoShopOld, kSites, state, lines,
                                     [&](const QString& c) { caption = c; });
    EXPECT_EQ(state.totalCount, 25);
    EXPECT_EQ(state.pageCount, 2);
    EXPECT_EQ(state.pageNo, 1);
    EXPECT_EQ(d.kind, PageDecision::NextPage);
    EXPECT_EQ(caption, u"正在搜索中...(20/25)"_s);
    // Old shops give Short-layout lines: the link, then a title that may itself hold commas, with
    // no sales or price.
    EXPECT_EQ(lines.lines().at(0), u"http://item.taobao.com/item.htm?id=5001,旧版 宝贝01,夏装"_s);
    // Page 1 again adds nothing, since its 20 lines are already there, and moves pageNo on to 2.
    d = parseResultPage(page("old_p1.html"), ShopType::TaobaoShopOld, kSites, state, lines);
    EXPECT_EQ(d.kind, PageDecision::NextPage);
    EXPECT_EQ(state.pageNo, 2);
    d = parseResultPage(page("old_p2.html"), ShopType::TaobaoShopOld, kSites, state, lines);
    EXPECT_EQ(d.kind, PageDecision::Complete);
    EXPECT_EQ(d.count, 25);
    EXPECT_EQ(d.layout, LinkLayout::Short);
    // 20 lines from page 1 plus 5 from page 2.
    EXPECT_EQ(lines.size(), 25);
}

TEST(Parsers, BrokenPagesEndWithoutHanging)
{
    // A header with a page-info of 1/1 and a total of 5, enough for the parser to go on to the
    // entries.
    const QString marker =
        u"展开或者收缩<span class=\"page-info\">1/1</span>共搜索到<span>5</span>个符合条件的商品"_s;
    const QString item = u"<a target=\"_blank\" href=\"http://item.taobao.com/item.htm?id="_s;
    // 20000 entry starts with nothing closing them, then the pagination form that ends the list.
    QString noEnds = marker;
    for (int i = 0; i < 20000; ++i)
        noEnds += item + QString::number(i); // no id end, no title end, no segment end
    noEnds += u"<form id=\"J_Pagination\""_s;
    for (const ShopType type : {ShopType::TaobaoShop, ShopType::TmallShop, ShopType::TaobaoShopNew,
                                ShopType::TmallShopNew, ShopType::TaobaoShopOld}) {
        // Entries without an id end give no lines, and the scan still ends.
        for (const QString& text : {noEnds, noEnds.left(noEnds.size() / 2), QString(), u"<<<>>>&&\"\""_s}) {
            CrawlState state;
            LinkLines lines;
            parseResultPage(text, type, kSites, state, lines);
            EXPECT_EQ(lines.size(), 0) << int(type);
        }
    }
}

TEST(Parsers, ATwentyMegabytePageIsReadInOnePass)
{
    // A header with a total of 9 and one page, then entries repeated up to ten million UTF-16
    // units.
    QString huge =
        u"展开或者收缩共搜索到<span>9</span>个符合条件的商品<span class=\"page-info\">1/1</span>"_s;
    const QString entry = u"<a target=\"_blank\" href=\"http://item.taobao.com/item.htm?id=1&amp;x\">t"_s;
    huge.reserve(10'500'000);
    while (huge.size() < 10'000'000) // 20 MB of UTF-16, entries without a title end
        huge += entry;
    huge += u"<form id=\"J_Pagination\""_s;
    CrawlState state;
    LinkLines lines;
    const PageDecision d = parseResultPage(huge, ShopType::TaobaoShop, kSites, state, lines);
    // Every entry has id 1, ending where &amp; begins, and no title end, so each gives the same
    // line with an empty title; LinkLines keeps it once.
    EXPECT_EQ(lines.lines(), QStringList{u"http://item.taobao.com/item.htm?id=1,,0,0.00"_s});
    EXPECT_EQ(d.kind, PageDecision::NextPage);
}

TEST(LinkLines, IntakeTakesLinesApart)
{
    struct Case
    {
        QString line;
        LinkLayout layout;
        QString id, link, title, sales, price;
    } cases[] = {
        {u"http://i/item.htm?id=12,标题,45,9.9"_s, LinkLayout::Full, u"12"_s, u"http://i/item.htm?id=12"_s,
         u"标题"_s, u"45"_s, u"9.9"_s},
        {u"  http://i/item.htm?id=12  "_s, LinkLayout::Full, u"12"_s, u"http://i/item.htm?id=12"_s, u""_s,
         u"0"_s, u"0"_s},
        // Read from both ends: a title with commas keeps them, and sales and
        // price are the last two fields when both are numbers.
        {u"link,碎花连衣裙,长款,12,59.00"_s, LinkLayout::Full, u""_s, u"link"_s, u"碎花连衣裙,长款"_s,
         u"12"_s, u"59.00"_s},
        {u"http://i/item.htm?id=13,碎花,长款,0,59.00"_s, LinkLayout::Full, u"13"_s,
         u"http://i/item.htm?id=13"_s, u"碎花,长款"_s, u"0"_s, u"59.00"_s},
        {u"http://i/item.htm?id=13,碎花,长款"_s, LinkLayout::Short, u"13"_s, u"http://i/item.htm?id=13"_s,
         u"碎花,长款"_s, u"0"_s, u"0"_s},
        {u"http://i/item.htm?id=13,碎花,长款,12,59"_s, LinkLayout::Short, u"13"_s,
         u"http://i/item.htm?id=13"_s, u"碎花,长款,12,59"_s, u"0"_s, u"0"_s},
        {u"http://i/item.htm?id=14,,5,6"_s, LinkLayout::Full, u"14"_s, u"http://i/item.htm?id=14"_s, u""_s,
         u"5"_s, u"6"_s},
        // Not two numbers at the end: everything after the link is the title.
        {u"http://i/item.htm?id=15,t,x,y"_s, LinkLayout::Full, u"15"_s, u"http://i/item.htm?id=15"_s,
         u"t,x,y"_s, u"0"_s, u"0"_s},
        {u"http://i/item.htm?id=16,裙,2024,新款,59"_s, LinkLayout::Full, u"16"_s,
         u"http://i/item.htm?id=16"_s, u"裙,2024,新款,59"_s, u"0"_s, u"0"_s},
        {u"http://i/item.htm?id=17,均码,12,abc"_s, LinkLayout::Full, u"17"_s, u"http://i/item.htm?id=17"_s,
         u"均码,12,abc"_s, u"0"_s, u"0"_s},
        {u"http://i/item.htm?id=18,只有标题"_s, LinkLayout::Full, u"18"_s, u"http://i/item.htm?id=18"_s,
         u"只有标题"_s, u"0"_s, u"0"_s},
        {u"http://i/item.htm?id=19,T恤 &amp; 短裤,3,9.90"_s, LinkLayout::Full, u"19"_s,
         u"http://i/item.htm?id=19"_s, u"T恤 &amp; 短裤"_s, u"3"_s, u"9.90"_s},
    };
    // Full reads from both ends: link first, then sales and price from the last two fields only
    // when both are numbers. Short keeps everything after the link as the title. The line is
    // trimmed, id is the id parameter or empty, and missing sales and price read as 0. Title
    // references stay undecoded.
    for (const Case& c : cases) {
        const std::optional<ParsedLink> p = parseLinkLine(c.line, c.layout);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->id, c.id) << c.line.toStdString();
        EXPECT_EQ(p->link, c.link);
        EXPECT_EQ(p->title, c.title) << c.line.toStdString();
        EXPECT_EQ(p->sales, c.sales) << c.line.toStdString();
        EXPECT_EQ(p->price, c.price) << c.line.toStdString();
    }
    // A line of only spaces gives no ParsedLink at all.
    EXPECT_FALSE(parseLinkLine(u"   "_s, LinkLayout::Full).has_value());
}

TEST(Parsers, TitleReferencesAreDecoded)
{
    const struct
    {
        QString raw;
        QString decoded;
    } cases[] = {
        {u"T恤 &amp; 短裤"_s, u"T恤 & 短裤"_s},
        {u"&quot;新品&quot; &lt;限量&gt;"_s, u"\"新品\" <限量>"_s},
        {u"O&#39;Neil &#x4E2D;&apos;"_s, u"O'Neil 中'"_s},
        {u"两行&#10;标题"_s, u"两行 标题"_s},
        {u"&amp;amp; stays once"_s, u"&amp; stays once"_s},
        {u"R&D &unknown; &#xZZ; & alone &"_s, u"R&D &unknown; &#xZZ; & alone &"_s},
        {u"&#128512;&#xD800;"_s, QString::fromUcs4(U"\U0001F600") + u"&#xD800;"_s},
    };
    // Named and numeric references are decoded once, and a line feed becomes a space. Unknown
    // names, bad hex, a lone & and a lone surrogate stay as written. A code point above the BMP
    // becomes a surrogate pair.
    for (const auto& c : cases)
        EXPECT_EQ(decodeTitleReferences(c.raw), c.decoded) << c.raw.toStdString();
}

TEST(LinkEntry, AutoCorrection)
{
    const QStringList corrected = autoCorrectLinks(
        {
            u"http://item.taobao.com/item.htm?spm=a1&id=123&ns=1"_s,
            u" http://item.taobao.com/item.htm?id=55,标题,1,2 "_s,
            u"no question mark id=5"_s,
            u"?id=6"_s,
            u"http://item.taobao.com/item.htm?x=1"_s,
            u""_s,
        },
        kSites);
    // Only lines with a recognised item address change: other parameters go and id stays, and
    // surrounding spaces are trimmed with the fields kept. Text without an address, a bare query,
    // a link without id and an empty line pass through.
    EXPECT_EQ(corrected,
              (QStringList{u"http://item.taobao.com/item.htm?id=123"_s,
                           u"http://item.taobao.com/item.htm?id=55,标题,1,2"_s, u"no question mark id=5"_s,
                           u"?id=6"_s, u"http://item.taobao.com/item.htm?x=1"_s, u""_s}));
}

TEST(LinkEntry, ValidationListsEveryWrongLineWithItsNumber)
{
    const QStringList lines = {
        u"HTTP://ITEM.TAOBAO.COM/item.htm?id=1"_s,
        u""_s,
        u"https://item.taobao.com/item.htm?id=2"_s,
        u"http://detail.tmall.com/item.htm?id=3,t,1,2"_s,
        u"http://item.taobao.com/item.htm?id=abc"_s,
        u"   "_s,
        u"hello"_s,
        u"点击链接直接打开 或者 淘宝搜索直接打开"_s,
    };
    // Line numbers start at 1 and include blank lines. Unchecked by correction, an https address
    // is refused while an upper-case HTTP one is accepted, and a non-numeric id is refused. Blank
    // and whitespace-only lines are skipped uncounted, so ignored is 2 for the two lines of plain
    // words.
    const LinkLineCheck check = checkLinkLines(lines, kSites);
    EXPECT_EQ(check.good, (QStringList{u"HTTP://ITEM.TAOBAO.COM/item.htm?id=1"_s,
                                       u"http://detail.tmall.com/item.htm?id=3,t,1,2"_s}));
    EXPECT_EQ(check.wrong, u"第 3 行:https://item.taobao.com/item.htm?id=2\r\n\r\n"
                           u"第 5 行:http://item.taobao.com/item.htm?id=abc\r\n\r\n"_s);
    EXPECT_EQ(check.wrongCount, 2);
    EXPECT_EQ(check.unresolvedCount, 0);
    // Lines without any address are left out and counted, not refused.
    EXPECT_EQ(check.ignored, 2);
    // The refusal's example ends in the id, without a stray quote.
    EXPECT_EQ(
        wrongLinksMessage(check, kSites),
        u"以下淘宝宝贝链接地址格式不正确,请重新输入.格式如: http://item.taobao.com/item.htm?id=数字\r\n或 "
        u"http://detail.tmall.com/item.htm?id=数字\r\n\r\n"_s +
            check.wrong);
    // The question counts refused lines against the good ones to be added, then repeats the
    // refusal text.
    EXPECT_EQ(partialLinksQuestion(check),
              u"2 行格式不正确(见下), 是否添加其余 2 行?\r\n\r\n格式不正确:\r\n\r\n"_s + check.wrong);
    EXPECT_EQ(
        emptyLinkListMessage(kSites),
        u"请输入淘宝的宝贝链接地址.格式如:http://item.taobao.com/item.htm?id=数字或 "
        u"http://detail.tmall.com/item.htm?id=数字\r\n(提示:可添加多个宝贝链接地址,一行一个宝贝链接地址)"_s);
    const LinkLineCheck fine = checkLinkLines({u"http://item.taobao.com/item.htm?id=9"_s}, kSites);
    EXPECT_FALSE(fine.hasProblems());
    EXPECT_EQ(fine.good.size(), 1);

    // Tabs, quotes and very long lines are only text.
    const QString longLine = u"http://item.taobao.com/item.htm?id="_s + QString(10000, u'9') + u"x"_s;
    // A tab inside the id, an id of 10000 nines ending in a letter and an ftp address are refused;
    // the quote-and-dash line holds no address and is only counted as ignored.
    const LinkLineCheck odd = checkLinkLines(
        {u"http://item.taobao.com/item.htm?id=1\t2"_s, u"'\";--"_s, longLine, u"ftp://x/item.htm?id=1"_s},
        kSites);
    EXPECT_TRUE(odd.wrong.startsWith(u"第 1 行:http://item.taobao.com/item.htm?id=1\t2\r\n\r\n第 3 行:"_s));
    EXPECT_TRUE(odd.wrong.contains(u"第 4 行:ftp://"_s)); // an address of another kind is refused
    EXPECT_EQ(odd.ignored, 1);
    EXPECT_EQ(autoCorrectLinks({longLine}, kSites).constFirst(), longLine);
}

TEST(Parsers, ItemLinksWrittenHttpsOrProtocolRelative)
{
    struct Case
    {
        const char* fixture;
        ShopType type;
        QStringList lines;
    } cases[] = {
        {"taobao_schemes.html",
         ShopType::TaobaoShop,
         {u"http://item.taobao.com/item.htm?id=6001,https 宝贝,1,10.00"_s,
          u"http://item.taobao.com/item.htm?id=6002,双斜线 宝贝,2,20.00"_s,
          u"http://item.taobao.com/item.htm?id=6003,http 宝贝,3,30.00"_s}},
        {"tmall_schemes.html",
         ShopType::TmallShop,
         {u"http://detail.tmall.com/item.htm?id=6101,https 天猫,0,0.00"_s,
          u"http://detail.tmall.com/item.htm?id=6102,双斜线 天猫,0,0.00"_s,
          u"http://detail.tmall.com/item.htm?id=6103,http 天猫,0,0.00"_s}},
        {"taobaonew_schemes.html",
         ShopType::TaobaoShopNew,
         {u"http://item.taobao.com/item.htm?id=6201,https 新版,4,11.00"_s,
          u"http://item.taobao.com/item.htm?id=6202,双斜线 新版,5,12.00"_s,
          u"http://item.taobao.com/item.htm?id=6203,http 新版,6,13.00"_s}},
        {"tmallnew_schemes.html",
         ShopType::TmallShopNew,
         {u"http://detail.tmall.com/item.htm?id=6301,https 旺铺,7,21.00"_s,
          u"http://detail.tmall.com/item.htm?id=6302,双斜线 旺铺,8,22.00"_s,
          u"http://detail.tmall.com/item.htm?id=6303,http 旺铺,9,23.00"_s}},
        {"old_schemes.html",
         ShopType::TaobaoShopOld,
         {u"http://item.taobao.com/item.htm?id=6401,https 旧版"_s,
          u"http://item.taobao.com/item.htm?id=6402,双斜线 旧版"_s,
          u"http://item.taobao.com/item.htm?id=6403,http 旧版"_s}},
    };
    // Each page holds one https, one protocol-relative and one http item link; all come out as
    // http lines on the configured item host, in page order, with each kind's own fields.
    for (const Case& c : cases) {
        CrawlState state;
        LinkLines lines;
        const PageDecision d = parseResultPage(page(c.fixture), c.type, kSites, state, lines);
        EXPECT_EQ(lines.lines(), c.lines) << c.fixture;
        // A page whose only links are https or "//" links is not an empty result.
        EXPECT_NE(d.kind, PageDecision::Message) << c.fixture;
    }
}
