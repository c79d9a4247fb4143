#pragma once

// The columns of a package record, in one table: for every column its name
// (the second header line), its label (the third), its name in the
// diagnostic lines, how it is written (quoted, plain or as it is) and how
// its value is formed from the item. The record, both header lines and the
// diagnostic lines are all made from this table.

#include "item/item.h"

#include <QString>
#include <QStringList>

namespace qm {

// What the picture step made of an item, next to the item itself.
struct RecordInput
{
    Item item;              // with the description already rewritten
    QString pictureEntries; // "name:1:position:|;" per item picture, "name:2:position:properties|;" per
                            // property picture
    QString pictureStatus;  // "1;" per picture entry
};

// How a column's value is written into the record.
enum class ColumnForm {
    Quoted, // in double quotes (quotedPackageField)
    Plain,  // unquoted, TAB/CR/LF made blanks (plainPackageField)
    AsIs,   // a code the program makes: written as it is
};

struct RecordColumn
{
    const char16_t* name;      // second header line
    const char16_t* label;     // third header line
    const char16_t* debugName; // diagnostic line "c" + debugName + ":"; null: none
    ColumnForm form;
    QString (*value)(const RecordInput&);
};

// The columns of a version in record order (50 for 5.5, 58 for 5.6).
QList<RecordColumn> recordColumns(bool version56);

// The record's columns as written: quoted ones in their quotes, escaped.
QStringList layOutColumns(const RecordInput& input, bool version56);

// The three header lines of a version, joined by CR LF, fields by ",".
QString recordHeader(bool version56);

// One line per column of version 5.5, "c" + name + ":" + value, with a
// "---------" line after the location, the fees and the list time.
QStringList recordDebugLines(const RecordInput& input);

// A quoted column: the value in double quotes, every run of quotes in it
// doubled where it would otherwise end the field or be read as fewer quotes
// (two or more in a row, or one before a TAB, CR, LF or the end). A single
// quote between ordinary characters stays single.
QString quotedPackageField(const QString& value);

// An unquoted column: TAB, CR and LF become a blank, and a leading double
// quote (which would make the field read as quoted) becomes a full-width one.
QString plainPackageField(const QString& value);

// Whether a run of quotes ending at "at" would end a quoted field there:
// at the end of the text or before a TAB, CR or LF.
bool endsQuotedField(QStringView text, qsizetype at);

} // namespace qm
