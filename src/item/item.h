#pragma once

// One item as the relay's reply of taobao.item.get describes it: the plain
// values the package columns are made of, decoded (character references
// resolved) and otherwise exactly as the reply writes them, so that a price
// of "128.00" stays "128.00". Nothing here knows about columns or files.
//
// An element the reply does not have is an empty text (or an empty list);
// the layout of the record decides what an empty value becomes.

#include "core/result.h"

#include <QList>
#include <QString>

namespace qm {

// A picture of the item (item_imgs).
struct ItemPicture
{
    QString url;
    QString position;
};

// A picture of one property value (prop_imgs), e.g. the red colour.
struct PropertyPicture
{
    QString url;
    QString position;
    QString properties; // "1627207:28320"
};

// One stock-keeping unit (skus).
struct ItemSku
{
    QString price;
    QString quantity;
    QString properties; // "1627207:28320;20509:28314"
};

struct Item
{
    QString numIid;
    QString title;
    QString nick; // the seller
    QString cid;
    QString sellerCids;
    QString stuffStatus; // "new", "unused", "second"
    QString state;       // location
    QString city;
    QString type; // "fixed" or "auction"
    QString price;
    QString increment;
    QString num; // quantity
    QString validThru;
    QString freightPayer; // "seller" or "buyer"
    QString postFee;
    QString emsFee;
    QString expressFee;
    QString approveStatus; // "onsale" or "instock"
    QString listTime;
    QString modified;
    QString props;
    QString propsName; // "20000:3275069:品牌:自有;..."
    QString propertyAlias;
    QString inputPids;
    QString inputStr;
    QString autoFill; // "", "no_mark", "time_card", "fee_card" or another code
    QString auctionPoint;
    QString features;

    // The flags: every one of them is true unless the reply says "false".
    bool hasInvoice = true;
    bool hasWarranty = true;
    bool hasShowcase = true;
    bool hasDiscount = true;
    bool sellPromise = true;

    // The description (HTML), decoded once: what the buyer's page shows.
    QString description;

    QList<ItemPicture> pictures;             // entries without an address are left out
    QList<PropertyPicture> propertyPictures; // likewise
    QList<ItemSku> skus;                     // entries without properties are left out

    QString globalStockType;
    QString subStock;
    QString itemSize;
    QString itemWeight;

    // Read only by the version 5.6 record.
    QString buyAreaType;
    QString globalStockCountry;
    QString customMadeTypeId;
    QString wirelessDescription;
    QString barcode;
    QString sellPoint;

    // Whether the item is on sale (approve_status "onsale").
    bool isOnSale() const;
    // The merchant code: the value of "货号" in props_name, else of "款号".
    QString outerId() const;

    // Set by the shop keeper's listing rules, empty when they set nothing:
    // his postage template (column postage_id, else "0") and his merchant
    // code (column outer_id, else outerId()).
    QString postageId;
    QString merchantCode;
};

// Reads an item reply without judging it: every element the reply has, the
// first of its name anywhere in the reply; anything missing stays empty.
Item readItem(const QString& reply);

} // namespace qm
