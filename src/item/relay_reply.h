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

// Empty when the reply is about the item asked for (or names no item);
// otherwise why it is no answer to the request.
QString wrongItemProblem(const QString& reply, const QString& asked);

// The item of a reply. A platform error reply, an empty, cut-off or foreign
// reply is a failure with the text the user is shown
// ("下载失败.\r\n错误原因: ..."), as the item request tells it.
Result<Item> parseItemReply(const QString& reply);

} // namespace qm
