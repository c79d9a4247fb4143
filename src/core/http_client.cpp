#include "http_client.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;

namespace qm {

HttpCall::HttpCall(QNetworkReply* reply, const HttpRequest& request, QObject* parent)
    : QObject(parent)
    , m_reply(reply)
    , m_maxBytes(request.maxBytes)
{
    // Qt Network keeps at most this much unread; the rest waits in the
    // connection until it is taken, so the body is never held twice.
    reply->setReadBufferSize(kHttpReadBufferBytes);
    // A request with a body (POST) starts a moment later, and the size set
    // before that never reaches the connection: without it the reply is read
    // from the network as fast as it comes, piles up unread, and the signals
    // that would let it be taken are held back while more keeps coming. Set
    // it again once the request has started (the start is queued first).
    if (request.method != "GET" && request.method != "HEAD") {
        QMetaObject::invokeMethod(
            reply, [reply] { reply->setReadBufferSize(kHttpReadBufferBytes); }, Qt::QueuedConnection);
    }
    if (request.timeoutMs > 0) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setInterval(request.timeoutMs);
        connect(m_timer, &QTimer::timeout, this, &HttpCall::onTimeout);
        m_timer->start();
    }
    if (request.deadlineMs > 0) {
        m_deadline = new QTimer(this);
        m_deadline->setSingleShot(true);
        m_deadline->setInterval(request.deadlineMs);
        connect(m_deadline, &QTimer::timeout, this, [this] {
            fail({HttpFailure::Kind::Timeout,
                  u"传输超时(%1 秒内未完成)"_s.arg((m_deadline->interval() + 999) / 1000)});
        });
        m_deadline->start();
    }
    connect(reply, &QNetworkReply::readyRead, this, [this]() {
        if (m_timer)
            m_timer->start(); // data is flowing: no read time-out
        take();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (m_timer)
            m_timer->start();
        emit progress(received, total);
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64, qint64) {
        if (m_timer)
            m_timer->start();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this]() {
        if (m_timer)
            m_timer->start();
        // A declared length over the limit fails before anything is read. A
        // HEAD reply declares the length of a body that never comes.
        const QVariant length = m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        const bool head = m_reply && m_reply->operation() == QNetworkAccessManager::HeadOperation;
        if (!head && m_maxBytes > 0 && length.isValid() && length.toLongLong() > m_maxBytes)
            fail(tooLarge());
    });
    connect(reply, &QNetworkReply::finished, this, &HttpCall::onFinished);
}

HttpCall::HttpCall(HttpFailure failure, QObject* parent)
    : QObject(parent)
    , m_forced(std::move(failure))
    , m_refused(true)
{
    QTimer::singleShot(0, this, [this] {
        if (!m_refused)
            return;
        m_refused = false;
        emit finished(HttpResult(*m_forced));
        deleteLater();
    });
}

void HttpCall::cancel()
{
    if (m_refused) {
        m_refused = false;
        deleteLater();
        return;
    }
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (m_timer)
        m_timer->stop();
    if (m_deadline)
        m_deadline->stop();
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    m_chunks.clear();
    deleteLater();
}

HttpFailure HttpCall::tooLarge() const
{
    return {HttpFailure::Kind::TooLarge, u"响应超过 %1 字节"_s.arg(m_maxBytes)};
}

bool HttpCall::take()
{
    while (m_reply && !m_forced) {
        const qint64 available = m_reply->bytesAvailable();
        if (available <= 0)
            return true;
        QByteArray chunk = m_reply->read(available);
        if (chunk.isEmpty())
            return true;
        m_received += chunk.size();
        if (m_maxBytes > 0 && m_received > m_maxBytes) {
            m_chunks.clear();
            fail(tooLarge());
            return false;
        }
        m_chunks.append(std::move(chunk));
    }
    return m_reply != nullptr && !m_forced;
}

QByteArray HttpCall::joinedBody()
{
    if (m_chunks.size() == 1)
        return std::exchange(m_chunks, {}).takeFirst();
    QByteArray body;
    body.reserve(m_received);
    // Each piece is let go as soon as it is copied: the body is held about once.
    for (QByteArray& chunk : m_chunks) {
        body.append(chunk);
        chunk = QByteArray();
    }
    m_chunks.clear();
    return body;
}

void HttpCall::fail(HttpFailure failure)
{
    if (!m_reply || m_forced)
        return;
    m_forced = std::move(failure);
    m_reply->abort(); // finished() follows and reports m_forced
}

void HttpCall::onTimeout()
{
    fail({HttpFailure::Kind::Timeout, u"读取超时(%1 毫秒内没有收到数据)"_s.arg(m_timer->interval())});
}

void HttpCall::onFinished()
{
    if (!m_reply)
        return;
    if (!m_forced && m_reply->error() == QNetworkReply::NoError)
        take(); // what arrived with the end; may fail on the limit (and come back here)
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (m_timer)
        m_timer->stop();
    if (m_deadline)
        m_deadline->stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    HttpResult result = [&]() -> HttpResult {
        if (m_forced) {
            HttpFailure failure = *m_forced;
            failure.status = status;
            return failure;
        }
        if (reply->error() != QNetworkReply::NoError)
            return networkFailure(*reply);
        HttpReply answer;
        answer.status = status;
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        answer.contentLength = length.isValid() ? length.toLongLong() : -1;
        answer.redirectTarget = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        answer.body = joinedBody();
        return answer;
    }();
    m_chunks.clear();
    reply->deleteLater();
    emit finished(result);
    deleteLater();
}

static QString statusMeaning(int status)
{
    switch (status) {
    case 400:
        return u"请求无效"_s;
    case 401:
        return u"未授权"_s;
    case 403:
        return u"禁止访问"_s;
    case 404:
        return u"找不到该地址"_s;
    case 405:
        return u"不允许的请求方法"_s;
    case 408:
        return u"请求超时"_s;
    case 410:
        return u"已删除"_s;
    case 429:
        return u"请求过于频繁"_s;
    case 500:
        return u"服务器内部错误"_s;
    case 501:
        return u"服务器不支持该请求"_s;
    case 502:
        return u"网关错误"_s;
    case 503:
        return u"服务暂不可用"_s;
    case 504:
        return u"网关超时"_s;
    default:
        return status >= 500 ? u"服务器错误"_s : u"请求被拒绝"_s;
    }
}

// The network's reason for a failure without an HTTP error status.
static QString networkReason(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return QString();
    case QNetworkReply::ConnectionRefusedError:
        return u"连接被拒绝"_s;
    case QNetworkReply::RemoteHostClosedError:
        return u"服务器关闭了连接"_s;
    case QNetworkReply::HostNotFoundError:
        return u"找不到服务器"_s;
    case QNetworkReply::TimeoutError:
        return u"连接超时"_s;
    case QNetworkReply::OperationCanceledError:
        return u"传输被中止"_s;
    case QNetworkReply::SslHandshakeFailedError:
        return u"安全连接(SSL)失败"_s;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return u"网络不可用"_s;
    case QNetworkReply::TooManyRedirectsError:
        return u"重定向次数过多"_s;
    case QNetworkReply::InsecureRedirectError:
        return u"重定向到不安全的地址"_s;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return u"代理服务器错误"_s;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return u"服务器的回复不符合协议"_s;
    default:
        return u"网络错误(代码 %1)"_s.arg(int(error));
    }
}

HttpFailure networkFailure(const QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return {HttpFailure::Kind::Status, u"服务器返回 HTTP %1 %2"_s.arg(status).arg(statusMeaning(status)),
                status};
    HttpFailure::Kind kind = HttpFailure::Kind::Network;
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        kind = HttpFailure::Kind::Refused;
        break;
    case QNetworkReply::HostNotFoundError:
        kind = HttpFailure::Kind::HostNotFound;
        break;
    case QNetworkReply::TimeoutError:
        kind = HttpFailure::Kind::Timeout;
        break;
    default:
        break;
    }
    return {kind, networkReason(reply.error()), status};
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
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    m_defaultHeaders.append({name, value});
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

HttpCall* HttpClient::send(const HttpRequest& request)
{
    const QUrl url(request.address, QUrl::TolerantMode);
    if (!isWebAddress(url))
        return new HttpCall({HttpFailure::Kind::Unsupported,
                             u"不支持的地址(只取 http 和 https 地址): "_s + request.address.left(200)},
                            this);
    QNetworkRequest req(url);
    // Qt Network follows redirects only to http and https, and never from https down to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, request.followRedirects
                                                                   ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                                   : QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Replies come uncompressed. Qt Network (6.4) inflates a gzip reply
    // wrongly when the read buffer is limited: past a few megabytes the body
    // ends early yet counts as complete, and an endless one stalls until the
    // read time-out instead of reaching the size limit.
    req.setRawHeader("Accept-Encoding", "identity");
    for (const auto& header : m_defaultHeaders)
        req.setRawHeader(header.first, header.second);
    for (const auto& header : request.headers)
        req.setRawHeader(header.first, header.second);

    QNetworkReply* reply = nullptr;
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

HttpCall* fetchPage(const QString& url, const QString& query, HttpClient& client, PageDone done,
                    int timeoutMs)
{
    HttpRequest request;
    request.address = url + u'?' + query;
    request.timeoutMs = timeoutMs;
    request.followRedirects = true;
    HttpCall* call = client.send(request);
    const QString address = request.address;
    QObject::connect(call, &HttpCall::finished, call, [done = std::move(done), address](const HttpResult& r) {
        if (r)
            done(true, r->body, r->contentType, QString());
        else
            done(false, QByteArray(), QByteArray(), u"网络错误:"_s + r.error() + u"\r\n"_s + address);
    });
    return call;
}

void pauseWithMessages(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(qMax(0, milliseconds), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace qm
