/*
 * Tests the report written beside a package: its path is derived from the package path, lines are
 * appended under one header, and it is started over only when its existing file is already a
 * report. Each test drives addPackageReportLine and checks its Result and the bytes on disk. The
 * tests cover refusals for a foreign file at the report path, a folder there and a symbolic link
 * there, the text written for formula-like titles, and reportNameProblem's check of package names.
 */
#include "package/package_report.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace qm;
using qmtest::fileBytes;

namespace {

// Builds a written line with equal prices, so only the id and title differ between rows.
PackageReportLine lineOf(const QString& numIid, const QString& title)
{
    PackageReportLine line;
    line.numIid = numIid;
    line.title = title;
    line.result = kReportWritten;
    line.priceBefore = u"9.90"_s;
    line.priceAfter = u"9.90"_s;
    return line;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT_TRUE in a void helper returns from the helper only; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// The report goes only into a missing file or a report of this program: a
// package that happens to carry the report's name is never overwritten.
TEST(PackageReport, WritesOnlyAMissingFileOrAReportOfItsOwn)
{
    QTemporaryDir dir;
    const QString package = dir.filePath(u"店铺.csv"_s);
    const QString report = packageReportPath(package);
    // The report sits in the package's folder, named after the package with "_报告" before ".csv".
    ASSERT_EQ(report, dir.filePath(u"店铺_报告.csv"_s));

    ASSERT_TRUE(addPackageReportLine(package, lineOf(u"1"_s, u"一"_s), false).ok());
    ASSERT_TRUE(addPackageReportLine(package, lineOf(u"2"_s, u"二"_s), false).ok());
    // The first three bytes are skipped before the text is decoded as UTF-8, and rows are split on
    // CR LF.
    const QStringList lines =
        QString::fromUtf8(fileBytes(report).mid(3)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    // One header and the two appended lines.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].startsWith(u"2,二,写入,"_s));
    // Begun anew: a report of its own is started over.
    ASSERT_TRUE(addPackageReportLine(package, lineOf(u"3"_s, u"三"_s), true).ok());
    // After starting over, the file holds only the header and the row for "3", so two line breaks.
    EXPECT_EQ(QString::fromUtf8(fileBytes(report)).count(u"\r\n"_s), 2);

    // UTF-16LE bytes behind a byte-order mark, shaped like the start of a package and not like a
    // report.
    const QByteArray packageBytes = "\xFF\xFEv\0e\0r\0s\0i\0o\0n\0 \0001\0.\0000\0\r\0\n\0";
    const QString other = dir.filePath(u"另一个.csv"_s);
    const QString otherReport = packageReportPath(other);
    // Refusal holds whether or not the run starts anew, so starting over never truncates a foreign
    // file.
    for (const bool startNew : {false, true}) {
        writeBytes(otherReport, packageBytes);
        const Result<> refused = addPackageReportLine(other, lineOf(u"4"_s, u"四"_s), startNew);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(),
                  u"报告文件 %1 不是本程序的报告, 没有写入报告"_s.arg(QDir::toNativeSeparators(otherReport)));
        EXPECT_EQ(fileBytes(otherReport), packageBytes);
    }

    const QString folder = dir.filePath(u"文件夹.csv"_s);
    // A folder at the report path makes the call fail, and the folder is left in place.
    ASSERT_TRUE(QDir().mkpath(packageReportPath(folder)));
    EXPECT_FALSE(addPackageReportLine(folder, lineOf(u"5"_s, u"五"_s), true).ok());
    EXPECT_TRUE(QFileInfo(packageReportPath(folder)).isDir());
}

TEST(PackageReport, NeverWritesThroughASymbolicLink)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "a symbolic link needs rights on Windows that a user does not have by default";
#else
    QTemporaryDir dir;
    const QString target = dir.filePath(u"重要.txt"_s);
    writeBytes(target, "keep");
    const QString package = dir.filePath(u"店铺.csv"_s);
    ASSERT_TRUE(QFile::link(target, packageReportPath(package)));
    const Result<> refused = addPackageReportLine(package, lineOf(u"1"_s, u"一"_s), false);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().contains(u"符号链接"_s)) << refused.error().toStdString();
    EXPECT_EQ(fileBytes(target), "keep");
    // A link to a report of this program is refused as well: the link is what is not written through.
    ASSERT_TRUE(QFile::remove(packageReportPath(package)));
    const QString real = dir.filePath(u"真的.csv"_s);
    ASSERT_TRUE(addPackageReportLine(real, lineOf(u"1"_s, u"一"_s), false).ok());
    // The package's report path now links to a genuine report, and it is still refused.
    ASSERT_TRUE(QFile::link(packageReportPath(real), packageReportPath(package)));
    const QByteArray before = fileBytes(packageReportPath(real));
    EXPECT_FALSE(addPackageReportLine(package, lineOf(u"2"_s, u"二"_s), false).ok());
    EXPECT_EQ(fileBytes(packageReportPath(real)), before);
#endif
}

// Cells that a spreadsheet would run as a formula are written as text.
TEST(PackageReport, FormulaLikeTitlesAreWrittenAsText)
{
    QTemporaryDir dir;
    const QString package = dir.filePath(u"p.csv"_s);
    // Each case pairs a title with the exact CSV field expected for it in the report.
    const struct
    {
        QString title;
        QString field;
    } cases[] = {
        {u"=HYPERLINK(\"http://x\",\"点我\")"_s, u"\"'=HYPERLINK(\"\"http://x\"\",\"\"点我\"\")\""_s},
        {u"+1+2"_s, u"'+1+2"_s},
        {u"-2+3"_s, u"'-2+3"_s},
        {u"@SUM(1+1)"_s, u"'@SUM(1+1)"_s},
        {u"\t=1"_s, u"'\t=1"_s},
        {u"连衣裙 =1"_s, u"连衣裙 =1"_s},
        {u"2023新款"_s, u"2023新款"_s},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(addPackageReportLine(package, lineOf(u"1"_s, c.title), false).ok());
    const QStringList lines =
        QString::fromUtf8(fileBytes(packageReportPath(package)).mid(3)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    // All cases go into one report, so row i+1 follows the header.
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(lines[qsizetype(i) + 1].startsWith(u"1,"_s + cases[i].field + u",写入,"_s))
            << lines[qsizetype(i) + 1].toStdString();
}

TEST(PackageReport, APackageMayNotTakeTheNameOfAReport)
{
    // A package name ending in "_报告" is flagged whatever the case of its extension, and a bare
    // "报告.csv" is not.
    EXPECT_FALSE(reportNameProblem(u"/x/店铺_报告.csv"_s).isEmpty());
    EXPECT_FALSE(reportNameProblem(u"/x/店铺_报告.CSV"_s).isEmpty());
    EXPECT_TRUE(reportNameProblem(u"/x/店铺.csv"_s).isEmpty());
    EXPECT_TRUE(reportNameProblem(u"/x/报告.csv"_s).isEmpty());
}
