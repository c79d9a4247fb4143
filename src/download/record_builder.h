#pragma once

// Turns an item into one package record: the 45 base columns and the tail of
// version 5.5 or 5.6 (record_columns.h), the picture names and entries, the
// rewritten description, and the three lists of pictures to fetch.

#include "download/picture_types.h"
#include "item/item.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qm {

// A change made to the item between what the reply says and the columns
// written for it (prices, titles, descriptions ...).
using ItemTransform = std::function<void(Item&)>;

struct RecordOptions
{
    bool descLocal = true;     // description pictures become local copies
    bool clearLink = true;     // links of the description become spans without an address
    bool pagePrice = false;    // the list's page price replaces the prices
    bool version56 = false;    // the 5.6 tail
    QString pictureFolder;     // package path without ".csv"
    QString descPictureFolder; // pictureFolder + "_DESC"
    // Applied in order, after the page price and before the pictures are
    // planned and the columns laid out.
    QList<ItemTransform> transforms;
    // Applied in order on the item as it is written: after the description
    // points at the local copies and its links are made inert, before the
    // columns are laid out.
    QList<ItemTransform> afterPictures;
};

// What the build asks of its caller while it runs.
struct BuildHooks
{
    std::function<void(const QString&)> remark;                             // progress text of the list line
    std::function<void(PictureKind, const PictureList&)> startWorker;       // start fetching one list
    std::function<std::optional<QString>(const QString& numIid)> pagePrice; // page price of the item's line
    std::function<void(const QString&)> debug; // diagnostic lines (only when shown)
    // Whether an item picture is already there and need not be fetched;
    // default: the file exists and begins like a picture.
    std::function<bool(const QString& path)> fileExists;
};

struct BuiltRecord
{
    bool pagePriceMissing = false; // the page price was asked for, the line has none: the relay's prices stay
    Item item;                     // the item as written (page price and transforms applied)
    QString row;                   // the record text, columns joined by "{[,]}"
    QStringList columns;           // the columns as written: quoted ones in their quotes, escaped
    PictureList itemPictures;
    PictureList propertyPictures;
    PictureList descriptionPictures;
};

// Builds the record of an item in three steps: the item's values (page
// price, transforms), the pictures (planned, their workers started through
// the hooks in the order item, property, description pictures, also with
// empty lists; the description pointed at the local copies; then the
// afterPictures transforms) and the columns.
BuiltRecord buildRecord(Item item, const RecordOptions& options, const BuildHooks& hooks);

// Whether a page price can stand for the item's price: a positive decimal number.
bool isUsablePagePrice(const QString& price);

// Sets the price of the item and of every SKU.
void applyPagePrice(Item& item, const QString& price);

} // namespace qm
