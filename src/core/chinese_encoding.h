#pragma once

#include <QByteArray>
#include <QString>

// GBK and GB18030 at the edges of the program: shop pages, the search
// keyword, the list export and text files the user hands in. The Linux Qt
// converts them through ICU; a Qt without ICU (the Windows build) goes through
// the converter of gb18030.h, which gives the same bytes.
namespace qm {

// GBK bytes of text; a character GBK has no code for becomes '?'.
QByteArray encodeGbk(QStringView text);

// GB18030 bytes of text: GBK for every GBK character, every other one kept.
QByteArray encodeGb18030(QStringView text);

// Decodes GB18030 (and so GBK) bytes. A byte sequence that is not GB18030
// becomes U+FFFD and sets *error.
QString decodeGb18030(QByteArrayView bytes, bool* error = nullptr);

} // namespace qm
