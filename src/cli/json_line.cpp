/*
 * Builds one compact JSON object in a caller's byte buffer. key() writes the separator and the
 * quoted name, each typed method then appends its value, and end() closes the object. m_open
 * records whether '{' is already written, so the first field opens the object and later fields
 * write ','. end() resets m_open, so a second object can follow in the same buffer.
 */
#include "json_line.h"

namespace qm::cli {

namespace {

char hexDigit(unsigned value)
{
    // Lowercase hex digit for 0..15: 10 gives 'a', 15 gives 'f'.
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

} // namespace

void appendJsonString(QByteArray& out, QByteArrayView utf8)
{
    out += '"';
    qsizetype run = 0; // start of the bytes not yet copied
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Printable bytes other than quote and backslash are not copied one at a time; they are
        // copied later in one slice from run. Every byte of a multibyte UTF-8 sequence is 0x80 or
        // above, so these pass through too.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(utf8.sliced(run, i - run));
        run = i + 1;
        out += '\\';
        switch (c) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '\b':
            out += 'b';
            break;
        case '\f':
            out += 'f';
            break;
        case '\n':
            out += 'n';
            break;
        case '\r':
            out += 'r';
            break;
        case '\t':
            out += 't';
            break;
        default: {
            const char escaped[] = {'u', '0', '0', hexDigit(c >> 4), hexDigit(c & 0xF)};
            out.append(escaped, sizeof escaped);
        }
        }
    }
    // Copies the tail after the last escaped byte; with no escapes this is the whole input.
    out.append(utf8.sliced(run));
    out += '"';
}

void JsonLineWriter::key(const char* name)
{
    m_out += m_open ? ',' : '{';
    m_open = true;
    m_out += '"';
    m_out += name;
    m_out += "\":";
}

JsonLineWriter& JsonLineWriter::text(const char* name, QByteArrayView utf8)
{
    key(name);
    appendJsonString(m_out, utf8);
    return *this;
}

JsonLineWriter& JsonLineWriter::text(const char* name, QStringView value)
{
    return text(name, QByteArrayView(value.toUtf8()));
}

JsonLineWriter& JsonLineWriter::number(const char* name, qint64 value)
{
    key(name);
    char digits[24];
    // The magnitude is taken in unsigned arithmetic, so the minimum qint64 does not overflow when
    // negated; its 19 digits plus the sign fit in 24 chars.
    const auto magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    char* end = digits + sizeof digits;
    char* at = end;
    quint64 rest = magnitude;
    do {
        *--at = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0)
        *--at = '-';
    m_out.append(at, end - at);
    return *this;
}

JsonLineWriter& JsonLineWriter::boolean(const char* name, bool value)
{
    key(name);
    m_out += value ? "true" : "false";
    return *this;
}

void JsonLineWriter::end()
{
    m_out += m_open ? "}" : "{}";
    m_open = false;
}

} // namespace qm::cli
