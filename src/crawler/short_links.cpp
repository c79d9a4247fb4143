#include "short_links.h"

#include "crawler/item_links.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr int kParallel = 4;
constexpr int kMaxHops = 6;
constexpr qint64 kMaxBody = 512 * 1024; // the page of a short link is small

} // namespace

struct ShortLinkResolver::Job
{
    QString link;
    QPointer<QNetworkReply> reply;
    QTimer* timer = nullptr;
    int hops = 0;
    QByteArray body;
};

ShortLinkResolver::ShortLinkResolver(QObject* parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
}

ShortLinkResolver::~ShortLinkResolver()
{
    for (Job* job : std::as_const(m_active)) {
        if (job->reply) {
            job->reply->disconnect(this);
            job->reply->abort();
            job->reply->deleteLater();
        }
        delete job->timer;
        delete job;
    }
}

void ShortLinkResolver::setHostOverride(const QString& host, const QUrl& base)
{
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
    for (const QString& link : links) {
        if (!m_queue.contains(link))
            m_queue.append(link);
    }
    m_total = m_queue.size();
    m_running = true;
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
        job->timer = new QTimer;
        job->timer->setSingleShot(true);
        connect(job->timer, &QTimer::timeout, this, [this, job] {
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
    QNetworkRequest req(routed(address));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setRawHeader("User-Agent", "Mozilla/5.0 (Linux; Android 12) AppleWebKit/537.36 (KHTML, like Gecko) "
                                   "Chrome/110.0 Mobile Safari/537.36");
    req.setRawHeader("Accept", "text/html, */*");
    job->body.clear();
    QNetworkReply* reply = m_manager->get(req);
    job->reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, job, reply] {
        if (job->reply != reply)
            return;
        job->body += reply->read(kMaxBody + 1 - job->body.size());
        if (job->body.size() > kMaxBody)
            reply->abort(); // finished() follows; the page start is enough
    });
    connect(reply, &QNetworkReply::finished, this, [this, job, reply] {
        if (job->reply == reply)
            replied(job);
    });
}

void ShortLinkResolver::replied(Job* job)
{
    QNetworkReply* reply = job->reply;
    job->reply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status >= 300 && status < 400 && target.isValid()) {
        // Relative targets are relative to the address that was asked for.
        QUrl next = reply->request().url().resolved(target);
        if (next.host().isEmpty())
            next = target;
        if (const std::optional<ItemLinkId> item =
                recognizeItemLink(next.toString(QUrl::FullyEncoded), m_sites)) {
            answer(job, plainItemLink(*item, m_sites), QString());
            return;
        }
        if (next.scheme() != u"http"_s && next.scheme() != u"https"_s) {
            answer(job, QString(), u"转向了不支持的地址 "_s + next.toString());
            return;
        }
        if (++job->hops > kMaxHops) {
            answer(job, QString(), u"转向次数过多"_s);
            return;
        }
        request(job, next);
        return;
    }
    const bool truncated = job->body.size() > kMaxBody;
    if (reply->error() != QNetworkReply::NoError && !truncated) {
        answer(job, QString(), u"网络错误:"_s + reply->errorString());
        return;
    }
    job->body += reply->readAll();
    // The short-link page names its item in a script: var url = '…';
    static const QRegularExpression script(u"var\\s+url\\s*=\\s*['\"]([^'\"]+)['\"]"_s);
    const QRegularExpressionMatch m = script.match(QString::fromLatin1(job->body.left(kMaxBody)));
    if (m.hasMatch()) {
        const QString named = m.captured(1).replace(u"\\/"_s, u"/"_s);
        if (const std::optional<ItemLinkId> item = recognizeItemLink(named, m_sites)) {
            answer(job, plainItemLink(*item, m_sites), QString());
            return;
        }
    }
    answer(job, QString(), u"没有转到宝贝页面 ("_s + reply->url().toString() + u')');
}

void ShortLinkResolver::answer(Job* job, const QString& link, const QString& error)
{
    if (!m_active.contains(job))
        return;
    m_active.removeOne(job);
    if (job->reply) {
        QNetworkReply* reply = job->reply;
        job->reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    job->timer->stop();
    job->timer->deleteLater();
    m_answers.insert(job->link, {link, error});
    delete job;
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
    disconnect(done);
    return m_answers;
}

} // namespace qm
