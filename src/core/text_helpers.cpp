/*
 * Text utilities: splitting and searching, replacing with optional ASCII case folding, quoting
 * spreadsheet fields, percent-encoding keywords as GBK bytes, cleaning file names, splitting lines
 * and decoding web pages. decodePage takes the charset from the Content-Type value first, then
 * from a meta tag near the start of the body. It compares charset names by their letters and
 * digits only, and falls back to GB18030 decoding for a missing, GBK-family or unknown name. toGbk
 * and fromGbk pass through to the chinese_encoding functions. The only state is the compiled
 * regular expressions held in function statics.
 */
#include "text_helpers.h"

#include "chinese_encoding.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace qm {

// Every separator splits, so splitText("a,,b,", ",") gives "a", "", "b", ""; an empty text gives
// one empty piece, and an empty separator gives the whole text as one piece.
QStringList splitText(const QString& text, QStringView separator)
{
    QStringList pieces;
    if (separator.isEmpty()) {
        pieces.append(text);
        return pieces;
    }
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = QStringView(text).indexOf(separator, from);
        if (at < 0)
            break;
        pieces.append(text.mid(from, at - from));
        from = at + separator.size();
    }
    pieces.append(text.mid(from));
    return pieces;
}

qsizetype findFrom(QStringView pattern, QStringView text, qsizetype from)
{
    // Refuses an empty pattern, an empty text or a negative start with -1, rather than passing
    // them on to indexOf.
    if (pattern.isEmpty() || text.isEmpty() || from < 0)
        return -1;
    return text.indexOf(pattern, from);
}

QString textBetween(QStringView text, QStringView startMarker, QStringView endMarker)
{
    // begin: the first character after the start marker.
    qsizetype begin = 0;
    if (!startMarker.isEmpty()) {
        const qsizetype at = text.indexOf(startMarker);
        if (at < 0)
            return {};
        begin = at + startMarker.size();
    }
    // The end marker is searched from begin, so one lying before the start marker is not taken:
    // for "a[b]c" with "[" and "]", begin is 2 and end is 3, giving "b".
    const qsizetype end = endMarker.isEmpty() ? text.size() : findFrom(endMarker, text, begin);
    // A missing end marker (-1) or markers with nothing between them ("[]": end equals begin) give
    // the empty text.
    if (end <= begin)
        return {};
    return text.sliced(begin, end - begin).toString();
}

QString spreadsheetField(const QString& text)
{
    QString field = text;
    // A leading =, +, -, @, tab or CR gets an apostrophe, so a spreadsheet shows the cell as text
    // instead of reading it as a formula.
    if (!field.isEmpty()) {
        const QChar first = field.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' ||
            first == u'\r')
            field.prepend(u'\'');
    }
    // Quoting happens only for a comma, quote or line break; inner quotes are doubled, so a"b,c is
    // written as "a""b,c".
    if (!field.contains(u',') && !field.contains(u'"') && !field.contains(u'\n') && !field.contains(u'\r'))
        return field;
    return u'"' + field.replace(u"\""_s, u"\"\""_s) + u'"';
}

bool isNumberText(QStringView text)
{
    if (text.isEmpty())
        return false;
    // Accepts "12" and "1.5"; refuses "", ".5", "5.", "1.2.3", "-1" and "1e3", since a sign or
    // exponent is not a digit.
    if (text.front() == QLatin1Char('.') || text.back() == QLatin1Char('.'))
        return false;
    int points = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('.')) {
            if (++points > 1)
                return false;
        } else if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

QString replaceText(const QString& text, QStringView oldText, QStringView newText)
{
    // An empty oldText leaves the text unchanged; all occurrences are replaced, with case compared
    // exactly.
    if (oldText.isEmpty())
        return text;
    return fastReplace(text, oldText, newText, ReplaceAll);
}

namespace {

inline char16_t asciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
}

// Position of pattern in text at or after from, comparing the letters a-z and
// A-Z without regard to case and every other character exactly; -1 if none.
qsizetype indexOfIgnoringAsciiCase(QStringView text, QStringView pattern, qsizetype from)
{
    // Needs a non-empty pattern (front() is read); when the pattern is longer than the text, last
    // is negative and the loop never runs.
    const qsizetype last = text.size() - pattern.size();
    const char16_t first = asciiUpper(pattern.front().unicode());
    for (qsizetype i = from; i <= last; ++i) {
        if (asciiUpper(text[i].unicode()) != first)
            continue;
        qsizetype k = 1;
        // Only a-z and A-Z are folded, so any other letter must match exactly.
        while (k < pattern.size() && asciiUpper(text[i + k].unicode()) == asciiUpper(pattern[k].unicode()))
            ++k;
        if (k == pattern.size())
            return i;
    }
    return -1;
}

} // namespace

QString fastReplace(const QString& text, QStringView oldText, QStringView newText, int flags)
{
    // Returns the text itself when nothing can match, without building a copy.
    if (text.isEmpty() || oldText.isEmpty() || oldText.size() > text.size())
        return text;
    const bool all = (flags & ReplaceAll) != 0;
    const bool ignoreCase = (flags & IgnoreCase) != 0;
    const QStringView source(text);
    auto find = [&](qsizetype from) -> qsizetype {
        // Stops once too little text is left for a match, so indexOfIgnoringAsciiCase never reads
        // past the end.
        if (from > source.size() - oldText.size())
            return -1;
        return ignoreCase ? indexOfIgnoringAsciiCase(source, oldText, from) : source.indexOf(oldText, from);
    };

    qsizetype match = find(0);
    if (match < 0)
        return text;

    QString result;
    if (newText.size() <= oldText.size()) {
        result.reserve(text.size());
    } else {
        // Room for every occurrence that can still follow the first match, as
        // long as that stays reasonable; otherwise the result grows as needed.
        const qsizetype growth = newText.size() - oldText.size();
        // An upper bound on the occurrences from the first match on: for a text of 100 characters,
        // a match at 10 and oldText of 3, most is 30, so a newText of 5 (growth 2) reserves 160.
        const qsizetype most = (text.size() - match) / oldText.size();
        // Short texts, or texts whose growth ratio keeps the estimate within the limit, get the
        // full room; otherwise only room for one growth is reserved.
        if (text.size() <= 8192 || (newText.size() / oldText.size()) * text.size() <= 67108864)
            result.reserve(text.size() + growth * most);
        else
            result.reserve(text.size() + growth);
    }

    qsizetype copied = 0;
    while (match >= 0) {
        result.append(source.mid(copied, match - copied));
        result.append(newText);
        // The search resumes after the replaced match, so matches never overlap: replacing "aa" by
        // "b" in "aaa" gives "ba".
        copied = match + oldText.size();
        if (!all)
            break;
        match = find(copied);
    }
    result.append(source.mid(copied));
    // Gives back room reserved beyond the final length.
    result.squeeze();
    return result;
}

// The text is encoded as GBK bytes first, so each Chinese character becomes two escaped bytes,
// such as %C4%E3.
QString encodeKeyword(const QString& text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = toGbk(text);
    QString result;
    result.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Kept as they are: letters, digits and ! $ ' ( ) * - . @ _; a space becomes '+' and every
        // other byte becomes % with two upper-case hex digits.
        const bool safe = b == 0x21 || b == 0x24 || (b >= 0x27 && b <= 0x2A) || b == 0x2D || b == 0x2E ||
                          (b >= 0x30 && b <= 0x39) || (b >= 0x40 && b <= 0x5A) || b == 0x5F ||
                          (b >= 0x61 && b <= 0x7A);
        if (safe) {
            result.append(QLatin1Char(static_cast<char>(b)));
        } else if (b == 0x20) {
            result.append(QLatin1Char('+'));
        } else {
            result.append(QLatin1Char('%'));
            result.append(QLatin1Char(hex[b >> 4]));
            result.append(QLatin1Char(hex[b & 0x0F]));
        }
    }
    return result;
}

QString cleanFileName(const QString& path)
{
    QString result = path;
    // Strips these six characters anywhere in the text, then trims the ends.
    for (const char16_t c : {u'?', u'*', u'|', u'>', u'<', u'"'})
        result.remove(QChar(c));
    return trimControls(result);
}

QString trimControls(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Trims every code unit at or below 0x20 (the space and the C0 controls) from both ends, but
    // no other white space.
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QStringList textLines(const QString& text)
{
    // "a\n\nb\n" gives "a", "", "b"; "\n" gives a single empty line; a lone CR does not end a
    // line.
    if (text.isEmpty())
        return {};
    QString body = text;
    body.replace(u"\r\n"_s, u"\n"_s);
    if (body.endsWith(u'\n'))
        body.chop(1);
    return body.split(u'\n');
}

QByteArray toGbk(const QString& text)
{
    return encodeGbk(text);
}

QString fromGbk(const QByteArray& bytes)
{
    return decodeGb18030(bytes);
}

namespace {

// The charset named in a Content-Type value: "text/html; charset=GBK" -> "gbk".
QByteArray charsetOf(QByteArrayView text)
{
    // The name runs up to the first character outside letters, digits and ._:-, and is
    // lower-cased; no charset gives an empty result.
    static const QRegularExpression pattern(u"charset\\s*=\\s*[\"']?([A-Za-z0-9._:\\-]+)"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    const QString probe = QString::fromLatin1(text);
    const QRegularExpressionMatch m = pattern.match(probe);
    return m.hasMatch() ? m.captured(1).toLatin1().toLower() : QByteArray();
}

bool isHtmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The charset a page declares in its own <meta charset=...> or
// <meta http-equiv="Content-Type" content="...; charset=..."> tags, the first
// such tag counting. Other tags that carry a charset attribute (a script, a
// link) say nothing about the page itself.
QByteArray metaCharsetOf(QByteArrayView head)
{
    qsizetype at = 0;
    while ((at = head.indexOf('<', at)) >= 0) {
        // The four bytes after '<' must spell "meta" (any case), followed by white space or '/',
        // so "<metadata" is skipped.
        const qsizetype nameEnd = at + 5;
        if (nameEnd >= head.size())
            break;
        if (head.sliced(at + 1, 4).toByteArray().toLower() != "meta" ||
            !(isHtmlSpace(head[nameEnd]) || head[nameEnd] == '/')) {
            ++at;
            continue;
        }
        QByteArray charset;
        QByteArray httpEquiv;
        QByteArray content;
        qsizetype i = nameEnd;
        // Reads attribute after attribute until a '>' outside a quoted value; a quoted value may
        // hold '>'.
        while (i < head.size() && head[i] != '>') {
            while (i < head.size() && (isHtmlSpace(head[i]) || head[i] == '/'))
                ++i;
            const qsizetype nameStart = i;
            while (i < head.size() && !isHtmlSpace(head[i]) && head[i] != '=' && head[i] != '>' &&
                   head[i] != '/')
                ++i;
            const QByteArray name = head.sliced(nameStart, i - nameStart).toByteArray().toLower();
            while (i < head.size() && isHtmlSpace(head[i]))
                ++i;
            QByteArray value;
            if (i < head.size() && head[i] == '=') {
                ++i;
                while (i < head.size() && isHtmlSpace(head[i]))
                    ++i;
                if (i < head.size() && (head[i] == '"' || head[i] == '\'')) {
                    const char quote = head[i++];
                    const qsizetype valueStart = i;
                    while (i < head.size() && head[i] != quote)
                        ++i;
                    value = head.sliced(valueStart, i - valueStart).toByteArray();
                    if (i < head.size())
                        ++i;
                } else {
                    const qsizetype valueStart = i;
                    while (i < head.size() && !isHtmlSpace(head[i]) && head[i] != '>')
                        ++i;
                    value = head.sliced(valueStart, i - valueStart).toByteArray();
                }
            }
            // The first charset attribute counts; for http-equiv and content the last one in the
            // tag wins.
            if (name == "charset" && charset.isEmpty())
                charset = value.trimmed().toLower();
            else if (name == "http-equiv")
                httpEquiv = value.trimmed().toLower();
            else if (name == "content")
                content = value;
            // Moves i forward when no name could be read, so the attribute loop always makes
            // progress.
            if (name.isEmpty() && i < head.size() && head[i] != '>')
                ++i; // a stray byte such as a lone '=' or quote
        }
        // A charset attribute wins over http-equiv in the same tag; the first meta tag that names
        // either decides the answer.
        if (!charset.isEmpty())
            return charset;
        if (httpEquiv == "content-type") {
            if (QByteArray fromContent = charsetOf(content); !fromContent.isEmpty())
                return fromContent;
        }
        // The search continues after this tag, at its '>' or at the end of the head.
        at = i;
    }
    return {};
}

} // namespace

QString decodePage(const QByteArray& body, const QByteArray& contentType)
{
    QByteArray charset = charsetOf(contentType);
    // The body is consulted only when the header names no charset, and only its first 8192 bytes
    // are searched.
    if (charset.isEmpty())
        charset = metaCharsetOf(QByteArrayView(body).first(qMin<qsizetype>(body.size(), 8192)));
    // Names compared by their letters and digits, as ICU does: "utf-8/" of
    // an unquoted <meta charset=utf-8/> is UTF-8 on every platform.
    QByteArray letters;
    // Both sources are lower-cased already; keeping letters and digits turns "utf-8" into "utf8"
    // and "x-gbk" into "xgbk".
    for (const char c : std::as_const(charset)) {
        if (QChar::isLetterOrNumber(uchar(c)))
            letters += c;
    }
    // No charset, or any name of the GBK family, is decoded as GB18030.
    if (letters.isEmpty() || letters == "gbk" || letters == "gb2312" || letters == "gb18030" ||
        letters == "xgbk" || letters == "cp936")
        return fromGbk(body);
    if (letters == "utf8") {
        QStringDecoder utf8(QStringConverter::Utf8);
        return utf8.decode(body);
    }
    // Other names go to Qt by their full text, not the stripped letters; a name Qt does not know
    // falls back to GB18030.
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return fromGbk(body);
    return decoder.decode(body);
}

} // namespace qm
