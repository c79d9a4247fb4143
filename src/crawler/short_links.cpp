/*
 * Resolves share short links to plain item links, running at most kParallel jobs at once. start
 * removes duplicates into m_queue. startNext turns queued links into Job records in m_active, each
 * with its own timer. request sends one non-redirecting request per hop, and replied either
 * follows a redirect, recognises an item address, or reads the address from the page script.
 * answer is the single exit: it records the result in m_answers, frees the job and refills from
 * the queue. finished fires once, when queue and active list are both empty; resolve wraps start
 * in a local event loop that ends on finished.
 */
#include "short_links.h"

#include "crawler/item_links.h"

#include "core/request_headers.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr int kParallel = 4;
constexpr int kMaxHops = 6;
constexpr qint64 kMaxBody = 512 * 1024; // the page of a short link is small

} // namespace

// One link in flight: call is a QPointer, so it becomes null if the HttpCall object is deleted;
// hops counts redirects followed.
struct ShortLinkResolver::Job
{
    QString link;
    QPointer<HttpCall> call;
    QTimer* timer = nullptr;
    int hops = 0;
};

ShortLinkResolver::ShortLinkResolver(QObject* parent)
    : QObject(parent)
    , m_client(new HttpClient(this))
{
}

ShortLinkResolver::~ShortLinkResolver()
{
    // Jobs still running are freed without answers or signals.
    for (Job* job : std::as_const(m_active)) {
        if (job->call)
            job->call->cancel();
        delete job->timer;
        delete job;
    }
}

void ShortLinkResolver::setHostOverride(const QString& host, const QUrl& base)
{
    // The host is lower-cased so that routed finds it whatever case the link uses.
    m_overrides.insert(host.toLower(), base);
}

QUrl ShortLinkResolver::routed(const QUrl& address) const
{
    const auto it = m_overrides.constFind(address.host().toLower());
    if (it == m_overrides.constEnd())
        return address;
    QUrl url = address;
    url.setScheme(it->scheme());
    url.setHost(it->host());
    url.setPort(it->port());
    return url;
}

void ShortLinkResolver::start(const QStringList& links, const ShopSites& sites)
{
    cancel();
    m_sites = sites;
    m_answers.clear();
    m_queue.clear();
    // Duplicates are dropped by exact text, so m_total counts distinct links.
    for (const QString& link : links) {
        if (!m_queue.contains(link))
            m_queue.append(link);
    }
    m_total = m_queue.size();
    m_running = true;
    // With no links, finished is emitted before start returns, which is why resolve checks
    // m_running before exec.
    if (m_queue.isEmpty()) {
        m_running = false;
        emit finished();
        return;
    }
    startNext();
}

void ShortLinkResolver::cancel()
{
    if (!m_running)
        return;
    for (const QString& link : std::as_const(m_queue))
        m_answers.insert(link, {QString(), u"已取消"_s});
    m_queue.clear();
    // Iterates over a copy, since answer removes from m_active. Once the queue is empty, the last
    // answer's startNext emits finished and clears m_running, so the check below does not emit it
    // twice.
    for (Job* job : QList<Job*>(m_active))
        answer(job, QString(), u"已取消"_s); // the last one ends the run
    if (m_running) {
        m_running = false;
        emit finished();
    }
}

void ShortLinkResolver::startNext()
{
    while (m_running && m_active.size() < kParallel && !m_queue.isEmpty()) {
        auto* job = new Job;
        job->link = m_queue.takeFirst();
        // The timer is started once for the whole link, not once per hop; it has no parent, so
        // answer or the destructor frees it.
        job->timer = new QTimer;
        job->timer->setSingleShot(true);
        connect(job->timer, &QTimer::timeout, this, [this, job] {
            // With the default 15000 ms the message reads 15 seconds.
            answer(job, QString(), u"超时: %1 秒内没有得到宝贝地址"_s.arg(m_timeoutMs / 1000.0));
        });
        m_active.append(job);
        job->timer->start(m_timeoutMs);
        const QUrl url(job->link.trimmed(), QUrl::TolerantMode);
        request(job, url.scheme().isEmpty() ? QUrl(u"https:"_s + job->link.trimmed()) : url);
    }
    if (m_running && m_active.isEmpty() && m_queue.isEmpty()) {
        m_running = false;
        emit finished();
    }
}

void ShortLinkResolver::request(Job* job, const QUrl& address)
{
    // Through the shared client: its size limit, time-outs and scheme check
    // apply; redirects are taken one at a time here, so that the item page
    // itself is never fetched.
    const QUrl asked = routed(address);
    HttpRequest request;
    request.address = asked.toString(QUrl::FullyEncoded);
    request.headers = shortLinkHeaders();
    request.followRedirects = false;
    request.maxBytes = kMaxBody;
    HttpCall* call = m_client->send(request);
    job->call = call;
    connect(call, &HttpCall::finished, this, [this, job, call, asked](const HttpResult& result) {
        // The job may already have been answered by its timer or by cancel, or a later hop may
        // have replaced the call; such stale replies are dropped.
        if (!m_active.contains(job) || job->call != call)
            return;
        job->call = nullptr;
        replied(job, result, asked);
    });
}

void ShortLinkResolver::replied(Job* job, const HttpResult& result, const QUrl& asked)
{
    // A failed request ends the link at once, with no retry.
    if (!result) {
        answer(job, QString(), u"网络错误:"_s + result.error());
        return;
    }
    const QUrl target = result->redirectTarget;
    if (result->status >= 300 && result->status < 400 && target.isValid() && !target.isEmpty()) {
        // Relative targets are relative to the address that was asked for.
        QUrl next = asked.resolved(target);
        if (next.host().isEmpty())
            next = target;
        // The item is recognised from the redirect address alone, so the item page is never
        // requested.
        if (const std::optional<ItemLinkId> item =
                recognizeItemLink(next.toString(QUrl::FullyEncoded), m_sites)) {
            answer(job, plainItemLink(*item, m_sites), QString());
            return;
        }
        if (!isWebAddress(next)) {
            answer(job, QString(), u"转向了不支持的地址 "_s + next.toString());
            return;
        }
        // With kMaxHops 6, the seventh redirect ends the link.
        if (++job->hops > kMaxHops) {
            answer(job, QString(), u"转向次数过多"_s);
            return;
        }
        request(job, next);
        return;
    }
    // The short-link page names its item in a script: var url = '…';
    static const QRegularExpression script(u"var\\s+url\\s*=\\s*['\"]([^'\"]+)['\"]"_s);
    // The body is read as Latin-1, and script-escaped "\/" becomes "/" before recognition.
    const QRegularExpressionMatch m = script.match(QString::fromLatin1(result->body));
    if (m.hasMatch()) {
        const QString named = m.captured(1).replace(u"\\/"_s, u"/"_s);
        if (const std::optional<ItemLinkId> item = recognizeItemLink(named, m_sites)) {
            answer(job, plainItemLink(*item, m_sites), QString());
            return;
        }
    }
    answer(job, QString(), u"没有转到宝贝页面 ("_s + asked.toString() + u')');
}

void ShortLinkResolver::answer(Job* job, const QString& link, const QString& error)
{
    // A timeout and a reply can both reach here for one job; only the first one counts.
    if (!m_active.contains(job))
        return;
    m_active.removeOne(job);
    if (job->call) {
        job->call->cancel();
        job->call = nullptr;
    }
    job->timer->stop();
    // deleteLater, because answer may be running inside this timer's own timeout slot.
    job->timer->deleteLater();
    m_answers.insert(job->link, {link, error});
    delete job;
    // answered includes queue entries marked "已取消" by cancel.
    emit progress(m_answers.size(), m_total);
    startNext();
}

ShortLinkAnswers ShortLinkResolver::resolve(const QStringList& links, const ShopSites& sites)
{
    QEventLoop loop;
    const QMetaObject::Connection done =
        connect(this, &ShortLinkResolver::finished, &loop, &QEventLoop::quit);
    start(links, sites);
    if (m_running)
        loop.exec();
    // The connection is removed so that a later finished signal cannot reach a loop that no longer
    // exists.
    disconnect(done);
    return m_answers;
}

} // namespace qm
