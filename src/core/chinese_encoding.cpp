/*
 * Converts text to and from GBK and GB18030. It uses Qt's own converter when this Qt build has
 * one, and the converter in gb18030.h otherwise. Whether Qt has each converter is tested once per
 * process and kept in a function-local static.
 */
#include "chinese_encoding.h"

#include "gb18030.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace qm {

namespace {

// Whether Qt itself has the converter (ICU); decided once.
bool qtConverts(const char* name)
{
    return QStringEncoder(name).isValid();
}

bool qtHasGbk()
{
    static const bool has = qtConverts("GBK");
    return has;
}

bool qtHasGb18030()
{
    static const bool has = qtConverts("GB18030");
    return has;
}

} // namespace

QByteArray encodeGbk(QStringView text)
{
    if (!qtHasGbk())
        return gb18030::encodeGbk(text);
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QByteArray encodeGb18030(QStringView text)
{
    if (!qtHasGb18030())
        return gb18030::encode(text);
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

QString decodeGb18030(QByteArrayView bytes, bool* error)
{
    if (!qtHasGb18030())
        return gb18030::decode(bytes, error);
    // Stateless: each call decodes its bytes on its own, so an incomplete sequence at the end is
    // not held back for a later call.
    QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (error)
        *error = decoder.hasError();
    return text;
}

} // namespace qm
