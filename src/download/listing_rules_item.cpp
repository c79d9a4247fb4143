/*
 * Applies listing rules to an Item and writes the package's report. applyListingRules copies the
 * item's fields into ListingValues and runs the value-level rules. It then writes the results back
 * unless the rules skip the item. listingSkipReason checks only the title, and only when banned
 * words are set to skip. addPackageReportLine appends one CSV line to a report named after the
 * package; it starts the file anew with a header when asked to or when the file is missing.
 */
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

    // This is the overload on ListingValues; the Item is untouched until it returns.
    ListingReport report = applyListingRules(rules, values);
    // A skipped item keeps every field it came with.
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
    // SKUs are paired by index with the list built above from item.skus.
    for (qsizetype i = 0; i < item.skus.size(); ++i) {
        item.skus[i].price = values.skus[i].price;
        item.skus[i].quantity = values.skus[i].quantity;
    }
    // This keeps the leading pictures, as many as the rules left; for example, 5 pictures with 3
    // URLs left keeps the first 3.
    item.pictures = item.pictures.first(values.itemPictures.size());
    return report;
}

QString listingSkipReason(const ListingRules& rules, const QString& title)
{
    // With any other banned action, the title alone never keeps the item out.
    if (rules.title.bannedAction != BannedAction::Skip)
        return QString();
    return applyTitleRules(rules.title, title).skipReason;
}

QString packageReportPath(const QString& packagePath)
{
    const QFileInfo info(packagePath);
    // completeBaseName drops only the last suffix, so "out/a.b.csv" gives "out/a.b_报告.csv".
    return info.dir().filePath(info.completeBaseName() + u"_报告.csv"_s);
}

namespace {

// A field as a spreadsheet reads it: in double quotes when it holds a comma,
// a quote or a line break, its quotes doubled.
QString csvField(const QString& value)
{
    // For example, a,b becomes "a,b", and a value holding "x" has each quote doubled inside the
    // outer quotes.
    if (!value.contains(u',') && !value.contains(u'"') && !value.contains(u'\n') && !value.contains(u'\r'))
        return value;
    return u'"' + QString(value).replace(u"\""_s, u"\"\""_s) + u'"';
}

} // namespace

Result<> addPackageReportLine(const QString& packagePath, const PackageReportLine& line, bool startNew)
{
    const QString path = packageReportPath(packagePath);
    // A fresh report is truncated; otherwise the line is appended.
    const bool fresh = startNew || !QFileInfo::exists(path);
    QFile file(path);
    if (!file.open(fresh ? (QIODevice::WriteOnly | QIODevice::Truncate)
                         : (QIODevice::WriteOnly | QIODevice::Append)))
        return Failure{u"无法写入报告 \"%1\": %2"_s.arg(QDir::toNativeSeparators(path), file.errorString())};
    QString text;
    if (fresh)
        text += u"\uFEFF数字ID,宝贝名称,结果,价格(前 → 后),规则改动,限制,缺少图片\r\n"_s;
    // A price the rules did not change shows once; otherwise it shows as before and after, such as
    // "10 → 8".
    const QString price =
        line.priceBefore == line.priceAfter ? line.priceAfter : line.priceBefore + u" → "_s + line.priceAfter;
    const QStringList fields = {line.numIid,
                                line.title,
                                line.result,
                                price,
                                line.changes.join(u"; "_s),
                                line.limits.join(u"; "_s),
                                QString::number(line.missingPictures)};
    QStringList quoted;
    for (const QString& field : fields)
        quoted.append(csvField(field));
    text += quoted.join(u',') + u"\r\n"_s;
    const QByteArray bytes = text.toUtf8();
    // A short write or a failed flush is returned as the failure, with the file's error text.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return Failure{u"无法写入报告 \"%1\": %2"_s.arg(QDir::toNativeSeparators(path), file.errorString())};
    return {};
}

} // namespace qm
