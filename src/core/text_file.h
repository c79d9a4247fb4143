#pragma once

// Text files that the user hands the program (lists of links or keywords):
// read in the encoding they were saved in, split into lines whatever line
// ends they use.

#include "result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

namespace qm {

struct TextFileContent
{
    QString text;
    QString encoding; // "UTF-8", "UTF-16LE", "UTF-16BE", "GB18030" or "GBK"
};

// Files larger than this are refused (a list of links is a few megabytes).
inline constexpr qint64 kMaxTextFileBytes = 256LL * 1024 * 1024;

// Decodes the bytes of a text file: UTF-8 with or without byte-order mark,
// UTF-16 with byte-order mark, otherwise GB18030 (what Chinese Windows
// editors save; their code page 936 where it differs, as for the euro sign). Bytes that are none of these (a
// binary file, UTF-16 without byte-order mark, broken sequences) give an error, never replacement characters.
// The byte-order mark is not part of the text. The failure says why the bytes are not text.
Result<TextFileContent> decodeTextFile(const QByteArray& bytes);

// Reads and decodes a file; "-" reads standard input. The error does not name
// the file: the caller says which file it was.
Result<TextFileContent> readTextFile(const QString& fileName);
Result<TextFileContent> readTextDevice(QIODevice& device);

struct TextFileLines
{
    QStringList lines; // as splitLines gives them
    QString encoding;
};

// readTextFile, then splitLines: plain UTF-8 goes from the bytes to the lines
// without a text of the whole file between, so the file is held only once.
Result<TextFileLines> readTextFileLines(const QString& fileName);

// The lines of a text: CR LF, LF, a lone CR and the Unicode line and
// paragraph separators each end a line. No lines for the empty text; a final
// line end does not start another line.
QStringList splitLines(const QString& text);

} // namespace qm
