#pragma once

// The Taobao Assistant data package CSV: UTF-16LE, TAB-separated, three
// header lines for version 5.5 or 5.6, one line per item.
//
// Taobao Assistant reads the file leniently: fields split at TAB and rows at
// CR LF outside quotes; a field that begins with a double quote is quoted and
// ends only at a quote followed by TAB, CR, LF or the end of the text, and ""
// inside it stands for one quote. The field helpers below write values so
// that they read back unchanged under that rule, and the reader here applies
// the same rule.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace qm {

// The header of a version, its three lines joined by CR LF, fields by ",".
QString packageHeader(bool version56);

// Writes one record text into the package. Mode 0: a new file (replacing an
// existing one) with the byte-order mark, the header of the version and the
// row; mode 1: CR LF and the row appended to the existing file (an existing
// empty file gets the byte-order mark and the header first, as a new one);
// any other mode writes nothing. errorText is empty on success.
//
// The row reaches the file whole or not at all: it is written in one piece
// and flushed to disk before this returns, and a write that fails (a full
// disk, a file-size limit) cuts the file back to what it was, with the
// system's reason in errorText. Mode 1 refuses, writing nothing, a file whose
// header belongs to the other version (see PackageVersionConflict).
void exportCsv55(const QString& row, const QString& fileName, QString& errorText, int mode, bool version56);

// Empty when rows of the version may be appended to the file (it is missing,
// empty, has no recognisable header or the header of the same version);
// otherwise the message that refuses it, naming both versions.
QString packageVersionConflict(const QString& fileName, bool version56);

// A quoted column: the value in double quotes, every run of quotes in it
// doubled where it would otherwise end the field or be read as fewer quotes
// (two or more in a row, or one before a TAB, CR, LF or the end). A single
// quote between ordinary characters stays single.
QString quotedPackageField(const QString& value);

// An unquoted column: TAB, CR and LF become a blank, and a leading double
// quote (which would make the field read as quoted) becomes a full-width one.
QString plainPackageField(const QString& value);

// Splits package text into rows of field values, enclosing quotes removed.
// The empty text has no rows; a CR LF at the very end starts an empty row.
QList<QStringList> parsePackageText(QStringView text);

struct PackageContent
{
    bool ok = false;
    QString error;
    int version = 0;         // 55, 56, or 0 when there is no header
    QList<QStringList> rows; // data rows only
};

// Reads a package file (UTF-16LE with its byte-order mark).
PackageContent readPackage(const QString& path);

} // namespace qm
