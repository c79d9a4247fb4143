#pragma once

// The listing rules as a text file the user can read, edit, keep and hand to
// another machine:
//
//     [price]
//     0-50 = *1.5 +5
//     200- = *1.2 +0
//     cents = 99          # keep | 00 | 90 | 99
//     minimum = 0.01
//     [title]
//     banned = 正品, 专柜
//     banned_action = delete   # delete | skip | warn
//     replace = 旧款 => 新款
//     prefix =
//     suffix =
//     [description]
//     remove_links = yes
//     remove_contacts = yes
//     header_file =
//     footer_file =
//     [shop]
//     postage_id = 1234567
//     state = 浙江
//     city = 杭州
//     quantity = 200
//     outer_id_prefix = QM-
//
// A '#' at the start of a line or after a blank starts a comment. A file with
// any error is refused as a whole; the error names its line.

#include "core/result.h"
#include "rules/listing_rules.h"

#include <functional>

namespace qm {

// Reads a header or footer file named in the rules; the name as written.
using HtmlFileReader = std::function<Result<QString>(const QString& name)>;

Result<ListingRules> parseListingRules(const QString& text, const HtmlFileReader& readHtml);

// The rules as a file; parseListingRules reads it back to the same rules
// (header and footer as far as their files still hold them).
QString listingRulesText(const ListingRules& rules);

// Reads a rules file: UTF-8 with or without byte-order mark; header and
// footer files named relative to the rules file's folder.
Result<ListingRules> readListingRulesFile(const QString& path);
Result<> writeListingRulesFile(const QString& path, const ListingRules& rules);

// The rules as kept in the store: the file text with the header and footer
// HTML themselves, so that the stored rules do not depend on files that may
// move. Empty for no rules.
QString storedListingRules(const ListingRules& rules);
Result<ListingRules> listingRulesFromStored(const QString& stored);

} // namespace qm
