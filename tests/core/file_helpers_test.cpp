#include "core/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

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
    EXPECT_EQ(writeUnicodeFile(path, u"A"_s, false), u""_s);
    EXPECT_EQ(bytesOf(path), QByteArray("A\0", 2));
    EXPECT_EQ(writeUnicodeFile(path, u"中\r\n"_s, true), u""_s);
    EXPECT_EQ(bytesOf(path), QByteArray("\xFF\xFE\x2D\x4E\r\0\n\0", 8));
}

TEST(writeUnicodeFile, EmptyTextWritesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"none.csv"_s);
    EXPECT_EQ(writeUnicodeFile(path, QString(), true), u""_s);
    EXPECT_FALSE(QFile::exists(path));
    const QString kept = dir.filePath(u"kept.csv"_s);
    ASSERT_EQ(writeUnicodeFile(kept, u"x"_s, false), u""_s);
    EXPECT_EQ(writeUnicodeFile(kept, QString(), true), u""_s);
    EXPECT_EQ(bytesOf(kept), QByteArray("x\0", 2));
}

TEST(writeUnicodeFile, FailureIsReportedAsText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"missing/a.csv"_s);
    const QString error = writeUnicodeFile(path, u"x"_s, true);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(error.contains(path));
}

TEST(appendUnicodeFile, AppendsWithoutBomAndKeepsWhatWasThere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.csv"_s);
    ASSERT_EQ(writeUnicodeFile(path, u"h"_s, true), u""_s);
    EXPECT_EQ(appendUnicodeFile(path, u"\r\n行"_s), u""_s);
    EXPECT_EQ(appendUnicodeFile(path, QString()), u""_s);
    EXPECT_EQ(bytesOf(path), QByteArray("\xFF\xFEh\0\r\0\n\0\x4C\x88", 10));
}

TEST(appendUnicodeFile, MissingFileIsAnErrorAndNothingIsCreated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"absent.csv"_s);
    EXPECT_FALSE(appendUnicodeFile(path, u"x"_s).isEmpty());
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
    EXPECT_EQ(appendUnicodeFile(path, u"c"_s), u""_s);
    EXPECT_EQ(bytesOf(path), QByteArray("abc\0", 4));
}
