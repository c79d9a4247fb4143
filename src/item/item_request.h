#pragma once

// The signed taobao.item.get request posted to the relay, and its reply.

#include "core/http_client.h"
#include "item/item.h"
#include "item/relay_reply.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

namespace qm {

// The fixed field list of the request (54 entries, the 26th empty).
extern const char16_t* const kItemFields;

struct ItemCredentials
{
    QString appKey;
    QString appSecret; // signs; never sent, logged or shown
    QString codeId;    // sent encoded; masked in the debug memo
};

// The signature: every "=" and every CR LF removed from the lines, the secret
// before and after, UTF-8, MD5, 32 upper-case hexadecimal digits.
QString signParams(const QString& paramLines, const QString& secret);

// The account code as the relay gets it: trimmed, UTF-8, with a blank, "#",
// "%", "*", "+", "<", ">" and every byte from 128 up percent-encoded.
QByteArray encodeCodeId(const QString& codeId);

struct ItemRequestText
{
    QStringList sortedPairs; // the eight key=value texts in signing order
    QString signature;
    QByteArray body;   // what is posted
    QString debugLine; // relay + "?" + body with the account code masked
};

ItemRequestText buildItemRequest(const QString& numIid, const ItemCredentials& credentials,
                                 const QString& programVersion, const QDateTime& timestamp,
                                 const QString& relayUrl);

// True for an item id the request takes: decimal digits only.
bool isItemId(const QString& numIid);

// One request at a time: requestItem starts it and returns at once; the
// item, read from the reply and judged once, or the failure with its kind
// arrives by signal.
class ItemRequester : public QObject
{
    Q_OBJECT
public:
    struct Endpoint
    {
        QString relayUrl;     // ApiRelayUrl
        QString relayReferer; // ApiRelayReferer
    };

    ItemRequester(const Endpoint& endpoint, const ItemCredentials& credentials, const QString& programVersion,
                  QObject* parent = nullptr);

    void requestItem(const QString& numIid);
    void cancel();
    bool isRunning() const { return m_call != nullptr; }

    // Longest wait without data (10 s by default).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // Longest time for the whole reply, data flowing or not (30 s by default).
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }

    // The largest reply taken; a longer one fails as "回复过大" (RelayFailure::Kind::TooLarge).
    static constexpr qint64 kRelayReplyMaxBytes = 64 * 1024 * 1024;

signals:
    // The item of the reply, when it is an item reply about the item asked for.
    void replied(const qm::Item& item);
    // Why there is no item: a platform error (ItemGone when the item does not
    // exist any more), a transport failure, time-out or HTTP error status, a
    // reply that is no item reply (itemReplyProblem) or one for another item,
    // a reply too large, or an item id that is not a number. Its message is
    // "下载失败." + CR LF + "错误原因: " + the reason. Control characters
    // other than TAB, CR and LF are dropped from a reply before it is used.
    void failed(const qm::RelayFailure& failure);
    // The request line (account code masked) and the reply, for the debug memo.
    void debugText(const QString& text);

private:
    Endpoint m_endpoint;
    ItemCredentials m_credentials;
    QString m_version;
    HttpClient* m_client;
    QPointer<HttpCall> m_call;
    int m_timeoutMs = 10000;
    int m_deadlineMs = 30000;
    quint64 m_generation = 0; // a refusal queued for an earlier request is dropped
};

} // namespace qm
