#pragma once

// One small facade over Qt Network for every HTTP exchange of the program:
// a request description in, a result value out, asynchronous, cancellable.

#include "core/result.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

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

// Why an exchange failed: its kind, for the callers that act on it, beside
// the message the user is shown (Chinese, without the address).
struct HttpFailure
{
    enum class Kind {
        Unsupported,  // not an http or https address: never sent
        Refused,      // the server refused the connection
        HostNotFound, // the server's name is not known
        Timeout,      // no data within the read time-out, past the deadline, or no connection in time
        TooLarge,     // the body went past the request's maxBytes
        Status,       // the server answered with an HTTP error status (400 and up)
        Network,      // any other failure of the network or the exchange
    };
    Kind kind = Kind::Network;
    QString message;
    int status = 0; // the HTTP status when the server answered, 0 otherwise
};

// What a successful exchange brought.
struct HttpReply
{
    QByteArray body;
    int status = 0;
    QByteArray contentType;
    qint64 contentLength = -1; // from the header, -1 when absent
    // A redirect's target as the Location header gives it (relative or not),
    // when redirects are not followed; empty otherwise.
    QUrl redirectTarget;
};

using HttpResult = Result<HttpReply, HttpFailure>;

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
    // A call refused before it started: finished() reports the failure from the event loop.
    HttpCall(HttpFailure failure, QObject* parent);
    void onFinished();
    void onTimeout();
    // Takes what has arrived; false when the call has failed meanwhile.
    bool take();
    void fail(HttpFailure failure);
    HttpFailure tooLarge() const;
    QByteArray joinedBody();

    QNetworkReply* m_reply = nullptr;
    QTimer* m_timer = nullptr;
    QTimer* m_deadline = nullptr;
    qint64 m_maxBytes = 0;
    qint64 m_received = 0;
    QList<QByteArray> m_chunks;
    std::optional<HttpFailure> m_forced; // the failure that ended the call, before the reply did
    bool m_refused = false;
};

// The failure of a finished reply that has an error: its kind, and its
// message in Chinese: the HTTP status with its meaning ("HTTP 502 网关错误")
// or the network's reason ("连接被拒绝", "找不到服务器", "连接超时" ...).
HttpFailure networkFailure(const QNetworkReply& reply);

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
