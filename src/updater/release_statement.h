#pragma once

// The signed statement published beside an update file: which product and
// version the file is, its size and its SHA-256. The vendor signs the exact
// bytes of the statement, so the updater learns from one signature both that
// the file is genuine and what it must be before it downloads it.
//
//     product=Qmartex
//     version=1.0.0.9
//     date=2026-03-01
//     size=1234567
//     sha256=<64 lower-case hex digits>
//
// Exactly these five lines, in this order, each ended by LF, UTF-8. The date
// (YYYY-MM-DD, the day of the release) lets Update refuse a statement older
// than the one it last installed. Statements made before the date line was
// added have the other four lines only; they are still read.

#include "core/result.h"
#include "version_number.h"

#include <QByteArray>
#include <QDate>
#include <QString>

namespace qm {

// The product name a statement must carry for the main program.
QString releaseProductName();

struct ReleaseStatement
{
    QString product;
    VersionNumber version;
    QDate date; // invalid in a statement without a date line
    qint64 size = 0;
    QByteArray sha256; // 64 lower-case hex digits

    // The statement's text, byte for byte as it is signed.
    QByteArray toText() const;
    // The statement of a file's bytes.
    static ReleaseStatement describe(const QString& product, const VersionNumber& version, const QDate& date,
                                     const QByteArray& data);
};

// Reads a statement; anything but the exact form above is refused.
Result<ReleaseStatement> parseReleaseStatement(const QByteArray& text);

// The downloaded file matches the statement's size and hash.
Result<> checkAgainstStatement(const ReleaseStatement& statement, const QByteArray& data);

} // namespace qm
