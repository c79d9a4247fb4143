/*
 * Converts between GB18030 bytes and UTF-16 text using lookup tables only. Decoding reads one byte
 * below 0x80 as itself and a two-byte code through kTwoByte at its slot. A four-byte code is read
 * through its linear index: indexes up to kLastBmpIndex go through the ranges to a BMP character,
 * and indexes from kSupplementaryIndex on map straight to U+10000 and up. Encoding runs the other
 * way through a reverse table built from kTwoByte, and falls back to a four-byte index for BMP
 * characters without a two-byte code. The GBK encoder starts from that reverse table and applies
 * kGbkDifferences; the derived tables are built on first use in function-local statics.
 */
#include "gb18030.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

namespace qm::gb18030 {

namespace {

#include "gb18030_tables.inc"

// Written once for each byte sequence the decoder rejects, which also sets its error flag.
constexpr char32_t kReplacement = 0xFFFD;
// Linear index of the first four-byte code of the supplementary planes (90 30 81 30).
constexpr char32_t kSupplementaryIndex = 189000;

// Each lead from 0x81 has 190 trails (0x40–0xFE without 0x7F), and trails above 0x7F shift down
// one to close the gap: lead 0x82 with trail 0x80 gives 1*190 + 0x3F = 253, right after trail 0x7E
// at 62 of the previous row's pattern.
int twoByteSlot(unsigned lead, unsigned trail)
{
    return int(lead - 0x81) * 190 + int(trail < 0x7F ? trail - 0x40 : trail - 0x41);
}

// The two-byte code of each BMP character (lead << 8 | trail), 0 for none.
const std::array<quint16, 0x10000>& twoByteCodes()
{
    static const std::unique_ptr<std::array<quint16, 0x10000>> codes = [] {
        auto table = std::make_unique<std::array<quint16, 0x10000>>();
        // 0 marks a character without a two-byte code; no real code is 0, since every lead is at
        // least 0x81.
        table->fill(0);
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F)
                    continue;
                // When several codes decode to the same character, the first in lead and trail
                // order is kept, so encoding picks the lowest such code.
                quint16& code = (*table)[kTwoByte[twoByteSlot(lead, trail)]];
                if (code == 0)
                    code = quint16(lead << 8 | trail);
            }
        }
        return table;
    }();
    return *codes;
}

// The ranges in the order of their index: one character (U+E7C7, whose
// two-byte code went to U+1E3F) has a four-byte code out of the order.
const std::array<FourByteRange, std::size(kFourByteRanges)>& rangesByIndex()
{
    static const std::array<FourByteRange, std::size(kFourByteRanges)> sorted = [] {
        std::array<FourByteRange, std::size(kFourByteRanges)> ranges;
        std::copy(std::begin(kFourByteRanges), std::end(kFourByteRanges), ranges.begin());
        // The upper_bound in bmpOfIndex needs ascending index, while indexOfBmp searches
        // kFourByteRanges as it stands, by first.
        std::sort(ranges.begin(), ranges.end(),
                  [](const FourByteRange& a, const FourByteRange& b) { return a.index < b.index; });
        return ranges;
    }();
    return sorted;
}

// The same for GBK (code page 936): where it differs from GB18030 its code
// holds a private-use character, and GB18030's character has no GBK code.
const std::array<quint16, 0x10000>& gbkCodes()
{
    static const std::unique_ptr<std::array<quint16, 0x10000>> codes = [] {
        auto table = std::make_unique<std::array<quint16, 0x10000>>(twoByteCodes());
        // The cleared entry is the character GB18030 decodes this code to, so only that reverse
        // mapping is dropped before the private-use character takes the code.
        for (const GbkDifference& difference : kGbkDifferences) {
            (*table)[kTwoByte[twoByteSlot(difference.code >> 8, difference.code & 0xFF)]] = 0;
            (*table)[difference.gbk] = difference.code;
        }
        return table;
    }();
    return *codes;
}

// Picks the last range whose index is not above the given one and adds the offset: an index five
// past range.index yields range.first + 5. Callers pass only indexes up to kLastBmpIndex.
char32_t bmpOfIndex(char32_t index)
{
    const auto& ranges = rangesByIndex();
    const auto next =
        std::upper_bound(ranges.begin(), ranges.end(), index,
                         [](char32_t i, const FourByteRange& range) { return i < range.index; });
    const FourByteRange& range = *std::prev(next);
    return range.first + (index - range.index);
}

// The same search keyed on the character: the last range starting at or below c, plus c's offset
// into it.
char32_t indexOfBmp(char16_t c)
{
    const auto next =
        std::upper_bound(std::begin(kFourByteRanges), std::end(kFourByteRanges), c,
                         [](char16_t ch, const FourByteRange& range) { return ch < range.first; });
    const FourByteRange& range = *std::prev(next);
    return range.index + char32_t(c - range.first);
}

// The index is mixed radix from the last byte: b4 in 0x30–0x39, b3 in 0x81–0xFE, b2 in 0x30–0x39,
// b1 from 0x81. For 189000: b4 0x30, 18900 % 126 = 0 gives b3 0x81, 150 % 10 = 0 gives b2 0x30, 15
// gives b1 0x90.
void appendFourBytes(QByteArray& out, char32_t index)
{
    const char b4 = char(0x30 + index % 10);
    index /= 10;
    const char b3 = char(0x81 + index % 126);
    index /= 126;
    const char b2 = char(0x30 + index % 10);
    index /= 10;
    const char b1 = char(0x81 + index);
    out.append(b1).append(b2).append(b3).append(b4);
}

bool inRange(unsigned char b, unsigned char low, unsigned char high)
{
    return b >= low && b <= high;
}

void appendCodePoint(QString& out, char32_t code)
{
    if (code > 0xFFFF) {
        out.append(QChar::highSurrogate(code));
        out.append(QChar::lowSurrogate(code));
    } else {
        out.append(QChar(char16_t(code)));
    }
}

} // namespace

QString decode(QByteArrayView bytes, bool* error)
{
    QString out;
    out.reserve(bytes.size());
    bool bad = false;
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < size) {
        const unsigned char b1 = at(i);
        if (b1 < 0x80) {
            out.append(QChar(char16_t(b1)));
            ++i;
            continue;
        }
        // 0x80 and 0xFF never start a multi-byte code, and a lead as the last byte has no trail;
        // each costs one U+FFFD and one byte.
        if (b1 == 0x80 || b1 == 0xFF || i + 1 >= size) {
            out.append(QChar(char16_t(kReplacement)));
            bad = true;
            ++i;
            continue;
        }
        const unsigned char b2 = at(i + 1);
        if (inRange(b2, 0x40, 0x7E) || inRange(b2, 0x80, 0xFE)) {
            out.append(QChar(kTwoByte[twoByteSlot(b1, b2)]));
            i += 2;
            continue;
        }
        // The four-byte form needs all four bytes present, with the second and fourth digits
        // 0x30–0x39 and the third 0x81–0xFE.
        if (inRange(b2, 0x30, 0x39) && i + 3 < size && inRange(at(i + 2), 0x81, 0xFE) &&
            inRange(at(i + 3), 0x30, 0x39)) {
            // The inverse of appendFourBytes: 81 30 81 30 gives 0, and 90 30 81 30 gives 189000.
            const char32_t index =
                ((char32_t(b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (at(i + 2) - 0x81)) * 10 +
                (at(i + 3) - 0x30);
            if (index <= kLastBmpIndex) {
                appendCodePoint(out, bmpOfIndex(index));
            } else if (index >= kSupplementaryIndex && index - kSupplementaryIndex <= 0xFFFFF) {
                appendCodePoint(out, 0x10000 + (index - kSupplementaryIndex));
            } else {
                out.append(QChar(char16_t(kReplacement)));
                bad = true;
            }
            i += 4;
            continue;
        }
        // A lead byte without a valid rest: the bytes after it are read again.
        out.append(QChar(char16_t(kReplacement)));
        bad = true;
        ++i;
    }
    // Written only when the caller passed a pointer, and set to false on clean input.
    if (error)
        *error = bad;
    return out;
}

QByteArray encode(QStringView text)
{
    const std::array<quint16, 0x10000>& codes = twoByteCodes();
    QByteArray out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            out.append(char(c));
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            appendFourBytes(out, kSupplementaryIndex + (code - 0x10000));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            out.append('?');
        } else if (const quint16 two = codes[c]; two != 0) {
            out.append(char(two >> 8)).append(char(two & 0xFF));
        } else {
            // Every other BMP character without a two-byte code gets its four-byte index from the
            // ranges.
            appendFourBytes(out, indexOfBmp(c));
        }
    }
    return out;
}

QByteArray encodeGbk(QStringView text)
{
    const std::array<quint16, 0x10000>& codes = gbkCodes();
    QByteArray out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            out.append(char(c));
        } else if (c == 0x20AC) {
            out.append('\x80');
        } else if (const quint16 two = codes[c]; two != 0 && !QChar::isSurrogate(c)) {
            out.append(char(two >> 8)).append(char(two & 0xFF));
        } else {
            // A surrogate pair is one character: one '?'.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            out.append('?');
        }
    }
    return out;
}

} // namespace qm::gb18030
