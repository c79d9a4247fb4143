// GBK and GB18030 at the edges: the converter of the platform's Qt (ICU on
// Linux) and the program's own (the Windows build's) give the same bytes.

#include "core/chinese_encoding.h"
#include "core/gb18030.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// One table row: the name for the trace, the text, and its expected GB18030 and GBK bytes, where
// '?' stands for each character GBK cannot code.
struct Coded
{
    const char* name;
    QString text;
    QByteArray gb18030;
    QByteArray gbk;
};

// A code point above U+FFFF becomes a surrogate pair, so the QString then has two QChars.
QString fromUcs4(char32_t code)
{
    return QString::fromUcs4(&code, 1);
}

const QList<Coded>& codedTable()
{
    // Built once, on the first call, and shared by each later call.
    static const QList<Coded> table = {
        {"ascii", u"Tab\t100%"_s, "Tab\t100%", "Tab\t100%"},
        {"GB2312", u"店铺宝贝"_s, "\xB5\xEA\xC6\xCC\xB1\xA6\xB1\xB4", "\xB5\xEA\xC6\xCC\xB1\xA6\xB1\xB4"},
        {"GBK trail byte is '|'", u"亅"_s, "\x81\x7C", "\x81\x7C"},
        {"euro", u"€9"_s,
         "\xA2\xE3"
         "9",
         "\x80"
         "9"},
        {"pinyin", u"é"_s, "\xA8\xA6", "\xA8\xA6"},
        {"four bytes in the BMP", fromUcs4(0x80) + u"ñ"_s, QByteArray("\x81\x30\x81\x30\x81\x30\x8A\x39", 8),
         "??"},
        // GB18030 gave A8BC to U+1E3F, which GBK lacks; GBK has U+E7C7 there.
        {"a code GBK and GB18030 differ on", fromUcs4(0x1E3F), "\xA8\xBC", "?"},
        {"its private-use character", fromUcs4(0xE7C7), "\x81\x35\xF4\x37", "\xA8\xBC"},
        {"emoji", u"上新😀"_s, "\xC9\xCF\xD0\xC2\x94\x39\xFC\x36", "\xC9\xCF\xD0\xC2?"},
        {"last code point", fromUcs4(0x10FFFF), "\xE3\x32\x9A\x35", "?"},
    };
    return table;
}

} // namespace

TEST(ChineseEncoding, TheTableReadsAndWritesAlikeThroughBothConverters)
{
    // Both encodings are checked against both converters, but only the GB18030 bytes are decoded
    // back, since a GBK '?' cannot give back the character it replaced.
    for (const Coded& c : codedTable()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeGb18030(c.text), c.gb18030);
        EXPECT_EQ(gb18030::encode(c.text), c.gb18030);
        EXPECT_EQ(encodeGbk(c.text), c.gbk);
        EXPECT_EQ(gb18030::encodeGbk(c.text), c.gbk);
        // Set to true first so that the check below proves the decoder clears it on clean input.
        bool error = true;
        EXPECT_EQ(decodeGb18030(c.gb18030, &error), c.text);
        EXPECT_FALSE(error);
        error = true;
        EXPECT_EQ(gb18030::decode(c.gb18030, &error), c.text);
        EXPECT_FALSE(error);
    }
}

TEST(ChineseEncoding, BytesThatAreNotGb18030AreToldAndReplaced)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        QString kept; // what is read around the bad bytes
    } cases[] = {
        {"0x80 alone",
         "a\x80"
         "b",
         u"ab"_s},
        {"0xFF",
         "\xFF"
         "b",
         u"b"_s},
        {"a lead byte before DEL", "\x81\x7F", u"\x7F"_s},
        {"a four-byte code cut short", "\x81\x30\xFF\x30", u"00"_s},
        {"a four-byte code past the BMP's", "\x84\x31\xA5\x30", u""_s},
        {"a four-byte code past U+10FFFF", "\xE3\x32\x9A\x36", u""_s},
    };
    // For each case, the bad bytes must raise the error flag and become U+FFFD, and whatever is
    // left once those are removed must equal kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // false reads with the platform's converter, true with the program's own.
        for (const bool own : {false, true}) {
            // Starts false so that only the decoder can set it.
            bool error = false;
            const QString text = own ? gb18030::decode(c.bytes, &error) : decodeGb18030(c.bytes, &error);
            EXPECT_TRUE(error);
            EXPECT_TRUE(text.contains(QChar::ReplacementCharacter));
            QString rest = text;
            rest.remove(QChar::ReplacementCharacter);
            EXPECT_EQ(rest, c.kept);
        }
    }
}

// Every character, and every two-byte code, as ICU has them (where this Qt
// has ICU: the Linux build).
TEST(ChineseEncoding, TheOwnConverterIsIcusOnEveryCharacter)
{
    // Stateless, so each encode call stands alone and carries nothing into the next character.
    QStringEncoder icu18030("GB18030", QStringConverter::Flag::Stateless);
    QStringEncoder icuGbk("GBK", QStringConverter::Flag::Stateless);
    if (!icu18030.isValid() || !icuGbk.isValid())
        GTEST_SKIP() << "this Qt has no ICU converters to compare with";
    int different = 0;
    // Every code point in the BMP is tried, but only every seventh one above it, which keeps the
    // loop short. Surrogates are skipped because a lone one is not a character that either
    // converter can code.
    for (char32_t code = 1; code <= 0x10FFFF; code += code < 0x10000 ? 1 : 7) {
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        const QString text = fromUcs4(code);
        const QByteArray bytes = icu18030.encode(text);
        bool error = true;
        // A code counts as different if the own encoder's bytes differ from ICU's, if decoding
        // ICU's bytes does not give the text back, or if decoding reports an error.
        if (gb18030::encode(text) != bytes || gb18030::decode(bytes, &error) != text || error) {
            // Only the first four differences are reported one by one. The count goes on, and the
            // check after the loop fails on the total.
            EXPECT_LT(++different, 5) << "U+" << std::hex << unsigned(code);
        }
    }
    EXPECT_EQ(different, 0);
    // GBK: every character of its two-byte codes.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const char two[2] = {char(lead), char(trail)};
            // A new decoder for each pair, so hasError() speaks only of these two bytes.
            QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
            const QString text = decoder.decode(QByteArrayView(two, 2));
            // Only pairs that ICU reads as exactly one QChar without error are compared, and trail
            // 0x7F is passed over.
            if (trail == 0x7F || decoder.hasError() || text.size() != 1)
                continue;
            if (gb18030::encodeGbk(text) != QByteArray(icuGbk.encode(text))) {
                EXPECT_LT(++different, 5) << std::hex << lead << trail;
            }
        }
    }
    // different is never reset, so this total also includes any differences from the GB18030 loop.
    EXPECT_EQ(different, 0);
}
