#include "listing_rules.h"

#include <QRegularExpression>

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
    if (collapsed.isEmpty()) {
        outcome.skipReason = u"标题为空"_s;
        return outcome;
    }
    if (collapsed != t)
        outcome.changes.append(u"标题空白合并"_s);
    t = fitTitle(rules.prefix, collapsed, rules.suffix);
    if (t != rules.prefix + collapsed + rules.suffix)
        outcome.limits.append(u"标题超过%1字节, 已截断"_s.arg(kTaobaoLimits.maxTitleBytes));
    outcome.title = t;
    return outcome;
}

// --- descriptions -----------------------------------------------------------

namespace {

// The '>' that ends the tag opened at `lt`, outside quoted values; -1 when
// there is none.
qsizetype tagEnd(const QString& html, qsizetype lt)
{
    QChar quote;
    for (qsizetype i = lt + 1; i < html.size(); ++i) {
        const QChar c = html[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i;
        }
    }
    return -1;
}

bool startsTag(const QString& html, qsizetype lt)
{
    if (lt + 1 >= html.size())
        return false;
    const QChar c = html[lt + 1];
    return (c.unicode() < 0x80 && c.isLetter()) || c == u'/' || c == u'!';
}

// Walks the HTML: `onText(text, out)` for the text between the tags and
// `onTag(tag, out)` for every tag (comments included), each appending what
// it keeps to out.
template<typename OnText, typename OnTag>
QString walkHtml(const QString& html, OnText onText, OnTag onTag)
{
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    qsizetype textStart = 0;
    auto flushText = [&](qsizetype end) {
        if (end > textStart)
            onText(QStringView(html).mid(textStart, end - textStart), out);
    };
    while (i < html.size()) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0)
            break;
        if (!startsTag(html, lt)) {
            i = lt + 1;
            continue;
        }
        qsizetype end = -1;
        if (QStringView(html).mid(lt, 4) == u"<!--") {
            end = html.indexOf(u"-->"_s, lt + 4);
            end = end < 0 ? html.size() - 1 : end + 2;
        } else {
            end = tagEnd(html, lt);
        }
        if (end < 0)
            break;
        flushText(lt);
        onTag(QStringView(html).mid(lt, end - lt + 1), out);
        i = end + 1;
        textStart = i;
    }
    flushText(html.size());
    return out;
}

// Whether an attribute value leads to another site: any "scheme://" but a
// local file, "www.", a "//" address, a mail or chat link.
bool holdsAddress(QStringView value)
{
    const QStringView v = value.trimmed();
    if (!v.startsWith(u"//") && !v.contains(u':') && !v.contains(u'.'))
        return false;
    if (v.startsWith(u"//") || v.contains(u"www.", Qt::CaseInsensitive) ||
        v.contains(u"mailto:", Qt::CaseInsensitive) || v.contains(u"tencent:", Qt::CaseInsensitive))
        return true;
    for (qsizetype at = v.indexOf(u"://"); at >= 0; at = v.indexOf(u"://", at + 3)) {
        qsizetype start = at;
        while (start > 0 && (v[start - 1].isLetterOrNumber() || v[start - 1] == u'+' ||
                             v[start - 1] == u'.' || v[start - 1] == u'-'))
            --start;
        if (start < at && v.mid(start, at - start).compare(u"file", Qt::CaseInsensitive) != 0)
            return true;
    }
    return false;
}

// Attributes that hold the addresses of the pictures themselves.
bool isPictureAttribute(QStringView tagName, QStringView attribute)
{
    if (attribute.compare(u"background", Qt::CaseInsensitive) == 0 ||
        attribute.compare(u"style", Qt::CaseInsensitive) == 0)
        return true;
    if (tagName.compare(u"img", Qt::CaseInsensitive) != 0)
        return false;
    return attribute.endsWith(u"src", Qt::CaseInsensitive) ||
           attribute.compare(u"data-original", Qt::CaseInsensitive) == 0 ||
           attribute.compare(u"data-ks-lazyload", Qt::CaseInsensitive) == 0;
}

// Appends the tag without the attributes that lead to another site.
void cleanTag(QStringView tag, int& removed, QString& kept)
{
    if (tag.startsWith(u"<!--")) {
        ++removed;
        return;
    }
    if (tag.startsWith(u"</") || tag.startsWith(u"<!") || !tag.contains(u'=')) {
        kept += tag;
        return;
    }
    qsizetype i = 1;
    while (i < tag.size() && (tag[i].isLetterOrNumber() || tag[i] == u'-' || tag[i] == u':'))
        ++i;
    const QStringView name = tag.mid(1, i - 1);
    QString out = u'<' + name.toString();
    bool dropped = false;
    const qsizetype last = tag.size() - 1; // the '>'
    while (i < last) {
        while (i < last && (tag[i].isSpace() || tag[i] == u'/'))
            ++i;
        if (i >= last)
            break;
        const qsizetype attrStart = i;
        while (i < last && !tag[i].isSpace() && tag[i] != u'=' && tag[i] != u'/')
            ++i;
        const QStringView attrName = tag.mid(attrStart, i - attrStart);
        qsizetype j = i;
        while (j < last && tag[j].isSpace())
            ++j;
        QStringView value;
        if (j < last && tag[j] == u'=') {
            ++j;
            while (j < last && tag[j].isSpace())
                ++j;
            if (j < last && (tag[j] == u'"' || tag[j] == u'\'')) {
                const QChar quote = tag[j];
                const qsizetype close = tag.indexOf(quote, j + 1);
                const qsizetype valueEnd = close < 0 || close > last ? last : close;
                value = tag.mid(j + 1, valueEnd - j - 1);
                j = valueEnd < last ? valueEnd + 1 : last;
            } else {
                const qsizetype valueStart = j;
                while (j < last && !tag[j].isSpace())
                    ++j;
                value = tag.mid(valueStart, j - valueStart);
            }
            i = j;
        }
        if (attrName.isEmpty()) {
            ++i;
            continue;
        }
        if (!isPictureAttribute(name, attrName) && holdsAddress(value)) {
            dropped = true;
            continue;
        }
        out += u' ' + tag.mid(attrStart, i - attrStart);
    }
    if (!dropped) {
        kept += tag;
        return;
    }
    ++removed;
    out += tag.mid(last - 1, 1) == u"/" ? u" />"_s : u">"_s;
    kept += out;
}

// The text without the matches of re.
QString removeMatches(QStringView text, const QRegularExpression& re, int& removed)
{
    QString out;
    qsizetype from = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        ++removed;
    }
    if (from == 0)
        return text.toString();
    out += text.mid(from);
    return out;
}

bool mayHoldAddress(QStringView text)
{
    return (text.contains(u':') && text.contains(u"://")) ||
           (text.contains(u'.') && indexOfFolded(text, u"www.") >= 0);
}

} // namespace

namespace {

const QRegularExpression& bareAddress()
{
    static const QRegularExpression re(uR"((?:https?://|www\.)[A-Za-z0-9\-._~:/?#\[\]@!$&()*+,;=%]*)"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& contactForms()
{
    static const QRegularExpression re(
        uR"((?:[Qq]{2}|扣扣|企鹅)(?:号码|号)?\s*[:：]?\s*\d{5,12})"
        uR"(|(?<!\d)1[3-9]\d{9}(?!\d))"
        uR"(|(?:微信|(?<![A-Za-z])(?:[Vv][Xx]|[Ww][Xx]|[Ww]eixin))(?:号)?\s*[:：]?\s*[A-Za-z0-9][-_A-Za-z0-9]{4,19})"
        uR"(|旺旺\s*[:：]?\s*[^\s<>,，。;；!！?？、]{1,30})"_s);
    return re;
}

// Whether a text may hold a contact: a digit or the first letter of a label.
bool mayHoldContact(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || u == u'Q' || u == u'q' || u == u'V' || u == u'v' || u == u'W' ||
            u == u'w' || u == u'扣' || u == u'企' || u == u'微' || u == u'旺')
            return true;
    }
    return false;
}

struct DescriptionCounts
{
    int links = 0;
    int contacts = 0;
    QStringList banned;
};

// One pass over the description: tags lose their addresses, the text its
// addresses, contacts and banned words, as asked.
QString cleanDescription(const QString& html, bool links, bool contacts, const QStringList& banned,
                         DescriptionCounts& counts)
{
    return walkHtml(
        html,
        [&](QStringView text, QString& out) {
            QString changed;
            bool isChanged = false;
            auto current = [&]() -> QStringView { return isChanged ? QStringView(changed) : text; };
            if (links && mayHoldAddress(current())) {
                changed = removeMatches(current(), bareAddress(), counts.links);
                isChanged = true;
            }
            if (contacts && mayHoldContact(current())) {
                changed = removeMatches(current(), contactForms(), counts.contacts);
                isChanged = true;
            }
            for (const QString& word : banned) {
                if (indexOfFolded(current(), word) >= 0) {
                    changed = removeWords(current().toString(), {word}, &counts.banned);
                    isChanged = true;
                }
            }
            out += current();
        },
        [&](QStringView tag, QString& out) {
            if (links)
                cleanTag(tag, counts.links, out);
            else
                out += tag;
        });
}

} // namespace

QString removeLinks(const QString& html, int* removed)
{
    DescriptionCounts counts;
    const QString out = cleanDescription(html, true, false, {}, counts);
    if (removed)
        *removed = counts.links;
    return out;
}

QString removeContacts(const QString& html, int* removed)
{
    DescriptionCounts counts;
    const QString out = cleanDescription(html, false, true, {}, counts);
    if (removed)
        *removed = counts.contacts;
    return out;
}

DescriptionOutcome applyDescriptionRules(const DescriptionRules& rules, const QStringList& banned,
                                         const QString& description)
{
    DescriptionOutcome outcome;
    QString d = description;
    if (rules.removeLinks || rules.removeContacts || !banned.isEmpty()) {
        DescriptionCounts counts;
        d = cleanDescription(d, rules.removeLinks, rules.removeContacts, banned, counts);
        if (counts.links > 0)
            outcome.changes.append(u"描述去掉链接 %1 处"_s.arg(counts.links));
        if (counts.contacts > 0)
            outcome.changes.append(u"描述去掉联系方式 %1 处"_s.arg(counts.contacts));
        counts.banned.removeDuplicates();
        if (!counts.banned.isEmpty())
            outcome.changes.append(u"描述删去违禁词 "_s + counts.banned.join(u", "_s));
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
        item.quantity = item.skus.isEmpty() ? q : QString::number(qint64(*rules.quantity) * item.skus.size());
        report.changes.append(u"数量 "_s + q);
    }
    if (!rules.outerIdPrefix.isEmpty()) {
        item.outerId = rules.outerIdPrefix + item.numIid;
        report.changes.append(u"商家编码 "_s + item.outerId);
    }
}

} // namespace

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
    report.limits += title.warnings + title.limits;

    applyPrices(rules.price, item, report);

    DescriptionOutcome description =
        applyDescriptionRules(rules.description, rules.title.banned, item.description);
    item.description = description.description;
    report.changes += description.changes;

    applyShop(rules.shop, item, report);
    report.priceAfter = item.price;
    return report;
}

} // namespace qm
