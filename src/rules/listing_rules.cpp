/*
 * Runs a listing's rules over one item in a fixed order: title, prices, description, then shop
 * fields, gathering changes, limits and any skip reason into a ListingReport. applyListingRules
 * drives the order: a title skip returns before any price is touched, and a price skip returns
 * before the description and shop rules run. Prices are worked in fixed point with checked
 * arithmetic. Titles use the word and blank helpers here, and descriptions use the HTML functions
 * of description_html.h.
 */
#include "listing_rules.h"

#include "rules/description_html.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

// --- prices ---------------------------------------------------------------

std::optional<Money> applyPriceRules(const PriceRules& rules, Money price)
{
    // Worked in 1/10000 of a cent, so that the multiplier (four decimals)
    // adds no rounding before the cents rule rounds once. A price that does
    // not fit is none, never a wrapped-around value.
    std::int64_t exact = 0;
    // With no band containing the price, exact stays the unchanged price at the working scale.
    if (__builtin_mul_overflow(price.cents(), kMultiplierScale, &exact))
        return std::nullopt;
    // The first band containing the price wins; later bands are not looked at.
    for (const PriceBand& band : rules.bands) {
        if (band.contains(price)) {
            std::int64_t scaled = 0;
            std::int64_t added = 0;
            if (__builtin_mul_overflow(price.cents(), band.multiplier, &scaled) ||
                __builtin_mul_overflow(band.amount.cents(), kMultiplierScale, &added) ||
                __builtin_add_overflow(scaled, added, &exact))
                return std::nullopt;
            break;
        }
    }
    // This leaves a yuan of room under Money::kMaxCents, because Whole can round up and Ninety or
    // NinetyNine add up to 99 cents.
    if (exact / kMultiplierScale > Money::kMaxCents - 100)
        return std::nullopt;
    // A negative amount is taken as zero; the minimum below still lifts it.
    if (exact < 0)
        exact = 0;
    constexpr std::int64_t perYuan = 100 * kMultiplierScale;
    std::int64_t result = 0;
    switch (rules.cents) {
    case CentsMode::Keep:
        // Rounds half up to the cent: 1234.5 cents becomes 1235.
        result = (exact + kMultiplierScale / 2) / kMultiplierScale;
        break;
    case CentsMode::Whole:
        // Rounds half up to the yuan: 1234 cents becomes 1200, and 1250 cents becomes 1300.
        result = (exact + perYuan / 2) / perYuan * 100;
        break;
    case CentsMode::Ninety:
        // Floors to the yuan and then adds 90 cents, so 12.99 becomes 12.90 and 12.34 becomes
        // 12.90.
        result = exact / perYuan * 100 + 90;
        break;
    case CentsMode::NinetyNine:
        result = exact / perYuan * 100 + 99;
        break;
    }
    // The minimum is applied last, so no cents mode can give less than it.
    return std::max(Money::fromCents(result), rules.minimum);
}

// --- titles ---------------------------------------------------------------

namespace {

bool isBlank(QChar c)
{
    // Ideographic space (U+3000) counts as a blank; line breaks do not.
    return c == u' ' || c == u'\t' || c == QChar(0x3000);
}

char16_t foldLatin(char16_t c)
{
    // Only ASCII capitals fold; full-width and other letters must match exactly.
    return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
}

} // namespace

// Leading and trailing blanks are dropped and each inner run becomes one space: "  a \t b  " gives
// "a b".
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

// An empty needle is never found. A negative from is read as 0.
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

// Each word is listed in found once, in list order, however often it occurred. Words are removed
// one after another, so a later word is looked for in text the earlier ones have already changed.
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
            // Searching resumes where the removed word stood, since the text after it has moved
            // left.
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
    // Banned words are looked for in the title as given, before any replacement.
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
        // Skip only records the reason. The rest still runs, and the caller stops on the reason.
        case BannedAction::Skip:
            outcome.skipReason = u"标题含违禁词 "_s + words;
            break;
        case BannedAction::Warn:
            outcome.warnings.append(u"标题含违禁词 "_s + words);
            break;
        }
    }

    for (const Replacement& r : rules.replacements) {
        // Replacements match with regard to case, unlike banned words.
        if (r.find.isEmpty() || !t.contains(r.find))
            continue;
        // Pairs that make the title longer could double it at every step:
        // it stops growing at kMaxReplacedTitle characters.
        const qsizetype grown = t.size() + t.count(r.find) * (r.replaceWith.size() - r.find.size());
        if (grown > kMaxReplacedTitle) {
            outcome.warnings.append(
                u"标题替换后会超过%1个字符, 从 \"%2\" 起的替换没有做"_s.arg(kMaxReplacedTitle).arg(r.find));
            // The break also drops every pair after this one, not only this one.
            break;
        }
        t.replace(r.find, r.replaceWith);
        outcome.changes.append(u"标题 \""_s + r.find + u"\" 换成 \""_s + r.replaceWith + u'"');
    }

    const QString collapsed = collapseBlanks(t);
    // A title that is empty after collapsing is skipped, and this reason replaces any earlier one.
    if (collapsed.isEmpty()) {
        outcome.skipReason = u"标题为空"_s;
        return outcome;
    }
    if (collapsed != t)
        outcome.changes.append(u"标题空白合并"_s);
    t = fitTitle(rules.prefix, collapsed, rules.suffix);
    // Truncation is detected by comparing the fitted title with the plain join of prefix, title
    // and suffix.
    if (t != rules.prefix + collapsed + rules.suffix)
        outcome.limits.append(u"标题超过%1字节, 已截断"_s.arg(kTaobaoLimits.maxTitleBytes));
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
    // The banned list comes from the title rules and is applied to the text between tags.
    if (!banned.isEmpty()) {
        QStringList found;
        d = removeBannedWords(d, banned, &found);
        found.removeDuplicates();
        if (!found.isEmpty())
            outcome.changes.append(u"描述删去违禁词 "_s + found.join(u", "_s));
    }
    // Header and footer are added after all filtering, so banned words and links in them stay.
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
    // An unreadable price is kept as it is and noted as a limit, not a skip.
    if (!value) {
        report.limits.append(u"价格 \"%1\" 无法识别, 未按规则调整"_s.arg(price));
        return price;
    }
    const std::optional<Money> ruled = applyPriceRules(rules, *value);
    if (!ruled) {
        // Overflow skips the whole item, and the price is returned unchanged.
        report.skipReason = u"价格 %1 按规则调整后过大, 无法计算"_s.arg(price);
        return price;
    }
    return ruled->toString();
}

void applyPrices(const PriceRules& rules, ListingValues& item, ListingReport& report)
{
    if (!rules.active())
        return;
    item.price = rulePrice(rules, item.price, report);
    int skuChanged = 0;
    // The item's price becomes the lowest SKU price after the rules, for example SKUs at 10.90 and
    // 8.90 give 8.90. It keeps its own ruled price only when no SKU price parses.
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
    // The comparison is with the price the caller recorded before any rule ran.
    if (item.price != report.priceBefore)
        report.changes.append(u"价格 %1 → %2"_s.arg(report.priceBefore, item.price));
    if (skuChanged > 0)
        report.changes.append(u"SKU价格调整 %1 个"_s.arg(skuChanged));
}

// The prefix before the item's number or its own merchant code (one without
// a code takes its number), within Taobao's bytes for a merchant code: the
// code gives way at its end, the prefix is kept.
void applyOuterIdPrefix(const ShopRules& rules, ListingValues& item, ListingReport& report)
{
    // A blank merchant code falls back to the item number, even under the OuterId base.
    const bool ownCode = rules.outerIdBase == OuterIdBase::OuterId && !item.outerId.trimmed().isEmpty();
    const QString base = ownCode ? item.outerId.trimmed() : item.numIid;
    const int maxBytes = kTaobaoLimits.maxOuterIdBytes;
    QString outerId = rules.outerIdPrefix + base;
    // Only the base is cut. If the prefix alone reaches the limit, nothing is cut and no limit is
    // noted.
    if (titleBytes(outerId) > maxBytes && titleBytes(rules.outerIdPrefix) < maxBytes) {
        outerId = rules.outerIdPrefix + cutTitle(base, maxBytes - titleBytes(rules.outerIdPrefix));
        report.limits.append(u"商家编码超过%1字节, 已截断为 %2"_s.arg(maxBytes).arg(outerId));
    }
    item.outerId = outerId;
    report.changes.append(u"商家编码 "_s + item.outerId);
}

void applyShop(const ShopRules& rules, ListingValues& item, ListingReport& report)
{
    // Each shop field is written and reported only when the rule sets it and it differs from the
    // item's value.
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
        // The item total is the per-SKU quantity times the SKU count, in 64 bits: 3 SKUs at 5 give
        // 15.
        item.quantity = item.skus.isEmpty() ? q : QString::number(qint64(*rules.quantity) * item.skus.size());
        report.changes.append(u"数量 "_s + q);
    }
    if (!rules.outerIdPrefix.isEmpty())
        applyOuterIdPrefix(rules, item, report);
}

} // namespace

ListingReport applyListingRules(const ListingRules& rules, ListingValues& item)
{
    ListingReport report;
    report.priceBefore = item.price;

    // Titles go first, so a skipped title leaves prices and description as they came.
    TitleOutcome title = applyTitleRules(rules.title, item.title);
    if (!title.skipReason.isEmpty()) {
        report.skipReason = title.skipReason;
        report.priceAfter = item.price;
        return report;
    }
    item.title = title.title;
    report.changes += title.changes;
    report.limits += title.warnings + title.limits;

    applyPrices(rules.price, item, report);
    if (report.skipped()) {
        // The report gives the price before the rules, even though SKU prices may already have
        // been changed.
        report.priceAfter = report.priceBefore;
        return report;
    }

    DescriptionOutcome description =
        applyDescriptionRules(rules.description, rules.title.banned, item.description);
    item.description = description.description;
    report.changes += description.changes;

    applyShop(rules.shop, item, report);
    report.priceAfter = item.price;
    return report;
}

} // namespace qm
