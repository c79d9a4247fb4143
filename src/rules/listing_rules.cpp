#include "listing_rules.h"

#include "rules/description_html.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

// --- prices ---------------------------------------------------------------

Money applyPriceRules(const PriceRules& rules, Money price)
{
    // Worked in 1/10000 of a cent, so that the multiplier (four decimals)
    // adds no rounding before the cents rule rounds once.
    std::int64_t exact = price.cents() * kMultiplierScale;
    for (const PriceBand& band : rules.bands) {
        if (band.contains(price)) {
            exact = price.cents() * band.multiplier + band.amount.cents() * kMultiplierScale;
            break;
        }
    }
    if (exact < 0)
        exact = 0;
    constexpr std::int64_t perYuan = 100 * kMultiplierScale;
    std::int64_t result = 0;
    switch (rules.cents) {
    case CentsMode::Keep:
        result = (exact + kMultiplierScale / 2) / kMultiplierScale;
        break;
    case CentsMode::Whole:
        result = (exact + perYuan / 2) / perYuan * 100;
        break;
    case CentsMode::Ninety:
        result = exact / perYuan * 100 + 90;
        break;
    case CentsMode::NinetyNine:
        result = exact / perYuan * 100 + 99;
        break;
    }
    return std::max(Money::fromCents(result), rules.minimum);
}

// --- titles ---------------------------------------------------------------

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == QChar(0x3000);
}

char16_t foldLatin(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
}

} // namespace

int titleBytes(QStringView title)
{
    int bytes = 0;
    for (qsizetype i = 0; i < title.size(); ++i) {
        const QChar c = title[i];
        if (c.isHighSurrogate() && i + 1 < title.size() && title[i + 1].isLowSurrogate())
            ++i;
        bytes += c.unicode() < 0x80 ? 1 : 2;
    }
    return bytes;
}

QString cutTitle(const QString& title, int maxBytes)
{
    int bytes = 0;
    qsizetype i = 0;
    while (i < title.size()) {
        const QChar c = title[i];
        const qsizetype width =
            (c.isHighSurrogate() && i + 1 < title.size() && title[i + 1].isLowSurrogate()) ? 2 : 1;
        const int cost = c.unicode() < 0x80 ? 1 : 2;
        if (bytes + cost > maxBytes)
            break;
        bytes += cost;
        i += width;
    }
    return title.left(i);
}

QString collapseBlanks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (const QChar c : text) {
        if (isBlank(c)) {
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank)
            out += u' ';
        pendingBlank = false;
        out += c;
    }
    return out;
}

qsizetype indexOfFolded(QStringView text, QStringView needle, qsizetype from)
{
    if (needle.isEmpty())
        return -1;
    const char16_t first = foldLatin(needle[0].unicode());
    for (qsizetype i = std::max<qsizetype>(from, 0); i + needle.size() <= text.size(); ++i) {
        if (foldLatin(text[i].unicode()) != first)
            continue;
        qsizetype k = 1;
        while (k < needle.size() && foldLatin(text[i + k].unicode()) == foldLatin(needle[k].unicode()))
            ++k;
        if (k == needle.size())
            return i;
    }
    return -1;
}

QString removeWords(const QString& text, const QStringList& words, QStringList* found)
{
    QString out = text;
    for (const QString& word : words) {
        qsizetype at = indexOfFolded(out, word);
        if (at < 0)
            continue;
        if (found)
            found->append(word);
        while (at >= 0) {
            out.remove(at, word.size());
            at = indexOfFolded(out, word, at);
        }
    }
    return out;
}

TitleOutcome applyTitleRules(const TitleRules& rules, const QString& title)
{
    TitleOutcome outcome;
    QString t = title;

    QStringList found;
    for (const QString& word : rules.banned) {
        if (indexOfFolded(t, word) >= 0)
            found.append(word);
    }
    if (!found.isEmpty()) {
        const QString words = found.join(u", "_s);
        switch (rules.bannedAction) {
        case BannedAction::Delete:
            t = removeWords(t, found);
            outcome.changes.append(u"标题删去违禁词 "_s + words);
            break;
        case BannedAction::Skip:
            outcome.skipReason = u"标题含违禁词 "_s + words;
            break;
        case BannedAction::Warn:
            outcome.warnings.append(u"标题含违禁词 "_s + words);
            break;
        }
    }

    for (const Replacement& r : rules.replacements) {
        if (r.find.isEmpty() || !t.contains(r.find))
            continue;
        t.replace(r.find, r.replaceWith);
        outcome.changes.append(u"标题 \""_s + r.find + u"\" 换成 \""_s + r.replaceWith + u'"');
    }

    const QString collapsed = collapseBlanks(t);
    if (collapsed != t && !collapsed.isEmpty())
        outcome.changes.append(u"标题空白合并"_s);
    t = rules.prefix + collapsed + rules.suffix;

    if (titleBytes(t) > kMaxTitleBytes) {
        t = cutTitle(t);
        outcome.changes.append(u"标题超过60字节, 已截断"_s);
    }
    outcome.title = t;
    return outcome;
}

// --- descriptions -----------------------------------------------------------

DescriptionOutcome applyDescriptionRules(const DescriptionRules& rules, const QStringList& banned,
                                         const QString& description)
{
    DescriptionOutcome outcome;
    QString d = description;
    // Links first, so that no contact is looked for in an address that goes anyway.
    if (rules.removeLinks) {
        int links = 0;
        d = removeLinks(d, &links);
        if (links > 0)
            outcome.changes.append(u"描述去掉链接 %1 处"_s.arg(links));
    }
    if (rules.removeContacts) {
        int contacts = 0;
        d = removeContacts(d, &contacts);
        if (contacts > 0)
            outcome.changes.append(u"描述去掉联系方式 %1 处"_s.arg(contacts));
    }
    if (!banned.isEmpty()) {
        QStringList found;
        d = removeBannedWords(d, banned, &found);
        found.removeDuplicates();
        if (!found.isEmpty())
            outcome.changes.append(u"描述删去违禁词 "_s + found.join(u", "_s));
    }
    if (!rules.header.isEmpty() || !rules.footer.isEmpty()) {
        d = rules.header + d + rules.footer;
        outcome.changes.append(u"描述加上页头页尾"_s);
    }
    outcome.description = d;
    return outcome;
}

// --- the whole item ---------------------------------------------------------

namespace {

// A price through the rules; a price the rules cannot read stays and is told.
QString rulePrice(const PriceRules& rules, const QString& price, ListingReport& report)
{
    const std::optional<Money> value = Money::parse(price.trimmed());
    if (!value) {
        report.limits.append(u"价格 \"%1\" 无法识别, 未按规则调整"_s.arg(price));
        return price;
    }
    return applyPriceRules(rules, *value).toString();
}

qsizetype characterCount(QStringView text)
{
    qsizetype count = text.size();
    for (const QChar c : text) {
        if (c.isLowSurrogate())
            --count;
    }
    return count;
}

void applyPrices(const PriceRules& rules, ListingValues& item, ListingReport& report)
{
    if (!rules.active())
        return;
    item.price = rulePrice(rules, item.price, report);
    int skuChanged = 0;
    std::optional<Money> lowest;
    for (ListingSku& sku : item.skus) {
        const QString after = rulePrice(rules, sku.price, report);
        if (after != sku.price)
            ++skuChanged;
        sku.price = after;
        if (const auto c = Money::parse(after); c && (!lowest || *c < *lowest))
            lowest = c;
    }
    if (lowest)
        item.price = lowest->toString();
    if (item.price != report.priceBefore)
        report.changes.append(u"价格 %1 → %2"_s.arg(report.priceBefore, item.price));
    if (skuChanged > 0)
        report.changes.append(u"SKU价格调整 %1 个"_s.arg(skuChanged));
}

void applyShop(const ShopRules& rules, ListingValues& item, ListingReport& report)
{
    if (!rules.postageId.isEmpty() && item.postageId != rules.postageId) {
        item.postageId = rules.postageId;
        report.changes.append(u"运费模板 "_s + rules.postageId);
    }
    if (!rules.state.isEmpty() && item.state != rules.state) {
        item.state = rules.state;
        report.changes.append(u"省 "_s + rules.state);
    }
    if (!rules.city.isEmpty() && item.city != rules.city) {
        item.city = rules.city;
        report.changes.append(u"城市 "_s + rules.city);
    }
    if (rules.quantity) {
        const QString q = QString::number(*rules.quantity);
        for (ListingSku& sku : item.skus)
            sku.quantity = q;
        if (item.skus.isEmpty())
            item.quantity = q;
        report.changes.append(u"数量 "_s + q);
    }
    if (!rules.outerIdPrefix.isEmpty()) {
        item.outerId = rules.outerIdPrefix + item.numIid;
        report.changes.append(u"商家编码 "_s + item.outerId);
    }
}

} // namespace

void checkTaobaoLimits(ListingValues& item, ListingReport& report)
{
    if (titleBytes(item.title) > kMaxTitleBytes) {
        item.title = cutTitle(item.title);
        report.limits.append(u"标题超过60字节, 已截断"_s);
    }
    const qsizetype chars = characterCount(item.description);
    if (chars < kMinDescriptionChars)
        report.limits.append(u"描述少于5个字符, 淘宝将拒绝"_s);
    else if (chars > kMaxDescriptionChars)
        report.limits.append(u"描述 %1 个字符, 超过25000, 淘宝将拒绝"_s.arg(chars));
    if (item.itemPictures.size() > kMaxItemPictures) {
        const qsizetype dropped = item.itemPictures.size() - kMaxItemPictures;
        item.itemPictures = item.itemPictures.first(kMaxItemPictures);
        report.limits.append(u"宝贝图片超过5张, 去掉后面 %1 张"_s.arg(dropped));
    }

    auto checkPrice = [&](QString& price) -> std::optional<Money> {
        const std::optional<Money> c = Money::parse(price.trimmed());
        if (!c || !c->isPositive() || *c > kMaxPrice) {
            report.limits.append(u"价格 \"%1\" 不在0.01至100000000之间, 淘宝将拒绝"_s.arg(price));
            return std::nullopt;
        }
        price = c->toString();
        return c;
    };
    const std::optional<Money> itemPrice = checkPrice(item.price);
    std::optional<Money> low;
    std::optional<Money> high;
    qint64 quantitySum = 0;
    bool quantitiesRead = true;
    for (ListingSku& sku : item.skus) {
        if (const auto c = checkPrice(sku.price)) {
            low = low ? std::min(*low, *c) : *c;
            high = high ? std::max(*high, *c) : *c;
        }
        bool ok = false;
        const qint64 q = sku.quantity.trimmed().toLongLong(&ok);
        if (ok && q >= 0)
            quantitySum += q;
        else
            quantitiesRead = false;
    }
    if (itemPrice && low && (*itemPrice < *low || *itemPrice > *high)) {
        item.price = low->toString();
        report.limits.append(u"宝贝价格不在SKU价格范围内, 改为最低SKU价格 "_s + item.price);
    }
    if (!item.skus.isEmpty()) {
        if (!quantitiesRead) {
            report.limits.append(u"SKU数量无法识别, 淘宝将拒绝"_s);
        } else if (item.quantity.trimmed() != QString::number(quantitySum)) {
            item.quantity = QString::number(quantitySum);
            report.changes.append(u"宝贝数量改为SKU数量之和 "_s + item.quantity);
        }
    }
}

ListingReport applyListingRules(const ListingRules& rules, ListingValues& item)
{
    ListingReport report;
    report.priceBefore = item.price;

    TitleOutcome title = applyTitleRules(rules.title, item.title);
    if (!title.skipReason.isEmpty()) {
        report.skipReason = title.skipReason;
        report.priceAfter = item.price;
        return report;
    }
    item.title = title.title;
    report.changes += title.changes;
    report.limits += title.warnings;

    applyPrices(rules.price, item, report);

    DescriptionOutcome description =
        applyDescriptionRules(rules.description, rules.title.banned, item.description);
    item.description = description.description;
    report.changes += description.changes;

    applyShop(rules.shop, item, report);
    checkTaobaoLimits(item, report);
    report.priceAfter = item.price;
    return report;
}

} // namespace qm
