#pragma once

// The listing rules and Taobao's limits on a downloaded item.

#include "core/result.h"
#include "item/item.h"
#include "rules/listing_rules.h"

namespace qm {

// The rules on the item's values: title, prices, SKUs, quantity, location,
// description, postage template and merchant code. A skipped item is left
// as it was.
ListingReport applyListingRules(const ListingRules& rules, Item& item);

// Taobao's limits on the item's values (checkTaobaoLimits), told in
// report.limits: every value but the description's length, which is counted
// on the description as written (checkDescriptionLimits).
void applyTaobaoLimits(Item& item, ListingReport& report);

// The one step every item takes before its record is laid out: the rules
// (null or empty: none), then Taobao's limits. The report's prices are the
// item's price before and after the step.
ListingReport applyRulesAndLimits(const ListingRules* rules, Item& item);

// Why an item with this title is not written: a banned word that skips it,
// or a title with nothing left of its own after the rules (none: a title of
// blanks only). Empty when it is written.
QString listingSkipReason(const ListingRules& rules, const QString& title);

} // namespace qm
