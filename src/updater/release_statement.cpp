/*
 * Turns a release statement into its exact signed text and back, and checks a downloaded file
 * against it. The parser accepts only what toText would write: the version, date and size are
 * turned back into text and compared with the bytes received, and the hash must already be in
 * toHex's lower-case form. A four-line text is read with an invalid date, and toText then writes
 * no date line, so both forms keep their bytes.
 */
#include "release_statement.h"

#include <QCryptographicHash>
#include <QList>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Empty text fails; the caller relies on this to refuse signs and blanks before toLongLong sees
// them.
bool allDigits(QByteArrayView text)
{
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return !text.isEmpty();
}

// Empty text passes here; the caller checks the length of 64 on its own.
bool lowerHex(QByteArrayView text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The value of "name=value"; empty when the line is not that field.
std::optional<QByteArray> field(const QByteArray& line, QByteArrayView name)
{
    // The name must be followed directly by '=': "sizex=5" and a bare "size" give nothing, while
    // "size=" gives an empty value.
    if (!line.startsWith(name) || line.size() <= name.size() || line[name.size()] != '=')
        return std::nullopt;
    return line.mid(name.size() + 1);
}

Failure malformed(const QString& what)
{
    return Failure{u"发布说明格式错误: "_s + what};
}

} // namespace

QString releaseProductName()
{
    return u"Qmartex"_s;
}

QByteArray ReleaseStatement::toText() const
{
    // The field order and LF endings are the ones the parser demands.
    QByteArray text = "product=" + product.toUtf8() + "\nversion=" + version.toString().toLatin1() + "\n";
    if (date.isValid())
        text += "date=" + date.toString(Qt::ISODate).toLatin1() + "\n";
    return text + "size=" + QByteArray::number(size) + "\nsha256=" + sha256 + "\n";
}

ReleaseStatement ReleaseStatement::describe(const QString& product, const VersionNumber& version,
                                            const QDate& date, const QByteArray& data)
{
    return {product, version, date, data.size(),
            QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()};
}

Result<ReleaseStatement> parseReleaseStatement(const QByteArray& text)
{
    // Bounds the input before it is split.
    if (text.size() > 1024)
        return malformed(u"过长"_s);
    if (!text.endsWith('\n'))
        return malformed(u"最后一行没有换行"_s);
    // "a\nb\n" splits into "a", "b" and "", so only that final empty piece is dropped; a blank
    // line anywhere else counts as a line and then fails its field check.
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast(); // after the last LF
    // Four lines: a statement from before the date line.
    if (lines.size() != 5 && lines.size() != 4)
        return malformed(u"应为 5 行, 实为 %1 行"_s.arg(lines.size()));
    const bool dated = lines.size() == 5;

    ReleaseStatement statement;
    const std::optional<QByteArray> product = field(lines[0], "product");
    if (!product)
        return malformed(u"第 1 行应为 product="_s);
    statement.product = QString::fromUtf8(*product);

    const std::optional<QByteArray> version = field(lines[1], "version");
    if (!version)
        return malformed(u"第 2 行应为 version="_s);
    // The version exactly as four numbers: no blanks, no CR.
    const std::optional<VersionNumber> parsed = parseVersion(QString::fromLatin1(*version));
    // Any spelling that VersionNumber::toString would not give back is refused.
    if (!parsed || parsed->toString().toLatin1() != *version)
        return malformed(u"版本号无效"_s);
    statement.version = *parsed;

    if (dated) {
        const std::optional<QByteArray> date = field(lines[2], "date");
        if (!date)
            return malformed(u"第 3 行应为 date="_s);
        // Exactly YYYY-MM-DD of a day that exists.
        statement.date = QDate::fromString(QString::fromLatin1(*date), Qt::ISODate);
        if (!statement.date.isValid() || statement.date.toString(Qt::ISODate).toLatin1() != *date)
            return malformed(u"日期无效(应为 YYYY-MM-DD)"_s);
        // Without the date line, size and sha256 sit at indexes 2 and 3 in both forms; the line
        // numbers in the messages still count the date line.
        lines.removeAt(2);
    }

    const std::optional<QByteArray> size = field(lines[2], "size");
    if (!size)
        return malformed(u"第 %1 行应为 size="_s.arg(dated ? 4 : 3));
    bool ok = false;
    statement.size = size->toLongLong(&ok);
    // "007", "+5" and " 5" all fail. At most 15 digits keeps the value far below the qint64 limit,
    // so toLongLong succeeds for any text that passes.
    if (!allDigits(*size) || size->size() > 15 || !ok || (size->size() > 1 && size->startsWith('0')))
        return malformed(u"文件大小无效"_s);

    const std::optional<QByteArray> sha = field(lines[3], "sha256");
    if (!sha)
        return malformed(u"第 %1 行应为 sha256="_s.arg(dated ? 5 : 4));
    if (sha->size() != 64 || !lowerHex(*sha))
        return malformed(u"SHA-256 应为 64 位小写十六进制数"_s);
    statement.sha256 = *sha;
    return statement;
}

Result<> checkAgainstStatement(const ReleaseStatement& statement, const QByteArray& data)
{
    // The size is compared first, so a file of the wrong size is never hashed.
    if (data.size() != statement.size)
        return Failure{
            u"文件大小与发布说明不符: 收到 %1 字节, 应为 %2 字节"_s.arg(data.size()).arg(statement.size)};
    if (QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() != statement.sha256)
        return Failure{u"文件的 SHA-256 与发布说明不符"_s};
    return {};
}

} // namespace qm
