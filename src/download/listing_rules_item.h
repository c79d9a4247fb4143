#pragma once

// The listing rules on a downloaded item, and the report of what they did,
// one line per item, in a CSV file beside the package.

#include "download/item.h"
#include "download/listing_rules.h"
#include "text/result.h"

namespace qm {

// The rules and Taobao's limits on the item's values: title, prices, SKUs,
// quantity, location, description, item pictures, postage template and
// merchant code.
ListingReport applyListingRules(const ListingRules& rules, Item& item);

// Why the rules keep an item with this title out of the package; empty when
// they do not.
QString listingSkipReason(const ListingRules& rules, const QString& title);

// One line of the report.
struct PackageReportLine
{
    QString numIid;
    QString title;  // as written
    QString result; // "写入", "跳过" or "失败"
    QString priceBefore;
    QString priceAfter;
    QStringList changes;
    QStringList limits;
    int missingPictures = 0;
};

inline const QString kReportWritten = QStringLiteral("写入");
inline const QString kReportSkipped = QStringLiteral("跳过");
inline const QString kReportFailed = QStringLiteral("失败");

// "<folder>/<package name>_报告.csv" for "<folder>/<package name>.csv".
QString packageReportPath(const QString& packagePath);

// Adds a line to the report of the package (UTF-8 with byte-order mark,
// comma-separated). startNew: the package was begun anew, so is its report.
Result<> addPackageReportLine(const QString& packagePath, const PackageReportLine& line, bool startNew);

} // namespace qm
