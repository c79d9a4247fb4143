/*
 * Sends HTTP requests through one network manager and wraps each reply in an HttpCall that emits
 * at most one finished result. Any download, upload or header activity restarts the single-shot
 * timer, so timeoutMs limits silence, not total duration. A timeout or an oversized body stores a
 * forced error and aborts the reply, and the finished handler then reports that message. The call
 * deletes itself after it finishes or is cancelled, so a caller must not keep its pointer past
 * finished. FetchPage and PauseWithMessages build on this for page loads and pauses that keep the
 * event loop running.
 */
#include "http_client.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace qm {

HttpCall::HttpCall(QNetworkReply* reply, const HttpRequest& request, QObject* parent)
    : QObject(parent)
    , m_reply(reply)
    , m_maxBytes(request.maxBytes)
{
    // A timeoutMs of 0 or less creates no timer, so the call may wait without limit.
    if (request.timeoutMs > 0) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setInterval(request.timeoutMs);
        connect(m_timer, &QTimer::timeout, this, &HttpCall::onTimeout);
        m_timer->start();
    }
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (m_timer)
            m_timer->start();
        // A maxBytes of 0 or less turns the limit off; with a limit of 1000, a progress report of
        // 1001 received bytes fails the call.
        if (m_maxBytes > 0 && received > m_maxBytes) {
            fail(u"响应超过 %1 字节"_s.arg(m_maxBytes));
            return;
        }
        emit progress(received, total);
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64, qint64) {
        if (m_timer)
            m_timer->start();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this]() {
        if (m_timer)
            m_timer->start();
    });
    connect(reply, &QNetworkReply::finished, this, &HttpCall::onFinished);
}

void HttpCall::cancel()
{
    // After the call has finished or been cancelled, m_reply is null, so a second cancel does
    // nothing.
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (m_timer)
        m_timer->stop();
    // The reply is disconnected before the abort, so the finished signal that the abort raises
    // never reaches onFinished, and a cancelled call emits no result.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    deleteLater();
}

void HttpCall::fail(const QString& message)
{
    // Only the first forced error counts; a timeout that follows a size failure keeps the size
    // message.
    if (!m_reply || !m_forcedError.isEmpty())
        return;
    m_forcedError = message;
    m_reply->abort(); // finished() follows and reports m_forcedError
}

void HttpCall::onTimeout()
{
    fail(u"读取超时(%1 毫秒内没有收到数据)"_s.arg(m_timer->interval()));
}

void HttpCall::onFinished()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    // With m_reply cleared, later fail and cancel calls do nothing.
    m_reply = nullptr;
    if (m_timer)
        m_timer->stop();

    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // The length is -1 when the server sent no Content-Length.
    result.contentLength = length.isValid() ? length.toLongLong() : -1;
    // The forced error comes first, because after the abort the reply's own error is only the
    // cancellation.
    if (!m_forcedError.isEmpty()) {
        result.error = m_forcedError;
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
    } else {
        result.ok = true;
        result.body = reply->readAll();
    }
    reply->deleteLater();
    emit finished(result);
    deleteLater();
}

HttpClient::HttpClient(QObject* parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    // Cookies live for the lifetime of the client, across its requests.
    m_manager->setCookieJar(new QNetworkCookieJar(m_manager));
}

void HttpClient::setDefaultHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& header : m_defaultHeaders) {
        // Header names are compared without case, so a later "user-agent" replaces an earlier
        // "User-Agent" instead of adding a second one.
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    m_defaultHeaders.append({name, value});
}

HttpCall* HttpClient::send(const HttpRequest& request)
{
    QNetworkRequest req(QUrl(request.address, QUrl::TolerantMode));
    // When redirects are followed, a redirect from https to http is not taken.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, request.followRedirects
                                                                   ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                                   : QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto& header : m_defaultHeaders)
        req.setRawHeader(header.first, header.second);
    // The request's headers are set after the defaults, so a request header with the same name
    // overrides the default.
    for (const auto& header : request.headers)
        req.setRawHeader(header.first, header.second);

    QNetworkReply* reply = nullptr;
    // Method names are compared exactly, so a lowercase "get" goes through sendCustomRequest.
    if (request.method == "GET")
        reply = m_manager->get(req);
    else if (request.method == "HEAD")
        reply = m_manager->head(req);
    else if (request.method == "POST")
        reply = m_manager->post(req, request.body);
    else
        reply = m_manager->sendCustomRequest(req, request.method, request.body);
    return new HttpCall(reply, request, this);
}

HttpCall* FetchPage(const QString& url, const QString& query, HttpClient& client, PageDone done)
{
    HttpRequest request;
    // The "?" is always added, so an empty query leaves the address ending in "?".
    request.address = url + u'?' + query;
    request.timeoutMs = kFetchPageTimeoutMs;
    request.followRedirects = true;
    HttpCall* call = client.send(request);
    const QString address = request.address;
    // The call is the context of the lambda, so the callback goes away with the call; the address
    // is copied so an error message can name it.
    QObject::connect(call, &HttpCall::finished, call, [done = std::move(done), address](const HttpResult& r) {
        if (r.ok)
            done(true, r.body, r.contentType, QString());
        else
            done(false, QByteArray(), QByteArray(), u"网络错误:"_s + r.error + u"\r\n"_s + address);
    });
    return call;
}

void PauseWithMessages(int milliseconds)
{
    // A local event loop keeps signals and timers running during the pause; a negative time counts
    // as 0.
    QEventLoop loop;
    QTimer::singleShot(qMax(0, milliseconds), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace qm
