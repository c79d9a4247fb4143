#pragma once

// The listing rules in the program's store (one settings row).

#include "core/result.h"
#include "rules/listing_rules.h"

namespace qm {

class Database;

// The stored rules; no rules when none were stored.
Result<ListingRules> loadListingRules(Database& db);
// Replaces the stored rules; empty rules clear them.
Result<> storeListingRules(Database& db, const ListingRules& rules);

} // namespace qm
