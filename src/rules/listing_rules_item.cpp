/*
 * Runs the listing rules and Taobao's limits on a downloaded Item by copying its changeable values
 * into a ListingValues, running the value functions on that copy and writing back what they may
 * change. valuesOf and takeValues are used as a pair on one item: SKUs and pictures keep the
 * item's order, and what is only read (number, properties, input values, aliases, SKU properties)
 * is not written back.
 */
#include "listing_rules_item.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The merchant code as its column writes it.
QString writtenOuterId(const Item& item)
{
    return item.merchantCode.isEmpty() ? item.outerId() : item.merchantCode;
}

ListingValues valuesOf(const Item& item)
{
    ListingValues values;
    values.numIid = item.numIid;
    values.title = item.title;
    values.price = item.price;
    values.quantity = item.num;
    values.state = item.state;
    values.city = item.city;
    values.postageId = item.postageId;
    values.outerId = writtenOuterId(item);
    values.description = item.description;
    for (const ItemSku& sku : item.skus)
        values.skus.append(ListingSku{sku.price, sku.quantity, sku.properties});
    for (const ItemPicture& picture : item.pictures)
        values.itemPictures.append(picture.url);
    values.props = item.props;
    values.inputValues = item.inputStr;
    values.propertyAlias = item.propertyAlias;
    return values;
}

void takeValues(const ListingValues& values, Item& item)
{
    item.title = values.title;
    item.price = values.price;
    item.num = values.quantity;
    item.state = values.state;
    item.city = values.city;
    item.postageId = values.postageId;
    // Only a changed code is stored, so an item whose code came from outerId() keeps merchantCode
    // empty.
    if (values.outerId != writtenOuterId(item))
        item.merchantCode = values.outerId;
    item.description = values.description;
    // Indexes values.skus by the item's SKUs, so values must still hold one entry per SKU in the
    // same order.
    for (qsizetype i = 0; i < item.skus.size(); ++i) {
        item.skus[i].price = values.skus[i].price;
        item.skus[i].quantity = values.skus[i].quantity;
    }
    // The limits only drop pictures from the end, so the item keeps its first ones, as many as
    // remain.
    item.pictures = item.pictures.first(values.itemPictures.size());
}

} // namespace

ListingReport applyListingRules(const ListingRules& rules, Item& item)
{
    ListingValues values = valuesOf(item);
    ListingReport report = applyListingRules(rules, values);
    if (!report.skipped())
        takeValues(values, item);
    return report;
}

void applyTaobaoLimits(Item& item, ListingReport& report)
{
    ListingValues values = valuesOf(item);
    checkTaobaoLimits(values, report);
    takeValues(values, item);
}

ListingReport applyRulesAndLimits(const ListingRules* rules, Item& item)
{
    // Taken before the rules, so priceBefore is the price as downloaded, not as the rules left it.
    const QString before = item.price;
    ListingReport report;
    if (rules && !rules->isEmpty()) {
        report = applyListingRules(*rules, item);
        // A skipped item returns the rules' report as it is: no limits are checked, and the price
        // pair below is not set.
        if (report.skipped())
            return report;
    }
    applyTaobaoLimits(item, report);
    report.priceBefore = before;
    report.priceAfter = item.price;
    return report;
}

QString listingSkipReason(const ListingRules& rules, const QString& title)
{
    // Only the title rules decide a skip, so the other rules and the limits are not run here.
    return applyTitleRules(rules.title, title).skipReason;
}

} // namespace qm
