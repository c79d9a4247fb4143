/*
 * Loads and replaces the listing rules as one settings row, turning a database error into a
 * Failure with a readable message.
 */
#include "listing_rules_store.h"

#include "rules/listing_rules_file.h"
#include "store/store.h"

using namespace Qt::StringLiterals;

namespace qm {

Result<ListingRules> loadListingRules(Database& db)
{
    try {
        return listingRulesFromStored(readParameter(db, Setting::ListingRules));
    } catch (const DbError& e) {
        return Failure{u"无法读取铺货规则: "_s + e.message()};
    }
}

Result<> storeListingRules(Database& db, const ListingRules& rules)
{
    try {
        writeParameter(db, Setting::ListingRules, storedListingRules(rules));
    } catch (const DbError& e) {
        return Failure{u"无法保存铺货规则: "_s + e.message()};
    }
    return {};
}

} // namespace qm
