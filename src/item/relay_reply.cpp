/*
 * Judges and decodes the relay's replies. parseItemReply checks a reply in a fixed order: first
 * whether it is an error reply, then whether it is a complete item_get_response, then whether it
 * names the item asked for. Only after that does it hand the reply to readItem. Each refusal
 * becomes a RelayFailure whose message is the common failure prefix followed by its reason.
 * decodeXmlText resolves the five named entities and numeric references, and dropControls strips
 * control characters from raw replies.
 */
#include "relay_reply.h"

#include "core/text_helpers.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace qm {

QString downloadFailedText()
{
    return u"下载失败.\r\n错误原因: "_s;
}

// The message is built once here, from the shared prefix and the reason.
RelayFailure::RelayFailure(Kind kind, const QString& reason)
    : kind(kind)
    , reason(reason)
    , message(downloadFailedText() + reason)
{
}

QString decodeXmlText(QStringView text)
{
    qsizetype amp = text.indexOf(u'&');
    // A text without any "&" is returned unchanged, without building a new string.
    if (amp < 0)
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    while (amp >= 0) {
        const qsizetype semi = text.indexOf(u';', amp + 1);
        char32_t c = 0;
        // The first ";" after the "&" must leave a name of 1 to 9 characters; anything longer is
        // not treated as a reference.
        if (semi > amp + 1 && semi - amp <= 10) {
            const QStringView name = text.sliced(amp + 1, semi - amp - 1);
            if (name == u"quot")
                c = U'"';
            else if (name == u"amp")
                c = U'&';
            else if (name == u"lt")
                c = U'<';
            else if (name == u"gt")
                c = U'>';
            else if (name == u"apos")
                c = U'\'';
            else if (name.startsWith(u'#') && name.size() > 1) {
                // "&#x41;" and "&#65;" both give "A"; the hex marker may be "x" or "X".
                const bool hex = name[1] == u'x' || name[1] == u'X';
                const QStringView digits = name.sliced(hex ? 2 : 1);
                bool valid = !digits.isEmpty();
                char32_t value = 0;
                for (const QChar d : digits) {
                    const char16_t u = d.unicode();
                    const int digit = (u >= u'0' && u <= u'9')          ? u - u'0'
                                      : hex && (u >= u'a' && u <= u'f') ? u - u'a' + 10
                                      : hex && (u >= u'A' && u <= u'F') ? u - u'A' + 10
                                                                        : -1;
                    // Reading stops once the value already exceeds U+10FFFF, and the reference is
                    // then left as written.
                    if (digit < 0 || value > 0x10FFFF) {
                        valid = false;
                        break;
                    }
                    value = value * (hex ? 16 : 10) + char32_t(digit);
                }
                // Only characters XML allows: no NUL, no lone surrogate, nothing past U+10FFFF.
                if (valid && value > 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
                    c = value;
            }
        }
        // An unknown or refused reference stays in the text as it stands, and the search resumes
        // after its "&".
        if (c == 0) {
            amp = text.indexOf(u'&', amp + 1);
            continue;
        }
        out.append(text.sliced(copied, amp - copied));
        // A character above U+FFFF, such as "&#x1F600;", becomes a surrogate pair of two UTF-16
        // units.
        if (QChar::requiresSurrogates(c)) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
        // Copying resumes after the ";", so the reference text itself is replaced.
        copied = semi + 1;
        amp = text.indexOf(u'&', copied);
    }
    out.append(text.sliced(copied));
    return out;
}

// A short one-line extract of a text that came from outside.
QString shortText(const QString& text)
{
    // simplified() folds line breaks and runs of whitespace into single blanks. Anything over 80
    // characters is cut to 80 plus "...".
    QString line = text.simplified();
    if (line.size() > 80)
        line = line.left(80) + u"..."_s;
    return line;
}

// What a reply may hold: every control character but TAB, CR and LF is
// dropped, whether it came as the character or as a character reference.
QString dropControls(const QString& reply)
{
    // The pattern matches decimal and hexadecimal references, with any leading zeros, to the same
    // characters the filter below removes: 0–8, 11, 12, 14–31 and 127–159. A later decodeXmlText
    // therefore yields none of them.
    static const QRegularExpression references(
        u"&#(?:0*(?:[0-8]|1[124-9]|2[0-9]|3[01]|12[7-9]|1[3-5][0-9])|[xX]0*(?:[0-8bBcCeEfF]|1[0-9a-fA-F]|[7][fF]|[89][0-9a-fA-F]));"_s);
    QString text = reply;
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || (u >= 0x7F && u <= 0x9F);
    });
    return text.replace(references, QString());
}

namespace {

// A reply for another item than the one asked for is no answer to the request:
// why, or empty when the reply is about the item asked for (or names none).
QString wrongItemProblem(const QString& reply, const QString& asked)
{
    // Only the first "<num_iid>" counts. A reply without one passes this check.
    const qsizetype start = reply.indexOf(u"<num_iid>"_s);
    if (start < 0)
        return {};
    const QString got = decodeXmlText(textBetween(reply.mid(start), u"<num_iid>", u"</num_iid>")).trimmed();
    // The id is compared after decoding and trimming, so " 123 " matches "123".
    if (got == asked)
        return {};
    return u"回复的宝贝ID\"%1\"不是所请求的宝贝\"%2\""_s.arg(shortText(got), asked);
}

// The reason an error reply gives: its message, sub-code and sub-message.
QString errorReplyReason(const QString& reply)
{
    // The three parts are always joined by commas, even when some are empty: a reply with only a
    // message gives "msg,,".
    return decodeXmlText(textBetween(reply, u"<msg>", u"</msg>")) + u',' +
           decodeXmlText(textBetween(reply, u"<sub_code>", u"</sub_code>")) + u',' +
           decodeXmlText(textBetween(reply, u"<sub_msg>", u"</sub_msg>"));
}

bool isErrorReply(const QString& reply)
{
    return reply.contains(u"<error_response>"_s);
}

} // namespace

QString errorReplyMessage(const QString& reply)
{
    if (!isErrorReply(reply))
        return {};
    return downloadFailedText() + errorReplyReason(reply);
}

bool isItemGoneReply(const QString& reply)
{
    if (!isErrorReply(reply))
        return false;
    // The sub-code is matched raw and case-insensitively as a substring, so a code containing
    // "Not_Found" counts as gone.
    const QString code = textBetween(reply, u"<sub_code>", u"</sub_code>");
    static const QStringList gone = {u"not_found"_s, u"not-found"_s, u"notfound"_s,  u"is-delete"_s,
                                     u"is_delete"_s, u"deleted"_s,   u"not-exist"_s, u"not_exist"_s};
    for (const QString& word : gone) {
        if (code.contains(word, Qt::CaseInsensitive))
            return true;
    }
    // Some replies say it only in their message.
    const QString message = decodeXmlText(textBetween(reply, u"<sub_msg>", u"</sub_msg>")) + u' ' +
                            decodeXmlText(textBetween(reply, u"<msg>", u"</msg>"));
    static const QStringList goneWords = {u"item-not-exist"_s, u"ITEM_NOT_FOUND"_s, u"宝贝不存在"_s,
                                          u"商品不存在"_s};
    for (const QString& word : goneWords) {
        if (message.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString itemReplyProblem(const QString& reply)
{
    // A reply of only whitespace counts as empty.
    if (reply.trimmed().isEmpty())
        return u"回复为空"_s;
    // The response tag is found with or without attributes.
    qsizetype start = reply.indexOf(u"<item_get_response>"_s);
    if (start < 0)
        start = reply.indexOf(u"<item_get_response "_s);
    // The reply is complete only when the closing tag comes after the opening one.
    if (start >= 0)
        return reply.indexOf(u"</item_get_response>"_s, start) >= 0 ? QString()
                                                                    : u"回复不完整(宝贝数据被截断)"_s;
    // Something else: an HTML page is named by its title, other text by its start.
    QString what = decodeXmlText(textBetween(reply, u"<title>", u"</title>"));
    if (what.trimmed().isEmpty()) {
        static const QRegularExpression tags(u"<[^>]*>"_s);
        what = QString(reply).replace(tags, u" "_s);
    }
    what = shortText(what);
    return what.isEmpty() ? u"回复不是宝贝数据"_s : u"回复不是宝贝数据(%1)"_s.arg(what);
}

Result<Item, RelayFailure> parseItemReply(const QString& reply, const QString& asked)
{
    using enum RelayFailure::Kind;
    // Error replies are checked first, so they never reach the item-reply checks; gone items get
    // their own kind.
    if (isErrorReply(reply))
        return RelayFailure(isItemGoneReply(reply) ? ItemGone : PlatformError, errorReplyReason(reply));
    if (const QString problem = itemReplyProblem(reply); !problem.isEmpty())
        return RelayFailure(NotAnItemReply, problem);
    // An empty asked id skips the check of which item the reply names.
    if (!asked.isEmpty()) {
        if (const QString problem = wrongItemProblem(reply, asked); !problem.isEmpty())
            return RelayFailure(NotThisItem, problem);
    }
    // readItem is reached only once every check above has passed.
    return readItem(reply);
}

} // namespace qm
