/*
 * Checks the text helpers one function per suite, mostly through tables that pair an input with
 * the exact result expected. The cases fix the edge rules callers depend on: empty patterns and
 * markers, start positions outside the text, overlapping matches, case folding limited to Latin
 * letters, GBK trail bytes that look like ASCII, and how a page's charset is chosen from the
 * header or from its own meta tags. Each failing expectation prints its input, converted by a
 * small helper into a std::string so gtest can stream it.
 */
#include "core/text_helpers.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Converts to std::string so a failing input can be streamed into the gtest message after the
// expectation.
std::string s(const QString& text)
{
    return text.toStdString();
}

} // namespace

TEST(splitText, PiecesAtTheEdges)
{
    // An empty text still yields one empty piece, and a text without the separator yields itself
    // whole, so the result always has at least one piece.
    EXPECT_EQ(splitText(u""_s, u","), QStringList{u""_s});
    EXPECT_EQ(splitText(u"abc"_s, u","), QStringList{u"abc"_s});
    // Adjacent and trailing separators each produce an empty piece: "a,,b," has three commas and
    // so gives four pieces.
    EXPECT_EQ(splitText(u"a,,b,"_s, u","), (QStringList{u"a"_s, u""_s, u"b"_s, u""_s}));
    // An empty separator does not split at all and returns the whole text as its only piece.
    EXPECT_EQ(splitText(u"a,b"_s, u""), QStringList{u"a,b"_s});
    // A separator of several characters is removed whole; the loop below checks that no piece
    // keeps any part of "</sku>".
    const QStringList skus = splitText(u"<sku>1</sku><sku>2</sku>tail"_s, u"</sku>");
    EXPECT_EQ(skus, (QStringList{u"<sku>1"_s, u"<sku>2"_s, u"tail"_s}));
    for (const QString& piece : skus) {
        EXPECT_FALSE(piece.contains(u"</"_s)) << s(piece);
        EXPECT_FALSE(piece.contains(u"sku>"_s) && piece.startsWith(u"</"_s));
    }
}

TEST(findFrom, Table)
{
    struct Case
    {
        const char16_t* pattern;
        const char16_t* text;
        // from is a start index into text; expected is the index of the first match at or after
        // it, or -1 when there is none.
        qsizetype from;
        qsizetype expected;
    } cases[] = {
        {u"a", u"abcb", 0, 0},   {u"b", u"abcb", 0, 1},  {u"b", u"abcb", 1, 1},    {u"b", u"abcb", 2, 3},
        {u"b", u"abcb", 4, -1},  {u"b", u"abcb", 9, -1}, {u"cbx", u"abcb", 2, -1}, {u"", u"abc", 0, -1},
        {u"a", u"", 0, -1},      {u"bc", u"abc", 1, 1},  {u"x", u"abc", 0, -1},    {u"b", u"abcb", -1, -1},
        {u"b", u"abcb", -4, -1}, // not counted from the end as indexOf would
    };
    // Traced case: pattern "b" in "abcb" from 2 skips the b at 1 and finds the one at 3. A start
    // equal to or past the length gives -1, any negative start gives -1, and an empty pattern is
    // never found.
    for (const Case& c : cases) {
        EXPECT_EQ(findFrom(c.pattern, c.text, c.from), c.expected)
            << s(QString::fromUtf16(c.pattern)) << " in " << s(QString::fromUtf16(c.text)) << " from "
            << c.from;
    }
}

TEST(textBetween, Table)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* start;
        const char16_t* end;
        // expected is the text between the first start marker and the first end marker found after
        // it, or empty when either marker is missing.
        const char16_t* expected;
    } cases[] = {
        {u"<b>x</b>", u"<b>", u"</b>", u"x"},
        {u"<b>x</b>", u"<i>", u"</b>", u""},          // start marker absent
        {u"<b>x", u"<b>", u"</b>", u""},              // end marker absent
        {u"<b></b>", u"<b>", u"</b>", u""},           // adjacent markers
        {u"abc</b>def</b>", u"", u"</b>", u"abc"},    // empty start marker
        {u"x<b>abc<b>d", u"<b>", u"", u"abc<b>d"},    // empty end marker
        {u"whole", u"", u"", u"whole"},               // both empty
        {u"</b><b>x</b>", u"<b>", u"</b>", u"x"},     // only an end marker after the start counts
        {u"a=1&b=2", u"b=", u"&", u""},               // end marker only before the start
        {u"<b>1</b><b>2</b>", u"<b>", u"</b>", u"1"}, // first start marker counts
    };
    // An empty start marker means from the beginning and an empty end marker means to the end, so
    // both empty return the whole text; in "a=1&b=2" the only & lies before "b=", so nothing is
    // found.
    for (const Case& c : cases) {
        EXPECT_EQ(textBetween(c.text, c.start, c.end), QString::fromUtf16(c.expected))
            << s(QString::fromUtf16(c.text));
    }
}

TEST(isNumberText, Table)
{
    // Accepted: one or more ASCII digits, optionally followed by a dot and one or more further
    // digits; leading zeros are allowed, as in "00.5".
    const char16_t* numbers[] = {u"0", u"35", u"128.00", u"100.5", u"200.00", u"00.5", u"100", u"9.9"};
    // Rejected: empty text, a dot with no digit on one side, a second dot, a sign, surrounding
    // spaces, an exponent, a grouping comma and full-width digits.
    const char16_t* notNumbers[] = {u"",   u".5", u"5.",  u"1.2.3", u"-1",
                                    u" 1", u"1 ", u"1e3", u"1,000", u"１２"};
    for (const char16_t* t : numbers)
        EXPECT_TRUE(isNumberText(t)) << s(QString::fromUtf16(t));
    for (const char16_t* t : notNumbers)
        EXPECT_FALSE(isNumberText(t)) << s(QString::fromUtf16(t));
}

TEST(replaceText, NonOverlappingLeftToRight)
{
    // Matches are taken left to right without overlap: in "aaa" the first two a's become b and the
    // third is left alone, giving "ba".
    EXPECT_EQ(replaceText(u"aaa"_s, u"aa", u"b"), u"ba"_s);
    // An empty pattern leaves the text unchanged instead of inserting at every position; an empty
    // replacement deletes each match.
    EXPECT_EQ(replaceText(u"abc"_s, u"", u"x"), u"abc"_s);
    EXPECT_EQ(replaceText(u"a|b|"_s, u"|", u""), u"ab"_s);
    // Inserted text is never searched again.
    EXPECT_EQ(replaceText(u"ab"_s, u"a", u"aa"), u"aab"_s);
    // 亅 is GBK 81 7C: its trail byte is "|", which must not count as a match.
    const QString withTrail = u"亅|亅"_s;
    // Confirms the premise of the next check: byte 1 of the GBK form is the ASCII bar, so only the
    // real bar between the two characters may be replaced.
    EXPECT_EQ(toGbk(withTrail).at(1), '|');
    EXPECT_EQ(replaceText(withTrail, u"|", u"/"), u"亅/亅"_s);
    EXPECT_EQ(replaceText(u"值{[,]}值"_s, u"{[,]}", u"\t"), u"值\t值"_s);
}

TEST(fastReplace, FourVariants)
{
    // The two flags combine freely: without ReplaceAll only the first match is replaced, and
    // without IgnoreCase only an exact-case match counts, so 0 and ReplaceAll alone both touch
    // only the lowercase "span" at the end.
    const QString text = u"Span x SPAN y span"_s;
    EXPECT_EQ(fastReplace(text, u"span", u"-", 0), u"Span x SPAN y -"_s);
    EXPECT_EQ(fastReplace(text, u"span", u"-", ReplaceAll), u"Span x SPAN y -"_s);
    // With IgnoreCase alone the first match becomes "Span" at the start of the text, and only it
    // is replaced.
    EXPECT_EQ(fastReplace(text, u"span", u"-", IgnoreCase), u"- x SPAN y span"_s);
    EXPECT_EQ(fastReplace(text, u"span", u"-", ReplaceAll | IgnoreCase), u"- x - y -"_s);
    // The replacement may be longer than the pattern, and its own case is kept as given.
    EXPECT_EQ(fastReplace(u"aXa"_s, u"x", u"long", ReplaceAll | IgnoreCase), u"alonga"_s);
    // Only the Latin letters fold: the full-width Ｓ is not an S.
    EXPECT_EQ(fastReplace(u"Ｓs"_s, u"S", u"!", ReplaceAll | IgnoreCase), u"Ｓ!"_s);
}

TEST(fastReplace, EdgeRules)
{
    // An empty text, an empty pattern, a pattern longer than the text and a pattern that does not
    // occur all return the text unchanged.
    EXPECT_EQ(fastReplace(u""_s, u"a", u"b", ReplaceAll), u""_s);
    EXPECT_EQ(fastReplace(u"abc"_s, u"", u"b", ReplaceAll), u"abc"_s);
    EXPECT_EQ(fastReplace(u"ab"_s, u"abc", u"x", ReplaceAll), u"ab"_s);
    EXPECT_EQ(fastReplace(u"abc"_s, u"z", u"x", ReplaceAll), u"abc"_s);
    // Only the exact opening tag is removed; the closing tag differs from the pattern and stays.
    EXPECT_EQ(fastReplace(u"<span class=H>连衣</span>裙"_s, u"<span class=H>", u"", ReplaceAll),
              u"连衣</span>裙"_s);
    // Growing replacements keep every occurrence.
    EXPECT_EQ(fastReplace(u"a,b,c"_s, u",", u"','", ReplaceAll), u"a','b','c"_s);
}

TEST(fastReplace, AgreesWithReplaceTextForAsciiPatterns)
{
    // For ASCII patterns with ReplaceAll and no IgnoreCase the two functions must agree, including
    // "&&", whose candidate matches overlap in "2&&z".
    const QString text = u"x=1&y=2&&z=&"_s;
    for (const char16_t* pattern : {u"&", u"=", u"&&", u"1&y"})
        EXPECT_EQ(fastReplace(text, pattern, u"++", ReplaceAll), replaceText(text, pattern, u"++"));
}

TEST(encodeKeyword, Table)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {
        {u"a b", u"a+b"},
        {u"a&b=c", u"a%26b%3Dc"},
        {u"~", u"%7E"},
        {u"中", u"%D6%D0"},
        {u"连衣裙 A-1", u"%C1%AC%D2%C2%C8%B9+A-1"},
        {u"!$'()*-._@Zz09", u"!$'()*-._@Zz09"},
        {u"#%+/:;?", u"%23%25%2B%2F%3A%3B%3F"},
        {u"", u""},
    };
    // Traced from the table: spaces become +, each non-ASCII character becomes its two GBK bytes
    // (中 gives %D6%D0), the characters !$'()*-._@ plus letters and digits stay as they are, and ~
    // and #%+/:;?&= are escaped.
    for (const Case& c : cases)
        EXPECT_EQ(encodeKeyword(QString::fromUtf16(c.text)), QString::fromUtf16(c.expected));
}

TEST(cleanFileName, RemovesReservedCharactersAndTrims)
{
    // The characters ? * | < > and double quotes are removed wherever they appear, while
    // backslashes, slashes and the drive colon stay; whitespace is then trimmed from both ends.
    EXPECT_EQ(cleanFileName(u" C:\\x\\a?b*.tbi "_s), u"C:\\x\\ab.tbi"_s);
    EXPECT_EQ(cleanFileName(u"/tmp/p|i<c>\"1\".jpg\t\r\n"_s), u"/tmp/pic1.jpg"_s);
    EXPECT_EQ(cleanFileName(u"\u3000名.jpg"_s), u"\u3000名.jpg"_s); // only U+0020 and below are trimmed
}

TEST(decodePage, DeclaredCharsetElseGbk)
{
    // With no Content-Type and no charset meta tag the body is decoded as GBK, and a header naming
    // GBK gives the same text.
    const QByteArray gbk = toGbk(u"<html>店铺</html>"_s);
    EXPECT_EQ(decodePage(gbk), u"<html>店铺</html>"_s);
    EXPECT_EQ(decodePage(gbk, "text/html; charset=GBK"), u"<html>店铺</html>"_s);
    // A meta charset inside the body selects UTF-8 when no header is given.
    const QByteArray utf8 = u"<meta charset=\"utf-8\">店铺"_s.toUtf8();
    EXPECT_EQ(decodePage(utf8), u"<meta charset=\"utf-8\">店铺"_s);
    EXPECT_EQ(decodePage(u"店铺"_s.toUtf8(), "text/html;charset=UTF-8"), u"店铺"_s);
    // A gb2312 http-equiv meta tag is enough for the GBK bytes after it to decode correctly.
    const QByteArray gb2312 =
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">" + toGbk(u"价格"_s);
    EXPECT_TRUE(decodePage(gb2312).endsWith(u"价格"_s));
}

// Only the page's own <meta> tags name its charset: a script or link that
// carries a charset attribute of its own says nothing about the page.
TEST(decodePage, CharsetComesFromTheHeaderElseFromTheMetaTagsOnly)
{
    const QString text = u"店铺宝贝 价格"_s;
    struct Case
    {
        const char* name;
        QByteArray head;
        QByteArray contentType;
        // utf8Body selects how text is encoded after head; if the wrong charset were picked the
        // decoded page would not end with text or would contain replacement characters.
        bool utf8Body;
    } cases[] = {
        {"script charset before the meta charset",
         "<script charset=\"utf-8\" src=\"a.js\"></script>"
         "<meta charset=\"gbk\">",
         {},
         false},
        {"script charset before the http-equiv meta",
         "<SCRIPT CHARSET=utf-8></SCRIPT><link charset=\"utf-8\">"
         "<META HTTP-EQUIV=\"Content-Type\" "
         "CONTENT=\"text/html; charset=gb2312\">",
         {},
         false},
        {"script charset and no meta", "<script charset=\"utf-8\"></script>", {}, false},
        {"meta charset without quotes", "<meta charset=utf-8/>", {}, true},
        {"http-equiv with single quotes",
         "<meta content='text/html;charset=UTF-8' http-equiv='content-type'>",
         {},
         true},
        {"a meta that is not about the charset",
         "<meta name=\"description\" content=\"charset=utf-8\">"
         "<meta charset=\"gbk\">",
         {},
         false},
        {"metadata is not a meta tag", "<metadata charset=\"utf-8\"><meta charset=\"gbk\">", {}, false},
        {"the header wins over the meta", "<meta charset=\"utf-8\">", "text/html; charset=GBK", false},
        {"the header names utf-8", "<meta charset=\"gbk\">", "text/html;charset=UTF-8", true},
    };
    for (const Case& c : cases) {
        // The head is plain ASCII, so it reads the same under either charset and only the body
        // shows which one was chosen.
        const QByteArray body = c.head + (c.utf8Body ? text.toUtf8() : toGbk(text));
        const QString decoded = decodePage(body, c.contentType);
        EXPECT_TRUE(decoded.endsWith(text)) << c.name << ": " << decoded.toStdString();
        EXPECT_FALSE(decoded.contains(QChar::ReplacementCharacter)) << c.name;
    }
}

TEST(textLines, CountedAsATextListCountsThem)
{
    // A null string gives no lines, a final line break does not open an empty last line, CRLF
    // counts as one break (so "a\r\n\r\nb" has one empty line in the middle), and two bare breaks
    // give two empty lines.
    EXPECT_EQ(textLines(QString()), QStringList());
    EXPECT_EQ(textLines(u"a"_s), QStringList{u"a"_s});
    EXPECT_EQ(textLines(u"a\n"_s), QStringList{u"a"_s});
    EXPECT_EQ(textLines(u"a\r\n\r\nb"_s), (QStringList{u"a"_s, u""_s, u"b"_s}));
    EXPECT_EQ(textLines(u"\n\n"_s), (QStringList{u""_s, u""_s}));
}
