/*
 * Turns two snapshots of one item into a list of changes and the mark shown for them. snapshotOf
 * reduces an item, as written or as answered now, to the compared fields. compareWithSnapshot
 * collects the changes in a fixed order: removal, sold out, price, SKU prices, quantity, title.
 * resultOf then builds the mark text, state and tone from that list. removedResult and
 * failedResult build one-change lists and go through the same resultOf, so every mark is made in
 * one place.
 */
#include "recheck_compare.h"

#include "core/money.h"
#include "core/text_helpers.h"
#include "item/relay_reply.h"

#include <QHash>

#include <optional>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// A quantity as a whole number, blanks around it ignored; nothing when the text is empty or no
// number, so " 05" reads as 5.
std::optional<qint64> countOf(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A price as the source wrote it, read to the cent ("59", "59.00" and
// " 59.001 " are the same); nothing when it is no number.
std::optional<Money> priceOf(const QString& text)
{
    return Money::parseAmount(text);
}

// The price as shown in a change: the parsed amount in Money's own form, or the trimmed source
// text when it is no number.
QString priceShown(const QString& text)
{
    const std::optional<Money> value = priceOf(text);
    return value ? value->toString() : text.trimmed();
}

// Prices that differ: by value when both are numbers, else by text.
bool pricesDiffer(const QString& a, const QString& b)
{
    const std::optional<Money> x = priceOf(a);
    const std::optional<Money> y = priceOf(b);
    if (x && y)
        return *x != *y;
    return a.trimmed() != b.trimmed();
}

// A Price change is only ever listed when the prices differ, so when both are numbers the rise
// text is chosen for a higher new price and the fall text otherwise. skuChanges is the count of
// all SkuPrice changes, shown in the one part that stands for them.
QString changeText(const ItemChange& change, int skuChanges)
{
    switch (change.kind) {
    case ChangeKind::Price: {
        const std::optional<Money> x = priceOf(change.before);
        const std::optional<Money> y = priceOf(change.after);
        const QString values = priceShown(change.before) + u"→"_s + priceShown(change.after);
        if (x && y)
            return (*y > *x ? u"涨价 "_s : u"降价 "_s) + values;
        return u"价格 "_s + values;
    }
    case ChangeKind::SkuPrice:
        return u"SKU "_s + QString::number(skuChanges) + u" 项变价"_s;
    case ChangeKind::Quantity:
        return u"库存 "_s + change.before.trimmed() + u"→"_s + change.after.trimmed();
    case ChangeKind::SoldOut:
        return u"售罄"_s;
    case ChangeKind::Removed:
        return u"已下架"_s;
    case ChangeKind::Title:
        return u"标题已改"_s;
    case ChangeKind::Failed:
        return change.after;
    }
    return {};
}

bool isPriceRise(const ItemChange& change)
{
    const std::optional<Money> x = priceOf(change.before);
    const std::optional<Money> y = priceOf(change.after);
    return x && y && *y > *x;
}

// An empty list gives the no-change text and leaves the state at the mark's default. A Failed
// first change makes the mark that change's reason with the Failed state. Any other list is
// Changed: its parts are joined in list order, and every SkuPrice change after the first is
// skipped. For example, a price fall from 59 to 49 plus three SKU changes gives two parts and a
// Good tone. A sold-out, removed or price-rise change makes the tone Alarm. A fall between two
// numeric prices makes it Good. Anything else stays Normal.
RecheckResult resultOf(QList<ItemChange> changes)
{
    RecheckResult result;
    result.changes = std::move(changes);
    if (result.changes.isEmpty()) {
        result.mark.text = u"无变化"_s;
        return result;
    }
    if (result.changes.first().kind == ChangeKind::Failed) {
        result.mark.text = result.changes.first().after;
        result.mark.state = RecheckState::Failed;
        return result;
    }
    result.mark.state = RecheckState::Changed;
    int skuChanges = 0;
    for (const ItemChange& change : result.changes)
        skuChanges += change.kind == ChangeKind::SkuPrice ? 1 : 0;
    QStringList parts;
    bool alarm = false;
    bool good = false;
    bool skuTold = false;
    for (const ItemChange& change : result.changes) {
        if (change.kind == ChangeKind::SkuPrice) {
            if (skuTold)
                continue;
            skuTold = true;
        }
        parts.append(changeText(change, skuChanges));
        if (change.kind == ChangeKind::SoldOut || change.kind == ChangeKind::Removed)
            alarm = true;
        if (change.kind == ChangeKind::Price) {
            if (isPriceRise(change))
                alarm = true;
            else if (priceOf(change.before) && priceOf(change.after))
                good = true;
        }
    }
    result.mark.text = parts.join(u"，"_s);
    result.mark.tone = alarm ? ChangeTone::Alarm : (good ? ChangeTone::Good : ChangeTone::Normal);
    return result;
}

} // namespace

QString changeKindName(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::Price:
        return u"price"_s;
    case ChangeKind::SkuPrice:
        return u"sku_price"_s;
    case ChangeKind::Quantity:
        return u"quantity"_s;
    case ChangeKind::SoldOut:
        return u"sold_out"_s;
    case ChangeKind::Removed:
        return u"removed"_s;
    case ChangeKind::Title:
        return u"title"_s;
    case ChangeKind::Failed:
        return u"failed"_s;
    }
    return {};
}

// An item counts as on sale unless its approveStatus, trimmed, is exactly "instock", compared with
// case.
ItemSnapshot snapshotOf(const Item& item, const QString& package, const QDateTime& takenAt)
{
    ItemSnapshot s;
    s.numIid = item.numIid;
    s.takenAt = takenAt;
    s.package = package;
    s.title = item.title;
    s.price = item.price;
    s.quantity = item.num;
    s.onSale = item.approveStatus.trimmed() != u"instock"_s;
    for (const ItemSku& sku : item.skus)
        s.skus.append({sku.properties, sku.price, sku.quantity});
    return s;
}

// A fall from on sale to off sale decides the result alone, and nothing else is compared.
// Otherwise sold out needs a readable 0 now and a before that was not 0 or could not be read: "5"
// then "0" is SoldOut and not Quantity, while "0" then "0" is no change. Quantity needs the texts
// to differ and not both to read as the same number, so "05" against "5" is no change.
RecheckResult compareWithSnapshot(const ItemSnapshot& before, const ItemSnapshot& now)
{
    if (before.onSale && !now.onSale)
        return removedResult(before);

    QList<ItemChange> changes;
    const std::optional<qint64> quantityBefore = countOf(before.quantity);
    const std::optional<qint64> quantityNow = countOf(now.quantity);
    const bool soldOut = quantityNow && *quantityNow == 0 && (!quantityBefore || *quantityBefore != 0);
    if (soldOut)
        changes.append({ChangeKind::SoldOut, before.quantity.trimmed(), now.quantity.trimmed(), {}});

    if (pricesDiffer(before.price, now.price))
        changes.append({ChangeKind::Price, before.price.trimmed(), now.price.trimmed(), {}});

    // SKUs are matched by their properties; one that came or went is no price change.
    QHash<QString, QString> pricesNow;
    // When two SKUs now share their properties, the hash keeps the last one's price.
    for (const SkuSnapshot& sku : now.skus)
        pricesNow.insert(sku.properties, sku.price);
    for (const SkuSnapshot& sku : before.skus) {
        const auto it = pricesNow.constFind(sku.properties);
        if (it != pricesNow.cend() && pricesDiffer(sku.price, *it))
            changes.append({ChangeKind::SkuPrice, sku.price.trimmed(), it->trimmed(), sku.properties});
    }

    if (!soldOut && before.quantity.trimmed() != now.quantity.trimmed() &&
        !(quantityBefore && quantityNow && *quantityBefore == *quantityNow))
        changes.append({ChangeKind::Quantity, before.quantity.trimmed(), now.quantity.trimmed(), {}});

    if (before.title.trimmed() != now.title.trimmed())
        changes.append({ChangeKind::Title, before.title.trimmed(), now.title.trimmed(), {}});
    return resultOf(std::move(changes));
}

// The Removed change carries the old title as its before text.
RecheckResult removedResult(const ItemSnapshot& before)
{
    return resultOf({{ChangeKind::Removed, before.title.trimmed(), u"已下架"_s, {}}});
}

RecheckResult failedResult(const QString& reason)
{
    return resultOf({{ChangeKind::Failed, QString(), reason.trimmed(), {}}});
}

} // namespace qm
