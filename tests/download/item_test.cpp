/*
 * Checks parseItemReply and readItem, which turn an item_get_response XML reply into an Item.
 * Replies come either from fixture files with their host placeholder filled or from small
 * fragments placed in the response envelope. The tests cover decoded field values, flags that
 * default to true, the merchant code and sale state, and the rule that the first element of a name
 * wins. They also cover each RelayFailure kind together with the user-facing text that error()
 * builds from its reason. readItem is the lenient reader: it fills what it can and judges nothing.
 */
#include "http_server.h"
#include "item/item.h"
#include "item/relay_reply.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

QString fixture(const char* name)
{
    return QString::fromUtf8(readFixture(u"replies/"_s + QString::fromLatin1(name)))
        .replace(u"{HOST}"_s, u"h"_s);
}

// Wraps a fragment in the smallest envelope that parseItemReply accepts as an item reply, so each
// case only has to give the elements it is about.
QString wrapped(const QString& inner)
{
    return u"<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>"_s + inner +
           u"</item></item_get_response>"_s;
}

} // namespace

TEST(ItemReply, FullReplyGivesEveryValueDecoded)
{
    const Result<Item, RelayFailure> parsed = parseItemReply(fixture("item_full.xml"));
    // On failure the reason is printed, which shows why the fixture was refused.
    ASSERT_TRUE(parsed.ok()) << parsed.error().toStdString();
    const Item& item = *parsed;
    EXPECT_EQ(item.numIid, u"520000000001"_s);
    EXPECT_EQ(item.title, u"韩版 \"雪纺\" 连衣裙"_s);
    EXPECT_EQ(item.nick, u"卖家小店"_s);
    EXPECT_EQ(item.cid, u"50010850"_s);
    EXPECT_EQ(item.sellerCids, u",123,456,"_s);
    EXPECT_EQ(item.stuffStatus, u"unused"_s);
    EXPECT_EQ(item.state, u"浙江"_s);
    EXPECT_EQ(item.city, u"杭州"_s);
    EXPECT_EQ(item.type, u"auction"_s);
    // Prices and counts stay the reply's text and are not parsed into numbers.
    EXPECT_EQ(item.price, u"128.00"_s);
    EXPECT_EQ(item.increment, u"0.50"_s);
    EXPECT_EQ(item.num, u"100"_s);
    EXPECT_EQ(item.freightPayer, u"buyer"_s);
    EXPECT_EQ(item.postFee, u"8.00"_s);
    EXPECT_EQ(item.emsFee, u"20.00"_s);
    EXPECT_EQ(item.expressFee, u"10.00"_s);
    EXPECT_TRUE(item.isOnSale());
    EXPECT_FALSE(item.hasInvoice);
    EXPECT_TRUE(item.hasWarranty);
    EXPECT_TRUE(item.hasShowcase);
    EXPECT_FALSE(item.hasDiscount);
    EXPECT_FALSE(item.sellPromise);
    // outerId() is not a field read from the reply; the merchant-code test below shows that it is
    // taken from props_name.
    EXPECT_EQ(item.outerId(), u"A'B-01"_s);
    EXPECT_EQ(item.propertyAlias, u"1627207:28320:酒红"_s);
    EXPECT_EQ(item.autoFill, u"other"_s);
    EXPECT_TRUE(item.description.startsWith(u"<p><img src=\"http://h/d/a/1.jpg\" alt=\"\">"_s));
    EXPECT_TRUE(item.description.contains(u"&nbsp;5 说\"明</table>"_s)); // the HTML blank is HTML's
    EXPECT_EQ(item.wirelessDescription, u"<wapDesc/>"_s);
    EXPECT_EQ(item.sellPoint, u"显瘦"_s);
    EXPECT_EQ(item.globalStockCountry, u"中国"_s);

    // The picture without an address and the SKU without properties are left out.
    ASSERT_EQ(item.pictures.size(), 3);
    // Index 1 is the second picture kept after the one without an address is dropped; position
    // keeps the reply's own text.
    EXPECT_EQ(item.pictures[1].url, u"http://h/p/second.jpg"_s);
    EXPECT_EQ(item.pictures[1].position, u"2"_s);
    ASSERT_EQ(item.propertyPictures.size(), 2);
    EXPECT_EQ(item.propertyPictures[0].properties, u"1627207:28320"_s);
    EXPECT_EQ(item.propertyPictures[0].url, u"http://h/p/red.jpg"_s);
    // Only SKUs with properties are kept; their price and quantity stay strings.
    ASSERT_EQ(item.skus.size(), 2);
    EXPECT_EQ(item.skus[1].price, u"118.00"_s);
    EXPECT_EQ(item.skus[1].quantity, u"60"_s);
    EXPECT_EQ(item.skus[1].properties, u"1627207:28341;20509:28315"_s);
}

TEST(ItemReply, FlagsAreTrueUnlessTheReplySaysFalse)
{
    struct Case
    {
        const char* name;
        // A null QString leaves the element out of the reply entirely.
        QString element; // has_invoice as the reply writes it, or none
        bool expected;
    } cases[] = {
        {"false", u"<has_invoice>false</has_invoice>"_s, false},
        {"true", u"<has_invoice>true</has_invoice>"_s, true},
        {"empty", u"<has_invoice></has_invoice>"_s, true},
        {"missing", QString(), true},
        {"other case", u"<has_invoice>FALSE</has_invoice>"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A title is added so the fragment is still an item reply; without one the parse could
        // fail for a reason other than the flag.
        const Result<Item, RelayFailure> parsed = parseItemReply(wrapped(u"<title>t</title>"_s + c.element));
        ASSERT_TRUE(parsed.ok());
        // Only the exact lower-case text "false" clears a flag; empty text, a missing element and
        // "FALSE" all leave it true.
        EXPECT_EQ(parsed->hasInvoice, c.expected);
    }
}

TEST(ItemReply, MerchantCodeAndSaleState)
{
    struct Case
    {
        QString propsName;
        QString approveStatus;
        QString outerId;
        bool onSale;
    } cases[] = {
        {u"1:2:货号:K-1;3:4:款号:X"_s, u"onsale"_s, u"K-1"_s, true},
        {u"3:4:款号:X'9"_s, u"instock"_s, u"X'9"_s, false},
        {u"1:2:品牌:无"_s, QString(), QString(), false},
    };
    // The merchant code comes from a props_name entry named 货号 or 款号, and an apostrophe in it
    // survives; names such as 品牌 give none. isOnSale is true only for approve_status "onsale", so
    // "instock" or an empty status is off sale.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.propsName.toStdString());
        const Result<Item, RelayFailure> parsed =
            parseItemReply(wrapped(u"<props_name>"_s + c.propsName + u"</props_name><approve_status>"_s +
                                   c.approveStatus + u"</approve_status>"_s));
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(parsed->outerId(), c.outerId);
        EXPECT_EQ(parsed->isOnSale(), c.onSale);
    }
}

TEST(ItemReply, TheFirstElementOfANameCounts)
{
    // The SKU's price comes first in this reply: the item price is the first <price>.
    const Result<Item, RelayFailure> parsed =
        parseItemReply(wrapped(u"<skus list=\"true\"><sku><price>7.00</price><properties>1:2</properties>"
                               u"<quantity>3</quantity></sku></skus><price>9.00</price>"_s));
    // The item fields are found by the first match in document order, even inside skus, so the
    // SKU's 7.00 becomes the item price while the SKU list is still read on its own.
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->price, u"7.00"_s);
    ASSERT_EQ(parsed->skus.size(), 1);
    EXPECT_EQ(parsed->skus[0].quantity, u"3"_s);
}

TEST(ItemReply, BadRepliesAreFailuresWithTheirReason)
{
    using enum RelayFailure::Kind;
    // For a platform error the reason joins msg, sub_code and sub_msg with commas. A sub_code of
    // isv.item-not-exist, or one that carries ITEM_NOT_FOUND, makes the failure ItemGone instead
    // of PlatformError, whatever the code. A blank reply, a cut-off one and an HTML page are
    // NotAnItemReply, and the page's title is quoted in the reason.
    struct Case
    {
        const char* name;
        QString reply;
        QString asked; // the item asked for; empty: any
        RelayFailure::Kind kind;
        QString reason;
    } cases[] = {
        {"platform error",
         u"<error_response><code>25</code><msg>Invalid signature</msg>"
         u"<sub_code>isv.invalid-signature</sub_code><sub_msg>签名无效</sub_msg></error_response>"_s,
         {},
         PlatformError,
         u"Invalid signature,isv.invalid-signature,签名无效"_s},
        {"item does not exist",
         fixture("item_error.xml"),
         {},
         ItemGone,
         u"Invalid session,isv.item-not-exist,宝贝不存在"_s},
        {"item gone",
         u"<error_response><code>530</code><msg>Remote service error</msg>"
         u"<sub_code>isv.item-get-service-error:ITEM_NOT_FOUND</sub_code><sub_msg>x</sub_msg></error_response>"_s,
         {},
         ItemGone,
         u"Remote service error,isv.item-get-service-error:ITEM_NOT_FOUND,x"_s},
        {"empty", u"  \r\n"_s, {}, NotAnItemReply, u"回复为空"_s},
        {"cut off",
         wrapped(u"<title>t</title>"_s).chopped(10),
         {},
         NotAnItemReply,
         u"回复不完整(宝贝数据被截断)"_s},
        {"an HTML page",
         u"<html><head><title>502 Bad Gateway</title></head></html>"_s,
         {},
         NotAnItemReply,
         u"回复不是宝贝数据(502 Bad Gateway)"_s},
        {"another item", fixture("item_full.xml"), u"520000000002"_s, NotThisItem,
         u"回复的宝贝ID\"520000000001\"不是所请求的宝贝\"520000000002\""_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With an empty asked id the item's id is not compared; when an id is given and differs,
        // the failure is NotThisItem and names both ids.
        const Result<Item, RelayFailure> parsed = parseItemReply(c.reply, c.asked);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.failure().kind, c.kind);
        EXPECT_EQ(parsed.failure().reason, c.reason);
        // What the user is shown: the reason after the lead of every failed download.
        EXPECT_EQ(parsed.error(), u"下载失败.\r\n错误原因: "_s + c.reason);
    }
    // The item asked for passes.
    EXPECT_TRUE(parseItemReply(fixture("item_full.xml"), u"520000000001"_s).ok());
}

TEST(ItemReply, ReadingWithoutJudgingGivesEmptyValues)
{
    // readItem skips every check of parseItemReply, so an empty text gives a default Item whose
    // flags are already true.
    const Item empty = readItem(QString());
    EXPECT_TRUE(empty.title.isEmpty());
    EXPECT_TRUE(empty.pictures.isEmpty());
    EXPECT_TRUE(empty.hasInvoice);

    // An unterminated list gives nothing of it; the rest is read.
    const Item cut = readItem(fixture("item_unterminated.xml"));
    EXPECT_EQ(cut.title, u"半截"_s);
    EXPECT_EQ(cut.numIid, u"7"_s);
    EXPECT_TRUE(cut.pictures.isEmpty());
    EXPECT_TRUE(cut.skus.isEmpty());
}
