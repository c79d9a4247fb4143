#pragma once

// The description of an item as HTML: what the listing rules take out of it
// (the addresses of other sites, the seller's contacts, banned words) and the
// form the package gets it in (HTML blanks as blanks, links made inert). Pure
// functions over text; every change keeps the tags balanced as they were.

#include <QString>
#include <QStringList>

namespace qm {

// Takes out every address that is not a picture's: "<a>" elements become
// their text; iframe, frame, embed, object, form and script elements go with
// their content; attributes holding an address (any scheme, "//host", "www.",
// a shop or marketplace host, character references decoded first) go, except
// the pictures' own (img sources, background); url(...) in a style stays only
// for a picture file; addresses in the text and in alt and title go. Comments
// go too.
QString removeLinks(const QString& html, int* removed = nullptr);

// Takes QQ numbers, WeChat ids, Wangwang names, mobile and landline numbers
// out of the text, also when a label and its value stand in neighbouring
// inline tags, and out of alt and title; a label left without its value goes
// with it. Item numbers, sizes, prices and dates stay.
QString removeContacts(const QString& html, int* removed = nullptr);

// The text between the tags without the words (Latin letters without regard
// to case); found gets each word that was there.
QString removeBannedWords(const QString& html, const QStringList& words, QStringList* found = nullptr);

// "<a ...>" becomes "<span>" and "</a>" "</span>" (either case): the link's
// text stays, its address goes.
QString linksAsSpans(const QString& html);

// The description with its HTML blanks ("&nbsp;") as blanks.
QString descriptionWithBlanks(const QString& description);

// The description as the package gets it when its pictures stay where they
// are: HTML blanks as blanks and, with clearLinks, links as spans.
QString packageDescription(const QString& description, bool clearLinks);

} // namespace qm
