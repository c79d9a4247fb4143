#pragma once

// One item before and after the listing rules and Taobao's limits, value by
// value, as the rules dialog and `qmartex-cli rules preview` show it: the
// same step the download takes (applyRulesAndLimits).

#include "item/item.h"
#include "rules/listing_rules.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qm {

// How much of the description the preview shows, in characters.
inline constexpr int kPreviewDescriptionChars = 300;

struct PreviewValue
{
    QString name; // "标题", "价格", "SKU 1 价格"...
    QString before;
    QString after;

    bool changed() const { return before != after; }
};

struct RulesPreview
{
    QList<PreviewValue> values;
    QString skipReason;  // not empty: the rules keep the item out of the package
    QStringList changes; // what the rules changed
    QStringList limits;  // what a limit cut, or what Taobao will refuse
};

// The rules and the limits on a copy of the item: the title, the price,
// every SKU price, the quantity, the shop values and the start of the
// description as the package gets it (packageDescription: HTML blanks as
// blanks and, with clearLinks, the record's option "自动去除原宝贝描述超链接",
// links as spans).
RulesPreview previewListingRules(const ListingRules& rules, const Item& item, bool clearLinks);

// The preview as lines of text: "标题: 旧 → 新", or "标题: 值" when unchanged.
QString previewText(const RulesPreview& preview);

} // namespace qm
