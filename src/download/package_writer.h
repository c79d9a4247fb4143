#pragma once

// The Taobao Assistant data package CSV: UTF-16LE, TAB-separated, three
// header lines for version 5.5 or 5.6, one line per item.

#include <QString>

namespace qm {

// The header of a version, its three lines joined by CR LF, fields by ",".
QString PackageHeader(bool version56);

// Writes one record text into the package. Mode 0: a new file (replacing an
// existing one) with the byte-order mark, the header of the version and the
// row; mode 1: CR LF and the row appended to the existing file; any other
// mode writes nothing. errorText is empty on success.
void ExportCSV5_5(const QString& row, const QString& fileName, QString& errorText, int mode, bool version56);

} // namespace qm
