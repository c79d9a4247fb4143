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
//     outer_id_base = num_iid    # num_iid | outer_id: what follows the prefix
//
// A prefix or suffix with a blank at its start or end is written in quotes
// (suffix = " 现货速发"); without a blank at an end, quotes are part of it.
// A '#' at the start of a line starts a comment. After a value it starts one
// only where the value cannot hold a '#' (numbers, the price bands, cents,
// banned_action, remove_links, remove_contacts); in banned, replace, prefix,
// suffix, file names and the shop's texts it is part of the value. A file
// with any error is refused as a whole; the error names its line.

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

// A prefix or suffix as the file writes it: in quotes when it starts or ends
// with a blank, as typed otherwise.
QString quotedAffix(const QString& affix);

// The largest rules file read, and the most banned words and replace pairs.
inline constexpr qint64 kMaxRulesFileBytes = 1024 * 1024;
inline constexpr int kMaxRulesEntries = 1000;
// The largest header or footer file.
inline constexpr qint64 kMaxDescriptionFileBytes = 64 * 1024;
// The longest prefix or suffix, and the most both may take together before a warning.
inline constexpr int kMaxAffixBytes = 60;
inline constexpr int kAffixWarnBytes = 50;

// Reads a header or footer file: a regular file (never a FIFO or device) of
// at most kMaxDescriptionFileBytes of text, that is none of protectedFiles
// (the settings file and the database, which hold the program's secrets).
Result<QString> readDescriptionFile(const QString& file, const QStringList& protectedFiles);

// Reads a rules file: UTF-8 with or without byte-order mark, at most
// kMaxRulesFileBytes; header and footer files named relative to the rules
// file's folder, and lying in it or below it.
Result<ListingRules> readListingRulesFile(const QString& path, const QStringList& protectedFiles = {});

// What the rules will do that the shop keeper may not expect, to be told
// when they are taken (a prefix and suffix that leave little of the title).
QStringList listingRulesWarnings(const ListingRules& rules);
Result<> writeListingRulesFile(const QString& path, const ListingRules& rules);

// The rules as kept in the store: the file text with the header and footer
// HTML themselves, so that the stored rules do not depend on files that may
// move. Empty for no rules.
QString storedListingRules(const ListingRules& rules);
Result<ListingRules> listingRulesFromStored(const QString& stored);

} // namespace qm
