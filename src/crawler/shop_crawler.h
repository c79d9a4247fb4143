#pragma once

// The page loop of a shop search: fetch a result page, hand it to the parser
// of the shop kind, wait, fetch the next one, until a parser ends the crawl.
// Fetching is asynchronous, so the caller's window never freezes; a cancel
// also drops the page that is still on its way.

#include "core/http_client.h"
#include "crawler/result_parsers.h"
#include "crawler/shop_requests.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace qm {

class ShopCrawler : public QObject
{
    Q_OBJECT
public:
    // Where later pages read the address, keyword and kind from at the moment
    // they are requested, and where the link list lives.
    struct Controls
    {
        std::function<QString()> address;
        std::function<QString()> keyword;
        std::function<ShopType()> type;
        std::function<QStringList()> lines; // the current link list
    };

    ShopCrawler(const ShopSites& sites, const Controls& controls, QObject* parent = nullptr);

    // Interval between pages: seconds × 1000 ms when slowed down (seconds
    // held to 0..kMaxSlowSeconds), else 200 ms.
    static constexpr int kMaxSlowSeconds = 3600;
    void setSlow(bool slow, int seconds);
    int interval() const { return m_timer.interval(); }

    // Starts a search from the first page (the address already normalised,
    // the keyword trimmed and not yet encoded). The link list starts empty.
    void start(const QString& address, const QString& keyword, ShopType type);

    // Stops the page loop and drops a page that is still being fetched.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isFetching() const { return m_call != nullptr; }
    bool isWaiting() const { return m_timer.isActive(); }

    const CrawlState& state() const { return m_state; }
    // The last requested address with its query, empty before the first request.
    QString lastRequest() const { return m_lastRequest; }
    HttpClient& client() { return *m_client; }
    // "自动清理缓存": forgets the cookies and the open connections of the
    // shop pages, so that the next request starts a new session.
    void clearSession();
    QTimer& timer() { return m_timer; }

signals:
    void requestSent(const QString& addressAndQuery);
    void laterPageQuery(const QString& query);
    void pageFetched(const QString& text);
    void captionChanged(const QString& caption);
    void linesChanged(const QStringList& lines);
    // A parser ended the crawl (anything but NextPage), or a page could not
    // be fetched (NetworkFailure).
    void finished(const qm::PageDecision& decision);

private:
    void processURL(const QString& url, const QString& query);
    // Asks for page pageNo of the search once the pause between pages is over.
    void requestNextPage();
    void pageArrived(bool ok, const QByteArray& body, const QByteArray& contentType, const QString& failure);

    ShopSites m_sites;
    Controls m_controls;
    HttpClient* m_client;
    QTimer m_timer;
    QPointer<HttpCall> m_call;
    CrawlState m_state;
    bool m_cancelled = false;
    QString m_lastRequest;
};

} // namespace qm
