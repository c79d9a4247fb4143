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

// True when the file name is that of a report ("…_报告.csv"): a package of
// that name would be overwritten by the report of another package.
bool isReportName(const QString& path);
// Why a package may not have this name; empty when it may.
QString reportNameProblem(const QString& packagePath);

// Adds a line to the report of the package (UTF-8 with byte-order mark,
// comma-separated). startNew: the package was begun anew, so is its report.
// Only a missing file or a report of this program (its first line is the
// report header) is written; anything else, and a symbolic link, is refused.
Result<> addPackageReportLine(const QString& packagePath, const PackageReportLine& line, bool startNew);

} // namespace qm
