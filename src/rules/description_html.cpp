#include "description_html.h"

#include "core/text_helpers.h"
#include "rules/html_tokens.h"
#include "rules/listing_rules.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace qm {

using namespace html;

namespace {

// Tags that a contact runs across: "QQ<b>123</b>" is one text to the reader.
bool isInline(QStringView name)
{
    return nameIsOneOf(name, {u"a",    u"abbr",   u"b",      u"big",   u"cite", u"code", u"del", u"em",
                              u"font", u"i",      u"ins",    u"label", u"mark", u"q",    u"s",   u"small",
                              u"span", u"strike", u"strong", u"sub",   u"sup",  u"tt",   u"u"});
}

// --- text as it reads -----------------------------------------------------------

int digitOf(char16_t c, bool hex)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (hex && c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (hex && c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A character reference at `at` ("&#58;", "&#x3a;", "&colon;"): its character
// and its length; 0 when there is none.
qsizetype readReference(QStringView text, qsizetype at, char32_t& c)
{
    qsizetype i = at + 1;
    if (i < text.size() && text[i] == u'#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == u'x' || text[i] == u'X');
        if (hex)
            ++i;
        const qsizetype digits = i;
        char32_t value = 0;
        while (i < text.size() && i - digits < 8) {
            const int d = digitOf(text[i].unicode(), hex);
            if (d < 0)
                break;
            value = value * (hex ? 16 : 10) + char32_t(d);
            ++i;
        }
        if (i == digits)
            return 0;
        if (i < text.size() && text[i] == u';')
            ++i;
        c = (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) ? 0xFFFD : value;
        return i - at;
    }
    static const std::pair<QStringView, char16_t> named[] = {
        {u"amp;", u'&'},   {u"lt;", u'<'},     {u"gt;", u'>'},     {u"quot;", u'"'},   {u"apos;", u'\''},
        {u"nbsp;", u' '},  {u"colon;", u':'},  {u"sol;", u'/'},    {u"period;", u'.'}, {u"commat;", u'@'},
        {u"num;", u'#'},   {u"quest;", u'?'},  {u"equals;", u'='}, {u"lpar;", u'('},   {u"rpar;", u')'},
        {u"bsol;", u'\\'}, {u"hyphen;", u'-'}, {u"lowbar;", u'_'}, {u"plus;", u'+'},   {u"percnt;", u'%'}};
    const QStringView rest = text.sliced(i);
    for (const auto& [name, value] : named) {
        if (rest.startsWith(name, Qt::CaseInsensitive)) {
            c = value;
            return name.size() + 1;
        }
    }
    return 0;
}

// A full-width letter, digit or sign as its ASCII form, a wide or hard blank
// as a blank.
char32_t foldWide(char32_t c)
{
    if (c >= 0xFF01 && c <= 0xFF5E)
        return c - 0xFEE0;
    if (c == 0x3000 || c == 0xA0)
        return u' ';
    return c;
}

// Text as a reader takes it: character references decoded, full-width forms
// folded (foldWide). Every character knows the span of the source it came
// from, so that what is found in the text can be cut out of the source.
class ReadText
{
public:
    const QString& text() const { return m_text; }

    void clear()
    {
        m_text.clear();
        m_pieces.clear();
    }

    // Adds source[begin, end).
    void append(QStringView source, qsizetype begin, qsizetype end)
    {
        const QStringView part = source.first(end);
        qsizetype i = begin;
        while (i < end) {
            qsizetype amp = part.indexOf(u'&', i);
            if (amp < 0)
                amp = end;
            if (amp > i)
                appendPlain(part, i, amp);
            if (amp >= end)
                break;
            char32_t c = 0;
            const qsizetype length = readReference(part, amp, c);
            if (length == 0) {
                appendPlain(part, amp, amp + 1);
                i = amp + 1;
                continue;
            }
            c = foldWide(c);
            m_pieces.append({m_text.size(), amp, length, true});
            if (QChar::requiresSurrogates(c)) {
                m_text += QChar(QChar::highSurrogate(c));
                m_text += QChar(QChar::lowSurrogate(c));
            } else {
                m_text += QChar(char16_t(c));
            }
            i = amp + length;
        }
    }

    // The span of the source that the k-th character came from.
    std::pair<qsizetype, qsizetype> sourceOf(qsizetype k) const
    {
        auto it = std::upper_bound(m_pieces.cbegin(), m_pieces.cend(), k,
                                   [](qsizetype at, const Piece& p) { return at < p.read; });
        --it;
        if (it->reference)
            return {it->source, it->source + it->sourceLength};
        const qsizetype at = it->source + (k - it->read);
        return {at, at + 1};
    }

private:
    // A part of the text: characters copied one for one, or one reference.
    struct Piece
    {
        qsizetype read = 0;
        qsizetype source = 0;
        qsizetype sourceLength = 0;
        bool reference = false;
    };

    void appendPlain(QStringView source, qsizetype begin, qsizetype end)
    {
        const qsizetype at = m_text.size();
        if (!m_pieces.isEmpty() && !m_pieces.last().reference &&
            m_pieces.last().source + m_pieces.last().sourceLength == begin)
            m_pieces.last().sourceLength += end - begin;
        else
            m_pieces.append({at, begin, end - begin, false});
        m_text += source.sliced(begin, end - begin);
        QChar* data = m_text.data();
        for (qsizetype k = at; k < m_text.size(); ++k) {
            const char16_t c = data[k].unicode();
            if (c >= 0xA0 && (c == 0xA0 || c == 0x3000 || (c >= 0xFF01 && c <= 0xFF5E)))
                data[k] = QChar(char16_t(foldWide(c)));
        }
    }

    QString m_text;
    QList<Piece> m_pieces;
};

// A '<' of the text that a cut brings next to a letter would open a tag
// that was never there: such a '<' is written as a reference.
void endWithoutOpening(QString& out)
{
    if (!out.isEmpty() && out.back() == u'<') {
        out.chop(1);
        out += u"&lt;"_s;
    }
}

// Spans of a source to cut out, merged and in order.
class Cuts
{
public:
    void add(qsizetype begin, qsizetype end)
    {
        if (!m_spans.isEmpty() && begin <= m_spans.last().second && begin >= m_spans.last().first) {
            m_spans.last().second = std::max(m_spans.last().second, end);
            return;
        }
        m_spans.append({begin, end});
        m_sorted = m_sorted && (m_spans.size() < 2 || m_spans[m_spans.size() - 2].second <= begin);
    }

    // The characters [begin, end) of the read text.
    void addRead(const ReadText& read, qsizetype begin, qsizetype end)
    {
        for (qsizetype k = begin; k < end; ++k) {
            const auto [from, to] = read.sourceOf(k);
            add(from, to);
        }
    }

    bool isEmpty() const { return m_spans.isEmpty(); }

    QString applyTo(QStringView source)
    {
        if (m_spans.isEmpty())
            return source.toString();
        if (!m_sorted)
            std::sort(m_spans.begin(), m_spans.end());
        QString out;
        out.reserve(source.size());
        qsizetype copied = 0;
        for (const auto& [begin, end] : std::as_const(m_spans)) {
            if (end <= copied)
                continue;
            if (begin > copied)
                out += source.sliced(copied, begin - copied);
            endWithoutOpening(out);
            copied = end;
        }
        out += source.sliced(std::min(copied, source.size()));
        return out;
    }

private:
    QList<std::pair<qsizetype, qsizetype>> m_spans;
    bool m_sorted = true;
};

// Cuts every match of re in the read text; returns how many there were.
int cutMatches(const ReadText& read, const QRegularExpression& re, Cuts& cuts)
{
    int count = 0;
    auto it = re.globalMatch(read.text());
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength() == 0)
            continue;
        cuts.addRead(read, m.capturedStart(), m.capturedEnd());
        ++count;
    }
    return count;
}

// --- addresses -------------------------------------------------------------------

// The hosts of shops and marketplaces, named without a scheme as often as with one.
#define QM_SHOP_HOSTS                                                                                        \
    uR"((?<![A-Za-z0-9.@\-])(?:[A-Za-z0-9\-]+\.)*(?:(?:taobao|tmall|1688|jd|yangkeduo|pinduoduo|weidian|alibaba|alipay)\.com(?:\.cn)?|(?:tmall|jd)\.hk|tb\.cn|jd\.cn)(?![A-Za-z0-9\-]))"
#define QM_ADDRESS_TAIL uR"([A-Za-z0-9\-._~:/?#\[\]@!$&()*+,;=%]*)"

// An address in read text: a scheme with or without slashes, "www.", a shop host.
const QRegularExpression& textAddress()
{
    static const QRegularExpression re(
        uR"((?<![A-Za-z])(?:(?:https?|ftp):|www\.))" QM_ADDRESS_TAIL u"|" QM_SHOP_HOSTS uR"((?:[/?#])" QM_ADDRESS_TAIL u")?"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// An attribute value (read, blanks and control characters out) that leads
// somewhere: "//host", a scheme of the web, of script, data, mail or chat,
// any "scheme://" but a local file's, "www.", a shop host.
const QRegularExpression& valueAddress()
{
    static const QRegularExpression re(
        uR"(^(?://|\\\\)|^(?:https?|ftp|javascript|vbscript|livescript|data|mailto|tencent|wangwang|aliim|tel|sms|weixin|taobao|tmall|intent):)"
        uR"(|(?<![a-z0-9+.\-])(?!file:)[a-z][a-z0-9+.\-]*://|www\.|)" QM_SHOP_HOSTS ""_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Script text (event attributes): any of the above anywhere, "//" included.
const QRegularExpression& scriptAddress()
{
    static const QRegularExpression re(
        uR"(//|\\\\|(?:javascript|vbscript|data|mailto|tencent|https?):|www\.|)" QM_SHOP_HOSTS ""_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A picture source that is none: script or inline data.
const QRegularExpression& scriptSource()
{
    static const QRegularExpression re(uR"(^(?:javascript|vbscript|livescript|data):)"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// url(...) in a style, the address in group 2.
const QRegularExpression& styleUrl()
{
    static const QRegularExpression re(uR"(url\(\s*(["']?)(.*?)\1\s*\))"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

#undef QM_SHOP_HOSTS
#undef QM_ADDRESS_TAIL

// The value as a browser reads an address: references decoded, no blanks or
// control characters.
QString readAddress(QStringView value)
{
    ReadText read;
    read.append(value, 0, value.size());
    QString out;
    out.reserve(read.text().size());
    for (const QChar c : std::as_const(read.text())) {
        if (c.unicode() > 0x20 && c.unicode() != 0x7F)
            out += c;
    }
    return out;
}

bool isPictureFileAddress(const QString& address)
{
    if (scriptSource().match(address).hasMatch())
        return false;
    QStringView path(address);
    if (const qsizetype end = path.indexOf(u'?'); end >= 0)
        path = path.first(end);
    if (const qsizetype end = path.indexOf(u'#'); end >= 0)
        path = path.first(end);
    static const QStringView extensions[] = {u".jpg", u".jpeg", u".png", u".gif", u".webp"};
    return std::any_of(std::begin(extensions), std::end(extensions),
                       [&](QStringView ext) { return path.endsWith(ext, Qt::CaseInsensitive); });
}

// The style without url(...) that is no picture's; nullopt when nothing changes.
std::optional<QString> cleanStyle(QStringView value, int& removed)
{
    if (!value.contains(u"url", Qt::CaseInsensitive) && !value.contains(u'&'))
        return std::nullopt;
    ReadText read;
    read.append(value, 0, value.size());
    QString style = read.text();
    bool changed = false;
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch m = styleUrl().match(style, from);
        if (!m.hasMatch())
            break;
        if (isPictureFileAddress(readAddress(m.capturedView(2)))) {
            from = m.capturedEnd();
            continue;
        }
        style.replace(m.capturedStart(), m.capturedLength(), u"none"_s);
        from = m.capturedStart() + 4;
        changed = true;
        ++removed;
    }
    if (!changed)
        return std::nullopt;
    return style.toHtmlEscaped();
}

// Attributes that hold the addresses of the pictures themselves.
bool isPictureAttribute(QStringView tagName, QStringView attribute)
{
    if (nameIs(attribute, u"background"))
        return true;
    if (!nameIs(tagName, u"img"))
        return false;
    return attribute.endsWith(u"src", Qt::CaseInsensitive) || nameIs(attribute, u"data-original") ||
           nameIs(attribute, u"data-ks-lazyload");
}

// Attributes whose value is text to read, not an address.
bool isTextAttribute(QStringView attribute)
{
    return nameIs(attribute, u"alt") || nameIs(attribute, u"title");
}

// Whether an attribute value may lead anywhere: every address has one of
// these characters, or hides it behind a reference.
bool mayLead(QStringView value)
{
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u':' || u == u'.' || u == u'\\' || u == u'&' || u == u'／' || u == u'：' ||
            u == u'．')
            return true;
    }
    return false;
}

// What becomes of an attribute that may lead to another site: it stays,
// goes, or is written anew (text).
struct AttributeFate
{
    enum Kind { Keep, Drop, Rewrite } kind = Keep;
    QString text;
};

AttributeFate attributeFate(QStringView tag, QStringView tagName, const Attribute& a, int& removed)
{
    const QStringView value = tag.sliced(a.valueBegin, a.valueEnd - a.valueBegin);
    if (nameIs(a.name, u"style")) {
        if (std::optional<QString> style = cleanStyle(value, removed))
            return {AttributeFate::Rewrite, a.name.toString() + u"=\""_s + *style + u'"'};
        return {};
    }
    bool drop = false;
    if (a.name.startsWith(u"on", Qt::CaseInsensitive)) {
        drop = scriptAddress().match(readAddress(value)).hasMatch();
    } else if (isPictureAttribute(tagName, a.name)) {
        drop = scriptSource().match(readAddress(value)).hasMatch();
    } else if (isTextAttribute(a.name)) {
        ReadText read;
        read.append(value, 0, value.size());
        Cuts cuts;
        if (const int found = cutMatches(read, textAddress(), cuts); found > 0) {
            removed += found;
            return {AttributeFate::Rewrite, tag.sliced(a.begin, a.valueBegin - a.begin).toString() +
                                                cuts.applyTo(value) +
                                                tag.sliced(a.valueEnd, a.end - a.valueEnd).toString()};
        }
    } else {
        drop = valueAddress().match(readAddress(value)).hasMatch();
    }
    if (!drop)
        return {};
    ++removed;
    return {AttributeFate::Drop, {}};
}

// Appends the tag without what leads to another site. Most tags keep all
// they have: they are copied as they are, and only a changed one is written anew.
void cleanTag(QStringView tag, int& removed, QString& kept)
{
    if (isClosing(tag) || isMarkupDeclaration(tag) || !tag.contains(u'=')) {
        kept += tag;
        return;
    }
    const QStringView name = tagName(tag);
    const Attributes attributes = attributesOf(tag);
    QVarLengthArray<AttributeFate, 16> fates;
    bool changed = false;
    for (const Attribute& a : attributes) {
        // Every address has one of mayLead's characters.
        if (a.valueBegin < 0 || !mayLead(tag.sliced(a.valueBegin, a.valueEnd - a.valueBegin))) {
            fates.append({});
            continue;
        }
        fates.append(attributeFate(tag, name, a, removed));
        changed = changed || fates.last().kind != AttributeFate::Keep;
    }
    if (!changed) {
        kept += tag;
        return;
    }
    kept += u'<';
    kept += name;
    for (qsizetype i = 0; i < attributes.size(); ++i) {
        if (fates[i].kind == AttributeFate::Drop)
            continue;
        kept += u' ';
        if (fates[i].kind == AttributeFate::Rewrite)
            kept += fates[i].text;
        else
            kept += tag.sliced(attributes[i].begin, attributes[i].end - attributes[i].begin);
    }
    kept += isSelfClosing(tag) ? u" />"_s : u">"_s;
}

// Elements that go whole, with what they hold.
bool isDroppedElement(QStringView name)
{
    return nameIsOneOf(
        name, {u"iframe", u"frame", u"frameset", u"embed", u"object", u"applet", u"form", u"script"});
}

// Whether the text may hold an address (saves reading most texts).
bool isAsciiLetter(char32_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiLetterOrDigit(char32_t c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

// Whether a text may hold an address: a scheme's colon after a letter, a dot
// between letters or digits, or a character reference that may hide either.
// Saves reading the most of a description, which holds none.
bool mayHoldAddress(QStringView text)
{
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char32_t c = foldWide(text[i].unicode());
        if (c == u':' && isAsciiLetter(foldWide(text[i - 1].unicode())))
            return true;
        if (c == u'.' && i + 1 < text.size() && isAsciiLetterOrDigit(foldWide(text[i - 1].unicode())) &&
            isAsciiLetterOrDigit(foldWide(text[i + 1].unicode())))
            return true;
    }
    for (qsizetype at = text.indexOf(u'&'); at >= 0; at = text.indexOf(u'&', at + 1)) {
        const QStringView rest = text.sliced(at + 1);
        if (!rest.startsWith(u"nbsp;") && !rest.startsWith(u"amp;") && !rest.startsWith(u"lt;") &&
            !rest.startsWith(u"gt;"))
            return true;
    }
    return false;
}

// --- contacts --------------------------------------------------------------------

#define QM_CONTACT_LABEL                                                                                     \
    uR"((?:(?:掌柜|客服|店主|卖家|商家)\s*)?(?:联系|咨询|订购|售后)?(?:电话|手机号?|座机|热线|联系方式|微信号?|薇信|威信|V信|VX|WX|Q\s?Q群?号?|Q群|扣扣|旺旺号?|tel|phone|mobile|联系)(?:号码)?)"

// The forms of a contact in read text (full-width forms already ASCII).
const QRegularExpression& contactForms()
{
    static const QRegularExpression re(
        // QQ numbers and groups
        uR"((?<![A-Za-z])(?:Q\s?Q|扣扣|企鹅|Q群)群?(?:号码|号)?\s*[:：]?\s*\d{5,12}(?!\d))"
        // WeChat ids
        uR"(|(?:加\s*(?:微信|微|薇信|V信|VX|WX|V)|微信|薇信|威信|V信|(?<![A-Za-z])(?:VX|WX|weixin|wechat)(?![A-Za-z])))"
        uR"((?:号)?\s*[:：]?\s*[A-Za-z0-9][-_A-Za-z0-9]{4,29})"
        // Wangwang names
        uR"(|旺旺\s*[:：]?\s*[^\s<>,，。;；!！?？、]{1,30})"
        // phone numbers, with their label when they have one
        uR"(|(?:(?:(?:掌柜|客服|店主|卖家|商家)\s*)?(?:联系|咨询|订购|售后)?(?:电话|手机号?|座机|热线|联系方式|tel|phone|mobile)(?:号码)?\s*[:：]?\s*|(?<![\dA-Za-z.])))"
        uR"((?:(?:(?:\+\s*86|\(\+?86\))[\s-]?)?1[3-9]\d(?:[\s-]?\d{4}){2})"
        uR"(|\(0\d{2,3}\)\s*\d{7,8}|0\d{2,3}[\s-]?\d{7,8}|[48]00[\s-]?\d{3}[\s-]?\d{4})(?!\d))"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A label left without its value: at the end of its text, or with its colon
// before a stop.
const QRegularExpression& danglingLabel()
{
    static const QRegularExpression re(
        uR"((?<![A-Za-z]))" QM_CONTACT_LABEL uR"((?:\s*[:：])?[\s/|,，、;；]*$|(?<![A-Za-z]))" QM_CONTACT_LABEL uR"(\s*[:：][\s/|]*(?=[,，、;；。]))"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

#undef QM_CONTACT_LABEL

// Numbers that only look like contacts: item numbers and their kin.
const QRegularExpression& itemNumber()
{
    static const QRegularExpression re(
        uR"((?:货号|款号|型号|编号|条码|条形码|商品编码|商家编码|订单号|批号)\s*[:：]?\s*[-A-Za-z0-9_/.]+)"_s);
    return re;
}

// Whether a text may hold a contact: a digit or the first letter of a label.
// Whether a text may hold a contact, looked at before it is read: the first
// letter of a label, ten digits (the fewest a phone number has) or a
// character reference. Saves reading the most of a description, which holds none.
class ContactHint
{
public:
    void scan(QStringView text)
    {
        for (const QChar c : text) {
            const char32_t u = foldWide(c.unicode());
            if (u >= u'0' && u <= u'9')
                ++m_digits;
            else if (u == u'Q' || u == u'q' || u == u'V' || u == u'v' || u == u'W' || u == u'w' ||
                     u == u'扣' || u == u'企' || u == u'微' || u == u'薇' || u == u'威' || u == u'旺' ||
                     u == u'&')
                m_label = true;
        }
    }
    bool mayHold() const { return m_label || m_digits >= 10; }
    void clear() { *this = ContactHint(); }

private:
    int m_digits = 0;
    bool m_label = false;
};

// Cuts the contacts of the read text and the labels they leave; returns how
// many contacts there were.
int cutContacts(const ReadText& read, Cuts& cuts)
{
    QList<std::pair<qsizetype, qsizetype>> kept;
    for (auto it = itemNumber().globalMatch(read.text()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        kept.append({m.capturedStart(), m.capturedEnd()});
    }
    std::vector<char> gone;
    int count = 0;
    for (auto it = contactForms().globalMatch(read.text()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype begin = m.capturedStart();
        const qsizetype end = m.capturedEnd();
        if (std::any_of(kept.cbegin(), kept.cend(),
                        [&](const auto& span) { return begin < span.second && span.first < end; }))
            continue;
        if (gone.empty())
            gone.assign(read.text().size(), 0);
        std::fill(gone.begin() + begin, gone.begin() + end, 1);
        ++count;
    }
    if (count == 0)
        return 0;
    // What is left, to find the labels left without their values.
    QString left;
    QList<qsizetype> at;
    for (qsizetype k = 0; k < read.text().size(); ++k) {
        if (!gone[k]) {
            left += read.text()[k];
            at.append(k);
        }
    }
    for (auto it = danglingLabel().globalMatch(left); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        for (qsizetype k = m.capturedStart(); k < m.capturedEnd(); ++k)
            gone[at[k]] = 1;
    }
    for (qsizetype k = 0; k < read.text().size(); ++k) {
        if (gone[k]) {
            const auto [from, to] = read.sourceOf(k);
            cuts.add(from, to);
        }
    }
    return count;
}

} // namespace

QString removeLinks(const QString& html, int* removed)
{
    int count = 0;
    QString skipped; // the name of the element being dropped
    int depth = 0;
    const QString out = walkHtml(
        html,
        [&](QStringView text, QString& out) {
            if (!skipped.isEmpty())
                return;
            if (!mayHoldAddress(text)) {
                out += text;
                return;
            }
            ReadText read;
            read.append(text, 0, text.size());
            Cuts cuts;
            count += cutMatches(read, textAddress(), cuts);
            out += cuts.applyTo(text);
        },
        [&](QStringView tag, QString& out) {
            if (isComment(tag) || isDroppedElement(tagName(tag)) || nameIs(tagName(tag), u"a") ||
                !skipped.isEmpty())
                endWithoutOpening(out);
            if (isComment(tag)) {
                ++count;
                return;
            }
            const QStringView name = tagName(tag);
            if (!skipped.isEmpty()) {
                if (nameIs(name, skipped))
                    depth += isClosing(tag) ? -1 : (isSelfClosing(tag) ? 0 : 1);
                if (depth == 0)
                    skipped.clear();
                return;
            }
            if (isDroppedElement(name)) {
                if (!isClosing(tag)) {
                    ++count;
                    // An element never closed takes only its tag: the rest of
                    // the description is no part of it.
                    const qsizetype after = tag.data() - html.constData() + tag.size();
                    if (!isSelfClosing(tag) && !nameIs(name, u"embed") &&
                        html.indexOf(QString(u"</"_s + name), after, Qt::CaseInsensitive) >= 0) {
                        skipped = name.toString();
                        depth = 1;
                    }
                }
                return;
            }
            if (nameIs(name, u"a")) {
                if (!isClosing(tag))
                    ++count;
                return;
            }
            cleanTag(tag, count, out);
        });
    if (removed)
        *removed = count;
    return out;
}

QString removeContacts(const QString& html, int* removed)
{
    const QStringView view(html);
    int count = 0;
    Cuts cuts;
    // The text runs of one piece of text that reads as one (its inline tags
    // between them), read only when they may hold a contact.
    QList<std::pair<qsizetype, qsizetype>> runs;
    ContactHint hint;
    ReadText read;
    const auto flush = [&] {
        if (hint.mayHold()) {
            read.clear();
            for (const auto& [begin, end] : std::as_const(runs))
                read.append(view, begin, end);
            count += cutContacts(read, cuts);
        }
        runs.clear();
        hint.clear();
    };
    forEachToken(
        view,
        [&](qsizetype begin, qsizetype end) {
            runs.append({begin, end});
            hint.scan(view.sliced(begin, end - begin));
        },
        [&](qsizetype begin, qsizetype end) {
            const QStringView tag = view.sliced(begin, end - begin);
            if (isComment(tag) || !isInline(tagName(tag)))
                flush();
            if (isClosing(tag) || !tag.contains(u'='))
                return;
            for (const Attribute& a : attributesOf(tag)) {
                if (a.valueBegin < 0 || !isTextAttribute(a.name))
                    continue;
                ContactHint valueHint;
                valueHint.scan(view.sliced(begin + a.valueBegin, a.valueEnd - a.valueBegin));
                if (!valueHint.mayHold())
                    continue;
                ReadText value;
                value.append(view, begin + a.valueBegin, begin + a.valueEnd);
                count += cutContacts(value, cuts);
            }
        });
    flush();
    if (removed)
        *removed = count;
    return cuts.isEmpty() ? html : cuts.applyTo(html);
}

QString removeBannedWords(const QString& html, const QStringList& words, QStringList* found)
{
    return walkHtml(
        html,
        [&](QStringView text, QString& out) {
            QString changed;
            bool isChanged = false;
            for (const QString& word : words) {
                const QStringView current = isChanged ? QStringView(changed) : text;
                if (indexOfFolded(current, word) >= 0) {
                    changed = removeWords(current.toString(), {word}, found);
                    isChanged = true;
                }
            }
            out += isChanged ? QStringView(changed) : text;
        },
        [](QStringView tag, QString& out) { out += tag; });
}

QString linksAsSpans(const QString& html)
{
    if (!html.contains(u"<a", Qt::CaseInsensitive) && !html.contains(u"</a", Qt::CaseInsensitive))
        return html;
    return walkHtml(
        html, [](QStringView text, QString& out) { out += text; },
        [](QStringView tag, QString& out) {
            if (isComment(tag) || !nameIs(tagName(tag), u"a"))
                out += tag;
            else
                out += isClosing(tag) ? u"</span>"_s : u"<span>"_s;
        });
}

QString descriptionWithBlanks(const QString& description)
{
    return replaceText(description, u"&nbsp;", u" ");
}

QString packageDescription(const QString& description, bool clearLinks)
{
    const QString blanks = descriptionWithBlanks(description);
    return clearLinks ? linksAsSpans(blanks) : blanks;
}

} // namespace qm
