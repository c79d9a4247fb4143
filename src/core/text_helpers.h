#pragma once

// Small text, encoding and file helpers shared by every part of the program.
//
// Positions are 1-based and counted in UTF-16 units of the QString; 0 means
// "not found". Searches compare exactly (case-sensitive) unless a helper says
// otherwise. None of these helpers throws for ordinary input: the file helpers
// return a Result<> (src/core/result.h) whose failure names the file.

#include "core/result.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace qm {

// Splits at every occurrence of separator. The empty text gives one empty
// piece, a trailing separator gives an empty last piece and an empty separator
// gives the whole text as the only piece.
QStringList splitText(const QString& text, QStringView separator);

// Index (0-based) of the first occurrence of pattern at or after from, or -1
// when there is none. An empty pattern, an empty text or a negative from
// (which QStringView::indexOf would count from the end) find nothing.
qsizetype findFrom(QStringView pattern, QStringView text, qsizetype from);

// The text after the first startMarker up to the next endMarker after it.
// Empty start marker = from the beginning, empty end marker = to the end.
// Missing markers and adjacent markers give the empty text.
QString textBetween(QStringView text, QStringView startMarker, QStringView endMarker);

// A field of a CSV file meant for a spreadsheet: in double quotes when it
// holds a comma, a quote or a line break (quotes doubled), and with a leading
// "'" when it starts like a formula (=, +, -, @, TAB, CR), so that the
// spreadsheet shows it as text instead of running it.
QString spreadsheetField(const QString& text);

// True for a plain decimal number: digits with at most one inner point.
bool isNumberText(QStringView text);

// Replaces every occurrence of oldText, left to right, without overlapping and
// without searching inserted text again. An empty oldText changes nothing.
QString replaceText(const QString& text, QStringView oldText, QStringView newText);

enum ReplaceFlag : int {
    ReplaceFirst = 0,
    ReplaceAll = 1,
    IgnoreCase = 2,
};

// The same operation in four variants: first or all occurrences, exact or
// ignoring the case of the Latin letters A-Z.
QString fastReplace(const QString& text, QStringView oldText, QStringView newText, int flags);

// Percent-encodes the GBK bytes of text: URL-safe bytes are copied, the space
// becomes "+", every other byte becomes %XX (upper-case hexadecimal).
QString encodeKeyword(const QString& text);

// Removes ? * | > < and the double quote, then trims characters at or below
// U+0020 at both ends. Separators and the colon are kept (works on paths).
QString cleanFileName(const QString& path);

// Trims blanks and control characters (U+0020 and below) at both ends.
QString trimControls(const QString& text);

// The lines of a multi-line edit counted as a text list does: no lines for
// the empty text, and a final line break does not start another line.
QStringList textLines(const QString& text);

// Text conversions at the edges of the program.
QByteArray toGbk(const QString& text);
QString fromGbk(const QByteArray& bytes);

// Decodes a fetched page: the charset of the Content-Type header, else the one
// declared in the page's <meta> tags, else GBK.
QString decodePage(const QByteArray& body, const QByteArray& contentType = {});

} // namespace qm
