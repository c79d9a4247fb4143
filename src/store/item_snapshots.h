#pragma once

// What the source said about an item when its row was written to a package,
// and what the last re-check found. One row per item number in
// TB_ItemSnapshots; a later download of the same item replaces it.

#include "core/result.h"
#include "store/database.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

struct SkuSnapshot
{
    QString properties; // "pid:vid;pid:vid", as the source wrote it
    QString price;
    QString quantity;

    bool operator==(const SkuSnapshot&) const = default;
};

struct ItemSnapshot
{
    QString numIid;
    QDateTime takenAt;
    QString package; // the package file the row went to
    QString title;
    QString price;
    QList<SkuSnapshot> skus;
    QString quantity; // the item's total quantity
    bool onSale = true;

    bool operator==(const ItemSnapshot&) const = default;
};

// How a change text is coloured in the list.
enum class ChangeTone : int {
    Normal = 0,
    Alarm = 1, // red: a price rise, sold out, taken down
    Good = 2,  // green: a price fall
};

// What the last re-check of an item found.
enum class RecheckState : int {
    Unchanged = 0,
    Changed = 1,
    Failed = 2, // the source could not be asked; nothing is known about a change
};

struct RecheckMark
{
    QString text; // the change text of the list's "变化" column
    ChangeTone tone = ChangeTone::Normal;
    RecheckState state = RecheckState::Unchanged;
    QDateTime checkedAt;
};

// Creates the table when it is missing (part of bringing a store up to date).
void ensureSnapshotTable(Database& db);
bool snapshotTableExists(Database& db);

// Stores the snapshot of an item, replacing an earlier one and its re-check
// mark (the new snapshot is what later re-checks compare with). Written
// inside the transaction that marks the item's line: a failure raises
// DbError, which takes the whole transaction back.
void writeSnapshot(Database& db, const ItemSnapshot& snapshot);

Result<std::optional<ItemSnapshot>> loadSnapshot(Database& db, const QString& numIid);

// Stores what a re-check found for an item that has a snapshot.
Result<> saveRecheckMark(Database& db, const QString& numIid, const RecheckMark& mark);

// The marks of every re-checked item, by item number. Without times the
// checkedAt fields stay empty (making a local time costs microseconds each:
// the list of 100,000 lines does without).
enum class MarkTimes { Read, Skip };
Result<QHash<QString, RecheckMark>> loadRecheckMarks(Database& db, MarkTimes times = MarkTimes::Read);

// The SKUs as stored: a JSON array of {properties, price, quantity}.
QString skusText(const QList<SkuSnapshot>& skus);
QList<SkuSnapshot> skusFromText(const QString& text);

} // namespace qm
