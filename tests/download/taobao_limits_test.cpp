/*
 * Tests the listing limit checks. titleBytes and characterCount measure text, and cutTitle and
 * fitTitle shorten titles. checkTaobaoLimits and checkDescriptionLimits fix some values in place
 * and write one line per broken limit into a ListingReport. Each case starts from fineItem, which
 * breaks no limit, changes one field and expects a single line. Lines ending in the refusal phrase
 * are counted in report.refusals; the others tell of a change already made. One report can be
 * passed to several calls.
 */
#include "rules/taobao_limits.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace qm;

namespace {

// An item no limit has anything to say about.
ListingValues fineItem()
{
    // The two SKUs cost 10.00 and 12.00 and hold 3 and 4, which add up to the item quantity 7. The
    // item price 10.00 lies within the SKU range, so no SKU consistency rule fires unless a case
    // changes something.
    ListingValues item;
    item.title = u"连衣裙"_s;
    item.price = u"10.00"_s;
    item.quantity = u"7"_s;
    item.description = u"<p>连衣裙的描述</p>"_s;
    item.itemPictures = {u"1"_s};
    item.skus = {{u"10.00"_s, u"3"_s, u"1627207:28320"_s}, {u"12.00"_s, u"4"_s, u"1627207:28321"_s}};
    return item;
}

// Whether a line tells of a value Taobao will refuse, so that it counts as a refusal.
int refused(const QString& line)
{
    // Matches the ending phrase the limit lines use for a value that will be refused, so one line
    // counts as exactly one expected refusal.
    return line.endsWith(u"淘宝将拒绝"_s) ? 1 : 0;
}

QString told(const ListingReport& report)
{
    // Only feeds failure messages: the limit lines, then "||", then the change lines.
    return report.limits.join(u'|') + u"||"_s + report.changes.join(u'|');
}

} // namespace

TEST(TaobaoLimits, BytesCountAsciiOnceAndEveryOtherCharacterTwice)
{
    // An emoji is one surrogate pair, so it counts as a single non-ASCII character of 2 bytes, not
    // as two units. characterCount counts code points, so "a😀中" is 3.
    EXPECT_EQ(titleBytes(u"ab"), 2);
    EXPECT_EQ(titleBytes(u"中a"), 3);
    EXPECT_EQ(titleBytes(u"😀"), 2);
    EXPECT_EQ(titleBytes(u"\u3000"), 2);
    EXPECT_EQ(characterCount(u"a😀中"), 3);
}

TEST(TaobaoLimits, TheTitleCutKeepsWordsCharactersAndEmojiWhole)
{
    struct Case
    {
        const char* what;
        QString title;
        int maxBytes;
        QString cut;
    };
    // Three emoji joined by two U+200D: five non-ASCII code points of 2 bytes each, 10 bytes. With
    // "中" in front that makes 12, so a limit of 12 keeps it and 8 drops it whole.
    const QString family = u"👨\u200D👩\u200D👧"_s;
    const Case cases[] = {
        {"a title that fits stays", u"中文 abc"_s, 60, u"中文 abc"_s},
        {"a Latin word goes back to its blank", u"hello wonderful"_s, 10, u"hello"_s},
        {"a blank 10 bytes back is still taken", u"abc defghijklmn"_s, 13, u"abc"_s},
        {"a blank 11 bytes back is too far: the word is cut", u"abc defghijklmn"_s, 14, u"abc defghijklm"_s},
        {"a Chinese character after a word is no word cut", u"abc中文"_s, 4, u"abc"_s},
        {"blanks at the end of the cut go", u"中文  字"_s, 7, u"中文"_s},
        {"a combining mark stays with its letter", u"中文a\u0301"_s, 5, u"中文"_s},
        {"an enclosing mark stays with its character", u"中1\u20E3"_s, 3, u"中"_s},
        {"a variation selector stays with its emoji", u"中\u2764\uFE0F"_s, 4, u"中"_s},
        {"an emoji joined by U+200D goes whole", u"中"_s + family, 8, u"中"_s},
        {"a joined emoji that fits stays", u"中"_s + family, 12, u"中"_s + family},
        {"a surrogate pair across the limit goes whole", u"a😀"_s, 2, u"a"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cutTitle(c.title, c.maxBytes), c.cut);
    }
}

TEST(TaobaoLimits, TheTitleIsCutBetweenThePrefixAndTheSuffix)
{
    // Without a limit argument the length is 60 bytes. The prefix takes 6 bytes and the suffix 4,
    // which leaves 50 bytes, or 25 '中'.
    EXPECT_EQ(fitTitle(u"【店】"_s, QString(40, u'中'), u"包邮"_s),
              u"【店】"_s + QString(25, u'中') + u"包邮"_s);
    // With 30 bytes, the affixes take 6 and leave 24 for the text. That gives "Summer dress with
    // long s", which falls back to the blank and loses it. When the affixes alone exceed the
    // limit, the joined text is cut to it: 31 '前' are 62 bytes, so 30 are kept.
    EXPECT_EQ(fitTitle(u"[A] "_s, u"Summer dress with long sleeves and a belt made of"_s, u" B"_s, 30),
              u"[A] Summer dress with long B"_s);
    // Affixes that alone take the whole length leave the whole text cut.
    EXPECT_EQ(fitTitle(QString(31, u'前'), u"标题"_s, u"后"_s), QString(30, u'前'));
}

// Every limit of the table: a value at the limit goes by untold, one step
// over it is told. Byte limits are filled with Chinese characters, so that a
// count in UTF-8 (3 bytes each) would tell at the limit already.
TEST(TaobaoLimits, EveryLimitLetsItsLimitByAndTellsOneOver)
{
    // Builds text of exactly n counted bytes. bytes(65) is 32 '中' and one 'a'.
    const auto bytes = [](int n) -> QString { return QString(n / 2, u'中') + QString(n % 2, u'a'); };
    struct Case
    {
        const char* what;
        std::function<void(ListingValues&, int)> set;
        int limit;
        QString over; // what one over is told
    };
    // Each told line names the measured size and the limit. A SKU is named by its position counted
    // from 1 and by its properties.
    const Case cases[] = {
        {"merchant code", [&](ListingValues& v, int n) { v.outerId = bytes(n); },
         kTaobaoLimits.maxOuterIdBytes, u"商家编码 65 字节, 超过64, 淘宝将拒绝"_s},
        {"properties", [&](ListingValues& v, int n) { v.props = bytes(n); }, kTaobaoLimits.maxPropsBytes,
         u"宝贝属性 550 字节, 超过549, 淘宝将拒绝"_s},
        {"the properties of one SKU", [&](ListingValues& v, int n) { v.skus[1].properties = bytes(n); },
         kTaobaoLimits.maxSkuPropertiesBytes,
         u"SKU 2 ("_s + bytes(513) + u") 属性 513 字节, 超过512, 淘宝将拒绝"_s},
        {"user input values", [&](ListingValues& v, int n) { v.inputValues = bytes(n); },
         kTaobaoLimits.maxInputValuesBytes, u"用户输入名-值对 4000 字节, 超过3999, 淘宝将拒绝"_s},
        {"property aliases in characters",
         [](ListingValues& v, int n) { v.propertyAlias = QString(n, u'名'); },
         kTaobaoLimits.maxPropertyAliasChars, u"销售属性别名 801 个字符, 超过800, 淘宝将拒绝"_s},
        {"the title is cut", [&](ListingValues& v, int n) { v.title = bytes(n); },
         kTaobaoLimits.maxTitleBytes, u"标题超过60字节, 已截断"_s},
        {"item pictures, the first ones kept",
         [](ListingValues& v, int n) {
             v.itemPictures.clear();
             for (int i = 0; i < n; ++i)
                 v.itemPictures.append(QString::number(i));
         },
         kTaobaoLimits.maxItemPictures, u"宝贝图片超过5张, 去掉后面 1 张"_s},
        {"the quantity of an item without SKUs",
         [](ListingValues& v, int n) {
             v.skus.clear();
             // SKUs are cleared because with SKUs present the item quantity is replaced by their
             // sum, which would hide the quantity limit.
             v.quantity = QString::number(n);
         },
         int(kTaobaoLimits.maxQuantity), u"宝贝数量 900000001 不在0至900000000之间, 淘宝将拒绝"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListingValues at = fineItem();
        c.set(at, c.limit);
        ListingReport atReport;
        checkTaobaoLimits(at, atReport);
        // Only limits is checked at the limit, so a change line there would not fail the case.
        EXPECT_TRUE(atReport.limits.isEmpty()) << told(atReport).toStdString();

        ListingValues over = fineItem();
        c.set(over, c.limit + 1);
        ListingReport overReport;
        checkTaobaoLimits(over, overReport);
        // Exactly one line one step over the limit. It adds a refusal only when it ends in the
        // refusal phrase; the title and picture lines tell of changes and add none.
        EXPECT_EQ(overReport.limits, QStringList{c.over}) << told(overReport).toStdString();
        EXPECT_EQ(overReport.refusals, refused(c.over));
    }
    // The limit loop checks only the lines, so these two items check the changes themselves: the
    // first five pictures stay, and the title is shortened in place.
    ListingValues pictures = fineItem();
    pictures.itemPictures = {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s};
    ListingValues title = fineItem();
    title.title = u"[店] "_s + QString(30, u'中');
    ListingReport report;
    checkTaobaoLimits(pictures, report);
    checkTaobaoLimits(title, report);
    EXPECT_EQ(pictures.itemPictures, (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}));
    // "[店] " is 5 bytes. 27 '中' bring the title to 59 bytes, and a 28th would make 61. The cut is
    // plain here, with no prefix or suffix kept apart.
    EXPECT_EQ(title.title, u"[店] "_s + QString(27, u'中'));
}

TEST(TaobaoLimits, PricesAndQuantitiesAreFixedWhereTheSkusTellHowAndNamedWhereNot)
{
    struct Case
    {
        const char* what;
        std::function<void(ListingValues&)> change;
        const char16_t* price;    // the item price after the limits
        const char16_t* quantity; // the item quantity after the limits
        const char16_t* told;     // the one line told; nullptr: none
    };
    // Without SKUs the item price is checked by itself. With SKUs it is forced into the SKU price
    // range instead.
    const auto noSkus = [](ListingValues& v, const QString& price) {
        v.skus.clear();
        v.price = price;
    };
    // Prices with a third decimal are rounded half up, so 12.345 gives 12.35 and 12.005 gives
    // 12.01, and this is told. Zeros after the cents are dropped without a line, and one decimal
    // stays as written. An item price outside the lowest-to-highest SKU range becomes the lowest
    // SKU price. A quantity that differs from the SKU sum becomes the sum, but not when a SKU
    // quantity is itself out of range, and a sum above the maximum is refused.
    const Case cases[] = {
        {"a fine item", [](ListingValues&) {}, u"10.00", u"7", nullptr},
        {"a third decimal is rounded half up and told", [&](ListingValues& v) { noSkus(v, u"12.345"_s); },
         u"12.35", u"7", u"宝贝价格 12.345 多于两位小数, 已四舍五入为 12.35"},
        {"a third decimal below the half", [&](ListingValues& v) { noSkus(v, u"12.344"_s); }, u"12.34", u"7",
         u"宝贝价格 12.344 多于两位小数, 已四舍五入为 12.34"},
        {"zeros after the cents change nothing", [&](ListingValues& v) { noSkus(v, u"12.500"_s); }, u"12.50",
         u"7", nullptr},
        {"one decimal stays as it came", [&](ListingValues& v) { noSkus(v, u"12.5"_s); }, u"12.5", u"7",
         nullptr},
        {"an item price of 0 without SKUs", [&](ListingValues& v) { noSkus(v, u"0.00"_s); }, u"0.00", u"7",
         u"宝贝价格 0.00 不在0.01至100000000之间, 淘宝将拒绝"},
        {"an item price that is no number", [&](ListingValues& v) { noSkus(v, u"abc"_s); }, u"abc", u"7",
         u"宝贝价格 \"abc\" 无法识别, 淘宝将拒绝"},
        {"a SKU price out of range is named by its properties",
         [](ListingValues& v) { v.skus[1].price = u"100000000.01"_s; }, u"10.00", u"7",
         u"SKU 2 (1627207:28321) 价格 100000000.01 不在0.01至100000000之间, 淘宝将拒绝"},
        {"a SKU price with a third decimal", [](ListingValues& v) { v.skus[1].price = u"12.005"_s; },
         u"10.00", u"7", u"SKU 2 (1627207:28321) 价格 12.005 多于两位小数, 已四舍五入为 12.01"},
        {"an item price above the SKU range", [](ListingValues& v) { v.price = u"99.00"_s; }, u"10.00", u"7",
         u"宝贝价格 99.00 不在SKU价格 10.00 至 12.00 之间, 改为最低SKU价格 10.00"},
        {"an item price of 0 with SKUs", [](ListingValues& v) { v.price = u"0.00"_s; }, u"10.00", u"7",
         u"宝贝价格 0.00 不在SKU价格 10.00 至 12.00 之间, 改为最低SKU价格 10.00"},
        {"a quantity that is not the SKU sum", [](ListingValues& v) { v.quantity = u"1"_s; }, u"10.00", u"7",
         u"宝贝数量改为SKU数量之和 7 (原为 1)"},
        {"a SKU quantity out of range leaves the sum", [](ListingValues& v) { v.skus[0].quantity = u"-1"_s; },
         u"10.00", u"7", u"SKU 1 (1627207:28320) 数量 -1 不在0至900000000之间, 淘宝将拒绝"},
        {"SKU quantities that add up to too many",
         [](ListingValues& v) {
             v.skus[0].quantity = u"900000000"_s;
             v.quantity = u"900000004"_s;
         },
         u"10.00", u"900000004", u"宝贝数量 900000004 不在0至900000000之间, 淘宝将拒绝"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListingValues item = fineItem();
        c.change(item);
        ListingReport report;
        checkTaobaoLimits(item, report);
        EXPECT_EQ(item.price, QString::fromUtf16(c.price));
        EXPECT_EQ(item.quantity, QString::fromUtf16(c.quantity));
        // fromUtf16 of a null pointer gives an empty string, so a case with no told line expects
        // no refusals.
        EXPECT_EQ(report.refusals, refused(QString::fromUtf16(c.told)));
        if (c.told)
            EXPECT_EQ(report.limits, QStringList{QString::fromUtf16(c.told)}) << told(report).toStdString();
        else
            EXPECT_TRUE(report.limits.isEmpty()) << told(report).toStdString();
    }
}

// Cases for withoutHiddenMarkup. class, id, data-* attributes, event handlers and style go, but a
// style holding url(...) stays, and so do a picture's src and alt. Comments go, even empty ones.
// Blanks between tags shrink to one blank, while text is never touched. A '<' followed by a blank
// is not a tag, and a quoted '>' does not end one.
TEST(TaobaoLimits, DescriptionsLoseWhatDoesNotShow)
{
    struct Case
    {
        const char* what;
        QString before;
        QString after;
    };
    const Case cases[] = {
        {"class, id, data-*, events and style go",
         u"<div class=\"a\" id='b' data-x=1 onclick=\"go()\" style=\"color:red\">字</div>"_s,
         u"<div>字</div>"_s},
        {"a picture's own attributes stay",
         u"<img src=\"file:///p/a.jpg\" data-original=\"http://x/a.jpg\" alt=\"图\" />"_s,
         u"<img src=\"file:///p/a.jpg\" alt=\"图\" />"_s},
        {"a style that draws a picture stays", u"<p style=\"background:url(a.jpg)\">字</p>"_s,
         u"<p style=\"background:url(a.jpg)\">字</p>"_s},
        {"comments go", u"<!-- 旧的 --><p>字</p><!---->"_s, u"<p>字</p>"_s},
        {"blanks between tags become one", u"<p>a</p>\r\n    \t<p>b</p>"_s, u"<p>a</p> <p>b</p>"_s},
        {"blanks in the text stay", u"<p>a   b</p>"_s, u"<p>a   b</p>"_s},
        {"a '<' in the text is no tag", u"<p>1 < 2 class=x</p>"_s, u"<p>1 < 2 class=x</p>"_s},
        {"a '>' in a quoted value", u"<p title=\"a>b\" class=c>字</p>"_s, u"<p title=\"a>b\">字</p>"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(withoutHiddenMarkup(c.before), c.after);
    }
}

TEST(TaobaoLimits, TheDescriptionLengthIsCountedAndWhatDoesNotShowGoesFirst)
{
    struct Case
    {
        const char* what;
        QString before;
        qsizetype afterChars; // the characters after the check
        const char16_t* told; // what the one line told holds; nullptr: none
    };
    // The markup is 30 characters, and without its class attribute it is "<p>字</p>".
    const QString hidden = u"<p class=\"section-title\">字</p>"_s; // 8 characters show
    // Worked numbers: 1000 copies make 30000 characters, and 15000 '字' bring the total to 45000.
    // Stripping leaves 8000 + 15000 = 23000, which fits. With 24000 '字' the total is 54000 and
    // stripping leaves 32000, still over. 25000 emoji are 50000 UTF-16 units but only 25000
    // characters, so they pass.
    const Case cases[] = {
        {"under 5 characters", u"短"_s, 1, u"描述少于5个字符, 淘宝将拒绝"},
        {"25000 emoji are 25000 characters", u"😀"_s.repeated(25000), 25000, nullptr},
        {"25001 characters without hidden markup", QString(25001, u'字'), 25001,
         u"描述 25001 个字符, 超过25000, 淘宝将拒绝"},
        {"hidden markup taken out to fit", hidden.repeated(1000) + QString(15000, u'字'), 23000,
         u"描述 45000 个字符, 超过25000, 已去掉不显示的属性、注释和空白, 余 23000 个字符"},
        {"still too long once it is taken out", hidden.repeated(1000) + QString(24000, u'字'), 32000,
         u"描述 54000 个字符, 去掉不显示的属性、注释和空白后 32000 个, 仍超过25000, 淘宝将拒绝"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString description = c.before;
        ListingReport report;
        checkDescriptionLimits(description, report);
        const QStringList& limits = report.limits;
        EXPECT_EQ(report.refusals, refused(QString::fromUtf16(c.told)));
        // The description is changed in place when markup is stripped. Otherwise it keeps its
        // length, as the 25001-character case shows.
        EXPECT_EQ(characterCount(description), c.afterChars);
        // Only containment is checked, because the line may say more than the expected part.
        if (c.told)
            EXPECT_EQ(limits.size() == 1 && limits[0].contains(QString::fromUtf16(c.told)), true)
                << limits.join(u'|').toStdString();
        else
            EXPECT_TRUE(limits.isEmpty()) << limits.join(u'|').toStdString();
    }
}
