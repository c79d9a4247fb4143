#pragma once

// The shop keeper's listing rules: how an item copied from another shop is
// made his own before it is written to a package (prices by bands, title
// words, description links and contacts, his shop's values). Taobao's limits
// on the result are taobao_limits.h. Pure functions over values: no files,
// no store, no network.

#include "core/money.h"
#include "rules/taobao_limits.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace qm {

// Multipliers carry four decimals: 1.5 is 15000.
inline constexpr std::int64_t kMultiplierScale = 10'000;

struct PriceBand
{
    Money from;                                 // inclusive
    std::optional<Money> to;                    // exclusive; none: open at the top
    std::int64_t multiplier = kMultiplierScale; // scaled by kMultiplierScale
    Money amount;                               // added after the multiplier, may be negative

    bool contains(Money price) const { return price >= from && (!to || price < *to); }
    bool operator==(const PriceBand&) const = default;
};

enum class CentsMode { Keep, Whole, Ninety, NinetyNine };
enum class BannedAction { Delete, Skip, Warn };

struct PriceRules
{
    QList<PriceBand> bands; // sorted by from, never overlapping
    CentsMode cents = CentsMode::Keep;
    Money minimum = Money::fromCents(1);

    bool active() const { return !bands.isEmpty(); }
    bool operator==(const PriceRules&) const = default;
};

struct Replacement
{
    QString find;
    QString replaceWith;
    bool operator==(const Replacement&) const = default;
};

struct TitleRules
{
    QStringList banned;
    BannedAction bannedAction = BannedAction::Delete;
    QList<Replacement> replacements; // applied in this order
    QString prefix;
    QString suffix;
    bool operator==(const TitleRules&) const = default;
};

struct DescriptionRules
{
    bool removeLinks = false;
    bool removeContacts = false;
    QString headerFile; // as the user named it, for showing the rules
    QString footerFile;
    QString header; // the HTML put before and after the description
    QString footer;
    bool operator==(const DescriptionRules&) const = default;
};

// What follows the merchant-code prefix: the item's number (the default) or
// the merchant code the copied item came with ("A778-BK" → "HX-A778-BK").
enum class OuterIdBase { NumIid, OuterId };

struct ShopRules
{
    QString postageId; // empty: not set ("0" is written)
    QString state;     // empty: the reply's
    QString city;      // empty: the reply's
    std::optional<int> quantity;
    QString outerIdPrefix; // empty: the merchant code as found
    OuterIdBase outerIdBase = OuterIdBase::NumIid;
    bool operator==(const ShopRules&) const = default;
};

struct ListingRules
{
    PriceRules price;
    TitleRules title;
    DescriptionRules description;
    ShopRules shop;

    // No rule set at all: items go into the package as they come.
    bool isEmpty() const { return *this == ListingRules{}; }
    bool operator==(const ListingRules&) const = default;
};

// --- prices ---------------------------------------------------------------

// Prices are read with Money::parse ("12", "12.5", "12.50"; no blank, sign or
// third decimal) and written with Money::toString() ("12.50").

// One price through the bands, the cents and the floor. A price outside
// every band keeps its value but still takes the cents and the floor.
// None when the result does not fit in an amount (a huge price times a large multiplier).
std::optional<Money> applyPriceRules(const PriceRules& rules, Money price);

// --- titles ---------------------------------------------------------------

// Runs of blanks (space, TAB, full-width space) become one space; ends trimmed.
QString collapseBlanks(const QString& text);
// Where needle occurs in text from `from`, Latin letters compared without
// regard to case; -1 when it does not.
qsizetype indexOfFolded(QStringView text, QStringView needle, qsizetype from = 0);
// text without every occurrence of each word (Latin letters without regard to case).
QString removeWords(const QString& text, const QStringList& words, QStringList* found = nullptr);

// The longest title the replace step makes; a pair that would make it
// longer is not applied, nor are the ones after it.
inline constexpr qsizetype kMaxReplacedTitle = 1000;

struct TitleOutcome
{
    QString title;
    QString skipReason;   // not empty: the item is not written
    QStringList changes;  // what the rules changed
    QStringList warnings; // kept but told
    QStringList limits;   // what Taobao's length limit cut
};
// The title through the banned words, the replacements and the blanks, then
// between the prefix and the suffix, cut to Taobao's length (fitTitle). A
// title with nothing left of its own is skipped ("标题为空").
TitleOutcome applyTitleRules(const TitleRules& rules, const QString& title);

// --- descriptions -----------------------------------------------------------

struct DescriptionOutcome
{
    QString description;
    QStringList changes;
};
// The description without links, contacts and banned words as the rules ask
// (description_html.h), then with the header and footer around it.
DescriptionOutcome applyDescriptionRules(const DescriptionRules& rules, const QStringList& banned,
                                         const QString& description);

// --- the whole item ---------------------------------------------------------

// The rules on an item; Taobao's limits are a step of their own after them
// (checkTaobaoLimits).
ListingReport applyListingRules(const ListingRules& rules, ListingValues& item);

} // namespace qm
