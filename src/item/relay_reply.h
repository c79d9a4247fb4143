#pragma once

// The relay's reply to the item request, read and judged: its text made
// safe (control characters dropped), its character references decoded, an
// error reply or a reply that is no item reply told as the user is shown it.

#include "core/result.h"
#include "item/item.h"

#include <QString>
#include <QStringView>

namespace qm {

// "下载失败.\r\n错误原因: ", the start of every failed download's message.
QString downloadFailedText();

// Why the item request gave no item: its kind, for the callers that act on
// it, beside the reason and the message the user is shown.
struct RelayFailure
{
    enum class Kind {
        NotAnId,        // the item id is not a number: never sent
        Transport,      // the relay was not reached or failed: network, time-out, HTTP error status
        TooLarge,       // the reply went past the limit
        PlatformError,  // the platform's error reply (<error_response>)
        ItemGone,       // an error reply that says the item does not exist (any more)
        NotAnItemReply, // empty, cut off, or something else (an HTML page)
        NotThisItem,    // the reply is about another item than the one asked for
    };

    RelayFailure(Kind kind, const QString& reason);

    Kind kind;
    QString reason;  // why, on its own: "回复为空", "Invalid session,isv.item-not-exist,宝贝不存在"
    QString message; // as the user is shown it: downloadFailedText() + reason
};

// Decodes the character references of XML text: &quot; &amp; &lt; &gt;
// &apos; and the numeric ones (&#39; &#x27;). Anything else stays as it is.
QString decodeXmlText(QStringView text);

// The reply as the program keeps it: every control character but TAB, CR and
// LF dropped, whether it came as the character or as a character reference.
QString dropControls(const QString& reply);

// A one-line extract of at most 80 characters of a text that came from outside.
QString shortText(const QString& text);

// The message of an <error_response> reply, or empty when the reply is none.
// The texts of the reply are decoded (character references).
QString errorReplyMessage(const QString& reply);

// Empty for an item reply (<item_get_response> ... </item_get_response>);
// otherwise a short reason why the reply is none: empty, cut off, or
// something else (an HTML page, named by its title).
QString itemReplyProblem(const QString& reply);

// True for a platform error reply that says the item does not exist or was deleted.
bool isItemGoneReply(const QString& reply);

// The reply judged and read, once: its item, or why it holds none. A platform
// error reply (PlatformError, or ItemGone for an item that does not exist any
// more), an empty, cut-off or foreign reply (NotAnItemReply) and, when asked
// is given, a reply about another item (NotThisItem) are failures, with the
// message the user is shown ("下载失败.\r\n错误原因: ...").
Result<Item, RelayFailure> parseItemReply(const QString& reply, const QString& asked = {});

} // namespace qm
