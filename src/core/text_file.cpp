#include "text_file.h"

#include "chinese_encoding.h"
#include "core/file_error.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>

#include <cstdio>
#include <utility>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QString notText(const QString& detail)
{
    return u"不是 UTF-8、带 BOM 的 UTF-16 或 GB18030 编码的文本文件("_s + detail + u')';
}

// Decodes with a Qt converter; false when it met a byte sequence it cannot read.
bool decodeStrict(QStringConverter::Encoding encoding, QByteArrayView bytes, QString* text)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}

// Decodes GB18030; false when it met a byte sequence it cannot read.
bool decodeGb18030Strict(QByteArrayView bytes, QString* text)
{
    bool error = false;
    *text = decodeGb18030(bytes, &error);
    if (error || text->contains(QChar::ReplacementCharacter))
        return false;
    if (text->startsWith(QChar::ByteOrderMark))
        text->remove(0, 1);
    return true;
}

// Code page 936 as Windows writes it is GB18030 but for the single byte 0x80,
// its euro sign (GB18030 writes A2 E3). The converter of the platform does not
// report the bytes it cannot map for code page 936, so the one difference is
// mended by hand and the strict GB18030 decoding does the rest.
QByteArray euroAsGb18030(QByteArrayView bytes)
{
    QByteArray mended;
    mended.reserve(bytes.size() + 16);
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x80) {
            mended += "\xA2\xE3";
            ++i;
            continue;
        }
        qsizetype length = 1;
        if (b > 0x80 && b < 0xFF && i + 1 < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + 1]);
            length = (next >= 0x30 && next <= 0x39) ? 4 : 2;
        }
        length = qMin(length, bytes.size() - i);
        mended += bytes.sliced(i, length);
        i += length;
    }
    return mended;
}

// Valid UTF-8 decoded into a text of exactly its size (QString::fromUtf8
// keeps room for one character per byte).
QString decodeValidUtf8(QByteArrayView bytes)
{
    qsizetype units = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        units += (b & 0xC0) != 0x80 ? 1 : 0; // a character begins
        units += b >= 0xF0 ? 1 : 0;          // beyond the BMP: a surrogate pair
    }
    QString text(units, Qt::Uninitialized);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QChar* end = decoder.appendToBuffer(text.data(), bytes);
    text.truncate(end - text.constData());
    return text;
}

// The bytes of a file that is plain UTF-8 (no byte-order mark, no zero byte),
// the kind decodeTextFile decodes as UTF-8 without a mark.
bool isPlainUtf8(QByteArrayView bytes)
{
    return !bytes.startsWith("\xEF\xBB\xBF") && !bytes.startsWith("\xFF\xFE") &&
           !bytes.startsWith("\xFE\xFF") && !bytes.contains('\0') && bytes.isValidUtf8();
}

// Position (0-based) of the first unpaired surrogate, or -1.
qsizetype brokenSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return i;
            ++i;
        } else if (c.isLowSurrogate()) {
            return i;
        }
    }
    return -1;
}

} // namespace

Result<TextFileContent> decodeTextFile(const QByteArray& bytes)
{
    TextFileContent result;
    const QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF")) {
        result.encoding = u"UTF-8"_s;
        if (!decodeStrict(QStringConverter::Utf8, view.sliced(3), &result.text))
            return Failure{notText(u"带 BOM 却含有无效的 UTF-8 字节"_s)};
    } else if (view.startsWith("\xFF\xFE") || view.startsWith("\xFE\xFF")) {
        const bool little = view.startsWith("\xFF\xFE");
        result.encoding = little ? u"UTF-16LE"_s : u"UTF-16BE"_s;
        const QByteArrayView body = view.sliced(2);
        if (body.size() % 2 != 0)
            return Failure{notText(u"UTF-16 文件的字节数为奇数"_s)};
        decodeStrict(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, body, &result.text);
        if (brokenSurrogate(result.text) >= 0)
            return Failure{notText(u"含有无效的 UTF-16 代理项"_s)};
        if (result.text.contains(QChar(0)))
            return Failure{notText(u"含有 NUL 字符"_s)};
    } else if (const qsizetype nul = view.indexOf('\0'); nul >= 0) {
        // Text in these encodings never holds a zero byte: a binary file, or
        // UTF-16 saved without its byte-order mark.
        return Failure{notText(u"第 "_s + QString::number(nul + 1) + u" 个字节为 0"_s)};
    } else if (view.isValidUtf8()) {
        result.encoding = u"UTF-8"_s;
        result.text = decodeValidUtf8(view);
    } else if (decodeGb18030Strict(view, &result.text)) {
        result.encoding = u"GB18030"_s;
    } else if (view.contains('\x80') && decodeGb18030Strict(euroAsGb18030(view), &result.text)) {
        result.encoding = u"GBK"_s;
    } else {
        return Failure{notText(u"既不是有效的 UTF-8, 也不是有效的 GB18030"_s)};
    }
    return result;
}

namespace {

Result<QByteArray> readDeviceBytes(QIODevice& device)
{
    QByteArray bytes;
    // A file says its size: the bytes are read into one buffer of that size,
    // not into one grown (and copied) again and again.
    if (!device.isSequential())
        bytes.reserve(qMin(device.size(), kMaxTextFileBytes));
    char chunk[64 * 1024];
    for (;;) {
        const qint64 got = device.read(chunk, sizeof chunk);
        if (got <= 0)
            break;
        if (bytes.size() + got > kMaxTextFileBytes)
            return Failure{u"文件超过 %1 MB"_s.arg(kMaxTextFileBytes / (1024 * 1024))};
        bytes.append(chunk, got);
    }
    return bytes;
}

// Standard input read with the C library: on Windows a pipe that ends is an
// error to QFile, and its text mode would cut the bytes at a Ctrl+Z.
Result<QByteArray> readStandardInput()
{
#ifdef Q_OS_WIN
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    QByteArray bytes;
    char chunk[64 * 1024];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
        if (bytes.size() + qsizetype(got) > kMaxTextFileBytes)
            return Failure{u"文件超过 %1 MB"_s.arg(kMaxTextFileBytes / (1024 * 1024))};
        bytes.append(chunk, qsizetype(got));
    }
    if (std::ferror(stdin))
        return Failure{u"读取出错"_s};
    return bytes;
}

Result<QByteArray> readFileBytes(const QString& fileName)
{
    if (fileName == u"-"_s)
        return readStandardInput();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{fileErrorText(file)};
    Result<QByteArray> bytes = readDeviceBytes(file);
    if (file.error() != QFileDevice::NoError)
        return Failure{fileErrorText(file)};
    return bytes;
}

// splitLines on plain UTF-8, each line decoded on its own.
QStringList splitUtf8Lines(QByteArrayView bytes)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        qsizetype next = i + 1; // where the next line begins
        if (c == '\r' && next < n && bytes[next] == '\n')
            ++next;
        else if (c == '\xE2' && i + 2 < n && bytes[i + 1] == '\x80' &&
                 (bytes[i + 2] == '\xA8' || bytes[i + 2] == '\xA9'))
            next = i + 3; // U+2028, U+2029
        else if (c != '\n' && c != '\r')
            continue;
        lines.append(decodeValidUtf8(bytes.sliced(start, i - start)));
        start = next;
        i = next - 1;
    }
    if (start < n)
        lines.append(decodeValidUtf8(bytes.sliced(start)));
    return lines;
}

} // namespace

Result<TextFileContent> readTextDevice(QIODevice& device)
{
    const Result<QByteArray> bytes = readDeviceBytes(device);
    if (!bytes)
        return Failure{bytes.error()};
    return decodeTextFile(*bytes);
}

Result<TextFileContent> readTextFile(const QString& fileName)
{
    const Result<QByteArray> bytes = readFileBytes(fileName);
    if (!bytes)
        return Failure{bytes.error()};
    return decodeTextFile(*bytes);
}

Result<TextFileLines> readTextFileLines(const QString& fileName)
{
    Result<QByteArray> bytes = readFileBytes(fileName);
    if (!bytes)
        return Failure{bytes.error()};
    if (isPlainUtf8(*bytes))
        return TextFileLines{splitUtf8Lines(*bytes), u"UTF-8"_s};
    Result<TextFileContent> content = decodeTextFile(std::exchange(*bytes, QByteArray()));
    if (!content)
        return Failure{content.error()};
    return TextFileLines{splitLines(std::exchange(content->text, QString())), content->encoding};
}

QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c != u'\n' && c != u'\r' && c != 0x2028 && c != 0x2029)
            continue;
        lines.append(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.sliced(start));
    return lines;
}

} // namespace qm
