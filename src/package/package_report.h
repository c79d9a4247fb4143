#pragma once

// The report of a package: what became of every item of a run, one line per
// item, in a CSV file beside the package.

#include "core/result.h"

#include <QString>
#include <QStringList>

namespace qm {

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
