#include "listing_rules_preview.h"

#include "rules/description_html.h"
#include "rules/listing_rules_item.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

RulesPreview previewListingRules(const ListingRules& rules, const Item& item, bool clearLinks)
{
    // The step of the download, and the description's length as the
    // download counts it, here on the description before its pictures are
    // made local.
    Item after = item;
    ListingReport report = applyRulesAndLimits(&rules, after);
    after.description = packageDescription(after.description, clearLinks);
    if (!report.skipped())
        checkDescriptionLimits(after.description, report);
    RulesPreview preview;
    preview.skipReason = report.skipReason;
    // The shop's values have lines of their own below: their changes are not told twice.
    static const QStringList shownAsValues = {u"运费模板 "_s, u"省 "_s, u"城市 "_s, u"数量 "_s,
                                              u"商家编码 "_s};
    for (const QString& change : report.changes) {
        if (std::none_of(shownAsValues.begin(), shownAsValues.end(),
                         [&](const QString& start) { return change.startsWith(start); }))
            preview.changes.append(change);
    }
    preview.limits = report.limits;
    const bool skipped = report.skipped();
    // A skipped item is shown as it came: nothing of it is written.
    const Item& shown = skipped ? item : after;

    const auto add = [&](const QString& name, const QString& before, const QString& ruled) {
        preview.values.append({name, before, ruled});
    };
    add(u"标题"_s, item.title, shown.title);
    add(u"价格"_s, item.price, shown.price);
    for (qsizetype i = 0; i < item.skus.size(); ++i)
        add(u"SKU %1 价格"_s.arg(i + 1), item.skus[i].price, shown.skus.value(i).price);
    // An item with SKUs: each takes the rules' quantity, the item's is their sum.
    const bool perSku = rules.shop.quantity && !item.skus.isEmpty() && !skipped;
    add(perSku ? u"数量 (每个SKU %1)"_s.arg(*rules.shop.quantity) : u"数量"_s, item.num, shown.num);
    add(u"省"_s, item.state, shown.state);
    add(u"城市"_s, item.city, shown.city);
    add(u"运费模板ID"_s, item.postageId.isEmpty() ? u"0"_s : item.postageId,
        shown.postageId.isEmpty() ? u"0"_s : shown.postageId);
    const QString outerId = item.merchantCode.isEmpty() ? item.outerId() : item.merchantCode;
    add(u"商家编码"_s, outerId, shown.merchantCode.isEmpty() ? shown.outerId() : shown.merchantCode);
    add(u"描述(前%1字)"_s.arg(kPreviewDescriptionChars), item.description.left(kPreviewDescriptionChars),
        shown.description.left(kPreviewDescriptionChars));
    return preview;
}

QString previewText(const RulesPreview& preview)
{
    QStringList lines;
    if (!preview.skipReason.isEmpty())
        lines.append(u"不写入数据包: "_s + preview.skipReason);
    // A long value changed (the description) shows before and after on lines of their own.
    constexpr qsizetype kShortValue = 60;
    for (const PreviewValue& value : preview.values) {
        if (!value.changed())
            lines.append(value.name + u": "_s + value.after);
        else if (value.before.size() + value.after.size() <= kShortValue)
            lines.append(value.name + u": "_s + value.before + u" → "_s + value.after);
        else
            lines << value.name + u":"_s << u"  前: "_s + value.before << u"  后: "_s + value.after;
    }
    for (const QString& change : preview.changes)
        lines.append(u"改动: "_s + change);
    for (const QString& limit : preview.limits)
        lines.append(u"限制: "_s + limit);
    return lines.join(u'\n');
}

} // namespace qm
