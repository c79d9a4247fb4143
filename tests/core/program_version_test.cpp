/*
 * Checks that the running program reports the version it was compiled with, as four dot-separated
 * numbers, and that readVersionMarker finds a version marker in a file's bytes without running the
 * file, returning "0" when no usable version is there.
 */
#include "core/program_version.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The result of open is not checked; a failed open leaves a path to a missing or empty file.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

} // namespace

TEST(ProgramVersion, TheRunningProgramCarriesTheCompiledVersion)
{
    const QString version = readProgramVersion();
    EXPECT_EQ(version, compiledProgramVersion());
    EXPECT_TRUE(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+\\.\\d+$"_s).match(version).hasMatch());
}

TEST(ProgramVersion, MarkerReadFromFilesWithoutRunningThem)
{
    QTemporaryDir dir;
    // Assembled here so that this test program does not carry the marker itself.
    const QByteArray prefix = QByteArray("QMARTEX-PROGRAM-") + "VERSION:";
    QByteArray marked(1000, '\x7f');
    marked += prefix + QByteArray(1, '\0'); // the search pattern itself, no version
    marked += prefix + "2.4.0." + QByteArray::number(15) + "\n";
    marked += QByteArray(500, '\0');
    // The first occurrence holds no version, so the search goes on to the second, whose version
    // ends at the newline.
    EXPECT_EQ(readVersionMarker(writeFile(dir, u"marked"_s, marked)), u"2.4.0.15"_s);
    // A file without the marker, a version of only two parts, an empty file and a missing file all
    // give "0".
    EXPECT_EQ(readVersionMarker(writeFile(dir, u"plain"_s, QByteArray(4096, 'x'))), u"0"_s);
    EXPECT_EQ(readVersionMarker(writeFile(dir, u"bad"_s, prefix + "1.2\n")), u"0"_s);
    EXPECT_EQ(readVersionMarker(writeFile(dir, u"empty"_s, QByteArray())), u"0"_s);
    EXPECT_EQ(readVersionMarker(dir.filePath(u"missing"_s)), u"0"_s);
}
