#include "core/file_error.h"
#include "core/text_helpers.h"
#include "package/package_writer.h"
#include "package/record_columns.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Values as the builder means them, written as quoted and as unquoted
// columns, read back with the lenient rule.
TEST(PackageFields, ReadBackAsTheColumnsTheyWere)
{
    struct Case
    {
        QString value;
        QString quoted;    // what the quoted column holds in the file ("" = not checked)
        QString plainBack; // what the unquoted column reads back as
    } cases[] = {
        {u"韩版 \"雪纺\" 连衣裙"_s, u"\"韩版 \"雪纺\" 连衣裙\""_s, u"韩版 \"雪纺\" 连衣裙"_s},
        {u"<img alt=\"\">"_s, u"\"<img alt=\"\"\"\">\""_s, u"<img alt=\"\">"_s},
        {u"他说\"好\""_s, u"\"他说\"好\"\"\""_s, u"他说\"好\""_s},
        {u"a\"\tb"_s, u"\"a\"\"\tb\""_s, u"a\" b"_s},
        {u"a\"\r\nb"_s, u"\"a\"\"\r\nb\""_s, u"a\"  b"_s},
        {u"\""_s, u"\"\"\"\""_s, u"＂"_s},
        {u"\"\"\""_s, u"\"\"\"\"\"\"\"\""_s, u"＂\"\""_s},
        {u"\"开头"_s, u"\"\"开头\""_s, u"＂开头"_s},
        {u"x\ty\rz\n"_s, u"\"x\ty\rz\n\""_s, u"x y z "_s},
        {u"a{[,]}b"_s, u"\"a\tb\""_s, u"a b"_s},
        {QString(), u"\"\""_s, QString()},
    };
    QStringList fields;
    QStringList quotedBack;
    QStringList plainBack;
    for (const Case& c : cases) {
        const QString quoted = quotedPackageField(c.value);
        if (!c.quoted.isEmpty()) {
            EXPECT_EQ(quoted, c.quoted) << c.value.toStdString();
        }
        fields << quoted << plainPackageField(c.value) << u"1"_s;
        quotedBack << replaceText(c.value, u"{[,]}", u"\t");
        plainBack << c.plainBack;
    }
    // Two rows, so that the row break after the last column is read too.
    const QString line = fields.join(u'\t');
    const QList<QStringList> rows = parsePackageText(QString(line + u"\r\n"_s + line));
    ASSERT_EQ(rows.size(), 2);
    for (const QStringList& row : rows) {
        ASSERT_EQ(row.size(), fields.size());
        for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
            EXPECT_EQ(row[i * 3], quotedBack[i]) << "quoted " << cases[i].value.toStdString();
            EXPECT_EQ(row[i * 3 + 1], plainBack[i]) << "plain " << cases[i].value.toStdString();
            EXPECT_EQ(row[i * 3 + 2], u"1"_s);
        }
    }
}

TEST(PackageFields, LenientReaderRule)
{
    struct Case
    {
        QString text;
        QList<QStringList> rows;
    } cases[] = {
        {QString(), {}},
        {u"a"_s, {{u"a"_s}}},
        {u"a\t\tb"_s, {{u"a"_s, QString(), u"b"_s}}},
        {u"a\r\n"_s, {{u"a"_s}, {QString()}}},
        {u"\"x\"y\"\tz"_s, {{u"x\"y"_s, u"z"_s}}},               // a quote before "y" does not end the field
        {u"\"x\ty\r\nz\"\r\nw"_s, {{u"x\ty\r\nz"_s}, {u"w"_s}}}, // TAB and CR LF inside quotes
        {u"\"a\"\"\tb\""_s, {{u"a\"\tb"_s}}},                    // "" is one quote, the field goes on
        {u"\"a\"\rb\tc"_s, {{u"a\rb"_s, u"c"_s}}},               // a quote before CR ends it
        {u"a\"b\tc\nd"_s, {{u"a\"b"_s, u"c\nd"_s}}}, // quotes and a lone LF inside unquoted fields
        {u"\"open"_s, {{u"open"_s}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsePackageText(c.text), c.rows) << c.text.toStdString();
}

TEST(PackageWriter, ReadsBackWhatItWrote)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"包.csv"_s);
    QString error;
    error = writePackageRow(
                {path, PackageMode::Replace, true, wholeRow(u"\"标题\"{[,]}1{[,]}\"a\r\nb\""_s, true)})
                .error();
    ASSERT_EQ(error, u""_s) << error.toStdString();
    error = writePackageRow({path, PackageMode::Append, true, u"\"第二\"{[,]}2{[,]}\"\""_s}).error();
    ASSERT_EQ(error, u""_s) << error.toStdString();
    const PackageContent content = readPackage(path);
    ASSERT_TRUE(content.ok) << content.error.toStdString();
    EXPECT_EQ(content.version, 56);
    EXPECT_EQ(content.rows[0].size(), 58);
    EXPECT_EQ(withoutEmptyTail(content.rows),
              (QList<QStringList>{{u"标题"_s, u"1"_s, u"a\r\nb"_s}, {u"第二"_s, u"2"_s}}));

    error = writePackageRow({path, PackageMode::Replace, false, u"x"_s}).error(); // mode 0 replaces the file
    ASSERT_EQ(error, u""_s) << error.toStdString();
    EXPECT_EQ(readPackage(path).version, 55);
    EXPECT_EQ(readPackage(path).rows, QList<QStringList>{{u"x"_s}});

    writeBytes(path, "plain text");
    EXPECT_FALSE(readPackage(path).ok);
    EXPECT_FALSE(readPackage(dir.filePath(u"absent.csv"_s)).ok);
}

// The bytes of the file as Taobao Assistant reads them: UTF-16LE units after
// one byte-order mark, rows appended after what was there, and a file that
// cannot be written named in the failure.
TEST(PackageWriter, WritesUtf16LeUnitsAfterOneByteOrderMark)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.csv"_s);
    QString error;
    error = writePackageRow({path, PackageMode::Replace, false, wholeRow(u"中"_s)}).error();
    ASSERT_EQ(error, u""_s) << error.toStdString();
    const QByteArray first = fileBytes(path);
    QByteArray start("\xFF\xFE", 2);
    for (const char c : QByteArray("version 1.00"))
        start += QByteArray(1, c) + QByteArray(1, '\0');
    EXPECT_TRUE(first.startsWith(start)) << first.left(32).toHex().toStdString();
    EXPECT_TRUE(
        first.endsWith(QByteArray(QByteArray("\r\0\n\0\x2D\x4E", 6) + QByteArray("\t\0", 2).repeated(49))));

    error = writePackageRow({path, PackageMode::Append, false, u"A"_s}).error();
    ASSERT_EQ(error, u""_s) << error.toStdString();
    const QByteArray both = fileBytes(path);
    EXPECT_EQ(both, QByteArray(first + QByteArray("\r\0\n\0A\0", 6)));
    EXPECT_EQ(both.count(QByteArray("\xFF\xFE", 2)), 1);

    const QString unwritable = dir.filePath(u"missing/p.csv"_s);
    error = writePackageRow({unwritable, PackageMode::Replace, false, u"x"_s}).error();
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(unwritable)) || error.contains(unwritable))
        << error.toStdString();
    EXPECT_FALSE(QFile::exists(unwritable));
}

TEST(PackageWriter, AppendRefusesTheOtherVersionAndFillsAnEmptyFile)
{
    QTemporaryDir dir;
    for (const bool fileIs56 : {false, true}) {
        const QString path = dir.filePath(fileIs56 ? u"56.csv"_s : u"55.csv"_s);
        QString error;
        error = writePackageRow({path, PackageMode::Replace, fileIs56, wholeRow(u"r"_s, fileIs56)}).error();
        ASSERT_EQ(error, u""_s);
        const QByteArray before = fileBytes(path);

        const QString refusal = checkPackageVersion(path, !fileIs56).error();
        EXPECT_TRUE(refusal.contains(u"5.5"_s) && refusal.contains(u"5.6"_s)) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(u"淘宝助理"_s));
        error = writePackageRow({path, PackageMode::Append, !fileIs56, u"other"_s}).error();
        EXPECT_EQ(error, refusal);
        EXPECT_EQ(fileBytes(path), before);

        EXPECT_TRUE(checkPackageVersion(path, fileIs56).ok());
        error = writePackageRow({path, PackageMode::Append, fileIs56, u"same"_s}).error();
        EXPECT_EQ(error, u""_s);
        EXPECT_EQ(withoutEmptyTail(readPackage(path).rows), (QList<QStringList>{{u"r"_s}, {u"same"_s}}));
    }

    // Missing and empty files are no conflict; an empty file (also one that
    // holds only the byte-order mark) gets the header like a new one.
    EXPECT_TRUE(checkPackageVersion(dir.filePath(u"absent.csv"_s), true).ok());
    for (const QByteArray& start : {QByteArray(), QByteArray("\xFF\xFE", 2)}) {
        const QString empty = dir.filePath(u"empty.csv"_s);
        writeBytes(empty, start);
        EXPECT_TRUE(checkPackageVersion(empty, true).ok());
        QString error;
        error = writePackageRow({empty, PackageMode::Append, true, u"\"a\"{[,]}b"_s}).error();
        EXPECT_EQ(error, u""_s);
        const QByteArray bytes = fileBytes(empty);
        EXPECT_TRUE(bytes.startsWith("\xFF\xFEv\0e\0"));
        const PackageContent content = readPackage(empty);
        EXPECT_EQ(content.version, 56);
        EXPECT_EQ(content.rows, (QList<QStringList>{{u"a"_s, u"b"_s}}));
    }
}

// A row that does not fit leaves the file exactly as it was, and the reason
// is the system's own.
TEST(PackageWriter, FailedWriteTakesTheWholeRowBack)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "a file-size limit stands in for the full disk only where setrlimit exists";
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.csv"_s);
    QString error;
    error = writePackageRow({path, PackageMode::Replace, false, wholeRow(u"\"first\"{[,]}1"_s)}).error();
    ASSERT_EQ(error, u""_s);
    const QByteArray before = fileBytes(path);
    const QString bigRow = QString(u"\"描述\"{[,]}"_s + QString(3000, u'文')).repeated(8);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = rlim_t(before.size() + 20000); // about half of the row fits
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    error = writePackageRow({path, PackageMode::Append, false, bigRow}).error();
    const QString newFileError = [&] {
        QString e;
        e = writePackageRow({dir.filePath(u"new.csv"_s), PackageMode::Replace, false, bigRow}).error();
        return e;
    }();
    const QString replaceError = [&] {
        QString e;
        e = writePackageRow({path, PackageMode::Replace, false, bigRow}).error();
        return e;
    }();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_TRUE(error.contains(u"文件过大"_s)) << error.toStdString();
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_FALSE(newFileError.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(u"new.csv"_s)));
    EXPECT_FALSE(replaceError.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"p.csv"_s});

    // The next row goes in after the last whole one.
    error = writePackageRow({path, PackageMode::Append, false, u"\"second\"{[,]}2"_s}).error();
    EXPECT_EQ(error, u""_s);
    EXPECT_EQ(withoutEmptyTail(readPackage(path).rows),
              (QList<QStringList>{{u"first"_s, u"1"_s}, {u"second"_s, u"2"_s}}));

    // A full device names its reason too.
    if (QFile::exists(u"/dev/full"_s)) {
        error = writePackageRow({u"/dev/full"_s, PackageMode::Append, false, u"x"_s}).error();
        EXPECT_TRUE(error.contains(u"磁盘已满"_s)) << error.toStdString();
    }
#endif
}

// What the file system says is told in Chinese and names the file.
TEST(PackageWriter, FileSystemFailuresAreToldInChineseNamingTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.csv"_s);
    ASSERT_TRUE(writePackageRow({path, PackageMode::Replace, false, wholeRow(u"a"_s)}).ok());
    // A folder where the writer's note goes.
    const QString note = dir.filePath(u".p.csv.writing"_s);
    ASSERT_TRUE(QDir().mkpath(note));
    const QString error = writePackageRow({path, PackageMode::Append, false, u"b"_s}).error();
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(note))) << error.toStdString();
    EXPECT_FALSE(error.contains(u"directory"_s, Qt::CaseInsensitive)) << error.toStdString();
    EXPECT_TRUE(error.contains(u"文件夹"_s) || error.contains(u"没有权限"_s)) << error.toStdString();

    QFile missing(dir.filePath(u"no/such.txt"_s));
    EXPECT_FALSE(missing.open(QIODevice::ReadOnly));
    EXPECT_EQ(fileErrorText(missing), u"文件或文件夹不存在"_s);
    EXPECT_EQ(chineseSystemError(u"写入失败"_s), u"写入失败"_s);
    EXPECT_EQ(chineseSystemError(u"Something new"_s), u"系统错误: Something new"_s);
}
