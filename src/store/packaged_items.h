#pragma once

// Which items went into which package and when: one row per item written,
// kept so that a later run can tell the shop keeper that an item is in a
// package already.

#include "store/database.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

namespace qm {

struct PackagedItem
{
    QString package; // the package file as written
    QDateTime when;  // local time of the write
};

// Creates the table and its index when they are missing.
void ensurePackagedTable(Database& db);
// True when the table and its index exist.
bool packagedTableExists(Database& db);

// Records that the item's row went into the package now.
void recordPackaged(Database& db, const QString& numIid, const QString& package, const QDateTime& when);

// The latest package of each of the items that is in one; items in none are
// left out. Raises DbError.
QHash<QString, PackagedItem> latestPackages(Database& db, const QStringList& numIids);

} // namespace qm
