/*
 * Measures and fixes item values against kTaobaoLimits: titles counted in Taobao's bytes and cut
 * at safe points, prices and quantities read, rounded and reconciled with the SKUs, and
 * descriptions shortened by dropping markup that does not show. tellFixed and tellRefused feed one
 * ListingReport: both add a line, and only a refusal is counted. checkTaobaoLimits and
 * checkDescriptionLimits are separate, so the caller runs the second on the description as it will
 * finally be written.
 */
#include "taobao_limits.h"

#include "rules/html_tokens.h"

#include <QChar>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

bool isBlank(QChar c)
{
    // U+3000 is the ideographic space used in Chinese text.
    return c == u' ' || c == u'\t' || c == QChar(0x3000);
}

bool isPairAt(QStringView text, qsizetype i)
{
    // The bounds check lets a lone high surrogate at the end count as one unit.
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
}

char32_t codePointAt(QStringView text, qsizetype i)
{
    return isPairAt(text, i) ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
}

// Where the character before `i` begins.
qsizetype previousStart(QStringView text, qsizetype i)
{
    // Steps back over a whole surrogate pair, so a cut never lands between its halves; at 0 it
    // returns -1, which ends the callers' loops.
    return (i >= 2 && text[i - 1].isLowSurrogate() && text[i - 2].isHighSurrogate()) ? i - 2 : i - 1;
}

int byteCost(QChar first)
{
    // A pair's first unit is a high surrogate, so every character above the BMP costs 2, the same
    // as any other non-ASCII character.
    return first.unicode() < 0x80 ? 1 : 2;
}

// Whether a character belongs to the one before it: combining marks, the
// zero width joiner, variation selectors, emoji skin tones and emoji tags.
bool extendsCluster(char32_t c)
{
    if (c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
        (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F))
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

// Whether a cut before `i` would split a character from its marks or an
// emoji sequence.
bool splitsCluster(QStringView text, qsizetype i)
{
    if (i <= 0 || i >= text.size())
        return false;
    // A cut is moved back when the character after it attaches to the one before, or when the
    // character before it is a zero width joiner waiting for the next emoji.
    return extendsCluster(codePointAt(text, i)) || codePointAt(text, previousStart(text, i)) == 0x200D;
}

bool isLatinWordCharacter(QChar c)
{
    // Code points below U+0250 cover Latin letters through Latin Extended-B; CJK characters are
    // not words here and may be cut anywhere.
    return c.unicode() < 0x250 && c.isLetterOrNumber();
}

} // namespace

int titleBytes(QStringView title)
{
    int bytes = 0;
    for (qsizetype i = 0; i < title.size(); ++i) {
        const QChar c = title[i];
        // Skips the low half, so a pair counts once, at its high half's cost: "ab中" gives 1+1+2 =
        // 4.
        if (isPairAt(title, i))
            ++i;
        bytes += byteCost(c);
    }
    return bytes;
}

qsizetype characterCount(QStringView text)
{
    // A character above the BMP is a pair: its low half is not counted. On
    // plain UTF-16 units, so that the loop is vectorised (descriptions run to 100 KB).
    const char16_t* units = text.utf16();
    qsizetype lowHalves = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        lowHalves += (units[i] & 0xFC00) == 0xDC00 ? 1 : 0;
    return text.size() - lowHalves;
}

QString cutTitle(const QString& title, int maxBytes)
{
    const QStringView t(title);
    int bytes = 0;
    qsizetype cut = 0;
    // Takes whole characters while they fit: "abc中文" within 5 bytes stops before 文 (5+2 > 5),
    // leaving cut at 4.
    while (cut < t.size()) {
        const int cost = byteCost(t[cut]);
        if (bytes + cost > maxBytes)
            break;
        bytes += cost;
        cut += isPairAt(t, cut) ? 2 : 1;
    }
    // A title that fits is returned as it came, trailing blanks included.
    if (cut == t.size())
        return title;
    while (splitsCluster(t, cut))
        cut = previousStart(t, cut);
    // When the cut falls inside a Latin word, looks back for a blank: "red shoes" within 7 bytes
    // first cuts at "red sho", then finds the blank 4 bytes back and cuts to "red".
    if (cut > 0 && isLatinWordCharacter(t[cut - 1]) && isLatinWordCharacter(t[cut])) {
        int back = 0;
        for (qsizetype at = previousStart(t, cut); at >= 0; at = previousStart(t, at)) {
            back += byteCost(t[at]);
            // No blank within kCutWordBackBytes: the cut stays inside the word rather than
            // dropping a long run.
            if (back > kCutWordBackBytes)
                break;
            if (isBlank(t[at])) {
                cut = at;
                break;
            }
            // Reached the title's start without a blank: the cut stays where it was.
            if (at == 0)
                break;
        }
    }
    // May trim the result down to nothing when the title starts with blanks only.
    while (cut > 0 && isBlank(t[cut - 1]))
        --cut;
    return title.left(cut);
}

QString fitTitle(const QString& prefix, const QString& title, const QString& suffix, int maxBytes)
{
    const QString whole = prefix + title + suffix;
    // The whole text is returned untouched when it fits, so blanks around the title stay.
    if (titleBytes(whole) <= maxBytes)
        return whole;
    // Prefix "新款" and suffix "包邮" at 4 bytes each leave 52 of 60 bytes for the title.
    const int room = maxBytes - titleBytes(prefix) - titleBytes(suffix);
    if (room <= 0)
        return cutTitle(whole, maxBytes);
    return prefix + cutTitle(title, room) + suffix;
}

// --- the values of an item ------------------------------------------------------

namespace {

// A limit that was kept by changing the value.
void tellFixed(ListingReport& report, const QString& line)
{
    report.limits.append(line);
}

// A limit the value breaks: Taobao will refuse the row.
void tellRefused(ListingReport& report, const QString& line)
{
    report.limits.append(line);
    ++report.refusals;
}

// "宝贝价格" or "SKU 2 (1627207:28341) 价格": whose value a line tells of.
QString skuName(qsizetype index, const ListingSku& sku)
{
    QString name = u"SKU %1"_s.arg(index + 1);
    if (!sku.properties.isEmpty())
        name += u" ("_s + sku.properties + u')';
    return name;
}

// Whether a decimal number has a digit other than 0 after its second decimal.
bool hasThirdDecimal(QStringView text)
{
    // "12.345" gives true; "12.340" and "12" give false.
    const qsizetype point = text.indexOf(u'.');
    if (point < 0)
        return false;
    for (qsizetype i = point + 3; i < text.size(); ++i) {
        if (text[i] >= u'1' && text[i] <= u'9')
            return true;
    }
    return false;
}

// A price read; one with more than two decimals is written with two,
// rounded half up, and told when the rounding changed it. None, and the text
// left, when it is no number. A price Taobao reads as it is stays as it came.
std::optional<Money> readPrice(QString& price, const QString& whose, ListingReport& report)
{
    // A text Money::parse accepts is kept only trimmed; one only parseAmount reads is rewritten
    // with toString, and the rewrite is told only when a digit 1-9 stands past the second decimal,
    // so dropped zeros go untold.
    const QString text = price.trimmed();
    const std::optional<Money> value = Money::parseAmount(text);
    if (!value)
        return std::nullopt;
    if (Money::parse(text)) {
        price = text;
        return value;
    }
    price = value->toString();
    if (hasThirdDecimal(text))
        tellFixed(report, u"%1 %2 多于两位小数, 已四舍五入为 %3"_s.arg(whose, text, price));
    return value;
}

bool inPriceRange(Money price)
{
    return price >= kTaobaoLimits.minPrice && price <= kTaobaoLimits.maxPrice;
}

QString priceRangeText()
{
    return u"不在%1至%2之间, 淘宝将拒绝"_s.arg(kTaobaoLimits.minPrice.toString(Money::Form::WholeYuan),
                                               kTaobaoLimits.maxPrice.toString(Money::Form::WholeYuan));
}

void checkPrices(ListingValues& item, ListingReport& report)
{
    std::optional<Money> low;
    std::optional<Money> high;
    // low and high span only SKU prices that were read and lie in range; a refused SKU price does
    // not move the item price.
    for (qsizetype i = 0; i < item.skus.size(); ++i) {
        ListingSku& sku = item.skus[i];
        const QString whose = skuName(i, sku) + u" 价格"_s;
        const QString before = sku.price;
        const std::optional<Money> price = readPrice(sku.price, whose, report);
        if (!price) {
            tellRefused(report, u"%1 \"%2\" 无法识别, 淘宝将拒绝"_s.arg(whose, before));
        } else if (!inPriceRange(*price)) {
            tellRefused(report, whose + u' ' + sku.price + u' ' + priceRangeText());
        } else {
            low = low ? std::min(*low, *price) : *price;
            high = high ? std::max(*high, *price) : *price;
        }
    }
    const QString before = item.price;
    const std::optional<Money> price = readPrice(item.price, u"宝贝价格"_s, report);
    // An item price that is unreadable or outside the SKU prices takes the lowest: SKUs at 10 and
    // 20 with an item at 25 give 10. An item price between them needs no range check, since both
    // ends were in range.
    if (low && (!price || *price < *low || *price > *high)) {
        item.price = low->toString();
        tellFixed(report, u"宝贝价格 %1 不在SKU价格 %2 至 %3 之间, 改为最低SKU价格 %4"_s.arg(
                              before.trimmed(), low->toString(), high->toString(), item.price));
    } else if (!price) {
        tellRefused(report, u"宝贝价格 \"%1\" 无法识别, 淘宝将拒绝"_s.arg(before));
    } else if (!inPriceRange(*price)) {
        tellRefused(report, u"宝贝价格 "_s + item.price + u' ' + priceRangeText());
    }
}

std::optional<qint64> readQuantity(const QString& quantity)
{
    bool ok = false;
    // Whole numbers only: "12.0" or "" are not read and are refused by the callers.
    const qint64 value = quantity.trimmed().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

bool inQuantityRange(qint64 quantity)
{
    return quantity >= 0 && quantity <= kTaobaoLimits.maxQuantity;
}

QString quantityRangeText()
{
    return u"不在0至%1之间, 淘宝将拒绝"_s.arg(kTaobaoLimits.maxQuantity);
}

void checkQuantities(ListingValues& item, ListingReport& report)
{
    // Without SKUs the item quantity is only checked, never rewritten.
    if (item.skus.isEmpty()) {
        const std::optional<qint64> quantity = readQuantity(item.quantity);
        if (!quantity)
            tellRefused(report, u"宝贝数量 \"%1\" 无法识别, 淘宝将拒绝"_s.arg(item.quantity));
        else if (!inQuantityRange(*quantity))
            tellRefused(report, u"宝贝数量 %1 "_s.arg(*quantity) + quantityRangeText());
        return;
    }
    qint64 sum = 0;
    bool allRead = true;
    for (qsizetype i = 0; i < item.skus.size(); ++i) {
        const ListingSku& sku = item.skus[i];
        const std::optional<qint64> quantity = readQuantity(sku.quantity);
        if (!quantity) {
            tellRefused(report, u"%1 数量 \"%2\" 无法识别, 淘宝将拒绝"_s.arg(skuName(i, sku), sku.quantity));
            allRead = false;
        } else if (!inQuantityRange(*quantity)) {
            tellRefused(report, u"%1 数量 %2 "_s.arg(skuName(i, sku)).arg(*quantity) + quantityRangeText());
            allRead = false;
        } else {
            sum += *quantity;
        }
    }
    // With any SKU quantity refused, the item quantity is left as it came rather than set to a
    // partial sum.
    if (!allRead)
        return;
    // Compared as text, so " 12" stays while "012" becomes "12"; SKUs of 5 and 7 turn an item
    // quantity of 10 into 12.
    if (item.quantity.trimmed() != QString::number(sum)) {
        tellFixed(report, u"宝贝数量改为SKU数量之和 %1 (原为 %2)"_s.arg(sum).arg(item.quantity.trimmed()));
        item.quantity = QString::number(sum);
    }
    // SKUs each within range can still sum past it: two of 500,000,000 make 1,000,000,000, over
    // 900,000,000.
    if (!inQuantityRange(sum))
        tellRefused(report, u"宝贝数量 %1 "_s.arg(sum) + quantityRangeText());
}

void checkBytes(const QString& what, const QString& value, int maxBytes, ListingReport& report)
{
    // Measured with titleBytes, the listing tool's count, not in UTF-8 bytes.
    if (const int bytes = titleBytes(value); bytes > maxBytes)
        tellRefused(report, u"%1 %2 字节, 超过%3, 淘宝将拒绝"_s.arg(what).arg(bytes).arg(maxBytes));
}

} // namespace

void checkTaobaoLimits(ListingValues& item, ListingReport& report)
{
    const TaobaoLimits& limits = kTaobaoLimits;
    // Cut before the other checks; cutTitle's default maxBytes is this same limit.
    if (titleBytes(item.title) > limits.maxTitleBytes) {
        item.title = cutTitle(item.title);
        tellFixed(report, u"标题超过%1字节, 已截断"_s.arg(limits.maxTitleBytes));
    }
    if (item.itemPictures.size() > limits.maxItemPictures) {
        const qsizetype dropped = item.itemPictures.size() - limits.maxItemPictures;
        item.itemPictures = item.itemPictures.first(limits.maxItemPictures);
        tellFixed(report, u"宝贝图片超过%1张, 去掉后面 %2 张"_s.arg(limits.maxItemPictures).arg(dropped));
    }
    checkPrices(item, report);
    checkQuantities(item, report);
    checkBytes(u"商家编码"_s, item.outerId, limits.maxOuterIdBytes, report);
    checkBytes(u"宝贝属性"_s, item.props, limits.maxPropsBytes, report);
    for (qsizetype i = 0; i < item.skus.size(); ++i)
        checkBytes(skuName(i, item.skus[i]) + u" 属性"_s, item.skus[i].properties,
                   limits.maxSkuPropertiesBytes, report);
    checkBytes(u"用户输入名-值对"_s, item.inputValues, limits.maxInputValuesBytes, report);
    // Aliases are limited in characters, not bytes, so a pair counts as one.
    if (const qsizetype chars = characterCount(item.propertyAlias); chars > limits.maxPropertyAliasChars)
        tellRefused(report, u"销售属性别名 %1 个字符, 超过%2, 淘宝将拒绝"_s.arg(chars).arg(
                                limits.maxPropertyAliasChars));
}

// --- descriptions -----------------------------------------------------------

namespace {

bool isHiddenAttribute(QStringView name, QStringView value)
{
    // Names compare without case, so CLASS and Data-Foo count as hidden too.
    if (name.compare(u"class", Qt::CaseInsensitive) == 0 || name.compare(u"id", Qt::CaseInsensitive) == 0 ||
        name.startsWith(u"data-", Qt::CaseInsensitive))
        return true;
    // The length test keeps an attribute named only "on"; onclick and the like go.
    if (name.size() > 2 && name.startsWith(u"on", Qt::CaseInsensitive))
        return true;
    // A style may draw a picture (background: url(...)); that one shows.
    return name.compare(u"style", Qt::CaseInsensitive) == 0 && !value.contains(u"url(", Qt::CaseInsensitive);
}

// Appends the tag without its hidden attributes.
void appendShownTag(QStringView tag, QString& out)
{
    // Closing tags, declarations and tags without '=' are appended unchanged, since they carry no
    // attribute value to drop.
    if (html::isClosing(tag) || html::isMarkupDeclaration(tag) || !tag.contains(u'=')) {
        out += tag;
        return;
    }
    const html::Attributes attributes = html::attributesOf(tag);
    const auto hidden = [&](const html::Attribute& a) {
        const QStringView value =
            a.valueBegin < 0 ? QStringView() : tag.sliced(a.valueBegin, a.valueEnd - a.valueBegin);
        return isHiddenAttribute(a.name, value);
    };
    // A tag with nothing to drop is kept as written, so its spacing and quoting stay.
    if (std::none_of(attributes.begin(), attributes.end(), hidden)) {
        out += tag;
        return;
    }
    // Rebuilt from the tag name and each kept attribute after one blank; the original spacing
    // inside the tag is not kept.
    QString kept = tag.first(html::nameEnd(tag)).toString();
    for (const html::Attribute& a : attributes) {
        if (!hidden(a))
            kept += u' ' + tag.sliced(a.begin, a.end - a.begin);
    }
    kept += html::isSelfClosing(tag) ? u" />"_s : u">"_s;
    out += kept;
}

// Appends text between tags; a text of blanks only shows as one blank.
void appendShownText(QStringView text, QString& out)
{
    // trimmed() also drops line breaks, so a run of newlines and indentation between tags becomes
    // one blank; a single blank is left as it is.
    if (text.size() > 1 && text.trimmed().isEmpty())
        out += u' ';
    else
        out += text;
}

} // namespace

QString withoutHiddenMarkup(const QString& html)
{
    // Comments go; tags keep what shows.
    return html::walkHtml(html, appendShownText, [](QStringView tag, QString& out) {
        // A comment contributes nothing to the output.
        if (!html::isComment(tag))
            appendShownTag(tag, out);
    });
}

void checkDescriptionLimits(QString& description, ListingReport& report)
{
    const qsizetype chars = characterCount(description);
    // A too-short description is refused without stripping, since stripping can only shorten it.
    if (chars < kTaobaoLimits.minDescriptionChars) {
        tellRefused(report, u"描述少于%1个字符, 淘宝将拒绝"_s.arg(kTaobaoLimits.minDescriptionChars));
        return;
    }
    if (chars <= kTaobaoLimits.maxDescriptionChars)
        return;
    // The description is replaced by its stripped form even when that is still too long.
    description = withoutHiddenMarkup(description);
    const qsizetype shown = characterCount(description);
    const int most = kTaobaoLimits.maxDescriptionChars;
    // 26,000 characters stripped to 24,000 is fixed; stripped to 25,500 it is refused with both
    // counts; when stripping removes nothing, only the original count is told.
    if (shown <= most)
        tellFixed(report, u"描述 %1 个字符, 超过%2, 已去掉不显示的属性、注释和空白, 余 %3 个字符"_s.arg(chars)
                              .arg(most)
                              .arg(shown));
    else if (shown < chars)
        tellRefused(report,
                    u"描述 %1 个字符, 去掉不显示的属性、注释和空白后 %2 个, 仍超过%3, 淘宝将拒绝"_s.arg(chars)
                        .arg(shown)
                        .arg(most));
    else
        tellRefused(report, u"描述 %1 个字符, 超过%2, 淘宝将拒绝"_s.arg(chars).arg(most));
}

} // namespace qm
