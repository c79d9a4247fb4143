/*
 * Drives a shop search one result page at a time. start resets the crawl state and sends the first
 * request. Each reply reaches pageArrived, where it is decoded and handed to parseResultPage along
 * with the caller's current link list. A NextPage decision arms the single-shot timer, whose
 * timeout runs requestNextPage for m_state.pageNo; any other decision, and any failed fetch, is
 * emitted through finished. cancel, start and pageArrived share m_cancelled and m_call, so a reply
 * that lands after a cancel is ignored.
 */
#include "shop_crawler.h"

#include "core/request_headers.h"
#include "core/text_helpers.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>

using namespace Qt::StringLiterals;

namespace qm {

ShopCrawler::ShopCrawler(const ShopSites& sites, const Controls& controls, QObject* parent)
    : QObject(parent)
    , m_sites(sites)
    , m_controls(controls)
    , m_client(new HttpClient(this))
{
    for (const auto& [name, value] : shopPageHeaders())
        m_client->setDefaultHeader(name, value);
    // Single-shot: each NextPage decision arms exactly one wait, and 200 ms matches the interval
    // setSlow uses when not slowed.
    m_timer.setSingleShot(true);
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &ShopCrawler::requestNextPage);
}

void ShopCrawler::setSlow(bool slow, int seconds)
{
    // For example, seconds 5 gives 5000 ms, -3 gives 0 and 7200 is held to 3600000.
    m_timer.setInterval(slow ? qBound(0, seconds, kMaxSlowSeconds) * 1000 : 200);
}

void ShopCrawler::start(const QString& address, const QString& keyword, ShopType type)
{
    // The call of an earlier search is cancelled before the state is reset, so its page cannot
    // feed the new crawl.
    if (m_call)
        m_call->cancel();
    m_timer.stop();
    // cancel() leaves the flag set; without clearing it, pageArrived and requestNextPage would
    // drop every page of this search.
    m_cancelled = false;
    const QString encoded = encodeKeyword(keyword);
    const QString url = searchPageAddress(address, type);
    const QString query = searchPostData(encoded, type);
    // The parsers read and raise pageNo and the totals, so they must start from zero for a new
    // search.
    m_state = CrawlState();
    emit linesChanged({});
    processURL(url, query);
}

void ShopCrawler::clearSession()
{
    QNetworkAccessManager* manager = m_client->manager();
    // The new jar is parented to the manager, and the old cookies no longer reach later requests.
    manager->setCookieJar(new QNetworkCookieJar(manager));
    manager->clearAccessCache();
    manager->clearConnectionCache();
}

void ShopCrawler::cancel()
{
    m_timer.stop();
    m_cancelled = true;
    if (m_call)
        m_call->cancel();
}

void ShopCrawler::processURL(const QString& url, const QString& query)
{
    m_lastRequest = url + u'?' + query;
    emit requestSent(m_lastRequest);
    m_call = fetchPage(url, query, *m_client,
                       [this](bool ok, const QByteArray& body, const QByteArray& type,
                              const QString& failure) { pageArrived(ok, body, type, failure); });
}

void ShopCrawler::pageArrived(bool ok, const QByteArray& body, const QByteArray& contentType,
                              const QString& failure)
{
    // Cleared first, so isFetching() is already false when the signals below run.
    m_call = nullptr;
    if (m_cancelled)
        return;
    if (!ok) {
        // A page that cannot be fetched ends the crawl as what it is, a network
        // failure; read as a page it would pass for an empty result.
        emit pageFetched(failure);
        PageDecision decision;
        decision.kind = PageDecision::NetworkFailure;
        decision.message = failure;
        decision.icon = Prompter::Icon::Error;
        emit finished(decision);
        return;
    }
    const QString text = decodePage(body, contentType);
    emit pageFetched(text);
    // Rebuilt from the caller's list on every page, so edits made between pages count in the
    // duplicate test.
    LinkLines lines(m_controls.lines ? m_controls.lines() : QStringList());
    const PageDecision decision =
        parseResultPage(text, m_controls.type(), m_sites, m_state, lines,
                        [this](const QString& caption) { emit captionChanged(caption); });
    emit linesChanged(lines.lines());
    if (decision.kind == PageDecision::NextPage) {
        m_timer.start();
        return;
    }
    emit finished(decision);
}

void ShopCrawler::requestNextPage()
{
    m_timer.stop();
    if (m_cancelled)
        return;
    // Address, keyword and kind are read from the controls now, not taken from start's arguments;
    // pageNo was already raised by the parser that returned NextPage.
    const ShopType type = m_controls.type();
    const QString url = searchPageAddress(m_controls.address().trimmed(), type);
    const QString query =
        searchPostDataForPage(encodeKeyword(m_controls.keyword().trimmed()), type, m_state.pageNo);
    emit laterPageQuery(query);
    processURL(url, query);
}

} // namespace qm
