#pragma once

// The three parsers of shop search-result pages. Each reads the totals,
// appends one link line per item to the list and decides what comes next.
// They work on decoded page text and never issue a request themselves.

#include "base/prompter.h"
#include "crawler/shop_requests.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace qm {

// The crawl state that passes from page to page; a search start resets it.
struct CrawlState
{
    std::int32_t totalCount = 0;
    std::int32_t pageCount = 0;
    std::int32_t pageNo = 0;
    QString pageInfo;
};

// Link lines: "link,title,sales,price" (full) or "link,title" (short).
enum class LinkLayout { Full, Short };

// The link list with its case-insensitive duplicate test.
class LinkLines
{
public:
    LinkLines() = default;
    explicit LinkLines(const QStringList& lines);
    // Appends the line unless an equal one (letter case ignored) is there.
    bool append(const QString& line);
    const QStringList& lines() const { return m_lines; }
    qsizetype size() const { return m_lines.size(); }

private:
    QStringList m_lines;
    QSet<QString> m_folded;
};

struct PageDecision
{
    enum Kind {
        NextPage,   // pageNo was raised: request the next page
        Message,    // show message, hide the progress panel, stop
        Complete,   // ask whether to add the links (count = n of the question)
        SilentStop, // stop without a word; the progress panel stays
        Failure,    // show message under "错误"; the progress panel stays
        // The page could not be fetched (message = the failure text that begins
        // with "网络错误:"): the crawl ends, the lines gathered so far stay.
        NetworkFailure,
    };
    Kind kind = SilentStop;
    QString message;
    Prompter::Icon icon = Prompter::Icon::Information;
    std::int64_t count = 0;
    LinkLayout layout = LinkLayout::Full;
};

// Called with each progress caption ("正在搜索中...").
using CaptionSink = std::function<void(const QString&)>;

// parseShopPage (ordinary, Tmall and new-style Taobao shops),
// parseNewTmallPage (new-style Tmall shops) and parseOldShopPage (old
// Taobao shops), chosen by the shop kind.
PageDecision parseShopPage(const QString& page, ShopType type, const ShopSites& sites, CrawlState& state,
                           LinkLines& lines, const CaptionSink& caption = {});
PageDecision parseNewTmallPage(const QString& page, const ShopSites& sites, CrawlState& state,
                               LinkLines& lines, const CaptionSink& caption = {});
PageDecision parseOldShopPage(const QString& page, const ShopSites& sites, CrawlState& state,
                              LinkLines& lines, const CaptionSink& caption = {});
PageDecision parseResultPage(const QString& page, ShopType type, const ShopSites& sites, CrawlState& state,
                             LinkLines& lines, const CaptionSink& caption = {});

// A title as the page writes it, with its character references decoded
// ("&amp;" -> "&", "&quot;" -> '"', "&#39;" -> "'"); a reference to a
// control character becomes a blank. Unknown references stay as they are.
QString decodeTitleReferences(const QString& title);

// The completion question for the links found; claimed is the count the
// pages gave, named beside them when it differs.
QString completionQuestion(std::int64_t found, std::int64_t claimed);

} // namespace qm
