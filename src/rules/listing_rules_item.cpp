#include "listing_rules_item.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm {

ListingReport applyListingRules(const ListingRules& rules, Item& item)
{
    ListingValues values;
    values.numIid = item.numIid;
    values.title = item.title;
    values.price = item.price;
    values.quantity = item.num;
    values.state = item.state;
    values.city = item.city;
    values.postageId = item.postageId;
    values.outerId = item.merchantCode;
    values.description = item.description;
    for (const ItemSku& sku : item.skus)
        values.skus.append(ListingSku{sku.price, sku.quantity});
    for (const ItemPicture& picture : item.pictures)
        values.itemPictures.append(picture.url);

    ListingReport report = applyListingRules(rules, values);
    if (report.skipped())
        return report;

    item.title = values.title;
    item.price = values.price;
    item.num = values.quantity;
    item.state = values.state;
    item.city = values.city;
    item.postageId = values.postageId;
    item.merchantCode = values.outerId;
    item.description = values.description;
    for (qsizetype i = 0; i < item.skus.size(); ++i) {
        item.skus[i].price = values.skus[i].price;
        item.skus[i].quantity = values.skus[i].quantity;
    }
    item.pictures = item.pictures.first(values.itemPictures.size());
    return report;
}

QString listingSkipReason(const ListingRules& rules, const QString& title)
{
    if (rules.title.bannedAction != BannedAction::Skip)
        return QString();
    return applyTitleRules(rules.title, title).skipReason;
}

} // namespace qm
