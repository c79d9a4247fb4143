#pragma once

#include <QByteArray>
#include <QString>

// A GB18030 converter of our own, for a Qt without ICU (the Windows build):
// there QStringConverter knows only the Unicode encodings and Latin-1. Its
// tables come from the ICU converter of the Linux Qt (tools/gb18030_table),
// so both builds read and write the same bytes. Use the functions of
// chinese_encoding.h; these are the fallback they call.
namespace qm::gb18030 {

// Decodes GB18030 bytes. A byte sequence that is not GB18030 becomes U+FFFD
// and sets *error.
QString decode(QByteArrayView bytes, bool* error = nullptr);

// Encodes text as GB18030, which has a code for every Unicode character; an
// unpaired surrogate becomes '?'.
QByteArray encode(QStringView text);

// Encodes text as GBK (code page 936): the two-byte codes of GB18030, 0x80
// for the euro sign, and '?' for a character GBK has no code for.
QByteArray encodeGbk(QStringView text);

} // namespace qm::gb18030
