#pragma once

// The re-check's judgement of one item: what the source said when the item
// was written (its snapshot) against what it says now, as a list of changes
// and the text and colour the list shows. Pure functions, no store, no
// network.

#include "item/item.h"
#include "store/item_snapshots.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace qm {

enum class ChangeKind {
    Price,    // the item's price
    SkuPrice, // the price of one SKU
    Quantity, // the total quantity (not to 0)
    SoldOut,  // the total quantity fell to 0
    Removed,  // the item is gone or no longer on sale
    Title,
    Failed, // the source could not be asked: no change is known
};

// "price", "sku_price", "quantity", "sold_out", "removed", "title", "failed"
QString changeKindName(ChangeKind kind);

struct ItemChange
{
    ChangeKind kind = ChangeKind::Price;
    QString before;
    QString after;
    QString sku; // the SKU's properties, for SkuPrice

    bool operator==(const ItemChange&) const = default;
};

struct RecheckResult
{
    QList<ItemChange> changes; // empty: no change
    RecheckMark mark;          // text, colour and state; the time is the caller's
};

// The snapshot of an item as the package row was written from it. An item is
// on sale unless the source says it lies in the warehouse ("instock").
ItemSnapshot snapshotOf(const Item& item, const QString& package, const QDateTime& takenAt);

// Compares the snapshot with the item as the source describes it now.
RecheckResult compareWithSnapshot(const ItemSnapshot& before, const ItemSnapshot& now);

// The source answers that the item does not exist (any more): "已下架".
RecheckResult removedResult(const ItemSnapshot& before);

// The source could not be asked: the reason is shown as it is, never as a change.
RecheckResult failedResult(const QString& reason);

} // namespace qm
