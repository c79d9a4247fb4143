/*
 * Writes a per-item CSV report beside a package, named from the package's base name plus
 * "_报告.csv". addPackageReportLine first vets the target with checkReportFile. It then either
 * starts the file anew with a UTF-8 byte-order mark and the header, or appends to it, and writes
 * one quoted row. isReportName and reportNameProblem let callers refuse package names that would
 * collide with a report.
 */
#include "package_report.h"

#include "core/file_error.h"
#include "core/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm {

QString packageReportPath(const QString& packagePath)
{
    const QFileInfo info(packagePath);
    // completeBaseName drops only the last suffix, so "shop.v2.csv" gives "shop.v2_报告.csv".
    return info.dir().filePath(info.completeBaseName() + u"_报告.csv"_s);
}

bool isReportName(const QString& path)
{
    return QFileInfo(path).fileName().endsWith(u"_报告.csv"_s, Qt::CaseInsensitive);
}

QString reportNameProblem(const QString& packagePath)
{
    if (!isReportName(packagePath))
        return {};
    return u"数据包文件名不能以 \"_报告.csv\" 结尾 (%1): 这是数据包报告的名字"_s.arg(
        QDir::toNativeSeparators(packagePath));
}

namespace {

QString reportHeader()
{
    return u"数字ID,宝贝名称,结果,价格(前 → 后),规则改动,限制,缺少图片"_s;
}

// Whether the file may take the report: missing, or a report of this program.
Result<> checkReportFile(const QString& path)
{
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    // Checked before exists: a link whose target is missing counts as not existing and would
    // otherwise be written through.
    if (info.isSymLink())
        return Failure{u"报告文件 %1 是符号链接, 没有写入报告"_s.arg(shown)};
    if (!info.exists())
        return {};
    QFile file(path);
    QByteArray start;
    // Exactly the mark's 3 bytes plus the header's UTF-8 length are read. A folder or unreadable
    // file leaves start empty, which fails the comparison.
    if (info.isFile() && file.open(QIODevice::ReadOnly))
        start = file.read(QByteArray("\xEF\xBB\xBF").size() + reportHeader().toUtf8().size());
    if (start != "\xEF\xBB\xBF" + reportHeader().toUtf8())
        return Failure{u"报告文件 %1 不是本程序的报告, 没有写入报告"_s.arg(shown)};
    return {};
}

} // namespace

Result<> addPackageReportLine(const QString& packagePath, const PackageReportLine& line, bool startNew)
{
    const QString path = packageReportPath(packagePath);
    if (const Result<> usable = checkReportFile(path); !usable)
        return usable;
    // startNew truncates even an existing report that passed the check.
    const bool fresh = startNew || !QFileInfo::exists(path);
    QFile file(path);
    if (!file.open(fresh ? (QIODevice::WriteOnly | QIODevice::Truncate)
                         : (QIODevice::WriteOnly | QIODevice::Append)))
        return Failure{u"无法写入报告 \"%1\": %2"_s.arg(QDir::toNativeSeparators(path), fileErrorText(file))};
    QString text;
    if (fresh)
        text += u"\uFEFF"_s + reportHeader() + u"\r\n"_s;
    // Equal prices give one value, for example "12.00"; otherwise "10.00 → 12.00".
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
        quoted.append(spreadsheetField(field));
    text += quoted.join(u',') + u"\r\n"_s;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        return Failure{u"无法写入报告 \"%1\": %2"_s.arg(QDir::toNativeSeparators(path), fileErrorText(file))};
    return {};
}

} // namespace qm
