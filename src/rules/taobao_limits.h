#pragma once

// The limits Taobao checks when an item is uploaded, tested on the values a
// record is written with, so that nothing is refused unseen: what can be cut
// without making the record wrong is cut (the title, the item pictures, the
// item price outside the SKU range, the item quantity), the rest is told.
// Pure functions over values: no files, no store, no network.

#include "core/money.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace qm {

// Bytes are counted as titleBytes() counts them (1 for an ASCII character, 2
// for any other), for every value below measured in bytes: this is how the
// listing tool counts, not UTF-8.
struct TaobaoLimits
{
    int maxTitleBytes;
    int minDescriptionChars;
    int maxDescriptionChars; // a surrogate pair is one character
    int maxItemPictures;
    Money minPrice;
    Money maxPrice;
    std::int64_t maxQuantity;  // of the item and of each SKU; the least is 0
    int maxOuterIdBytes;       // merchant code (column outer_id)
    int maxPropsBytes;         // properties (column cateProps)
    int maxSkuPropertiesBytes; // the properties of one SKU
    int maxInputValuesBytes;   // user input values (column inputValues)
    int maxPropertyAliasChars; // property aliases (column propAlias)
};

// 淘宝发布规则 (Taobao's item publishing rules), numbers last checked 2026-12-17.
inline constexpr TaobaoLimits kTaobaoLimits{
    .maxTitleBytes = 60,
    .minDescriptionChars = 5,
    .maxDescriptionChars = 25'000,
    .maxItemPictures = 5,
    .minPrice = Money::fromCents(1),
    .maxPrice = Money::fromYuan(100'000'000),
    .maxQuantity = 900'000'000,
    .maxOuterIdBytes = 64,
    .maxPropsBytes = 549,
    .maxSkuPropertiesBytes = 512,
    .maxInputValuesBytes = 3'999,
    .maxPropertyAliasChars = 800,
};

// --- titles ---------------------------------------------------------------

// How far back from a cut in a Latin word cutTitle looks for a blank to cut
// at instead, in bytes.
inline constexpr int kCutWordBackBytes = 10;

// Bytes of a text as Taobao counts them: 1 for an ASCII character, 2 for any
// other character (a surrogate pair is one character).
int titleBytes(QStringView title);
// Characters of a text, a surrogate pair counted once.
qsizetype characterCount(QStringView text);
// The longest start of the title within maxBytes, blanks at its end trimmed.
// A character with its combining marks, and an emoji joined by U+200D or
// followed by a variation selector, stay whole; a Latin word is cut at the
// blank before it when that blank lies within kCutWordBackBytes of the cut.
QString cutTitle(const QString& title, int maxBytes = kTaobaoLimits.maxTitleBytes);
// prefix + title + suffix within maxBytes: the shop keeper's prefix and suffix
// stay whole and the title between them is cut. Affixes that alone do not
// fit leave the whole text cut at its end.
QString fitTitle(const QString& prefix, const QString& title, const QString& suffix,
                 int maxBytes = kTaobaoLimits.maxTitleBytes);

// --- the values of an item ------------------------------------------------------

struct ListingSku
{
    QString price;
    QString quantity;
    QString properties; // "1627207:28320;20509:28314"
};

// The values of one item the rules and limits look at and change.
struct ListingValues
{
    QString numIid;
    QString title;
    QString price;
    QString quantity;
    QString state;
    QString city;
    QString postageId;
    QString outerId; // the merchant code as written
    QString description;
    QList<ListingSku> skus;
    QStringList itemPictures;
    QString props;
    QString inputValues;
    QString propertyAlias;
};

struct ListingReport
{
    QString priceBefore;
    QString priceAfter;
    QString skipReason;  // not empty: the item is not written
    QStringList changes; // what the rules changed
    QStringList limits;  // what a limit cut, or what Taobao will refuse
    int refusals = 0;    // of the limits, those Taobao will refuse (the value is left as it is)

    bool skipped() const { return !skipReason.isEmpty(); }
};

// Taobao's limits on every value but the description's length (which is
// counted on the description as written, see checkDescriptionLimits): cuts
// the title and the item pictures, rounds prices to the cent, puts an item
// price outside the SKU range at the lowest SKU price and the item quantity
// at the sum of the SKU quantities, and tells in report.limits what it did
// and what Taobao will refuse (counted in report.refusals).
void checkTaobaoLimits(ListingValues& item, ListingReport& report);

// --- descriptions -----------------------------------------------------------

// The HTML without what does not show: comments, the attributes class, id,
// data-*, on… (event handlers) and style (unless it holds a picture:
// "url("), and runs of blanks between tags made one blank.
QString withoutHiddenMarkup(const QString& html);

// The description's length as Taobao counts it: too short is told; too long
// first loses what does not show (withoutHiddenMarkup), and what is still
// too long is told. Lines go to report.limits, refusals counted.
void checkDescriptionLimits(QString& description, ListingReport& report);

} // namespace qm
