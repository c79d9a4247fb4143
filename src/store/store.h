#pragma once

// The program's local store: the database file, its three tables and the
// settings rows of _Parameter.

#include "database.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace qm {

// The list number of the main window; every row and group the program writes carries it.
inline constexpr int ListTag = 0;

// The rows of _Parameter, by their number NM. Switches are read with
// readFlag, numbers with readNumber, the rest as text with readParameter.
enum class Setting : int {
    GroupFilter = 4,       // checked groups of the list's filter, joined by ","
    CrawlShopAddress = 10, // the crawler's shop address
    CrawlKeyword = 11,     // the crawler's keyword
    CrawlShopType = 12,    // number: the crawler's kind of shop, 0-4
    ShopAddress = 20,      // kept for older stores, not read
    ShopKeyword = 21,      // kept for older stores, not read
    ShopType = 22,         // kept for older stores, not read
    PackagePath = 500,     // the package file
    ClearLinks = 501,      // switch: links of the description become div elements
    PagePrice = 601,       // switch: the page price replaces the prices
    DescLocal = 602,       // switch: description pictures become local copies
    Version56 = 603,       // switch: packages for Taobao Assistant 5.6
    ColumnWidths = 700,    // widths of the list's columns, joined by ","
    ListingRules = 800,    // the listing rules (empty: none), as kept by the download
};

// The tables that "info" counts.
enum class StoreTable {
    ListLines, // TB_URL, the lines of the item list
    Groups,    // TB_Groups
};

// data folder + "TBData/TBDataQMX.db"
QString storePath(const QString& dataFolder);

// The data folder of an open store (the folder above TBData); empty when the
// store has no file.
QString dataFolderOf(const Database& db);

struct StoreCheck
{
    bool createdFile = false;        // the file did not exist and was made
    QStringList addedColumns;        // columns added to an older TB_URL
    QList<Setting> insertedSettings; // settings rows that were missing
};

// Opens the store in the data folder: creates the folder, the file, the
// tables and the settings rows when they are missing (a new file is built
// aside and moved into place whole, never over an existing file, so programs
// started together end up with one store) and brings an older TB_URL up to
// date. Raises DbError with a message that names the file when the store
// cannot be opened; an empty or read-only file is refused and left as it is.
Database openStore(const QString& dataFolder, const QString& password, StoreCheck* check = nullptr);

// Brings the schema and the settings rows of an open store up to date.
StoreCheck ensureSchema(Database& db);

// True when the three tables, the sales columns and every settings row exist.
bool schemaIsCurrent(Database& db);

// The name of a table in the store ("TB_URL", "TB_Groups").
QString tableName(StoreTable table);

// The rows of a table. Raises DbError when the table cannot be read.
std::int64_t countRows(Database& db, StoreTable table);

// ParaValue of a settings row, or its default when the row is missing.
QString readParameter(Database& db, Setting row);

// Stores the value of a settings row, creating the row (with its
// description) when it is missing.
void writeParameter(Database& db, Setting row, const QString& value);

// A switch row (ClearLinks, PagePrice, DescLocal, Version56) as stored or,
// when it is missing, by its default. ClearLinks, PagePrice and DescLocal
// are on only for "1"; Version56 is on for anything but "0" (as the older
// program read them).
bool readFlag(Database& db, Setting row);
// Stores a switch row as "1" or "0".
void writeFlag(Database& db, Setting row, bool on);

// A number row (CrawlShopType): the value without blanks around it as a whole
// number, 0 when it is none.
int readNumber(Database& db, Setting row);
void writeNumber(Database& db, Setting row, int value);

} // namespace qm
