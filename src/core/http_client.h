#pragma once

// One small facade over Qt Network for every HTTP exchange of the program:
// a request description in, a result value out, asynchronous, cancellable.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace qm {

struct HttpRequest
{
    QString address; // full address, query included
    QByteArray method = "GET";
    QByteArray body; // sent for POST
    QList<QPair<QByteArray, QByteArray>> headers;
    int timeoutMs = 0;  // longest wait without any data (0 = none)
    int deadlineMs = 0; // longest time for the whole transfer, data flowing or not (0 = none)
    bool followRedirects = true;
    // Largest body taken (0 = no limit). The body is read as it arrives
    // through a small read buffer, so a reply costs about this much memory at
    // most; a reply that goes past it fails.
    qint64 maxBytes = kDefaultMaxBytes;

    static constexpr qint64 kDefaultMaxBytes = 64 * 1024 * 1024;
};

// Bytes Qt Network may hold for a reply before the program has read them.
inline constexpr qint64 kHttpReadBufferBytes = 256 * 1024;

struct HttpResult
{
    bool ok = false;
    QByteArray body;
    QString error; // the failure's message when !ok, in Chinese, without the address
    int status = 0;
    QByteArray contentType;
    qint64 contentLength = -1; // from the header, -1 when absent
    // A redirect's target as the Location header gives it (relative or not),
    // when redirects are not followed; empty otherwise.
    QUrl redirectTarget;
};

class HttpCall : public QObject
{
    Q_OBJECT
public:
    // Stops the transfer; finished() is not emitted afterwards.
    void cancel();
    bool isRunning() const { return m_reply != nullptr || m_refused; }

signals:
    void finished(const qm::HttpResult& result);
    void progress(qint64 received, qint64 total);

private:
    friend class HttpClient;
    HttpCall(QNetworkReply* reply, const HttpRequest& request, QObject* parent);
    // A call refused before it started: finished() reports the error from the event loop.
    HttpCall(const QString& error, QObject* parent);
    void onFinished();
    void onTimeout();
    // Takes what has arrived; false when the call has failed meanwhile.
    bool take();
    void fail(const QString& message);
    QString tooLarge() const;
    QByteArray joinedBody();

    QNetworkReply* m_reply = nullptr;
    QTimer* m_timer = nullptr;
    QTimer* m_deadline = nullptr;
    qint64 m_maxBytes = 0;
    qint64 m_received = 0;
    QList<QByteArray> m_chunks;
    QString m_forcedError;
    bool m_refused = false;
};

// The failure of a finished reply told in Chinese: the HTTP status with its
// meaning ("HTTP 502 网关错误") or the network's reason ("连接被拒绝",
// "找不到服务器", "连接超时" ...). Empty when the reply has no error.
QString networkFailureText(const QNetworkReply& reply);

// True for an absolute http or https address: the only ones fetched. Any
// other scheme (file, data, qrc, ftp ...) and a relative address are
// refused, also as the target of a redirect.
bool isWebAddress(const QUrl& url);

class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(QObject* parent = nullptr);

    // Headers sent with every request of this client (a request's own headers win).
    void setDefaultHeader(const QByteArray& name, const QByteArray& value);

    // Starts the request. The call object belongs to the client and deletes
    // itself after finished() has been delivered.
    HttpCall* send(const HttpRequest& request);

    QNetworkAccessManager* manager() const { return m_manager; }

private:
    QNetworkAccessManager* m_manager;
    QList<QPair<QByteArray, QByteArray>> m_defaultHeaders;
};

inline constexpr int kFetchPageTimeoutMs = 3500;

// Fetches address + "?" + query (the question mark is added also for an empty
// query), cookies kept by the client, redirects followed, read time-out
// timeoutMs (3500 ms unless given). Calls done with the body bytes on success,
// or with the failure text "网络错误:" + message + CR LF + full address.
using PageDone = std::function<void(bool ok, const QByteArray& body, const QByteArray& contentType,
                                    const QString& failure)>;
HttpCall* fetchPage(const QString& url, const QString& query, HttpClient& client, PageDone done,
                    int timeoutMs = kFetchPageTimeoutMs);

// Waits milliseconds while the event loop keeps running (input, timers,
// repaints): handlers such as a cancel button run inside the pause.
void pauseWithMessages(int milliseconds);

} // namespace qm
