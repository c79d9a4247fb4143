/*
 * Checks that writeUnicodeFile and appendUnicodeFile write UTF-16 little-endian text, the first
 * with an optional byte-order mark and the second never, by reading the files back as raw bytes.
 * Empty text leaves the disk untouched, appending needs an existing file, and a failed write names
 * the path in its error.
 */
#include "core/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A missing or unreadable file reads as an empty array, not as an error.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(writeUnicodeFile, BomAndLittleEndianUnits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.csv"_s);
    // Without a BOM one character becomes two bytes, low byte first.
    EXPECT_TRUE(writeUnicodeFile(path, u"A"_s, false));
    EXPECT_EQ(bytesOf(path), QByteArray("A\0", 2));
    // With a BOM the bytes start with the little-endian byte-order mark; CR and LF each take two
    // bytes too.
    EXPECT_TRUE(writeUnicodeFile(path, u"中\r\n"_s, true));
    EXPECT_EQ(bytesOf(path), QByteArray("\xFF\xFE\x2D\x4E\r\0\n\0", 8));
}

TEST(writeUnicodeFile, EmptyTextWritesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"none.csv"_s);
    // Empty text creates no file, and over an existing file leaves its bytes as they were.
    EXPECT_TRUE(writeUnicodeFile(path, QString(), true));
    EXPECT_FALSE(QFile::exists(path));
    const QString kept = dir.filePath(u"kept.csv"_s);
    ASSERT_TRUE(writeUnicodeFile(kept, u"x"_s, false));
    EXPECT_TRUE(writeUnicodeFile(kept, QString(), true));
    EXPECT_EQ(bytesOf(kept), QByteArray("x\0", 2));
}

TEST(writeUnicodeFile, FailureNamesTheFile)
{
    QTemporaryDir dir;
    // The parent directory does not exist, so the write fails.
    const QString path = dir.filePath(u"missing/a.csv"_s);
    const Result<> written = writeUnicodeFile(path, u"x"_s, true);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().contains(path));
}

TEST(appendUnicodeFile, AppendsWithoutBomAndKeepsWhatWasThere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.csv"_s);
    ASSERT_TRUE(writeUnicodeFile(path, u"h"_s, true));
    // Appended text carries no BOM, and appending an empty string changes nothing.
    EXPECT_TRUE(appendUnicodeFile(path, u"\r\n行"_s));
    EXPECT_TRUE(appendUnicodeFile(path, QString()));
    EXPECT_EQ(bytesOf(path), QByteArray("\xFF\xFEh\0\r\0\n\0\x4C\x88", 10));
}

TEST(appendUnicodeFile, MissingFileIsAnErrorAndNothingIsCreated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"absent.csv"_s);
    EXPECT_FALSE(appendUnicodeFile(path, u"x"_s));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(appendUnicodeFile, AppendsToFilesThatAreNotUtf16)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ascii.txt"_s);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ab");
    }
    // The existing bytes are not inspected: the character is still written as UTF-16LE after them.
    EXPECT_TRUE(appendUnicodeFile(path, u"c"_s));
    EXPECT_EQ(bytesOf(path), QByteArray("abc\0", 4));
}
