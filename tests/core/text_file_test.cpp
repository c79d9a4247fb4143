/*
 * Checks how text files are read: bytes are accepted as UTF-8, UTF-16 with a BOM, or GB18030 and
 * GBK, and come back with the name of their encoding, while anything else is refused with one
 * error prefix instead of being decoded with replacement characters. splitLines treats CR, LF, CR
 * LF, U+2028 and U+2029 as line ends. The line-by-line file reader is held to exactly the lines
 * and errors that reading the whole file and splitting it give.
 */
#include "core/text_file.h"
#include "core/text_helpers.h"

#include <QBuffer>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// With bom set the encoder writes the byte-order mark of the chosen encoding before the text.
QByteArray encode(const QString& text, QStringConverter::Encoding encoding, bool bom)
{
    QStringEncoder encoder(encoding,
                           bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

} // namespace

TEST(TextFile, ReadInTheEncodingItWasSavedIn)
{
    const QString text = u"宝贝,标题 €\r\nline 2"_s;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString encoding; // empty: refused
        QString text;
    } cases[] = {
        {"utf-8", text.toUtf8(), u"UTF-8"_s, text},
        {"utf-8 bom", encode(text, QStringConverter::Utf8, true), u"UTF-8"_s, text},
        {"utf-16le bom", encode(text, QStringConverter::Utf16LE, true), u"UTF-16LE"_s, text},
        {"utf-16be bom", encode(text, QStringConverter::Utf16BE, true), u"UTF-16BE"_s, text},
        {"gb18030", QByteArray("\xB1\xA6\xB1\xB4,\xA2\xE3 \x81\x30\x81\x30"), u"GB18030"_s,
         u"宝贝,€ \u0080"_s},
        {"code page 936 euro", QByteArray("\xB1\xEA\xCC\xE2 \x80 9"), u"GBK"_s, u"标题 € 9"_s},
        {"empty", QByteArray(), u"UTF-8"_s, QString()},
        {"ascii", QByteArray("http://x\r"), u"UTF-8"_s, u"http://x\r"_s},
        // Refused: never replacement characters.
        {"binary", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), QString(), QString()},
        {"utf-16 without bom", encode(u"abc"_s, QStringConverter::Utf16LE, false), QString(), QString()},
        {"neither utf-8 nor gb18030", QByteArray("ok \xFF\xFE\xFD"), QString(), QString()},
        {"gb18030 cut in the middle", QByteArray("\xB1\xA6\xB1"), QString(), QString()},
        {"utf-8 bom then garbage", QByteArray("\xEF\xBB\xBF\xC3\x28"), QString(), QString()},
        {"utf-16 odd length", QByteArray("\xFF\xFE\x41\x00\x42"), QString(), QString()},
        {"utf-16 lone surrogate", QByteArray("\xFF\xFE\x3D\xD8\x41\x00", 6), QString(), QString()},
    };
    // Each case either decodes to the expected encoding name and text or fails with the refusal
    // prefix.
    for (const Case& c : cases) {
        const Result<TextFileContent> read = decodeTextFile(c.bytes);
        if (c.encoding.isEmpty()) {
            EXPECT_FALSE(read.ok()) << c.name;
            EXPECT_TRUE(read.error().startsWith(u"不是 UTF-8、带 BOM 的 UTF-16 或 GB18030 编码的文本文件"_s))
                << c.name;
        } else {
            ASSERT_TRUE(read.ok()) << c.name << read.error().toStdString();
            EXPECT_EQ(read->encoding, c.encoding) << c.name;
            EXPECT_EQ(read->text, c.text) << c.name;
        }
    }
}

TEST(TextFile, ReadsDevicesWholeUpToTheLimit)
{
    // The length is not a multiple of 64 KiB; every byte must come back as text.
    QByteArray big(3 * 64 * 1024 + 5, 'a');
    QBuffer buffer(&big);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(readTextDevice(buffer)->text.size(), big.size());
    // A path that cannot be opened gives an error result.
    EXPECT_FALSE(readTextFile(u"/nonexistent/links.txt"_s).ok());
}

TEST(TextFile, EveryLineEndEndsALine)
{
    // Empty text has no lines, and a line end at the very end adds no empty line.
    EXPECT_EQ(splitLines(QString()), QStringList());
    EXPECT_EQ(splitLines(u"a"_s), QStringList{u"a"_s});
    EXPECT_EQ(splitLines(u"a\n"_s), QStringList{u"a"_s});
    EXPECT_EQ(splitLines(u"a\r\n\r\nb"_s), (QStringList{u"a"_s, u""_s, u"b"_s}));
    EXPECT_EQ(splitLines(u"a\rb\rc\r"_s), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    // Two lone CRs in a row end two lines, leaving an empty one between them.
    EXPECT_EQ(splitLines(u"a\r\rb"_s), (QStringList{u"a"_s, u""_s, u"b"_s}));
    // LF followed by CR counts as two line ends, unlike CR LF; U+2028 and U+2029 end lines as
    // well.
    EXPECT_EQ(splitLines(u"a\n\rb\u2028c\u2029"_s), (QStringList{u"a"_s, u""_s, u"b"_s, u"c"_s}));
    // Where only CR LF and LF are used, the lines are those of a text list.
    for (const QString& text : {u"\n\n"_s, u"x\r\ny\n"_s, u" a \n\n b"_s})
        EXPECT_EQ(splitLines(text), textLines(text)) << text.toStdString();
}

// The lines read straight from the bytes of a UTF-8 file are those of the
// text read whole, for every line end and encoding; what is no text is
// refused the same way.
TEST(TextFile, LinesOfAFileAreTheLinesOfItsText)
{
    QTemporaryDir dir;
    const QByteArray contents[] = {
        "",
        "one line",
        "a\r\nb\nc\rd\r\n",
        "\n\n\r\r\n",
        "链接1,标题\r\n链接2 😀\r\n",
        "x\xE2\x80\xA8y\xE2\x80\xA9z",
        "\xEF\xBB\xBF带 BOM\nline",
        QByteArray("\xFF\xFEh\0i\0\r\0\n\0", 10),
        "\xC4\xE3\xBA\xC3\r\nGB18030",
        QByteArray("a\0b", 3),
        "broken \xC3",
    };
    // The same path is truncated and rewritten for each content.
    for (const QByteArray& bytes : contents) {
        const QString path = dir.filePath(u"in.txt"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const Result<TextFileContent> whole = readTextFile(path);
        const Result<TextFileLines> lines = readTextFileLines(path);
        // Both readers must agree on success, and on failure give the same error text; the hex of
        // the bytes names a failing case.
        ASSERT_EQ(bool(whole), bool(lines)) << bytes.toHex().toStdString();
        if (!whole) {
            EXPECT_EQ(whole.error(), lines.error());
            continue;
        }
        // Lines read from the bytes match splitLines of the whole decoded text, under the same
        // encoding name.
        EXPECT_EQ(lines->lines, splitLines(whole->text)) << bytes.toHex().toStdString();
        EXPECT_EQ(lines->encoding, whole->encoding);
        // For UTF-8 files the whole text equals the UTF-8 decoding of the bytes with any BOM
        // character removed.
        if (whole->encoding == u"UTF-8"_s) {
            EXPECT_EQ(whole->text, QString::fromUtf8(bytes).remove(QChar::ByteOrderMark));
        }
    }
}
