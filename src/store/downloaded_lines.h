#pragma once

// What a download writes on the list's lines (TB_URL rows by their key).

#include "database.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace qm {

// Marks the line as downloaded with the remark and clears its check mark.
void markWritten(Database& db, std::int64_t key, const QString& remark);

// Gives a line without a title (a pasted link) the title of its item; a line
// with a title keeps it.
void fillEmptyTitle(Database& db, std::int64_t key, const QString& title);

// The page price (SalePrice) of a line of the list with the item; none when
// the list has no such line or the line no price.
std::optional<QString> pagePriceOf(Database& db, const QString& numIid);

// The key of the first line of the list with the item; none when there is none.
std::optional<std::int64_t> lineOf(Database& db, const QString& numIid);

} // namespace qm
