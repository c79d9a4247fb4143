#include "result_parsers.h"

#include "core/text_helpers.h"

#include <vector>

using namespace Qt::StringLiterals;

namespace qm {

// Every given line is kept, even one that repeats an earlier one in the list; only later append
// calls are checked against the case-folded set.
LinkLines::LinkLines(const QStringList& lines)
{
    for (const QString& line : lines) {
        m_lines.append(line);
        m_folded.insert(line.toCaseFolded());
    }
}

bool LinkLines::append(const QString& line)
{
    const QString folded = line.toCaseFolded();
    if (m_folded.contains(folded))
        return false;
    m_folded.insert(folded);
    m_lines.append(line);
    return true;
}

QString completionQuestion(std::int64_t found, std::int64_t claimed)
{
    // A page may give a count that its lines do not bear out: the question
    // names the links that will be added, and the page's number beside them.
    if (claimed != found)
        return u"完成搜索,找到 "_s + QString::number(found) + u" 个符合条件的商品(页面上写的是 "_s +
               QString::number(claimed) + u" 个).是否马上加入下载源?"_s;
    // Equal counts, such as 40 found of 40 claimed, give the short form without the page's number.
    return u"完成搜索,共搜索到 "_s + QString::number(found) + u" 个符合条件的商品.是否马上加入下载源?"_s;
}

namespace {

const QString& noItemsText()
{
    // Built once on first use and handed out by reference; parseShopPage also sends it with a
    // leading ".".
    static const QString text =
        u"完成搜索,共搜索到 0 个符合条件的商品.\r\n（友情提示：请注意检查选择店铺类型是否正确）"_s;
    return text;
}

constexpr auto kPageInfoStart = u"<span class=\"page-info\">";
constexpr auto kSpanEnd = u"</span>";
// The highlight that removeHighlight strips from titles, together with every "</span>".
constexpr auto kHighlight = u"<span class=H>";

// findFrom over one text for one pattern, with starting points that only
// grow: a result is reused while it still lies at or after the start, and a
// pattern found nowhere after a point is never searched for again after it.
// That keeps a page with many entries and a missing end marker linear.
// Indexes are 0-based, -1 is "not found".
class ForwardFinder
{
public:
    // Only views are kept, so the text and the pattern must outlive the finder; scanItems keeps
    // both alive for its whole walk.
    ForwardFinder(QStringView text, QStringView pattern)
        : m_text(text)
        , m_pattern(pattern)
    {
    }

    qsizetype find(qsizetype from)
    {
        if (m_pattern.isEmpty())
            return -1;
        // Example: find(0) finds 50; find(30) then returns 50 without searching, while find(60)
        // searches again from 60. When the earlier search found nothing, no later start can find
        // anything either.
        if (m_from >= 0 && from >= m_from && (m_found < 0 || m_found >= from))
            return m_found;
        m_from = from;
        m_found = findFrom(m_pattern, m_text, from);
        return m_found;
    }

private:
    QStringView m_text;
    QStringView m_pattern;
    qsizetype m_from = -1; // -1: not searched yet
    qsizetype m_found = -1;
};

struct Markers
{
    // The item marker ends with the link prefix, the item id follows it. The
    // pages write the prefix as "http://", "https://" or "//" + item host +
    // "/item.htm?id=": one marker for each.
    QList<QString> items;
    QString idEnd;
    QString titleEnd;
    QString segmentEnd; // empty: the kind has no segment
    QString prefix;     // link prefix of the lines
};

// The marker set of each shop type. For an unknown type the set is empty: no item markers, so
// holdsItemMarker is false and scanItems finds nothing. An empty segment end makes every segment
// empty, so those lines get sales "0" and price "0.00".
Markers markersFor(ShopType type, const ShopSites& sites)
{
    const QString blank = u"<a target=\"_blank\" href=\""_s;
    const auto make = [](const QString& anchor, const QString& host, QString idEnd, QString titleEnd,
                         QString segmentEnd) {
        const QString path = host + u"/item.htm?id="_s;
        return Markers{{anchor + u"http://"_s + path, anchor + u"https://"_s + path, anchor + u"//"_s + path},
                       std::move(idEnd),
                       std::move(titleEnd),
                       std::move(segmentEnd),
                       u"http://"_s + path};
    };
    switch (type) {
    case ShopType::TaobaoShop:
        return make(blank, sites.taobaoItemHost, u"&"_s, u"</a>"_s, u"</em>件"_s);
    case ShopType::TmallShop:
        return make(blank, sites.tmallItemHost, u"&"_s, u"</a>"_s, QString());
    case ShopType::TaobaoShopNew:
        return make(u"<a class=\"item-name\" href=\""_s, sites.taobaoItemHost, u"\""_s, u"</a>"_s,
                    u"</span>件</div>"_s);
    case ShopType::TmallShopNew:
        return make(u"href=\""_s, sites.tmallItemHost, u"&"_s, u"</a>"_s, u"<div class=\"title\">"_s);
    case ShopType::TaobaoShopOld:
        return make(blank, sites.taobaoItemHost, u"\""_s, u"</a>"_s, QString());
    }
    return {};
}

bool holdsItemMarker(const QString& area, const Markers& m)
{
    for (const QString& item : m.items) {
        if (area.contains(item))
            return true;
    }
    return false;
}

// The part of the page that holds the results.
QString resultArea(const QString& page)
{
    // The end markers are tried in this order. When none gives a result area, the area is empty
    // and every later read from it finds nothing.
    for (const char16_t* end : {u"<form id=\"J_Pagination\"", u"class=\"J_SearchAsync next\"",
                                u"<a class=\"disable\">下一页</a>"}) {
        QString area = textBetween(page, u"展开或者收缩", end);
        if (!area.isEmpty())
            return area;
    }
    return {};
}

QString oldResultArea(const QString& page)
{
    return textBetween(page, u"<span>显示：</span>", u"<div class=\"page-bottom\">");
}

// A count read from the page; a text that does not convert is a failure of the page.
bool toCount(const QString& text, std::int32_t* value, QString* failure)
{
    bool ok = false;
    // The text is trimmed before conversion, but the failure message quotes it untrimmed and ends
    // with CR LF. On failure *value is left unchanged.
    const int converted = text.trimmed().toInt(&ok);
    if (!ok) {
        *failure = u"'"_s + text + u"' 不是有效的整数值"_s + u"\r\n"_s;
        return false;
    }
    *value = converted;
    return true;
}

PageDecision decision(PageDecision::Kind kind, const QString& message = {},
                      Prompter::Icon icon = Prompter::Icon::Information)
{
    PageDecision d;
    d.kind = kind;
    d.message = message;
    d.icon = icon;
    return d;
}

PageDecision failure(const QString& message)
{
    return decision(PageDecision::Failure, message, Prompter::Icon::Error);
}

PageDecision complete(std::int64_t found, std::int64_t claimed, LinkLayout layout)
{
    // The count is the number of links found, not the page's claim; the layout tells the intake
    // whether sales and price follow the title.
    PageDecision d =
        decision(PageDecision::Complete, completionQuestion(found, claimed), Prompter::Icon::Question);
    d.count = found;
    d.layout = layout;
    return d;
}

QString removeHighlight(const QString& text)
{
    // Every "</span>" goes, not only those that close a highlight.
    return fastReplace(fastReplace(text, kHighlight, u"", ReplaceAll), kSpanEnd, u"", ReplaceAll);
}

// The character a reference names ("amp", "#39", "#x27"), or 0 when it names
// none that a title may hold.
char32_t referencedCharacter(QStringView name)
{
    static const struct
    {
        QStringView name;
        char32_t c;
    } named[] = {{u"amp", U'&'}, {u"quot", U'"'}, {u"apos", U'\''},
                 {u"lt", U'<'},  {u"gt", U'>'},   {u"nbsp", U' '}};
    for (const auto& n : named) {
        if (name == n.name)
            return n.c;
    }
    // A bare "#" is refused here. "#x" with no digits, or digits that do not parse in the chosen
    // base, fail toUInt and give 0.
    if (name.size() < 2 || name[0] != u'#')
        return 0;
    const bool hex = name[1] == u'x' || name[1] == u'X';
    bool ok = false;
    const uint value = name.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
    // Surrogate halves and values beyond the last Unicode code point are refused, so a lone
    // "&#xD800;" stays as written.
    if (!ok || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    // A line break or other control character would split the link line.
    return value < 0x20 || value == 0x7F ? U' ' : char32_t(value);
}

} // namespace

// Example: "A&amp;B&#39;s" becomes "A&B's". An unknown or overlong reference, such as "&foo;" or
// one with no ";", stays as written. Decoded text is not scanned again, so "&amp;lt;" becomes
// "&lt;", not "<".
QString decodeTitleReferences(const QString& title)
{
    qsizetype amp = title.indexOf(u'&');
    if (amp < 0)
        return title;
    QString out;
    out.reserve(title.size());
    qsizetype copied = 0;
    while (amp >= 0) {
        const qsizetype semi = title.indexOf(u';', amp + 1);
        // The name between "&" and ";" must have 1 to 9 characters; anything longer is left alone
        // without being looked up.
        const char32_t c = semi > amp + 1 && semi - amp <= 10
                               ? referencedCharacter(QStringView(title).sliced(amp + 1, semi - amp - 1))
                               : 0;
        if (c != 0) {
            out += QStringView(title).sliced(copied, amp - copied);
            out += QString::fromUcs4(&c, 1);
            copied = semi + 1;
        }
        // After a failed reference the search restarts one character on, so in "&&amp;" the second
        // "&" is still decoded.
        amp = title.indexOf(u'&', c != 0 ? semi + 1 : amp + 1);
    }
    out += QStringView(title).sliced(copied);
    return out;
}

namespace {

// Walks the item entries of the area. makeLine turns (id, raw title, segment)
// into a line, or into an empty text when the entry gives no line.
template<typename MakeLine, typename Caption>
void scanItems(const QString& area, const Markers& m, LinkLines& lines, Caption&& caption,
               MakeLine&& makeLine)
{
    std::vector<ForwardFinder> itemFinders;
    for (const QString& item : m.items)
        itemFinders.emplace_back(area, item);
    ForwardFinder idEnd(area, m.idEnd);
    ForwardFinder titleEnd(area, m.titleEnd);
    ForwardFinder segmentEnd(area, m.segmentEnd);
    const QStringView text(area);
    qsizetype p = 0;
    for (;;) {
        // The caption is also called once more before the final search that finds no further
        // marker.
        caption();
        // The first item marker of any form at or after p.
        qsizetype a = -1;
        qsizetype markerSize = 0;
        // The earliest marker in any of the three forms wins, and its size tells where the id
        // begins.
        for (std::size_t k = 0; k < itemFinders.size(); ++k) {
            const qsizetype at = itemFinders[k].find(p);
            if (at >= 0 && (a < 0 || at < a)) {
                a = at;
                markerSize = m.items[qsizetype(k)].size();
            }
        }
        if (a < 0)
            break;
        const qsizetype f = a + markerSize; // the id starts here
        const qsizetype e = idEnd.find(f);
        if (e < 0) {
            // No id end after this entry (nor after any later one): step past it.
            p = f;
            continue;
        }
        const QString id = text.sliced(f, e - f).toString();
        // Title and segment are both measured from the id start, so the raw texts begin with the
        // id; a missing end marker gives an empty text.
        const qsizetype t = titleEnd.find(f);
        const QString rawTitle = t >= 0 ? text.sliced(f, t - f).toString() : QString();
        const qsizetype s = segmentEnd.find(f);
        const QString segment = s >= 0 ? text.sliced(f, s - f).toString() : QString();
        const QString line = makeLine(id, rawTitle, segment);
        if (!line.isEmpty())
            lines.append(line);
        // The walk goes on just past the id end, not past the title or segment.
        p = e + 1;
    }
}

QString numberOr(const QString& text, const QString& fallback)
{
    return isNumberText(text) ? text : fallback;
}

} // namespace

PageDecision parseShopPage(const QString& page, ShopType type, const ShopSites& sites, CrawlState& state,
                           LinkLines& lines, const CaptionSink& caption)
{
    const QString area = resultArea(page);
    const Markers m = markersFor(type, sites);
    // The page info is read on every page, so captions show the current page.
    state.pageInfo = textBetween(area, kPageInfoStart, kSpanEnd);
    if (state.totalCount == 0) {
        QString total = textBetween(area, u"共搜索到<span>", u"</span>个符合条件的商品").trimmed();
        if (total.isEmpty())
            total = u"0"_s;
        // Everything after the first "/" of the page info is the page count: "2/5" gives "5".
        // Without page info the count is "1".
        QString pages =
            state.pageInfo.contains(u'/') ? textBetween(state.pageInfo, u"/", u"") : state.pageInfo;
        if (pages.isEmpty())
            pages = u"1"_s;
        QString error;
        if (!toCount(total, &state.totalCount, &error) || !toCount(pages, &state.pageCount, &error))
            return failure(error);
        state.pageNo = 1;
        // Counts are read only while totalCount is zero; a page that reports zero ends the crawl
        // here with the no-items message.
        if (state.totalCount == 0)
            return decision(PageDecision::Message, noItemsText());
    }
    // Checked on every page, after the counts are read.
    if (!holdsItemMarker(area, m))
        return decision(PageDecision::Message, u"."_s + noItemsText());

    scanItems(
        area, m, lines,
        [&] {
            if (caption)
                caption(u"正在搜索中...("_s + QString::number(lines.size()) + u'/' +
                        QString::number(state.totalCount) + u") 页:"_s + state.pageInfo);
        },
        [&](const QString& id, const QString& raw, const QString& segment) {
            // The raw title runs from the id to "</a>"; the text after the anchor's target
            // attribute is preferred, and otherwise everything after the first ">".
            QString title = textBetween(raw, u"target=\"_blank\">", u"");
            if (title.isEmpty())
                title = textBetween(raw, u">", u"");
            title = decodeTitleReferences(removeHighlight(title)).trimmed();
            const QString price = numberOr(
                textBetween(segment, u"<span class=\"c-price\">", u"</span></div>").trimmed(), u"0.00"_s);
            QString sales = textBetween(segment, u"<span class=\"sale-num\">", u"");
            // The sale-num span is tried first, then the "最近30天售出" figure; a non-number falls back
            // to "0".
            if (!isNumberText(sales))
                sales = textBetween(segment, u"最近30天售出<em>", u"");
            sales = numberOr(sales, u"0"_s);
            return QString(m.prefix + id + u',' + title + u',' + sales + u',' + price);
        });

    // A negative total or a page count below 1 stops without a question.
    if (state.totalCount <= 0 || state.pageCount < 1)
        return decision(PageDecision::SilentStop);
    // The page after the last one is asked for too while the count still differs.
    if (state.pageNo <= state.pageCount && lines.size() != state.totalCount) {
        ++state.pageNo;
        return decision(PageDecision::NextPage);
    }
    return complete(lines.size(), state.totalCount, LinkLayout::Full);
}

PageDecision parseNewTmallPage(const QString& page, const ShopSites& sites, CrawlState& state,
                               LinkLines& lines, const CaptionSink& caption)
{
    const QString area = resultArea(page);
    const Markers m = markersFor(ShopType::TmallShopNew, sites);
    state.pageInfo = textBetween(area, kPageInfoStart, kSpanEnd);
    if (state.pageCount == 0) {
        // The text from the page-length tag up to the next ">" is "1/7</b" for "1/7</b>", and the
        // pages between "/" and "</b" are "7".
        const QString s = textBetween(area, u"<b class=\"ui-page-s-len\">", u">").trimmed();
        const QString pages = textBetween(s, u"/", u"</b");
        if (!isNumberText(pages))
            return decision(PageDecision::Message, u"没找到符合条件的商品,换个条件或关键词试试吧。"_s,
                            Prompter::Icon::Warning);
        QString error;
        if (!toCount(pages, &state.pageCount, &error))
            return failure(error);
        state.pageNo = 1;
    }

    scanItems(
        area, m, lines,
        [&] {
            if (caption)
                // No total on these pages: the links found so far, and the page of the pages.
                caption(u"正在搜索中...("_s + QString::number(lines.size()) + u") 页:"_s +
                        QString::number(state.pageNo) + u'/' + QString::number(state.pageCount));
        },
        [&](const QString& id, const QString& raw, const QString& segment) {
            const QString title =
                decodeTitleReferences(removeHighlight(textBetween(raw, u"<img alt=\"", u"\"").trimmed()));
            if (title.isEmpty())
                return QString(); // items whose picture has no alternative text are not listed
            QString price = textBetween(segment, u"<span class=\"c-price\">", u"</span></div>").trimmed();
            if (!isNumberText(price))
                price = numberOr(textBetween(segment, u"<span class=\"value\">", u"</span>").trimmed(),
                                 u"0.00"_s);
            // Sales are read from the same segment as the price, with "0" when absent.
            const QString sales = numberOr(
                textBetween(segment, u"<span class=\"sale-num\">", u"</span></div>").trimmed(), u"0"_s);
            return QString(m.prefix + id + u',' + title + u',' + sales + u',' + price);
        });

    if (state.pageCount < 1)
        return decision(PageDecision::SilentStop);
    // These pages give no total, so the crawl always runs to the last page, and Complete gets the
    // found count as the claim as well, which gives the short question.
    if (state.pageNo < state.pageCount) {
        ++state.pageNo;
        return decision(PageDecision::NextPage);
    }
    return complete(lines.size(), lines.size(), LinkLayout::Full);
}

PageDecision parseOldShopPage(const QString& page, const ShopSites& sites, CrawlState& state,
                              LinkLines& lines, const CaptionSink& caption)
{
    const QString area = oldResultArea(page);
    const Markers m = markersFor(ShopType::TaobaoShopOld, sites);
    if (state.totalCount == 0) {
        QString total = textBetween(area, u"(共 ", u" 个宝贝)");
        if (total.isEmpty())
            total = u"0"_s;
        QString error;
        if (!toCount(total, &state.totalCount, &error))
            return failure(error);
        // A ceiling division: 41 items give 3 pages, 40 give 2.
        state.pageCount = state.totalCount / 20 + (state.totalCount % 20 ? 1 : 0); // 20 items per page
        if (state.totalCount == 0)
            return decision(
                PageDecision::Message,
                u"完成搜索.共搜索到 0 个符合条件的商品.\r\n（友情提示：请注意检查选择店铺类型是否正确）"_s);
    }

    scanItems(
        area, m, lines,
        [&] {
            if (caption)
                caption(u"正在搜索中...("_s + QString::number(lines.size()) + u'/' +
                        QString::number(state.totalCount) + u')');
        },
        [&](const QString& id, const QString& raw, const QString&) {
            // These pages give neither sales nor price, so the lines are id and title only.
            const QString title =
                decodeTitleReferences(removeHighlight(textBetween(raw, u"target=\"_blank\">", u"")));
            return QString(m.prefix + id + u',' + title);
        });

    // The page number goes up after every scanned page, including the one where the counts were
    // just read.
    ++state.pageNo;
    if (state.totalCount <= 0 || state.pageCount < 1)
        return decision(PageDecision::SilentStop);
    if (state.pageCount >= state.pageNo)
        return decision(PageDecision::NextPage);
    // The short layout tells the intake that each line holds a title only.
    return complete(lines.size(), state.totalCount, LinkLayout::Short);
}

PageDecision parseResultPage(const QString& page, ShopType type, const ShopSites& sites, CrawlState& state,
                             LinkLines& lines, const CaptionSink& caption)
{
    switch (type) {
    case ShopType::TaobaoShopOld:
        return parseOldShopPage(page, sites, state, lines, caption);
    case ShopType::TmallShopNew:
        return parseNewTmallPage(page, sites, state, lines, caption);
    case ShopType::TaobaoShop:
    case ShopType::TmallShop:
    case ShopType::TaobaoShopNew:
        break;
    }
    // The three remaining types share one parser and differ only in their markers.
    return parseShopPage(page, type, sites, state, lines, caption);
}

} // namespace qm
