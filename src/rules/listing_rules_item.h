#pragma once

// The listing rules on a downloaded item.

#include "core/result.h"
#include "item/item.h"
#include "rules/listing_rules.h"

namespace qm {

// The rules and Taobao's limits on the item's values: title, prices, SKUs,
// quantity, location, description, item pictures, postage template and
// merchant code.
ListingReport applyListingRules(const ListingRules& rules, Item& item);

// Why the rules keep an item with this title out of the package; empty when
// they do not.
QString listingSkipReason(const ListingRules& rules, const QString& title);

} // namespace qm
