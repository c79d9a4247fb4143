/*
 * Reduces item addresses of Taobao and Tmall pages, in their desktop, phone, international and
 * share forms, to a numeric item id and a Tmall flag; plainItemLink rebuilds the address from them
 * with a prefix taken from ShopSites. splitAddress cuts a link into host, path and query as views
 * of the caller's text. recognizeItemLink compares host and path ignoring case, first against the
 * configured item hosts and then against fixed ones, and takes the id either from the "id" query
 * parameter or from a fixed path shape. findLineLink picks the link out of a line of the list,
 * whether the line starts with a scheme, starts with a host written without one, or is share text
 * with an address inside.
 */
#include "item_links.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Views into the text given to splitAddress; they are valid only while that text lives.
struct AddressParts
{
    QStringView host;
    QStringView path;
    QStringView query; // without "?" and without the fragment
};

// Splits "http://", "https://" or "//" + host + path + "?" + query + "#" + fragment.
std::optional<AddressParts> splitAddress(QStringView link)
{
    QStringView rest;
    for (const QStringView scheme : {u"http://", u"https://", u"//"}) {
        if (link.startsWith(scheme, Qt::CaseInsensitive)) {
            rest = link.sliced(scheme.size());
            break;
        }
    }
    if (rest.isEmpty())
        return std::nullopt;
    // The fragment is removed first, so "//h/p#a?id=1" has an empty query instead of "id=1".
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0)
        rest = rest.first(hash);
    AddressParts parts;
    qsizetype hostEnd = 0;
    // The host ends at the first '/' or '?': "//h?id=5" gives host "h", an empty path and query
    // "id=5".
    while (hostEnd < rest.size() && rest[hostEnd] != u'/' && rest[hostEnd] != u'?')
        ++hostEnd;
    parts.host = rest.first(hostEnd);
    QStringView after = rest.sliced(hostEnd);
    if (const qsizetype mark = after.indexOf(u'?'); mark >= 0) {
        parts.path = after.first(mark);
        parts.query = after.sliced(mark + 1);
    } else {
        parts.path = after;
    }
    return parts;
}

bool allDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QStringView idOfQuery(QStringView query)
{
    qsizetype start = 0;
    // The "<=" lets the empty piece after a final '&' be looked at; an empty query gives one empty
    // pair, and the loop then ends.
    while (start <= query.size()) {
        qsizetype end = query.indexOf(u'&', start);
        if (end < 0)
            end = query.size();
        const QStringView pair = query.sliced(start, end - start);
        const qsizetype eq = pair.indexOf(u'=');
        // The first pair named id, in any case, wins: "ID=1&id=2" gives "1". The value may be
        // empty or not numeric; callers check it with allDigits.
        if (eq >= 0 && pair.first(eq).compare(u"id", Qt::CaseInsensitive) == 0)
            return pair.sliced(eq + 1);
        start = end + 1;
    }
    return {};
}

// The digits of path = before + digits + after, or empty.
QStringView idOfPath(QStringView path, QStringView before, QStringView after)
{
    // At least one character must lie between the two ends: "/i123.htm" with "/i" and ".htm" gives
    // "123", while "/i.htm" gives nothing.
    if (path.size() <= before.size() + after.size() || !path.startsWith(before, Qt::CaseInsensitive) ||
        !path.endsWith(after, Qt::CaseInsensitive))
        return {};
    const QStringView id = path.sliced(before.size(), path.size() - before.size() - after.size());
    return allDigits(id) ? id : QStringView();
}

bool same(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// An address ends at a blank, at a character outside printable ASCII, at a
// quote or angle bracket and at a comma.
bool endsAddress(QChar c)
{
    // Code units from 0x7F up end it, so Chinese text written right after an address is not taken
    // into it.
    return c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == u'"' || c == u'\'' || c == u'<' || c == u'>' ||
           c == u',';
}

// "host.name/…" or "host.name?…" at the start of a line: an address written
// without its scheme. Returns the length of the address (up to the first
// comma or blank), 0 when the text does not start like one.
qsizetype schemelessAddressLength(QStringView s)
{
    qsizetype i = 0;
    bool dot = false;
    bool letter = false;
    // This loop reads the host part (letters, ASCII digits, '-', ':' and '.') and notes whether it
    // held a dot and a letter.
    while (i < s.size()) {
        const QChar c = s[i];
        if (c == u'.')
            dot = true;
        else if (c.isLetter())
            letter = true;
        else if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-' && c != u':')
            break;
        ++i;
    }
    // "a.com/x" qualifies; "1.5/2" has no letter, ".com/x" starts with a dot, and "a.com" lacks a
    // '/' or '?' after the host.
    if (!dot || !letter || i == 0 || i == s.size() || (s[i] != u'/' && s[i] != u'?') || s[0] == u'.')
        return 0;
    while (i < s.size() && !endsAddress(s[i]))
        ++i;
    return i;
}

} // namespace

std::optional<ItemLinkId> recognizeItemLink(QStringView link, const ShopSites& sites)
{
    // Blanks around the link are ignored.
    const std::optional<AddressParts> parts = splitAddress(link.trimmed());
    if (!parts)
        return std::nullopt;
    const QStringView host = parts->host;
    const QStringView path = parts->path;
    ItemLinkId item;
    QStringView id;
    // A configured host is tried only when it is set, so an empty setting matches no link.
    if (!sites.taobaoItemHost.isEmpty() && same(host, sites.taobaoItemHost) && same(path, u"/item.htm")) {
        id = idOfQuery(parts->query);
    } else if (!sites.tmallItemHost.isEmpty() && same(host, sites.tmallItemHost) &&
               same(path, u"/item.htm")) {
        id = idOfQuery(parts->query);
        item.tmall = true;
    } else if ((same(host, u"detail.m.tmall.com") || same(host, u"chaoshi.detail.tmall.com") ||
                same(host, u"detail.tmall.hk")) &&
               same(path, u"/item.htm")) {
        // The phone page, the supermarket and the Hong Kong site show Tmall items.
        id = idOfQuery(parts->query);
        item.tmall = true;
    } else if (same(host, u"market.m.taobao.com") && path.startsWith(u"/app/", Qt::CaseInsensitive) &&
               path.contains(u"/h5-tb-detail/", Qt::CaseInsensitive)) {
        id = idOfQuery(parts->query);
    } else if ((same(host, u"m.intl.taobao.com") && same(path, u"/detail/detail.html")) ||
               (same(host, u"h5.m.taobao.com") && same(path, u"/awp/core/detail.htm"))) {
        id = idOfQuery(parts->query);
    } else if (same(host, u"world.taobao.com")) {
        id = idOfPath(path, u"/item/", u".htm");
    } else if (same(host, u"a.m.taobao.com")) {
        id = idOfPath(path, u"/i", u".htm");
    }
    // allDigits is false for an empty id, so an unknown host or path, a missing id and a
    // non-numeric id such as "12a" all give no result.
    if (!allDigits(id))
        return std::nullopt;
    item.id = id.toString();
    return item;
}

QString plainItemLink(const ItemLinkId& item, const ShopSites& sites)
{
    return (item.tmall ? sites.tmallItemPrefix() : sites.taobaoItemPrefix()) + item.id;
}

bool isShortLink(QStringView link)
{
    const std::optional<AddressParts> parts = splitAddress(link.trimmed());
    // Any link on m.tb.cn counts, whatever its path.
    return parts && same(parts->host, u"m.tb.cn");
}

QString idParameter(QStringView link)
{
    // Works on any text that holds a '?', with or without a scheme: "x?a=1&id=9#f" gives "9".
    const qsizetype mark = link.indexOf(u'?');
    if (mark < 0)
        return {};
    QStringView query = link.sliced(mark + 1);
    if (const qsizetype hash = query.indexOf(u'#'); hash >= 0)
        query = query.first(hash);
    return idOfQuery(query).toString();
}

std::optional<LineLink> findLineLink(const QString& s)
{
    LineLink result;
    if (s.startsWith(u"http://"_s, Qt::CaseInsensitive) || s.startsWith(u"https://"_s, Qt::CaseInsensitive) ||
        s.startsWith(u"//"_s)) {
        const qsizetype comma = s.indexOf(u',');
        result.link = comma < 0 ? s : s.first(comma);
        result.tail = comma < 0 ? QString() : s.sliced(comma);
        return result;
    }
    if (const qsizetype length = schemelessAddressLength(s); length > 0) {
        const qsizetype comma = s.indexOf(u',');
        if (comma < 0 || comma >= length) {
            result.link = u"http://"_s + s.first(comma < 0 ? s.size() : comma);
            result.tail = comma < 0 ? QString() : s.sliced(comma);
            return result;
        }
    }
    // Of the two schemes, the one that appears earlier in the line is taken.
    qsizetype at = s.indexOf(u"https://"_s, 0, Qt::CaseInsensitive);
    const qsizetype plain = s.indexOf(u"http://"_s, 0, Qt::CaseInsensitive);
    if (at < 0 || (plain >= 0 && plain < at))
        at = plain;
    if (at < 0)
        return std::nullopt;
    qsizetype end = at;
    while (end < s.size() && !endsAddress(s.at(end)))
        ++end;
    result.link = s.sliced(at, end - at);
    // Marks a link found inside share text rather than at the start of a line.
    result.shared = true;
    const qsizetype open = s.indexOf(u'「');
    const qsizetype close = open < 0 ? -1 : s.indexOf(u'」', open + 1);
    // At least one character must lie between 「 and 」; when there is no 「, close is -1 and the
    // test fails.
    if (close > open + 1) {
        QString title = s.sliced(open + 1, close - open - 1).trimmed();
        // ASCII commas become full-width ones, so the title adds no comma after the one that
        // begins the tail.
        title.replace(u',', u'，');
        if (!title.isEmpty())
            result.tail = u',' + title;
    }
    return result;
}

} // namespace qm
