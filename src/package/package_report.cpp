#include "package_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm {

QString packageReportPath(const QString& packagePath)
{
    const QFileInfo info(packagePath);
    return info.dir().filePath(info.completeBaseName() + u"_报告.csv"_s);
}

namespace {

// A field as a spreadsheet reads it: in double quotes when it holds a comma,
// a quote or a line break, its quotes doubled.
QString csvField(const QString& value)
{
    if (!value.contains(u',') && !value.contains(u'"') && !value.contains(u'\n') && !value.contains(u'\r'))
        return value;
    return u'"' + QString(value).replace(u"\""_s, u"\"\""_s) + u'"';
}

} // namespace

Result<> addPackageReportLine(const QString& packagePath, const PackageReportLine& line, bool startNew)
{
    const QString path = packageReportPath(packagePath);
    const bool fresh = startNew || !QFileInfo::exists(path);
    QFile file(path);
    if (!file.open(fresh ? (QIODevice::WriteOnly | QIODevice::Truncate)
                         : (QIODevice::WriteOnly | QIODevice::Append)))
        return Failure{u"无法写入报告 \"%1\": %2"_s.arg(QDir::toNativeSeparators(path), file.errorString())};
    QString text;
    if (fresh)
        text += u"\uFEFF数字ID,宝贝名称,结果,价格(前 → 后),规则改动,限制,缺少图片\r\n"_s;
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
    if (file.write(bytes) != bytes.size() || !file.flush())
        return Failure{u"无法写入报告 \"%1\": %2"_s.arg(QDir::toNativeSeparators(path), file.errorString())};
    return {};
}

} // namespace qm
