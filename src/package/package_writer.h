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

#include <optional>

#include "core/result.h"

namespace qm {

// The header of a version, its three lines joined by CR LF, fields by ",".
QString packageHeader(bool version56);

// How a row goes into the package file.
enum class PackageMode {
    Replace,        // a new file with the header and the row, replacing one that exists
    Append,         // the row appended to an existing package (an empty file gets the header first)
    CreateOrAppend, // a new package, or the row appended when one is there, also one made meanwhile
};

struct PackageWrite
{
    QString path;
    PackageMode mode = PackageMode::CreateOrAppend;
    bool version56 = false; // the header of a new file; an existing one must have the same
    QString row;            // the record text, columns joined by "{[,]}"
};

// What a writer found of an earlier writer's note before its own row.
struct TailHealed
{
    qint64 cutBytes = 0;      // bytes of a torn last row removed
    bool noteIgnored = false; // a note that does not fit the package was dropped, the package left as it was
};

struct PackageWritten
{
    bool created = false; // the header was written: the file was new or empty
    TailHealed healed;    // before the row went in
};

// Writes one record text into the package.
//
// Writers of all processes take turns on the file (an exclusive lock held
// while a row goes in). A new package is created exclusively: a writer that
// found no file and then finds one made meanwhile appends to it, never
// replaces it. The row reaches the file whole or not at all: it is written in
// one piece and flushed to disk, and a write that fails (a full disk, a
// file-size limit) cuts the file back to what it was, with the system's
// reason. A writer ended in the middle of a row (killed, a power cut) leaves
// a note beside the file; the next writer cuts the torn row off before its own
// row goes in, and says how much it cut. Appending refuses, changing nothing,
// a file that is not a package (no byte-order mark and "version 1.00" header)
// or a package of the other version.
Result<PackageWritten> writePackageRow(const PackageWrite& request);

// Makes an existing file ready for appending, before a run fetches anything:
// refuses it as writePackageRow would (not a package, the other version) and
// cuts a torn last row. A missing or empty file is ready.
Result<TailHealed> preparePackageAppend(const QString& path, bool version56);

// The column of a row that holds the item's number (num_iid).
inline constexpr int kItemIdColumn = 36;

// The item number of the package's last row, read from the end of the file
// (the cost does not grow with the package); empty when the file has no
// whole row or is no package.
QString lastRowItemId(const QString& path);

// Told when a torn last row was cut: its item was never marked as downloaded.
QString tornRowMessage();
// Told when a note beside the package did not fit it and was dropped.
QString ignoredNoteMessage();

// What to tell of a writer's findings: the message and the line for the
// data folder's log. Nothing when there is nothing to tell.
struct HealedText
{
    QString message;
    QString logLine;
};
std::optional<HealedText> healedText(const QString& packagePath, const TailHealed& healed);

// Whether rows of the version may be appended to the file (it is missing,
// empty, or a package of the same version); the failure is the message that
// refuses it. The same check as preparePackageAppend, without cutting.
Result<> checkPackageVersion(const QString& fileName, bool version56);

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
