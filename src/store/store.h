#pragma once

// The program's local store: the database file, its three tables and the
// settings rows of _Parameter.

#include "database.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qm {

// The list number of the main window; every row and group the program writes carries it.
inline constexpr int ListTag = 0;

// data folder + "TBData/TBDataQMX.db"
QString storePath(const QString& dataFolder);

struct StoreCheck
{
    bool createdFile = false;    // the file did not exist and was made
    QStringList addedColumns;    // columns added to an older TB_URL
    QList<int> insertedSettings; // settings rows that were missing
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

// ParaValue of settings row nm, or the empty text when there is no row.
QString readParameter(Database& db, int nm);

// Updates settings row nm; inserts nothing when the row is missing. Always true.
bool writeParameter(Database& db, int nm, const QString& value);

} // namespace qm
