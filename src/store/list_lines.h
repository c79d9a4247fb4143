#pragma once

// Single lines of the item list as stored (table TB_URL), by name, for the
// parts that add or look up lines one at a time: the link intake, the row
// keys of the command line, the download's marks and the page price. The list
// as a whole (filters, loading, sorting, check marks) is src/list. Every
// function here raises DbError.

#include "core/money.h"
#include "store/database.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace qm {

// A link line for the list, taken apart.
struct NewListLine
{
    QString numIid;
    QString link;
    QString title;
    double sales = 0; // the sales count as the line gave it; 0 when it gave none
    Money price;      // the page price; 0 when the line gave none
};

// Adds lines to the list in batches that the caller opens and ends, each
// batch one transaction. The statements are prepared once, and every one is
// reset as soon as it has run, so that the connection holds no read open
// between lines and batches.
class ListLineWriter
{
public:
    explicit ListLineWriter(Database& db);

    // Opens a batch ("begin immediate": the write lock is taken at once).
    void begin();
    // Adds the line to the group, unless a line of the list has its item
    // already: then nothing is written and the answer is false.
    bool add(std::int64_t groupId, const NewListLine& line);
    // Commits the batch.
    void commit();
    // Undoes the open batch; without one it does nothing.
    void rollback() noexcept;

private:
    Database* m_db;
    Statement m_exists;
    Statement m_insert;
};

// True when the key names a line of the list.
bool isListLine(Database& db, std::int64_t key);

// The stored link (detail_url, as stored) of the line with this key; nothing
// when there is no such line.
std::optional<QString> lineLink(Database& db, std::int64_t key);

// The line was written to a package: marked downloaded, unchecked, with the remark.
void markWritten(Database& db, std::int64_t key, const QString& remark);

// Sets the remark of the line (why a run passed it); nothing else changes.
void writeRemark(Database& db, std::int64_t key, const QString& remark);

// Gives the line the title when its own is empty or blank; a title it has stays.
void fillEmptyTitle(Database& db, std::int64_t key, const QString& title);

// The page price of the item's line in the list (the list shows it with
// priceText, 12.5, 10, 0); nothing when the item has no line, or its stored
// price is not an amount Money holds.
std::optional<Money> pagePriceOf(Database& db, const QString& numIid);

// The key of the first line of the list with the item; nothing when there is none.
std::optional<std::int64_t> lineOf(Database& db, const QString& numIid);

} // namespace qm
