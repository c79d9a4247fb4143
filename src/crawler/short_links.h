#pragma once

// Resolves the short links of the phone apps' share texts (m.tb.cn) to the
// item they point at: a request follows the redirects, one hop at a time,
// until an address is a known item page (that page itself is not fetched),
// or reads the item address that the short-link page names in its script.
// Nothing is guessed: a link that does not lead to an item gets an error.

#include "core/http_client.h"
#include "crawler/shop_requests.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace qm {

struct ShortLinkAnswer
{
    QString link;  // the plain item link, empty on failure
    QString error; // why the link could not be resolved
};
using ShortLinkAnswers = QHash<QString, ShortLinkAnswer>;

class ShortLinkResolver : public QObject
{
    Q_OBJECT
public:
    explicit ShortLinkResolver(QObject* parent = nullptr);
    ~ShortLinkResolver() override;

    // Requests for host go to base instead (scheme, host and port of base),
    // e.g. "m.tb.cn" -> "http://127.0.0.1:8080": a local stand-in for tests.
    void setHostOverride(const QString& host, const QUrl& base);

    // The longest time one short link may take, all its hops together.
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    int timeout() const { return m_timeoutMs; }

    // Starts resolving the links (each distinct link once, a few at a time).
    // progress() follows every answer, finished() the last one.
    void start(const QStringList& links, const ShopSites& sites);
    // Stops; every unanswered link gets the answer "已取消" and finished() follows.
    void cancel();
    bool isRunning() const { return m_running; }
    const ShortLinkAnswers& answers() const { return m_answers; }

    // Resolves and waits with a local event loop (the window stays alive).
    ShortLinkAnswers resolve(const QStringList& links, const ShopSites& sites);

signals:
    void progress(qsizetype answered, qsizetype total);
    void finished();

private:
    struct Job;
    void startNext();
    void request(Job* job, const QUrl& address);
    void replied(Job* job, const HttpResult& result, const QUrl& asked);
    void answer(Job* job, const QString& link, const QString& error);
    QUrl routed(const QUrl& address) const;

    HttpClient* m_client;
    QHash<QString, QUrl> m_overrides; // lower-case host -> base
    int m_timeoutMs = 15000;
    ShopSites m_sites;
    QStringList m_queue;
    QList<Job*> m_active;
    ShortLinkAnswers m_answers;
    qsizetype m_total = 0;
    bool m_running = false;
};

} // namespace qm
