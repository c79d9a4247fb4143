/*
 * Checks the listing rules: price bands with a cents mode and a floor, title cleanup with a
 * byte-limited cut, removal of links and contact details from descriptions, shop values, and the
 * text file that holds them all. Helpers build bands in cents and parse rule text with a resolver
 * that knows only head.html. applyListingRules changes ListingValues in place and returns a
 * ListingReport of changes, limit notes and a skip reason; checkTaobaoLimits may add notes to that
 * report later. The file tests read and write the format both ways, through a stored form and a
 * database, and require every parse error to begin with its line number.
 */
#include "rules/description_html.h"
#include "rules/listing_rules.h"
#include "rules/listing_rules_file.h"
#include "rules/listing_rules_store.h"

#include "store/store.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;
using namespace qm;
using namespace qmtest;

namespace {

// Bounds and amounts in cents.
PriceBand band(std::int64_t from, std::optional<std::int64_t> to, std::int64_t multiplier,
               std::int64_t amount)
{
    // Amounts are integer cents and the multiplier is in ten-thousandths: 15000 is 1.5 times, so
    // 10.00 × 1.5 + 5.00 gives 20.00. A missing upper bound leaves the band open at the top.
    return PriceBand{Money::fromCents(from), to ? std::optional(Money::fromCents(*to)) : std::nullopt,
                     multiplier, Money::fromCents(amount)};
}

// 0-50 *1.5 +5, 50-200 *1.3, 200- *1.2
PriceRules threeBands(CentsMode cents = CentsMode::Keep, Money minimum = Money::fromCents(1))
{
    PriceRules rules;
    // Each band's upper bound is the next band's lower bound; the cases show that a price on an
    // edge belongs to the band that starts there.
    rules.bands = {band(0, 5000, 15000, 500), band(5000, 20000, 13000, 0),
                   band(20000, std::nullopt, 12000, 0)};
    rules.cents = cents;
    // A one-cent default floor keeps a discount from reaching zero or going below it.
    rules.minimum = minimum;
    return rules;
}

Result<ListingRules> parseText(const QString& text)
{
    // Only head.html resolves; every other name fails with the 找不到文件 text that the error cases
    // look for.
    return parseListingRules(text, [](const QString& name) -> Result<QString> {
        if (name == u"head.html"_s)
            return u"<p>本店</p>"_s;
        return Failure{u"找不到文件 "_s + name};
    });
}

} // namespace

TEST(ListingRules, PricesGoThroughTheirBandTheCentsAndTheFloor)
{
    struct Case
    {
        const char* what;
        PriceRules rules;
        const char16_t* before;
        const char16_t* after;
    };
    PriceRules startsAtTen;
    // One open band from 10.00 that doubles the price, so lower prices fall outside every band.
    startsAtTen.bands = {band(1000, std::nullopt, 20000, 0)};
    PriceRules discount;
    // Half the price minus 10.00: 10.00 gives -5.00, which the floor lifts to 0.01 (or to 5.00
    // with the set floor), while 100.00 gives 40.00, above either floor.
    discount.bands = {band(0, std::nullopt, 5000, -1000)};
    PriceRules discountWithFloor = discount;
    discountWithFloor.minimum = Money::fromYuan(5);
    // Worked values: 49.99 × 1.5 + 5 = 79.985, rounded half up to 79.99; 199.99 × 1.3 = 259.987,
    // which gives 259.99. In Whole mode 20.495 drops to 20.00 and 21.50 rises to 22.00. Ninety and
    // NinetyNine keep the 20 yuan of 20.90 and only set the cents.
    const Case cases[] = {
        {"lowest band", threeBands(), u"10.00", u"20.00"},
        {"just below the first edge, half a cent rounds up", threeBands(), u"49.99", u"79.99"},
        {"an edge belongs to the band it starts", threeBands(), u"50.00", u"65.00"},
        {"just below the second edge", threeBands(), u"199.99", u"259.99"},
        {"the open top band starts at its bound", threeBands(), u"200", u"240.00"},
        {"the open top band has no end", threeBands(), u"1000000", u"1200000.00"},
        {"00 rounds down below half a yuan", threeBands(CentsMode::Whole), u"10.33", u"20.00"},
        {"00 rounds half a yuan up", threeBands(CentsMode::Whole), u"11", u"22.00"},
        {"90 keeps the yuan", threeBands(CentsMode::Ninety), u"10.60", u"20.90"},
        {"99 keeps the yuan", threeBands(CentsMode::NinetyNine), u"10.60", u"20.99"},
        {"outside every band: value kept, cents still applied", startsAtTen, u"5.50", u"5.50"},
        {"inside the band", startsAtTen, u"10", u"20.00"},
        {"never below the default floor", discount, u"10.00", u"0.01"},
        {"never below a set floor", discountWithFloor, u"10.00", u"5.00"},
        {"floor not touching a higher price", discountWithFloor, u"100.00", u"40.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Money> before = Money::parse(QString::fromUtf16(c.before));
        ASSERT_TRUE(before);
        // value_or turns a missing result into 0.00, so a failed computation shows up as a
        // mismatch instead of an exception.
        EXPECT_EQ(applyPriceRules(c.rules, *before).value_or(Money()).toString(),
                  QString::fromUtf16(c.after));
    }
}

TEST(ListingRules, PriceTextsThatAreNotPricesAreNotRead)
{
    // Each text breaks the format in one way: it is empty, negative, has three decimals, has a
    // trailing point, uses a comma, has a currency sign or starts with a blank.
    for (const char16_t* text : {u"", u"-1", u"1.234", u"1.", u"1,5", u"¥5", u" 5"})
        EXPECT_FALSE(Money::parse(QString::fromUtf16(text))) << QString::fromUtf16(text).toStdString();
    // A single decimal digit is accepted and counts as tenths, so "0.5" is 50 cents.
    EXPECT_EQ(Money::parse(u"0.5"), Money::fromCents(50));
    EXPECT_EQ(Money::fromCents(5).toString(), u"0.05"_s);
}

TEST(ListingRules, EverySkuPriceTakesItsOwnBandAndTheItemPriceBecomesTheLowest)
{
    ListingRules rules;
    rules.price = threeBands();
    ListingValues item;
    item.price = u"300.00"_s;
    item.title = u"连衣裙"_s;
    item.description = u"<p>很好的连衣裙</p>"_s;
    // Each SKU gets the band of its own price: 300.00 × 1.2 = 360.00, 40.00 × 1.5 + 5 = 65.00 and
    // 100.00 × 1.3 = 130.00.
    item.skus = {{u"300.00"_s, u"1"_s}, {u"40.00"_s, u"2"_s}, {u"100.00"_s, u"3"_s}};
    item.quantity = u"6"_s;

    const ListingReport report = applyListingRules(rules, item);

    EXPECT_EQ(item.skus[0].price, u"360.00"_s);
    EXPECT_EQ(item.skus[1].price, u"65.00"_s);
    EXPECT_EQ(item.skus[2].price, u"130.00"_s);
    // The item price is not its own 300.00 run through a band, which would give 360.00; it becomes
    // the lowest SKU price after the rules.
    EXPECT_EQ(item.price, u"65.00"_s);
    EXPECT_EQ(report.priceBefore, u"300.00"_s);
    EXPECT_EQ(report.priceAfter, u"65.00"_s);
    EXPECT_TRUE(report.changes.contains(u"价格 300.00 → 65.00"_s)) << report.changes.join(u'|').toStdString();
    EXPECT_TRUE(report.limits.isEmpty()) << report.limits.join(u'|').toStdString();
}

TEST(ListingRules, TitlesFollowTheBannedWordsTheReplacementsTheBlanksTheAffixesAndTheCut)
{
    struct Case
    {
        const char* what;
        TitleRules rules;
        QString before;
        QString after;
        bool skipped = false;
        bool warned = false;
    };
    // The aggregate order is the banned word list, then the action.
    TitleRules deleteBanned{{u"正品"_s, u"abc"_s}, BannedAction::Delete};
    TitleRules skipBanned{{u"正品"_s}, BannedAction::Skip};
    TitleRules warnBanned{{u"正品"_s}, BannedAction::Warn};
    TitleRules inOrder;
    // Replacements run one after another on the previous result: 旧款 becomes 新款 and then 爆款, and 包邮
    // with an empty replacement is deleted.
    inOrder.replacements = {{u"旧款"_s, u"新款"_s}, {u"新款"_s, u"爆款"_s}, {u"包邮"_s, QString()}};
    TitleRules otherOrder;
    // With the order swapped, 新款 is searched for before any exists, so 旧款 stops at 新款.
    otherOrder.replacements = {{u"新款"_s, u"爆款"_s}, {u"旧款"_s, u"新款"_s}};
    TitleRules affixes;
    // Affixes count toward the limit but are never cut: 【小店】 is 8 bytes and 现货 is 4, leaving 48
    // bytes, so 30 Chinese characters shrink to 24.
    affixes.prefix = u"【小店】"_s;
    affixes.suffix = u"现货"_s;
    // These ASCII letters count one byte each and a Chinese character two, against a 60-byte
    // limit: 58 + 2 fits, while 59 + 2 does not.
    const QString ascii58(58, u'a');
    const QString ascii59(59, u'a');
    // This emoji is one character made of two UTF-16 units; the cut never splits it and drops it
    // whole when it crosses the limit.
    const QString emoji = u"😀"_s;
    const Case cases[] = {
        {"banned words deleted, Latin letters in any case", deleteBanned, u"正品ABC连衣裙aBc"_s, u"连衣裙"_s},
        {"a banned word skips the item", skipBanned, u"正品连衣裙"_s, QString(), true},
        {"a banned word kept and told", warnBanned, u"正品连衣裙"_s, u"正品连衣裙"_s, false, true},
        {"no banned word, nothing told", warnBanned, u"连衣裙"_s, u"连衣裙"_s},
        {"replacements in their order", inOrder, u"旧款包邮连衣裙"_s, u"爆款连衣裙"_s},
        {"the other order gives another title", otherOrder, u"旧款连衣裙"_s, u"新款连衣裙"_s},
        {"runs of blanks become one space, ends trimmed", TitleRules{}, u" 连衣裙 \t\u3000 长款\t"_s,
         u"连衣裙 长款"_s},
        {"prefix and suffix without added blanks", affixes, u"连衣裙"_s, u"【小店】连衣裙现货"_s},
        {"a Chinese character that fits at 60 bytes stays", TitleRules{}, ascii58 + u"中"_s,
         ascii58 + u"中"_s},
        {"a Chinese character at 61 bytes goes", TitleRules{}, ascii59 + u"中"_s, ascii59},
        {"an emoji that fits stays whole", TitleRules{}, ascii58 + emoji, ascii58 + emoji},
        {"an emoji across the limit goes whole", TitleRules{}, ascii59 + emoji + u"b"_s, ascii59},
        {"the cut keeps the affixes and cuts the title between them", affixes, QString(30, u'中'),
         u"【小店】"_s + QString(24, u'中') + u"现货"_s},
        {"a title of blanks only is skipped", TitleRules{}, u" \t\u3000 "_s, QString(), true},
        {"a title of banned words only is skipped", deleteBanned, u"正品 abc 正品"_s, QString(), true},
        {"affixes around nothing of its own are skipped", affixes, u"  "_s, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TitleOutcome outcome = applyTitleRules(c.rules, c.before);
        // A non-empty skipReason is what marks an item as skipped; warnings are collected
        // separately and never stop it.
        EXPECT_EQ(!outcome.skipReason.isEmpty(), c.skipped);
        EXPECT_EQ(!outcome.warnings.isEmpty(), c.warned);
        if (!c.skipped) {
            EXPECT_EQ(outcome.title, c.after);
            // Any title that is not skipped must fit the limit, whatever the rules did to it.
            EXPECT_LE(titleBytes(outcome.title), kTaobaoLimits.maxTitleBytes);
        }
    }
    // A title that ends up blank gets this reason text.
    EXPECT_EQ(applyTitleRules(TitleRules{}, u"  "_s).skipReason, u"标题为空"_s);
}

TEST(DescriptionRules, EveryAddressButThePicturesGoes)
{
    struct Case
    {
        const char* what;
        QString before;
        QString after;
    };
    const Case cases[] = {
        {"a bare link in the text", u"<p>看 http://other.example.com/shop?id=1 这里</p>"_s,
         u"<p>看  这里</p>"_s},
        {"a bare https link", u"去https://x.cn/a店"_s, u"去店"_s},
        {"a www. address", u"<p>WWW.Other.com 欢迎</p>"_s, u"<p> 欢迎</p>"_s},
        {"a scheme without slashes in the text", u"<p>去http:other.com/a看</p>"_s, u"<p>去看</p>"_s},
        {"a colon written as a reference in the text", u"<p>去http&#58;//other.com看</p>"_s,
         u"<p>去看</p>"_s},
        {"a link becomes its text", u"<p><a href=\"http://other.com/shop\">进店看看</a>!</p>"_s,
         u"<p>进店看看!</p>"_s},
        {"a link in capitals", u"<P><A HREF='https://other.com' TARGET=_blank>店</A></P>"_s, u"<P>店</P>"_s},
        {"a link round a picture",
         u"<a href=\"//other.com\"><img src=\"http://img.example.com/1.jpg\"></a>"_s,
         u"<img src=\"http://img.example.com/1.jpg\">"_s},
        {"an href on another element", u"<div href=\"http://other.com/1\" class=\"x\">看</div>"_s,
         u"<div class=\"x\">看</div>"_s},
        {"a protocol-relative address", u"<span data-url=//other.com/x>字</span>"_s, u"<span>字</span>"_s},
        {"a chat link", u"<div href=\"tencent://message/?uin=123456\">问</div>"_s, u"<div>问</div>"_s},
        {"a script address", u"<div data-go=\"javascript:go()\">字</div>"_s, u"<div>字</div>"_s},
        {"a data address", u"<div data-x=\"data:text/html,<b>x</b>\">字</div>"_s, u"<div>字</div>"_s},
        {"a decimal reference for the colon", u"<div data-u=\"http&#58;//other.com\">字</div>"_s,
         u"<div>字</div>"_s},
        {"a hex reference for the colon", u"<div data-u=\"https&#x3A;//other.com\">字</div>"_s,
         u"<div>字</div>"_s},
        {"a named reference for the colon", u"<div data-u=\"javascript&colon;go()\">字</div>"_s,
         u"<div>字</div>"_s},
        {"a scheme without slashes", u"<div data-u=\"http:other.com\">字</div>"_s, u"<div>字</div>"_s},
        {"a shop host without a scheme", u"<div data-u=\"shop123.taobao.com\">字</div>"_s,
         u"<div>字</div>"_s},
        {"shop and marketplace hosts in the text",
         u"<p>本店 shop123.taobao.com 天猫 detail.tmall.com/item.htm?id=1 还有 item.jd.com/1.html "
         u"和 yangkeduo.com/goods.html 和 m.tb.cn/h.abc 和 x.1688.com 和 taobao.com 完</p>"_s,
         u"<p>本店  天猫  还有  和  和  和  和  完</p>"_s},
        {"an address in an event",
         u"<img src=\"http://img.example.com/1.jpg\" onerror=\"this.src='//other.com/a.jpg'\">"_s,
         u"<img src=\"http://img.example.com/1.jpg\">"_s},
        {"an address in a click", u"<div onclick=\"location='http:other.com'\">字</div>"_s,
         u"<div>字</div>"_s},
        {"a picture source that is script", u"<img src=\"javascript:go()\" alt=\"\">"_s, u"<img alt=\"\">"_s},
        {"a style url that is no picture",
         u"<div style=\"color:red;background:url(http://other.com/go)\">字</div>"_s,
         u"<div style=\"color:red;background:none\">字</div>"_s},
        {"a style url of a picture stays",
         u"<div style=\"background:url('http://img.example.com/bg.png?x=1')\">字</div>"_s,
         u"<div style=\"background:url('http://img.example.com/bg.png?x=1')\">字</div>"_s},
        {"an address in alt goes, the words stay",
         u"<img src=\"http://img.example.com/1.jpg\" alt=\"更多见 www.other.com 谢谢\">"_s,
         u"<img src=\"http://img.example.com/1.jpg\" alt=\"更多见  谢谢\">"_s},
        {"an iframe with its content", u"<p>a<iframe src=\"http://other.com\"><p>x</p></iframe>b</p>"_s,
         u"<p>ab</p>"_s},
        {"an embed", u"<p>a<embed src=\"http://other.com/v.swf\">b</p>"_s, u"<p>ab</p>"_s},
        {"an object with its parameters",
         u"<p>a<OBJECT data=\"x\"><param name=\"movie\" value=\"http://other.com/v\"><object></object></OBJECT>b</p>"_s,
         u"<p>ab</p>"_s},
        {"a form with its fields",
         u"<div>a<form action=\"http://other.com\"><input name=\"q\"><button>搜</button></form>b</div>"_s,
         u"<div>ab</div>"_s},
        {"a form never closed takes only its tag",
         u"<div><form action=\"http://other.com\">a</div><p>b</p>"_s, u"<div>a</div><p>b</p>"_s},
        {"picture addresses stay", u"<img src=\"http://img.example.com/1.jpg\" alt=\"\">"_s,
         u"<img src=\"http://img.example.com/1.jpg\" alt=\"\">"_s},
        {"a protocol-relative picture stays", u"<img src=\"//img.alicdn.com/1.jpg\">"_s,
         u"<img src=\"//img.alicdn.com/1.jpg\">"_s},
        {"a table background stays", u"<td background=\"http://img.example.com/bg.jpg\">x</td>"_s,
         u"<td background=\"http://img.example.com/bg.jpg\">x</td>"_s},
        {"local picture copies stay", u"<img src=\"file:///home/u/p_DESC/1.jpg\">"_s,
         u"<img src=\"file:///home/u/p_DESC/1.jpg\">"_s},
        {"an img link attribute that is no picture goes",
         u"<img src=\"http://img.example.com/1.jpg\" longdesc=\"http://other.com\">"_s,
         u"<img src=\"http://img.example.com/1.jpg\">"_s},
        {"words with dots and colons stay",
         u"<p title=\"颜色:红\" style=\"color:red\">尺寸 3.5cm 比例 1:2 货号:A778</p>"_s,
         u"<p title=\"颜色:红\" style=\"color:red\">尺寸 3.5cm 比例 1:2 货号:A778</p>"_s},
        {"comments go", u"a<!-- http://other.com -->b"_s, u"ab"_s},
        {"a < before a removed link opens no tag", u"<p>x <<a href=\"y\">b>c</a></p>"_s,
         u"<p>x &lt;b>c</p>"_s},
        {"a lone < in the text stays", u"<p>1 < 2 www.x.com</p>"_s, u"<p>1 < 2 </p>"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString after = removeLinks(c.before);
        EXPECT_EQ(after, c.after);
        // unbalancedTags must report nothing for every result, so no removal may leave an element
        // opened but not closed.
        EXPECT_EQ(unbalancedTags(after), QString());
    }
}

TEST(DescriptionRules, LinksBecomeSpansWithoutAnAddress)
{
    // linksAsSpans renames only a elements, in any case, to span and drops all their attributes;
    // abbr, and an a tag written inside an attribute value, are left alone.
    const std::pair<QString, QString> cases[] = {
        {u"<p><a href=\"http://other.com/shop\" target=\"_blank\">进店看看</a></p>"_s,
         u"<p><span>进店看看</span></p>"_s},
        {u"<A HREF='https://other.com'><IMG SRC=\"http://img.example.com/1.jpg\"></A>"_s,
         u"<span><IMG SRC=\"http://img.example.com/1.jpg\"></span>"_s},
        {u"<a>z</a><abbr title=\"a\">b</abbr><img alt=\"<a href=x>\">"_s,
         u"<span>z</span><abbr title=\"a\">b</abbr><img alt=\"<a href=x>\">"_s},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before.toStdString());
        const QString spans = linksAsSpans(before);
        EXPECT_EQ(spans, after);
        EXPECT_EQ(unbalancedTags(spans), QString());
    }
    // The package's form: HTML blanks as blanks, the spans only when asked for.
    EXPECT_EQ(packageDescription(u"<a href=\"x\">a&nbsp;b</a>"_s, true), u"<span>a b</span>"_s);
    // packageDescription turns &nbsp; into a plain blank in both forms; the second argument only
    // decides whether links become spans.
    EXPECT_EQ(packageDescription(u"<a href=\"x\">a&nbsp;b</a>"_s, false), u"<a href=\"x\">a b</a>"_s);
}

TEST(DescriptionRules, EachFormOfContactIsTakenOut)
{
    struct Case
    {
        const char* what;
        QString before;
        QStringList gone; // contact values and labels
        QStringList kept; // the words around them
    };
    // Labels such as QQ, 微信, VX, 加V and 旺旺 go together with the value after them, even when the
    // value sits in its own tag or is written in full-width characters. Mobiles written plain, in
    // blocks, with hyphens or with +86 go, and so do landlines with area codes and service
    // numbers. Labels left with no value after them also go. alt and title attributes are
    // searched, but a number inside a picture address is kept.
    const Case cases[] = {
        {"QQ", u"<p>咨询QQ:12345678请</p>"_s, {u"12345678"_s, u"QQ"_s}, {u"咨询"_s, u"请"_s}},
        {"qq with a blank", u"<p>qq 1234567 在线</p>"_s, {u"1234567"_s}, {u"在线"_s}},
        {"扣扣", u"<p>扣扣：88888888。</p>"_s, {u"88888888"_s, u"扣扣"_s}, {u"。"_s}},
        {"企鹅号", u"<p>企鹅号 99999999</p><p>好</p>"_s, {u"99999999"_s}, {u"好"_s}},
        {"Q Q", u"<p>加 Q Q 55667788 有礼</p>"_s, {u"55667788"_s}, {u"有礼"_s}},
        {"Q群", u"<p>Q群：123456789 福利</p>"_s, {u"123456789"_s, u"Q群"_s}, {u"福利"_s}},
        {"QQ and its number in tags of their own",
         u"<p>售后QQ<b>87654321</b>谢谢</p>"_s,
         {u"87654321"_s, u"QQ"_s},
         {u"售后"_s, u"谢谢"_s}},
        {"QQ and its number in spans",
         u"<p>欢迎<span>QQ：</span><span>99887766</span></p><p>好评</p>"_s,
         {u"99887766"_s, u"QQ"_s},
         {u"欢迎"_s, u"好评"_s}},
        {"full-width QQ",
         u"<p>详询ＱＱ：１２３４５６７８谢谢</p>"_s,
         {u"１２３４５６７８"_s, u"ＱＱ"_s},
         {u"详询"_s, u"谢谢"_s}},
        {"微信 and its id in a span",
         u"<p>微信:<span>abc123</span> 包邮</p>"_s,
         {u"abc123"_s, u"微信"_s},
         {u"包邮"_s}},
        {"微信", u"<p>微信：shop_888 欢迎</p>"_s, {u"shop_888"_s}, {u"欢迎"_s}},
        {"VX", u"<p>加VX abc12345</p><p>好</p>"_s, {u"abc12345"_s, u"VX"_s}, {u"好"_s}},
        {"wx", u"<p>wx:shop888，谢谢</p>"_s, {u"shop888"_s}, {u"，谢谢"_s}},
        {"加微", u"<p>加微 abc12345 领券</p>"_s, {u"abc12345"_s, u"加微"_s}, {u"领券"_s}},
        {"V信", u"<p>V信：abc12345 领券</p>"_s, {u"abc12345"_s}, {u"领券"_s}},
        {"薇信", u"<p>薇信 abc12345 领券</p>"_s, {u"abc12345"_s}, {u"领券"_s}},
        {"威信", u"<p>威信:abc12345 领券</p>"_s, {u"abc12345"_s}, {u"领券"_s}},
        {"加V", u"<p>加V：abc12345 领券</p>"_s, {u"abc12345"_s, u"加V"_s}, {u"领券"_s}},
        {"旺旺 and a name", u"<p>旺旺：小熊的店，欢迎</p>"_s, {u"小熊的店"_s}, {u"，欢迎"_s}},
        {"a mobile number",
         u"<p>手机13912345678 欢迎来电</p>"_s,
         {u"13912345678"_s, u"手机"_s},
         {u"欢迎来电"_s}},
        {"a mobile with the country code",
         u"<p>订购 +86 13812345678 谢谢</p>"_s,
         {u"13812345678"_s, u"+86"_s},
         {u"订购"_s, u"谢谢"_s}},
        {"a mobile in blocks", u"<p>订购 138 1234 5678 谢谢</p>"_s, {u"138 1234 5678"_s}, {u"谢谢"_s}},
        {"a mobile with hyphens", u"<p>订购 138-1234-5678 谢谢</p>"_s, {u"138-1234-5678"_s}, {u"谢谢"_s}},
        {"a landline", u"<p>门店 0571-88886666 欢迎</p>"_s, {u"88886666"_s}, {u"门店"_s, u"欢迎"_s}},
        {"a landline with its area code in brackets",
         u"<p>门店 (0571)88886666 欢迎</p>"_s,
         {u"88886666"_s, u"0571"_s},
         {u"门店"_s, u"欢迎"_s}},
        {"a service number", u"<p>热线 400-123-4567 欢迎</p>"_s, {u"4567"_s}, {u"欢迎"_s}},
        {"a label left without its number",
         u"<p>掌柜 电话：<b>13912345678</b></p><p>好</p>"_s,
         {u"13912345678"_s, u"电话"_s, u"掌柜"_s},
         {u"好"_s}},
        {"labels left at the end",
         u"<p>本店微信：abc12345 旺旺</p>"_s,
         {u"abc12345"_s, u"旺旺"_s},
         {u"本店"_s}},
        {"a contact in alt",
         u"<img src=\"http://img.example.com/1.jpg\" alt=\"加微信 shop8888 优惠\">"_s,
         {u"shop8888"_s},
         {u"优惠"_s, u"http://img.example.com/1.jpg"_s}},
        {"a contact in title", u"<span title=\"QQ 12345678\">客服</span>"_s, {u"12345678"_s}, {u"客服"_s}},
        {"a < before a contact opens no tag",
         u"<p>1 <13812345678b> 好</p>"_s,
         {u"13812345678"_s},
         {u"好"_s, u"&lt;b>"_s}},
        {"a number inside a picture address stays",
         u"<img src=\"http://img/13912345678.jpg\">"_s,
         {},
         {u"http://img/13912345678.jpg"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int removed = 0;
        // removed receives how many contacts were taken out; only whether it is above zero is
        // checked.
        const QString after = removeContacts(c.before, &removed);
        for (const QString& gone : c.gone)
            EXPECT_FALSE(after.contains(gone)) << after.toStdString();
        for (const QString& kept : c.kept)
            EXPECT_TRUE(after.contains(kept)) << after.toStdString();
        EXPECT_EQ(unbalancedTags(after), QString());
        EXPECT_EQ(removed > 0, !c.gone.isEmpty());
    }
}

TEST(DescriptionRules, NumbersThatAreNoContactsStayAsTheyAre)
{
    // Article numbers, sizes, prices, dates, barcodes, weights and counts stay, even 货号 followed
    // by eleven digits. Phrases such as 微信扫码 and QQ空间 stay too, because no contact value follows
    // them.
    const QString html =
        u"<table><tr><td>货号: A778-BK</td><td>货号 20231234</td><td>货号：13812345678</td></tr>"
        u"<tr><td>160/84A 165cm</td><td>¥138.00 原价1380元</td><td>胸围 96cm 衣长 65cm</td></tr>"
        u"<tr><td>上架 2023-10-12</td><td>2023年10月12日</td><td>建议身高 155-165cm 体重 90-110斤</td></tr>"
        u"<tr><td>重量 1350g</td><td>条码 6901234567890</td><td>微信扫码 关注有礼</td></tr>"
        u"<tr><td>QQ空间 同款</td><td>尺码 M/L/XL</td><td>数量 12345 件</td></tr></table>"_s;
    // Starting at -1 shows that the count is actually written, and that it is written as zero.
    int removed = -1;
    EXPECT_EQ(removeContacts(html, &removed), html);
    EXPECT_EQ(removed, 0);
}

TEST(ListingRules, DescriptionsGetTheBannedWordsRemovedAndTheHeaderAndFooterAround)
{
    DescriptionRules rules;
    rules.removeLinks = true;
    rules.removeContacts = true;
    rules.header = u"<div class=\"head\">本店</div>"_s;
    rules.footer = u"<p>谢谢</p>"_s;
    // Banned words are matched without regard to Latin case and are removed from the text only:
    // the class value and the picture address keep them. The mobile number goes, which leaves a
    // single blank. The header goes before the result and the footer after it.
    const DescriptionOutcome outcome = applyDescriptionRules(
        rules, {u"正品"_s, u"ABC"_s},
        u"<p class=\"abc\">正品abc 13912345678</p><img src=\"http://img.example.com/正品.jpg\">"_s);
    EXPECT_EQ(
        outcome.description,
        u"<div class=\"head\">本店</div><p class=\"abc\"> </p><img src=\"http://img.example.com/正品.jpg\"><p>谢谢</p>"_s);
    EXPECT_EQ(outcome.changes.size(), 3) << outcome.changes.join(u'|').toStdString();
}

TEST(ListingRules, ShopValuesSetTheQuantityOfEverySkuAndTheItemQuantityToTheirSum)
{
    ListingRules rules;
    rules.shop.postageId = u"1234567"_s;
    rules.shop.state = u"浙江"_s;
    rules.shop.city = u"杭州"_s;
    // Each SKU gets 200, so three SKUs give an item quantity of 600; without SKUs the item
    // quantity itself becomes 200.
    rules.shop.quantity = 200;
    rules.shop.outerIdPrefix = u"QM-"_s;

    ListingValues withSkus;
    withSkus.numIid = u"4000123"_s;
    withSkus.title = u"连衣裙"_s;
    withSkus.price = u"10.00"_s;
    withSkus.quantity = u"7"_s;
    withSkus.state = u"广东"_s;
    withSkus.city = u"广州"_s;
    withSkus.postageId = u"0"_s;
    withSkus.outerId = u"A1"_s;
    withSkus.description = u"<p>连衣裙的描述</p>"_s;
    withSkus.skus = {{u"10.00"_s, u"3"_s}, {u"12.00"_s, u"4"_s}, {u"11.00"_s, u"0"_s}};
    ListingValues noSkus = withSkus;
    noSkus.skus.clear();

    applyListingRules(rules, withSkus);
    applyListingRules(rules, noSkus);

    for (const ListingSku& sku : withSkus.skus)
        EXPECT_EQ(sku.quantity, u"200"_s);
    EXPECT_EQ(withSkus.quantity, u"600"_s);
    EXPECT_EQ(noSkus.quantity, u"200"_s);
    for (const ListingValues* item : {&withSkus, &noSkus}) {
        EXPECT_EQ(item->postageId, u"1234567"_s);
        EXPECT_EQ(item->state, u"浙江"_s);
        EXPECT_EQ(item->city, u"杭州"_s);
        // With the default base the merchant code is the prefix followed by numIid; the item's own
        // code A1 is replaced.
        EXPECT_EQ(item->outerId, u"QM-4000123"_s);
    }

    // Without a set quantity the item quantity still becomes the SKU sum.
    ListingRules onlyPostage;
    // Without a set quantity the SKU quantities stay as they are, but after both calls the item
    // quantity is their sum, 3 + 4 = 7, and a limit note records the change from 99.
    onlyPostage.shop.postageId = u"9"_s;
    ListingValues item = withSkus;
    item.skus = {{u"10.00"_s, u"3"_s}, {u"12.00"_s, u"4"_s}};
    item.quantity = u"99"_s;
    ListingReport report = applyListingRules(onlyPostage, item);
    checkTaobaoLimits(item, report);
    EXPECT_EQ(item.quantity, u"7"_s);
    EXPECT_EQ(item.skus[0].quantity, u"3"_s);
    EXPECT_FALSE(report.limits.filter(u"宝贝数量改为SKU数量之和 7 (原为 99)"_s).isEmpty());
}

TEST(ListingRules, TheMerchantCodePrefixGoesBeforeTheNumberOrTheItemsOwnCodeWithinTaobaosBytes)
{
    const QString longCode = u"A778-BK-"_s.repeated(9);     // 72 bytes
    const QString chineseCode = u"黑色长款"_s.repeated(10); // 80 bytes
    struct Case
    {
        const char* what;
        OuterIdBase base;
        QString itemCode;
        QString written;
        bool cut;
    };
    // The merchant code may hold 64 bytes and HX- takes 3, which leaves 61: the ASCII code keeps
    // its first 61 characters, and the Chinese code keeps 30 characters (60 bytes), because half a
    // character cannot be kept. An OuterId base with a blank code falls back to numIid. The
    // over-64-bytes note appears only when a code was cut.
    const Case cases[] = {
        {"the number, as always", OuterIdBase::NumIid, u"A778-BK"_s, u"HX-1003"_s, false},
        {"the item's own code", OuterIdBase::OuterId, u"A778-BK"_s, u"HX-A778-BK"_s, false},
        {"an item without a code takes its number", OuterIdBase::OuterId, u"  "_s, u"HX-1003"_s, false},
        {"a long code gives way at its end", OuterIdBase::OuterId, longCode, u"HX-"_s + longCode.left(61),
         true},
        {"two bytes a character", OuterIdBase::OuterId, chineseCode, u"HX-"_s + chineseCode.left(30), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListingRules rules;
        rules.shop.outerIdPrefix = u"HX-"_s;
        rules.shop.outerIdBase = c.base;
        ListingValues item;
        item.numIid = u"1003"_s;
        item.title = u"连衣裙"_s;
        item.price = u"10.00"_s;
        item.quantity = u"1"_s;
        item.outerId = c.itemCode;
        ListingReport report = applyListingRules(rules, item);
        EXPECT_EQ(item.outerId, c.written);
        EXPECT_LE(titleBytes(item.outerId), kTaobaoLimits.maxOuterIdBytes);
        EXPECT_EQ(!report.limits.filter(u"商家编码超过64字节"_s).isEmpty(), c.cut)
            << report.limits.join(u'|').toStdString();
        // Since the cut already made the code fit, checkTaobaoLimits adds no note saying the
        // platform will refuse the item.
        checkTaobaoLimits(item, report);
        EXPECT_FALSE(report.limits.join(u'|').contains(u"淘宝将拒绝"_s))
            << report.limits.join(u'|').toStdString();
    }
}

TEST(ListingRules, ABannedWordThatSkipsLeavesTheItemUntouched)
{
    ListingRules rules;
    rules.title.banned = {u"原单"_s};
    rules.title.bannedAction = BannedAction::Skip;
    rules.price = threeBands();
    ListingValues item;
    item.title = u"原单外套"_s;
    item.price = u"10.00"_s;
    // When the title makes the item skip, no other rule is applied: the price stays 10.00,
    // although the bands would make it 20.00.
    const ListingReport report = applyListingRules(rules, item);
    EXPECT_TRUE(report.skipped());
    EXPECT_EQ(report.skipReason, u"标题含违禁词 原单"_s);
    EXPECT_EQ(item.price, u"10.00"_s);
    EXPECT_EQ(item.title, u"原单外套"_s);
}

// --- the rules file -----------------------------------------------------------

const char16_t* const kSampleRules = uR"([price]
0-50 = *1.5 +5
50-200 = *1.3 +0
200- = *1.2 +0
cents = 99          # keep | 00 | 90 | 99
minimum = 0.01
[title]
banned = 正品, 专柜，原单
banned_action = delete   # delete | skip | warn
replace = 旧款 => 新款
replace = 包邮 =>
prefix =
suffix =
[description]
remove_links = yes
remove_contacts = yes
header_file = head.html
footer_file =
[shop]
postage_id = 1234567
state = 浙江
city = 杭州
quantity = 200
outer_id_prefix = QM-
)";

TEST(ListingRulesFile, TheSampleReadsAsWritten)
{
    // A leading U+FEFF and comment or blank lines before the first section are ignored.
    const Result<ListingRules> rules =
        parseText(u"\uFEFF# my rules\n\n"_s + QString::fromUtf16(kSampleRules));
    ASSERT_TRUE(rules) << rules.error().toStdString();
    // The sample's bands equal threeBands with cents 99. A comment after a price value or after
    // cents is dropped, and the banned list splits on both the ASCII and the full-width comma.
    EXPECT_EQ(rules->price, threeBands(CentsMode::NinetyNine));
    EXPECT_EQ(rules->title.banned, (QStringList{u"正品"_s, u"专柜"_s, u"原单"_s}));
    EXPECT_EQ(rules->title.bannedAction, BannedAction::Delete);
    EXPECT_EQ(rules->title.replacements,
              (QList<Replacement>{{u"旧款"_s, u"新款"_s}, {u"包邮"_s, QString()}}));
    EXPECT_TRUE(rules->description.removeLinks);
    EXPECT_TRUE(rules->description.removeContacts);
    EXPECT_EQ(rules->description.header, u"<p>本店</p>"_s);
    EXPECT_EQ(rules->shop.postageId, u"1234567"_s);
    EXPECT_EQ(rules->shop.state, u"浙江"_s);
    EXPECT_EQ(rules->shop.city, u"杭州"_s);
    EXPECT_EQ(rules->shop.quantity, 200);
    EXPECT_EQ(rules->shop.outerIdPrefix, u"QM-"_s);
    // A file from before the merchant code could follow the item's own code.
    EXPECT_EQ(rules->shop.outerIdBase, OuterIdBase::NumIid);

    // Saved by Notepad on Windows (CRLF line ends), the file reads the same.
    const Result<ListingRules> crlf =
        parseText(QString(u"# my rules\n"_s + QString::fromUtf16(kSampleRules)).replace(u"\n"_s, u"\r\n"_s));
    ASSERT_TRUE(crlf) << crlf.error().toStdString();
    EXPECT_EQ(*crlf, *rules);

    // Written out and read back, the rules are the same.
    const Result<ListingRules> again = parseText(listingRulesText(*rules));
    ASSERT_TRUE(again) << again.error().toStdString();
    EXPECT_EQ(*again, *rules);
}

// A prefix or suffix keeps a blank at its ends through the file; the
// merchant code's base is written; files of before read as they always did.
TEST(ListingRulesFile, AffixesKeepTheirBlanksAndTheMerchantCodeBaseIsWritten)
{
    // Each value has a leading or trailing blank, a full-width space, an inner blank or its own
    // quotes, and all of these must survive both the text form and the stored form.
    for (const QString& affix : {u" 现货速发"_s, u"【店】 "_s, u"\u3000全角 "_s, u"a b"_s, u"\"引号\""_s}) {
        SCOPED_TRACE(affix.toStdString());
        ListingRules rules;
        rules.title.prefix = affix;
        rules.title.suffix = affix;
        rules.shop.outerIdPrefix = u"HX-"_s;
        rules.shop.outerIdBase = OuterIdBase::OuterId;
        const QString text = listingRulesText(rules);
        // outer_id_base is always written, as outer_id here and as num_iid for default rules.
        EXPECT_TRUE(text.contains(u"\nouter_id_base = outer_id\n"_s)) << text.toStdString();
        const Result<ListingRules> again = parseText(text);
        ASSERT_TRUE(again) << again.error().toStdString();
        EXPECT_EQ(again->title.prefix, affix);
        EXPECT_EQ(again->title.suffix, affix);
        EXPECT_EQ(*again, rules);
        // The stored form is the file's: the database keeps the blanks too.
        const Result<ListingRules> stored = listingRulesFromStored(storedListingRules(rules));
        ASSERT_TRUE(stored) << stored.error().toStdString();
        EXPECT_EQ(*stored, rules);
    }
    EXPECT_TRUE(listingRulesText(ListingRules{}).contains(u"\nouter_id_base = num_iid\n"_s));

    // As written before: blanks around a value are not part of it, quotes without a blank inside are.
    const Result<ListingRules> old = parseText(u"[title]\nprefix =   现货  \nsuffix = \"包邮\"\n"_s);
    ASSERT_TRUE(old) << old.error().toStdString();
    EXPECT_EQ(old->title.prefix, u"现货"_s);
    EXPECT_EQ(old->title.suffix, u"\"包邮\""_s);
}

TEST(ListingRulesFile, EveryErrorNamesItsLine)
{
    struct Case
    {
        const char* what;
        const char16_t* text;
        int line;
        const char16_t* says;
    };
    const Case cases[] = {
        {"an unknown section", u"[price]\ncents = 00\n[colour]\n", 3, u"未知的段"},
        {"an unknown key", u"[title]\nprefix = a\ncolour = red\n", 3, u"没有设置 colour"},
        {"a key of another section", u"[price]\nprefix = a\n", 2, u"[price] 中没有设置 prefix"},
        {"a setting before any section", u"# x\ncents = 00\n", 2, u"不在任何段中"},
        {"no equals sign", u"[price]\n0-50 *1.5\n", 2, u"缺少"},
        {"a band without a multiplier", u"[price]\n0-50 = +5\n", 2, u"*倍数 +加价"},
        {"a bound with three decimals", u"[price]\n0.001-50 = *1 +0\n", 2, u"没有设置"},
        {"an upper bound below the lower", u"[price]\n50-10 = *1 +0\n", 2, u"上限应大于下限"},
        {"overlapping bands", u"[price]\n0-50 = *1 +0\n\n40-60 = *1 +0\n", 4, u"与第 2 行的区间重叠"},
        {"an open band below another", u"[price]\n100- = *1 +0\n200-300 = *1 +0\n", 3, u"重叠"},
        {"a wrong cents mode", u"[price]\ncents = 95\n", 2, u"keep, 00, 90 或 99"},
        {"a floor of 0", u"[price]\nminimum = 0\n", 2, u"minimum"},
        {"a key twice", u"[shop]\ncity = 杭州\ncity = 宁波\n", 3, u"重复的设置 city"},
        {"a wrong action", u"[title]\nbanned_action = hide\n", 2, u"delete, skip 或 warn"},
        {"a replace without arrow", u"[title]\nreplace = 旧款\n", 2, u"原词 => 新词"},
        {"a replace of nothing", u"[title]\nreplace = => 新\n", 2, u"缺少要替换的词"},
        {"a yes that is not yes", u"[description]\nremove_links = 是\n", 2, u"yes 或 no"},
        {"a header file that is not there", u"[description]\nheader_file = gone.html\n", 2,
         u"找不到文件 gone.html"},
        {"a postage id with letters", u"[shop]\npostage_id = 12a\n", 2, u"postage_id"},
        {"a negative quantity", u"[shop]\nquantity = -1\n", 2, u"quantity"},
        {"an unknown merchant-code base", u"[shop]\nouter_id_base = sku\n", 2, u"num_iid 或 outer_id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<ListingRules> rules = parseText(QString::fromUtf16(c.text));
        ASSERT_FALSE(rules);
        EXPECT_TRUE(rules.error().startsWith(u"铺货规则第 %1 行: "_s.arg(c.line)))
            << rules.error().toStdString();
        EXPECT_TRUE(rules.error().contains(QString::fromUtf16(c.says))) << rules.error().toStdString();
    }
}

TEST(ListingRulesFile, AFileNamesItsHeaderRelativeToItsFolderAndIsStoredWithIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile head(dir.filePath(u"head.html"_s));
    ASSERT_TRUE(head.open(QIODevice::WriteOnly));
    head.write(u"<p>欢迎光临</p>"_s.toUtf8());
    head.close();
    QFile file(dir.filePath(u"rules.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "\xEF\xBB\xBF[description]\nheader_file = head.html\n[shop]\ncity = \xE6\x9D\xAD\xE5\xB7\x9E\n");
    file.close();

    // header_file is resolved relative to the rules file's folder, and the file's text is put into
    // the rules.
    const Result<ListingRules> rules = readListingRulesFile(file.fileName());
    ASSERT_TRUE(rules) << rules.error().toStdString();
    EXPECT_EQ(rules->description.header, u"<p>欢迎光临</p>"_s);
    EXPECT_EQ(rules->shop.city, u"杭州"_s);

    // The store keeps the header itself: the file may go away.
    qmtest::TempStore store;
    // The stored rules hold the header text itself, so removing head.html afterwards does not
    // change what loadListingRules returns.
    ASSERT_TRUE(storeListingRules(store.db, *rules));
    QFile::remove(head.fileName());
    Result<ListingRules> loaded = loadListingRules(store.db);
    ASSERT_TRUE(loaded) << loaded.error().toStdString();
    EXPECT_EQ(*loaded, *rules);

    // Cleared rules are no rules.
    ASSERT_TRUE(storeListingRules(store.db, ListingRules{}));
    loaded = loadListingRules(store.db);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isEmpty());
}

// What a shop keeper's file holds that once broke the program: a '#' inside
// a value, bounds longer than a price, too many entries, long affixes.
TEST(ListingRulesFile, HashesBoundsAndSizesAreReadAsMeant)
{
    // After the section header, a price band, cents and banned_action, the text from # on is a
    // comment. In free-text values such as banned, replace, prefix, suffix and city, a # after a
    // blank stays part of the value.
    const Result<ListingRules> kept = parseText(u"# 我的规则\n[price]  # 价格\n0-50 = *1.5 +5   # 便宜的\n"
                                                u"cents = 99 # keep | 00 | 90 | 99\n[title]\n"
                                                u"banned = 正品, #1, 专柜\nreplace = #1 => 第一\n"
                                                u"prefix = #1热卖\nsuffix = 现货 #包邮\n"
                                                u"banned_action = skip # 跳过\n[shop]\ncity = 杭州 #3区\n"_s);
    ASSERT_TRUE(kept) << kept.error().toStdString();
    EXPECT_EQ(kept->title.banned, (QStringList{u"正品"_s, u"#1"_s, u"专柜"_s}));
    ASSERT_EQ(kept->title.replacements.size(), 1);
    EXPECT_EQ(kept->title.replacements[0].find, u"#1"_s);
    EXPECT_EQ(kept->title.prefix, u"#1热卖"_s);
    EXPECT_EQ(kept->title.suffix, u"现货 #包邮"_s);
    EXPECT_EQ(kept->title.bannedAction, BannedAction::Skip);
    EXPECT_EQ(kept->price.cents, CentsMode::NinetyNine);
    EXPECT_EQ(kept->shop.city, u"杭州 #3区"_s);
    // The exported file reads back the same and carries no comment of its own.
    EXPECT_FALSE(listingRulesText(*kept).contains(u"# "_s));
    EXPECT_EQ(parseText(listingRulesText(*kept)).value(), *kept);

    QString manyReplaces = u"[title]\n"_s;
    for (int i = 0; i <= kMaxRulesEntries; ++i)
        manyReplaces += u"replace = a%1 => b\n"_s.arg(i);
    QStringList manyWords;
    for (int i = 0; i <= kMaxRulesEntries; ++i)
        manyWords.append(u"词%1"_s.arg(i));
    // Bounds of ten or more integer digits are refused, as are a 31-character Chinese prefix (62
    // bytes) and a 61-byte ASCII suffix; each message names its line.
    const struct
    {
        QString text;
        QString error;
    } refused[] = {
        {u"[price]\n0-1000000000000 = *1 +0\n"_s,
         u"铺货规则第 2 行: 价格区间的边界最多9位整数: 0-1000000000000"_s},
        {u"[price]\n1000000000-2000000000 = *1 +0\n"_s,
         u"铺货规则第 2 行: 价格区间的边界最多9位整数: 1000000000-2000000000"_s},
        {manyReplaces, u"铺货规则第 1002 行: replace 超过 1000 条"_s},
        {u"[title]\nbanned = "_s + manyWords.join(u',') + u'\n', u"铺货规则第 2 行: banned 超过 1000 个词"_s},
        {u"[title]\nprefix = "_s + QString(31, u'热') + u'\n', u"铺货规则第 2 行: 前缀超过60字节"_s},
        {u"[title]\nsuffix = "_s + QString(61, u'a') + u'\n', u"铺货规则第 2 行: 后缀超过60字节"_s},
    };
    for (const auto& c : refused) {
        const Result<ListingRules> rules = parseText(c.text);
        ASSERT_FALSE(rules) << c.error.toStdString();
        EXPECT_EQ(rules.error(), c.error);
    }
    // A 9-digit bound is a price; so is a prefix of exactly 60 bytes.
    EXPECT_TRUE(parseText(u"[price]\n100-999999999 = *1 +0\n"_s));
    const Result<ListingRules> long60 = parseText(u"[title]\nprefix = "_s + QString(30, u'热') + u'\n');
    ASSERT_TRUE(long60);
    // The 60-byte prefix is accepted but still draws one warning from listingRulesWarnings; the
    // rules with # values draw none.
    EXPECT_EQ(listingRulesWarnings(*long60).size(), 1);
    EXPECT_TRUE(listingRulesWarnings(*kept).isEmpty());
}

// A header or footer file is the rules file's neighbour, a small text file,
// and never the settings file or the database; a FIFO is refused at once.
TEST(ListingRulesFile, HeaderFilesMustBeSmallTextBesideTheRules)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"规则"_s);
    ASSERT_TRUE(QDir().mkpath(folder + u"/html"_s));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // A settings-style file in the parent folder whose value must never appear in an error
    // message.
    write(dir.filePath(u"Qmartex.ini"_s), "AppSecret=s3cret\n");
    write(folder + u"/q.ini"_s, "AppSecret=s3cret\n");
    write(folder + u"/html/head.html"_s, "<p>本店</p>");
    // One byte over kMaxDescriptionFileBytes.
    write(folder + u"/big.html"_s, QByteArray(kMaxDescriptionFileBytes + 1, 'a'));
    write(folder + u"/picture.html"_s, QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11));
    const auto rulesWith = [&](const QString& header) {
        const QString path = folder + u"/rules.txt"_s;
        write(path, "[description]\nheader_file = " + header.toUtf8() + "\n");
        // The second argument lists files of the program's own, which are refused as a header even
        // inside the rules folder.
        return readListingRulesFile(path, {folder + u"/q.ini"_s});
    };
    const Result<ListingRules> fine = rulesWith(u"html/head.html"_s);
    ASSERT_TRUE(fine) << fine.error().toStdString();
    EXPECT_EQ(fine->description.header, u"<p>本店</p>"_s);

    // A path climbing out with .., an absolute path outside the folder, the program's own file, an
    // oversized file, an unreadable file, a folder and a missing name are each refused with their
    // own text.
    const struct
    {
        QString header;
        QString says;
    } refused[] = {
        {u"../Qmartex.ini"_s, u"不在铺货规则文件所在的文件夹中"_s},
        {dir.filePath(u"Qmartex.ini"_s), u"不在铺货规则文件所在的文件夹中"_s},
        {u"q.ini"_s, u"是本程序的设置或数据文件"_s},
        {u"big.html"_s, u"超过 64 KB"_s},
        {u"picture.html"_s, u"无法读取文件"_s},
        {u"html"_s, u"不是普通文件"_s},
        {u"missing.html"_s, u"不存在"_s},
    };
    for (const auto& c : refused) {
        const Result<ListingRules> rules = rulesWith(c.header);
        ASSERT_FALSE(rules) << c.header.toStdString();
        EXPECT_TRUE(rules.error().contains(c.says)) << rules.error().toStdString();
        // No error may quote the content of the file it refused.
        EXPECT_FALSE(rules.error().contains(u"s3cret"_s));
    }

    // The section line plus kMaxRulesFileBytes bytes of # puts the rules file past its own limit,
    // which is reported as over 1024 KB.
    write(dir.filePath(u"big_rules.txt"_s), "[title]\n" + QByteArray(kMaxRulesFileBytes, '#'));
    const Result<ListingRules> big = readListingRulesFile(dir.filePath(u"big_rules.txt"_s));
    ASSERT_FALSE(big);
    EXPECT_TRUE(big.error().contains(u"超过 1024 KB"_s)) << big.error().toStdString();

#ifdef Q_OS_UNIX
    // A link inside the folder to a file outside it, and a FIFO that no one writes.
    ASSERT_TRUE(QFile::link(dir.filePath(u"Qmartex.ini"_s), folder + u"/link.html"_s));
    // The link lies inside the folder but points outside it, and it is refused just like the
    // direct path.
    EXPECT_FALSE(rulesWith(u"link.html"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + u"/fifo.html"_s).constData(), 0600), 0);
    // The FIFO is refused as not a regular file without being opened for reading, so the call
    // returns instead of waiting for a writer.
    const Result<ListingRules> fifo = rulesWith(u"fifo.html"_s);
    ASSERT_FALSE(fifo);
    EXPECT_TRUE(fifo.error().contains(u"不是普通文件"_s)) << fifo.error().toStdString();
#endif
}

// Rules that would grow a title or a price past what can be held stop and
// tell; nothing is wrapped into a plausible value.
TEST(ListingRules, GrowingReplacesAndOverflowingPricesStopAndTell)
{
    TitleRules growing;
    // Twenty-six passes, each doubling every a, would turn the ten a's into 10 × 2^26 characters;
    // instead the title stays within kMaxReplacedTitle, with one warning and no skip.
    for (int i = 0; i < 26; ++i)
        growing.replacements.append(Replacement{u"a"_s, u"aa"_s});
    const TitleOutcome title = applyTitleRules(growing, u"aaaaaaaaaa 连衣裙"_s);
    EXPECT_TRUE(title.skipReason.isEmpty());
    EXPECT_LE(title.title.size(), kMaxReplacedTitle);
    ASSERT_EQ(title.warnings.size(), 1);
    EXPECT_TRUE(title.warnings[0].contains(u"超过1000个字符"_s)) << title.warnings[0].toStdString();

    PriceRules huge;
    // A multiplier of 99,999,999 is 9999.9999 times: 1.00 gives 9999.9999, rounded to 10000.00,
    // while 999999999999 yields no Money at all.
    huge.bands = {PriceBand{Money(), std::nullopt, 99'999'999, Money()}};
    EXPECT_FALSE(applyPriceRules(huge, *Money::parse(u"999999999999"_s)).has_value());
    EXPECT_EQ(applyPriceRules(huge, *Money::parse(u"1"_s)).value_or(Money()).toString(), u"10000.00"_s);

    ListingRules rules;
    rules.price = huge;
    ListingValues item;
    item.title = u"连衣裙"_s;
    item.price = u"999999999999"_s;
    // Inside applyListingRules a price that cannot be computed makes the item skip with a reason
    // containing 过大, and the price stays as it was read.
    const ListingReport report = applyListingRules(rules, item);
    EXPECT_TRUE(report.skipped());
    EXPECT_TRUE(report.skipReason.contains(u"过大"_s)) << report.skipReason.toStdString();
    EXPECT_EQ(item.price, u"999999999999"_s);
}
