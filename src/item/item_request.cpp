/*
 * Builds and sends the signed taobao.item.get request to the relay. buildItemRequest sorts the
 * eight parameters and signs them with signParams. It then appends the encoded account code and
 * the program version after the signature, so neither of them is signed. ItemRequester posts that
 * body through HttpClient, runs one call at a time, and turns the reply into an Item or a
 * RelayFailure through parseItemReply. A generation counter lets cancel and a new request silence
 * a refusal still queued for an earlier one.
 */
#include "item_request.h"

#include "core/clock.h"
#include "core/request_headers.h"
#include "core/text_helpers.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

const char16_t* const kItemFields =
    u"title,cid,seller_cids,stuff_status,location.state,location.city,type,price,increment,num,valid_thru,"
    u"freight_payer,post_fee,ems_fee,express_fee,has_invoice,has_warranty,approve_status,has_showcase,list_"
    u"time,"
    u"desc,props,postage_id,has_discount,modified,,auction_point,sku.price,sku.quantity,sku.properties,input_"
    u"pids,"
    u"input_str,outer_id,props_name,property_alias,auto_fill,num_iid,nick,features,global_stock_type,sub_"
    u"stock,"
    u"item_size,item_weight,sell_promise,item_img.url,item_img.position,prop_img.url,prop_img.position,"
    u"prop_img.properties,global_stock_country,custom_made_type_id,wireless_desc,barcode,sell_point";

QString signParams(const QString& paramLines, const QString& secret)
{
    // The lines "a=1\r\nb=2\r\n" become "a1b2", which is hashed as secret + "a1b2" + secret.
    QString text = paramLines;
    text.remove(u'=');
    text.remove(u"\r\n"_s);
    const QByteArray digest =
        QCryptographicHash::hash(QString(secret + text + secret).toUtf8(), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex()).toUpper();
}

QByteArray encodeCodeId(const QString& codeId)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    // The code is encoded as UTF-8 bytes, so a non-ASCII character becomes one %XX group per byte:
    // "é" gives "%C3%A9", and a blank gives "%20".
    for (const char ch : trimControls(codeId).toUtf8()) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == ' ' || b == '#' || b == '%' || b == '*' || b == '+' || b == '<' || b == '>' || b >= 0x80) {
            encoded.append('%');
            // The high nibble comes first, then the low one, as upper-case hexadecimal digits.
            encoded.append(hex[b >> 4]);
            encoded.append(hex[b & 0x0F]);
        } else {
            encoded.append(char(b));
        }
    }
    return encoded;
}

ItemRequestText buildItemRequest(const QString& numIid, const ItemCredentials& credentials,
                                 const QString& programVersion, const QDateTime& timestamp,
                                 const QString& relayUrl)
{
    ItemRequestText r;
    r.sortedPairs = {
        u"app_key="_s + credentials.appKey,
        u"fields="_s + QString::fromUtf16(kItemFields),
        u"format=xml"_s,
        u"method=taobao.item.get"_s,
        u"num_iid="_s + numIid,
        u"sign_method=md5"_s,
        u"timestamp="_s + timestamp.toString(u"yyyy-MM-dd HH:mm:ss"_s),
        u"v=2.0"_s,
    };
    // The case-insensitive stable sort puts the pairs in signing order whatever their listed
    // order. Equal keys would keep the order in which they are listed.
    std::stable_sort(r.sortedPairs.begin(), r.sortedPairs.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // The trailing CR LF is removed again by signParams along with the others, which leaves the
    // pairs joined without "=".
    r.signature = signParams(r.sortedPairs.join(u"\r\n"_s) + u"\r\n"_s, credentials.appSecret);
    const QString signedText = r.sortedPairs.join(u'&') + u"&sign="_s + r.signature;
    const QByteArray tail = "&qmversion=" + programVersion.toUtf8();
    // The body is the signed pairs with sign, then codeid and qmversion, which come after the
    // signature.
    r.body = signedText.toUtf8() + "&codeid=" + encodeCodeId(credentials.codeId) + tail;
    // The account code is masked in the debug line; the secret is never part of either text.
    r.debugLine = relayUrl + u'?' + signedText + u"&codeid=******"_s + QString::fromUtf8(tail);
    return r;
}

bool isItemId(const QString& numIid)
{
    // Up to 20 ASCII digits are accepted. "0" passes, while " 1", "+1" or an empty id fail.
    if (numIid.isEmpty() || numIid.size() > 20)
        return false;
    for (const QChar c : numIid) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

ItemRequester::ItemRequester(const Endpoint& endpoint, const ItemCredentials& credentials,
                             const QString& programVersion, QObject* parent)
    : QObject(parent)
    , m_endpoint(endpoint)
    , m_credentials(credentials)
    , m_version(programVersion)
    , m_client(new HttpClient(this))
{
}

void ItemRequester::cancel()
{
    // Raising the generation drops any refusal already queued. m_call is a QPointer, so a call
    // already destroyed reads as null here.
    ++m_generation;
    if (m_call)
        m_call->cancel();
}

void ItemRequester::requestItem(const QString& numIid)
{
    // A new request first cancels the running one, so only the latest request can emit.
    cancel();
    if (!isItemId(numIid)) {
        // Never sent: the id travels unencoded in the signed body.
        QTimer::singleShot(0, this, [this, generation = m_generation, numIid] {
            if (generation == m_generation)
                emit failed(RelayFailure(RelayFailure::Kind::NotAnId,
                                         u"宝贝ID\""_s + shortText(numIid) + u"\"不是数字"_s));
        });
        return;
    }
    const ItemRequestText text =
        buildItemRequest(numIid, m_credentials, m_version, currentDateTime(), m_endpoint.relayUrl);
    emit debugText(text.debugLine);

    HttpRequest request;
    request.address = m_endpoint.relayUrl;
    request.method = "POST";
    request.body = text.body;
    request.timeoutMs = m_timeoutMs;
    request.deadlineMs = m_deadlineMs;
    request.maxBytes = kRelayReplyMaxBytes;
    request.headers = itemRelayHeaders(m_endpoint.relayReferer.toUtf8());
    m_call = m_client->send(request);
    connect(m_call, &HttpCall::finished, this, [this, numIid](const HttpResult& result) {
        // m_call is cleared before anything is emitted, so isRunning is false inside the slots. A
        // requestItem called from a slot then does not cancel this finished call.
        m_call = nullptr;
        if (!result) {
            // A failure before any reply is reported like a platform error, never left waiting.
            if (result.failure().kind == HttpFailure::Kind::TooLarge)
                emit failed(RelayFailure(RelayFailure::Kind::TooLarge,
                                         u"回复过大(超过 %1 MB)"_s.arg(kRelayReplyMaxBytes >> 20)));
            else
                emit failed(RelayFailure(RelayFailure::Kind::Transport, result.error()));
            return;
        }
        // The body is decoded from UTF-8 and its control characters are dropped before it is shown
        // or parsed.
        const QString reply = dropControls(QString::fromUtf8(result->body));
        emit debugText(reply);
        // Only an item reply about the item asked for becomes a row: an error
        // reply, an error page, a cut-off or an empty body is a failed download.
        const Result<Item, RelayFailure> item = parseItemReply(reply, numIid);
        if (!item)
            emit failed(item.failure());
        else
            emit replied(*item);
    });
}

} // namespace qm
