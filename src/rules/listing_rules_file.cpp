/*
 * Reads, checks and writes the listing rules as text: four bracketed sections of "key = value"
 * lines, '#' comments, and price bands keyed by their bounds. parseListingRules runs RulesParser,
 * which walks the lines in order and hands each setting to the handler of the section it is in.
 * That handler refuses a repeated single-valued setting; at the end the parser sorts the bands and
 * rejects any overlap, and every error it returns names the line it came from. listingRulesText
 * writes rules back in the form the parser reads. The file functions add size, kind and folder
 * checks for the rules file and its header and footer HTML, and the stored form keeps the text
 * together with that HTML in one JSON object.
 */
#include "listing_rules_file.h"

#include "core/file_error.h"
#include "core/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <QHash>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// None is the state before the first section header; a setting met there is an error. The enum's
// int value is part of the key that once() uses to tell sections apart.
enum class Section { None, Price, Title, Description, Shop };

// One "key = value" line after trimming, with the 1-based line number kept for error messages.
struct Line
{
    int number = 0;
    QString key;
    QString value;
};

// Every parser error goes through here, so each message starts with the line it came from.
Failure lineError(int number, const QString& what)
{
    return Failure{u"铺货规则第 %1 行: %2"_s.arg(number).arg(what)};
}

// The text without a comment at its end: '#' after a blank. Only for values
// that cannot hold a '#' themselves.
QString withoutTrailingComment(const QString& text)
{
    // Starts at 1 so that a '#' must have a blank before it; "cents = 90 # round" gives "90",
    // while "90#x" stays whole and then fails as an unknown mode.
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] == u'#' && text[i - 1].isSpace())
            return text.left(i).trimmed();
    }
    return text;
}

// Keys whose values are numbers or words of a fixed set: a '#' after them is a comment.
bool takesTrailingComment(const QString& key)
{
    // Free-text keys (prefix, suffix, replace, banned, file names, state, city, outer_id_prefix)
    // are left out, so a '#' inside them is kept as text.
    static const QSet<QString> keys = {u"cents"_s,        u"minimum"_s,         u"banned_action"_s,
                                       u"remove_links"_s, u"remove_contacts"_s, u"postage_id"_s,
                                       u"quantity"_s,     u"outer_id_base"_s};
    // A key that starts with a digit is a price band such as "0-50", whose value is a fixed "*x
    // +y" form.
    return keys.contains(key) || (!key.isEmpty() && key.front().isDigit());
}

bool isAffixBlank(QChar c)
{
    // The ideographic space counts as a blank too, as it is trimmed away like an ASCII one.
    return c == u' ' || c == u'\t' || c == QChar(0x3000);
}

// A prefix or suffix that starts or ends with a blank is written in quotes
// (suffix = " 现货速发"), since values are read without the blanks around them.
bool needsQuotes(const QString& affix)
{
    return !affix.isEmpty() && (isAffixBlank(affix.front()) || isAffixBlank(affix.back()));
}

// The affix as written: quotes are taken off only where they keep a blank at
// an end, so that a value with quotes of its own reads as it always did.
QString unquotedAffix(const QString& value)
{
    // A value must be longer than two characters, so a bare "" stays as it is; "\" 现货\"" loses its
    // quotes because the inner text starts with a blank.
    if (value.size() > 2 && value.front() == u'"' && value.back() == u'"') {
        const QString inner = value.mid(1, value.size() - 2);
        if (needsQuotes(inner))
            return inner;
    }
    return value;
}

QStringList splitList(const QString& value)
{
    QStringList out;
    // Both the ASCII comma and the full-width comma separate words; empty pieces from ",," or a
    // trailing comma are dropped.
    static const QRegularExpression comma(u"[,，]"_s);
    for (const QString& piece : value.split(comma)) {
        const QString word = piece.trimmed();
        if (!word.isEmpty())
            out.append(word);
    }
    return out;
}

std::optional<bool> yesNo(const QString& value)
{
    if (value == u"yes"_s)
        return true;
    // An empty value reads as no, matching how an empty setting is written out.
    if (value == u"no"_s || value.isEmpty())
        return false;
    return std::nullopt;
}

// "*1.5 +5", "*1.2 +0", "*1 -2.5"
std::optional<PriceBand> parseBandValue(const QString& value)
{
    // Up to four whole and four decimal digits of multiplier, then a sign and an amount of up to
    // nine whole digits and two decimals.
    static const QRegularExpression form(
        uR"(^\*\s*(\d{1,4})(?:\.(\d{1,4}))?\s*([+-])\s*(\d{1,9}(?:\.\d{1,2})?)$)"_s);
    const QRegularExpressionMatch m = form.match(value);
    if (!m.hasMatch())
        return std::nullopt;
    PriceBand band;
    // The decimals are padded on the right to four digits: "*1.5" gives "5000", added to 1 ×
    // kMultiplierScale; "*1.05" gives "0500".
    const QString decimals = m.captured(2).leftJustified(4, u'0');
    band.multiplier = m.captured(1).toLongLong() * kMultiplierScale + decimals.toLongLong();
    const std::optional<Money> amount = Money::parse(m.captured(4));
    // A zero multiplier such as "*0 +5" or "*0.0 +5" matches the pattern but is refused here.
    if (!amount || band.multiplier <= 0)
        return std::nullopt;
    band.amount = m.captured(3) == u"-"_s ? -*amount : *amount;
    return band;
}

QString multiplierText(std::int64_t multiplier)
{
    QString text = QString::number(multiplier / kMultiplierScale);
    // The fraction is padded back to four digits before trailing zeros are cut, so "0500" becomes
    // ".05" and a whole multiplier prints with no point at all.
    QString decimals = QString::number(multiplier % kMultiplierScale).rightJustified(4, u'0');
    while (decimals.endsWith(u'0'))
        decimals.chop(1);
    if (!decimals.isEmpty())
        text += u'.' + decimals;
    return text;
}

// A bound as written: whole yuan without decimals.
QString boundText(Money amount)
{
    return amount.toString(Money::Form::WholeYuan);
}

// Holds the rules built so far while parse() feeds it lines; one parser serves one text.
class RulesParser
{
public:
    explicit RulesParser(const HtmlFileReader& readHtml)
        : m_readHtml(readHtml)
    {
    }

    Result<ListingRules> parse(const QString& text);

private:
    Result<> takeLine(Section section, const Line& line);
    Result<> takePrice(const Line& line);
    Result<> takeTitle(const Line& line);
    Result<> takeDescription(const Line& line);
    Result<> takeShop(const Line& line);
    Result<> once(Section section, const Line& line);

    // Held by reference, so the reader must outlive the parser; parseListingRules keeps it alive
    // for the whole call.
    const HtmlFileReader& m_readHtml;
    ListingRules m_rules;
    // Runs parallel to m_rules.price.bands, giving each band's source line for the overlap
    // message.
    QList<int> m_bandLines;
    // Section number plus key, e.g. "2:banned", so the same key may appear once in each section.
    QSet<QString> m_seen;
};

Result<ListingRules> RulesParser::parse(const QString& text)
{
    QString body = text;
    // A leading byte-order mark would otherwise make the first header unknown.
    if (body.startsWith(QChar(0xFEFF)))
        body.remove(0, 1);
    Section section = Section::None;
    const QStringList lines = splitLines(body);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i) + 1;
        QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // A section header may carry a trailing comment, as in "[price] # rules for price".
            line = withoutTrailingComment(line);
            static const QHash<QString, Section> sections = {{u"[price]"_s, Section::Price},
                                                             {u"[title]"_s, Section::Title},
                                                             {u"[description]"_s, Section::Description},
                                                             {u"[shop]"_s, Section::Shop}};
            const auto it = sections.find(line);
            if (it == sections.end())
                return lineError(number, u"未知的段 "_s + line);
            section = it.value();
            continue;
        }
        // The first '=' splits key from value, so a key cannot contain '=' but a value such as "a
        // => b" keeps its own.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            return lineError(number, u"缺少 \"=\": "_s + line);
        // A line with '=' before any header fails here, after the missing-'=' check, so the more
        // basic error is reported first.
        if (section == Section::None)
            return lineError(number, u"设置不在任何段中 (段: [price] [title] [description] [shop])"_s);
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        if (takesTrailingComment(key))
            value = withoutTrailingComment(value);
        if (Result<> r = takeLine(section, Line{number, key, value}); !r)
            return Failure{r.error()};
    }

    // Bands in order of their bounds; none may overlap another.
    QList<qsizetype> order(m_rules.price.bands.size());
    // Sorting indexes rather than the bands keeps each band tied to its line number in
    // m_bandLines.
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return m_rules.price.bands[a].from < m_rules.price.bands[b].from;
    });
    QList<PriceBand> sorted;
    for (qsizetype k = 0; k < order.size(); ++k) {
        const PriceBand& band = m_rules.price.bands[order[k]];
        if (k > 0) {
            const PriceBand& before = sorted.last();
            // An open upper bound before another band always overlaps; bands may touch, so "0-100"
            // then "100-200" passes while "0-100" then "50-80" fails.
            if (!before.to || *before.to > band.from)
                return lineError(m_bandLines[order[k]],
                                 u"价格区间与第 %1 行的区间重叠"_s.arg(m_bandLines[order[k - 1]]));
        }
        sorted.append(band);
    }
    m_rules.price.bands = sorted;
    return m_rules;
}

Result<> RulesParser::once(Section section, const Line& line)
{
    // Bands and replace lines return before reaching once(), so they may repeat.
    const QString key = QString::number(int(section)) + u':' + line.key;
    if (m_seen.contains(key))
        return lineError(line.number, u"重复的设置 "_s + line.key);
    m_seen.insert(key);
    return {};
}

Result<> RulesParser::takeLine(Section section, const Line& line)
{
    switch (section) {
    case Section::Price:
        return takePrice(line);
    case Section::Title:
        return takeTitle(line);
    case Section::Description:
        return takeDescription(line);
    case Section::Shop:
        return takeShop(line);
    case Section::None:
        break;
    }
    // Not reached from parse(), which rejects settings outside a section before calling here.
    return lineError(line.number, u"设置不在任何段中"_s);
}

Result<> RulesParser::takePrice(const Line& line)
{
    // "100-200" gives both bounds; "100-" leaves the second group empty for a band with no upper
    // limit.
    static const QRegularExpression bandKey(uR"(^(\d+(?:\.\d{1,2})?)\s*-\s*(\d+(?:\.\d{1,2})?)?$)"_s);
    if (const QRegularExpressionMatch m = bandKey.match(line.key); m.hasMatch()) {
        std::optional<PriceBand> band = parseBandValue(line.value);
        if (!band)
            return lineError(line.number,
                             u"价格区间的值应写成 \"*倍数 +加价\", 例如 \"*1.5 +5\": "_s + line.value);
        // A bound has at most 9 digits before the point (Taobao's prices end at 100,000,000).
        const auto bound = [](const QString& text) -> std::optional<Money> {
            // Only the part before the point is counted; "1234567890" is refused while
            // "123456789.99" passes.
            if (text.section(u'.', 0, 0).size() > 9)
                return std::nullopt;
            return Money::parse(text);
        };
        const std::optional<Money> from = bound(m.captured(1));
        const std::optional<Money> to =
            m.captured(2).isEmpty() ? std::optional<Money>() : bound(m.captured(2));
        // The error names the bounds only; a value that fails to parse as money lands here too.
        if (!from || (!m.captured(2).isEmpty() && !to))
            return lineError(line.number, u"价格区间的边界最多9位整数: "_s + line.key);
        band->from = *from;
        if (to) {
            band->to = *to;
            // An empty band such as "50-50" is refused as well as a reversed one.
            if (*band->to <= band->from)
                return lineError(line.number, u"价格区间的上限应大于下限: "_s + line.key);
        }
        m_rules.price.bands.append(*band);
        m_bandLines.append(line.number);
        return {};
    }
    if (Result<> r = once(Section::Price, line); !r)
        return r;
    if (line.key == u"cents"_s) {
        static const QHash<QString, CentsMode> modes = {{u"keep"_s, CentsMode::Keep},
                                                        {u"00"_s, CentsMode::Whole},
                                                        {u"90"_s, CentsMode::Ninety},
                                                        {u"99"_s, CentsMode::NinetyNine}};
        if (!modes.contains(line.value))
            return lineError(line.number, u"cents 只能是 keep, 00, 90 或 99: "_s + line.value);
        m_rules.price.cents = modes.value(line.value);
        return {};
    }
    if (line.key == u"minimum"_s) {
        const std::optional<Money> minimum = Money::parse(line.value);
        // Zero and negative prices are refused, as is anything above kTaobaoLimits.maxPrice.
        if (!minimum || !minimum->isPositive() || *minimum > kTaobaoLimits.maxPrice)
            return lineError(line.number, u"minimum 应是 0.01 到 100000000 之间的价格: "_s + line.value);
        m_rules.price.minimum = *minimum;
        return {};
    }
    return lineError(line.number, u"[price] 中没有设置 "_s + line.key);
}

Result<> RulesParser::takeTitle(const Line& line)
{
    if (line.key == u"replace"_s) {
        // Only "=>" splits, so "a => b" replaces a with b and "a =>" deletes a.
        const qsizetype arrow = line.value.indexOf(u"=>"_s);
        if (arrow < 0)
            return lineError(line.number, u"replace 应写成 \"原词 => 新词\": "_s + line.value);
        const QString find = line.value.left(arrow).trimmed();
        if (find.isEmpty())
            return lineError(line.number, u"replace 缺少要替换的词"_s);
        // Checked before appending, so the entry that would exceed kMaxRulesEntries is the one
        // reported.
        if (m_rules.title.replacements.size() >= kMaxRulesEntries)
            return lineError(line.number, u"replace 超过 %1 条"_s.arg(kMaxRulesEntries));
        m_rules.title.replacements.append(Replacement{find, line.value.mid(arrow + 2).trimmed()});
        return {};
    }
    if (Result<> r = once(Section::Title, line); !r)
        return r;
    if (line.key == u"banned"_s) {
        m_rules.title.banned = splitList(line.value);
        // The list is assigned before its size is checked; the error still stops parsing.
        if (m_rules.title.banned.size() > kMaxRulesEntries)
            return lineError(line.number, u"banned 超过 %1 个词"_s.arg(kMaxRulesEntries));
    } else if (line.key == u"banned_action"_s) {
        static const QHash<QString, BannedAction> actions = {{u"delete"_s, BannedAction::Delete},
                                                             {u"skip"_s, BannedAction::Skip},
                                                             {u"warn"_s, BannedAction::Warn}};
        if (!actions.contains(line.value))
            return lineError(line.number, u"banned_action 只能是 delete, skip 或 warn: "_s + line.value);
        m_rules.title.bannedAction = actions.value(line.value);
    } else if (line.key == u"prefix"_s || line.key == u"suffix"_s) {
        const bool prefix = line.key == u"prefix"_s;
        // Quotes come off only around a value with a blank at an end; the byte limit applies to
        // the unquoted text.
        const QString affix = unquotedAffix(line.value);
        if (titleBytes(affix) > kMaxAffixBytes)
            return lineError(line.number,
                             (prefix ? u"前缀超过%1字节"_s : u"后缀超过%1字节"_s).arg(kMaxAffixBytes));
        (prefix ? m_rules.title.prefix : m_rules.title.suffix) = affix;
    } else {
        return lineError(line.number, u"[title] 中没有设置 "_s + line.key);
    }
    return {};
}

Result<> RulesParser::takeDescription(const Line& line)
{
    if (Result<> r = once(Section::Description, line); !r)
        return r;
    if (line.key == u"remove_links"_s || line.key == u"remove_contacts"_s) {
        const std::optional<bool> on = yesNo(line.value);
        if (!on)
            return lineError(line.number, line.key + u" 只能是 yes 或 no: "_s + line.value);
        (line.key == u"remove_links"_s ? m_rules.description.removeLinks
                                       : m_rules.description.removeContacts) = *on;
        return {};
    }
    if (line.key == u"header_file"_s || line.key == u"footer_file"_s) {
        const bool header = line.key == u"header_file"_s;
        QString html;
        // An empty value clears both the file name and its HTML without calling the reader.
        if (!line.value.isEmpty()) {
            Result<QString> read = m_readHtml(line.value);
            // The reader's own message is kept, with the line number put in front.
            if (!read)
                return lineError(line.number, read.error());
            html = *read;
        }
        (header ? m_rules.description.headerFile : m_rules.description.footerFile) = line.value;
        (header ? m_rules.description.header : m_rules.description.footer) = html;
        return {};
    }
    return lineError(line.number, u"[description] 中没有设置 "_s + line.key);
}

Result<> RulesParser::takeShop(const Line& line)
{
    if (Result<> r = once(Section::Shop, line); !r)
        return r;
    // One to eighteen digits and nothing else, so signs, blanks and points are refused.
    static const QRegularExpression digits(u"^\\d{1,18}$"_s);
    if (line.key == u"postage_id"_s) {
        if (!line.value.isEmpty() && !digits.match(line.value).hasMatch())
            return lineError(line.number, u"postage_id 应是数字: "_s + line.value);
        // An empty postage_id is allowed and stored as empty.
        m_rules.shop.postageId = line.value;
    } else if (line.key == u"state"_s) {
        m_rules.shop.state = line.value;
    } else if (line.key == u"city"_s) {
        m_rules.shop.city = line.value;
    } else if (line.key == u"quantity"_s) {
        if (!line.value.isEmpty()) {
            bool ok = false;
            const int quantity = line.value.toInt(&ok);
            // The regex keeps out "+5" and " 5", which toInt would accept; toInt failing covers
            // values too large for an int.
            if (!ok || quantity < 0 || quantity > 1'000'000 || !digits.match(line.value).hasMatch())
                return lineError(line.number, u"quantity 应是 0 到 1000000 的整数: "_s + line.value);
            // An empty quantity leaves the field unset rather than zero.
            m_rules.shop.quantity = quantity;
        }
    } else if (line.key == u"outer_id_prefix"_s) {
        m_rules.shop.outerIdPrefix = line.value;
    } else if (line.key == u"outer_id_base"_s) {
        static const QHash<QString, OuterIdBase> bases = {{u"num_iid"_s, OuterIdBase::NumIid},
                                                          {u"outer_id"_s, OuterIdBase::OuterId}};
        if (!bases.contains(line.value))
            return lineError(line.number, u"outer_id_base 只能是 num_iid 或 outer_id: "_s + line.value);
        m_rules.shop.outerIdBase = bases.value(line.value);
    } else {
        return lineError(line.number, u"[shop] 中没有设置 "_s + line.key);
    }
    return {};
}

QString centsModeText(CentsMode mode)
{
    switch (mode) {
    case CentsMode::Keep:
        return u"keep"_s;
    case CentsMode::Whole:
        return u"00"_s;
    case CentsMode::Ninety:
        return u"90"_s;
    case CentsMode::NinetyNine:
        return u"99"_s;
    }
    return u"keep"_s;
}

QString bannedActionText(BannedAction action)
{
    switch (action) {
    case BannedAction::Delete:
        return u"delete"_s;
    case BannedAction::Skip:
        return u"skip"_s;
    case BannedAction::Warn:
        return u"warn"_s;
    }
    return u"delete"_s;
}

// "key = value", without a blank at the end when the value is empty.
QString setting(const QString& key, const QString& value)
{
    // Matches the parser, which trims the value, so "prefix =" reads back as an empty prefix.
    return value.isEmpty() ? QString(key + u" ="_s) : QString(key + u" = "_s + value);
}

QString yesNoText(bool on)
{
    return on ? u"yes"_s : u"no"_s;
}

} // namespace

// The inverse of unquotedAffix: only affixes with a blank at an end get quotes, so the text
// survives the parser's trimming.
QString quotedAffix(const QString& affix)
{
    return needsQuotes(affix) ? QString(u'"' + affix + u'"') : affix;
}

Result<ListingRules> parseListingRules(const QString& text, const HtmlFileReader& readHtml)
{
    return RulesParser(readHtml).parse(text);
}

QString listingRulesText(const ListingRules& rules)
{
    QStringList out;
    out << u"[price]"_s;
    // Bands are written in the order they are stored; after parsing that is sorted by lower bound.
    for (const PriceBand& band : rules.price.bands) {
        const QString amount =
            band.amount.isNegative() ? u"-"_s + boundText(-band.amount) : u"+"_s + boundText(band.amount);
        out << u"%1-%2 = *%3 %4"_s.arg(boundText(band.from), band.to ? boundText(*band.to) : QString(),
                                       multiplierText(band.multiplier), amount);
    }
    out << u"cents = "_s + centsModeText(rules.price.cents);
    out << u"minimum = "_s + rules.price.minimum.toString();
    out << u"[title]"_s;
    out << setting(u"banned"_s, rules.title.banned.join(u", "_s));
    out << u"banned_action = "_s + bannedActionText(rules.title.bannedAction);
    for (const Replacement& r : rules.title.replacements)
        out << setting(u"replace"_s, QString(r.find + u" => "_s + r.replaceWith).trimmed());
    out << setting(u"prefix"_s, quotedAffix(rules.title.prefix));
    out << setting(u"suffix"_s, quotedAffix(rules.title.suffix));
    out << u"[description]"_s;
    out << u"remove_links = "_s + yesNoText(rules.description.removeLinks);
    out << u"remove_contacts = "_s + yesNoText(rules.description.removeContacts);
    out << setting(u"header_file"_s, rules.description.headerFile);
    out << setting(u"footer_file"_s, rules.description.footerFile);
    out << u"[shop]"_s;
    out << setting(u"postage_id"_s, rules.shop.postageId);
    out << setting(u"state"_s, rules.shop.state);
    out << setting(u"city"_s, rules.shop.city);
    out << setting(u"quantity"_s, (rules.shop.quantity ? QString::number(*rules.shop.quantity) : QString()));
    out << setting(u"outer_id_prefix"_s, rules.shop.outerIdPrefix);
    // Any base other than OuterId is written as num_iid.
    out << u"outer_id_base = "_s +
               (rules.shop.outerIdBase == OuterIdBase::OuterId ? u"outer_id"_s : u"num_iid"_s);
    return out.join(u'\n') + u'\n';
}

namespace {

// A regular file (a FIFO or device would make the read wait or never end) of
// at most maxBytes.
Result<> checkReadableFile(const QString& file, qint64 maxBytes, const QString& what)
{
    // Checked before opening so that the read never starts on something that is not a plain file.
    const QFileInfo info(file);
    const QString shown = QDir::toNativeSeparators(file);
    if (!info.exists())
        return Failure{u"%1 \"%2\" 不存在"_s.arg(what, shown)};
    if (!info.isFile())
        return Failure{u"%1 \"%2\" 不是普通文件"_s.arg(what, shown)};
    if (info.size() > maxBytes)
        return Failure{u"%1 \"%2\" 超过 %3 KB"_s.arg(what, shown).arg(maxBytes / 1024)};
    return {};
}

bool isSameFile(const QString& a, const QString& b)
{
    const QString left = QFileInfo(a).canonicalFilePath();
    // canonicalFilePath is empty for a missing file, so a missing path never counts as the same
    // file.
    return !left.isEmpty() && left == QFileInfo(b).canonicalFilePath();
}

} // namespace

Result<QString> readDescriptionFile(const QString& file, const QStringList& protectedFiles)
{
    const QString shown = QDir::toNativeSeparators(file);
    // Compared after following links, so another path to the settings file or database is refused
    // as well.
    for (const QString& kept : protectedFiles) {
        if (isSameFile(file, kept))
            return Failure{u"文件 \"%1\" 是本程序的设置或数据文件, 不能用作描述的页头页尾"_s.arg(shown)};
    }
    if (const Result<> usable = checkReadableFile(file, kMaxDescriptionFileBytes, u"文件"_s); !usable)
        return Failure{usable.error()};
    const Result<TextFileContent> html = readTextFile(file);
    if (!html)
        return Failure{u"无法读取文件 \"%1\": %2"_s.arg(shown, html.error())};
    return html->text;
}

Result<ListingRules> readListingRulesFile(const QString& path, const QStringList& protectedFiles)
{
    const QString shown = QDir::toNativeSeparators(path);
    // "-" skips the file checks, which would fail on that name, and is read as it stands.
    if (path != u"-"_s) {
        if (const Result<> usable = checkReadableFile(path, kMaxRulesFileBytes, u"铺货规则文件"_s); !usable)
            return Failure{usable.error()};
    }
    const Result<TextFileContent> content = readTextFile(path);
    if (!content)
        return Failure{u"无法读取铺货规则文件 \"%1\": %2"_s.arg(shown, content.error())};
    // Checked again on the text read, since "-" had no size check before the read.
    if (content->text.size() > kMaxRulesFileBytes)
        return Failure{u"铺货规则文件 \"%1\" 超过 %2 KB"_s.arg(shown).arg(kMaxRulesFileBytes / 1024)};
    // Canonical, so that the prefix test below compares paths with links resolved on both sides.
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return parseListingRules(content->text, [&](const QString& name) -> Result<QString> {
        // A relative name is taken from the rules file's folder, not from the working folder.
        const QString file = QDir::cleanPath(QDir(folder).absoluteFilePath(name));
        // Only files in the rules file's folder or below it: a rules file
        // handed on from someone else must not read what lies elsewhere.
        const QString real = QFileInfo(file).canonicalFilePath();
        // A file that does not exist has an empty canonical path and passes here, then
        // readDescriptionFile reports it missing; a link pointing outside the folder is refused.
        if (!real.isEmpty() && !real.startsWith(folder + u'/'))
            return Failure{
                u"文件 \"%1\" 不在铺货规则文件所在的文件夹中"_s.arg(QDir::toNativeSeparators(file))};
        return readDescriptionFile(file, protectedFiles);
    });
}

QStringList listingRulesWarnings(const ListingRules& rules)
{
    QStringList warnings;
    // Only the combined size of both affixes is checked; each one alone was already held to
    // kMaxAffixBytes by the parser.
    if (titleBytes(rules.title.prefix) + titleBytes(rules.title.suffix) > kAffixWarnBytes)
        warnings.append(u"前缀和后缀合计超过%1字节, 标题只剩下不到%2字节"_s.arg(kAffixWarnBytes)
                            .arg(kTaobaoLimits.maxTitleBytes - kAffixWarnBytes));
    return warnings;
}

Result<> writeListingRulesFile(const QString& path, const ListingRules& rules)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(listingRulesText(rules).toUtf8()) < 0 ||
        !file.commit())
        return Failure{u"无法写入文件 \"%1\": %2"_s.arg(QDir::toNativeSeparators(path), fileErrorText(file))};
    return {};
}

QString storedListingRules(const ListingRules& rules)
{
    // Empty rules are stored as an empty string, which listingRulesFromStored turns back into
    // default rules.
    if (rules.isEmpty())
        return QString();
    QJsonObject object;
    object[u"rules"_s] = listingRulesText(rules);
    // The HTML is stored beside the text, so the stored rules do not need the header and footer
    // files to be read again.
    object[u"header"_s] = rules.description.header;
    object[u"footer"_s] = rules.description.footer;
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

Result<ListingRules> listingRulesFromStored(const QString& stored)
{
    if (stored.trimmed().isEmpty())
        return ListingRules{};
    const QJsonObject object = QJsonDocument::fromJson(stored.toUtf8()).object();
    const QString header = object.value(u"header"_s).toString();
    const QString footer = object.value(u"footer"_s).toString();
    Result<ListingRules> rules =
        parseListingRules(object.value(u"rules"_s).toString(), [](const QString&) -> Result<QString> {
            return QString(); // filled in below from the stored HTML
        });
    if (!rules)
        return Failure{u"保存的铺货规则已损坏: "_s + rules.error()};
    // HTML is restored only where the text names a file, so HTML stored without a file name is
    // dropped.
    rules->description.header = rules->description.headerFile.isEmpty() ? QString() : header;
    rules->description.footer = rules->description.footerFile.isEmpty() ? QString() : footer;
    return rules;
}

} // namespace qm
