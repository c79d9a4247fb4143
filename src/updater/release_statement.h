#pragma once

// The signed statement published beside an update file: which product and
// version the file is, its size and its SHA-256. The vendor signs the exact
// bytes of the statement, so the updater learns from one signature both that
// the file is genuine and what it must be before it downloads it.
//
//     product=Qmartex
//     version=1.0.0.9
//     size=1234567
//     sha256=<64 lower-case hex digits>
//
// Exactly these four lines, in this order, each ended by LF, UTF-8.

#include "core/result.h"
#include "version_number.h"

#include <QByteArray>
#include <QString>

namespace qm {

// The product name a statement must carry for the main program.
QString releaseProductName();

struct ReleaseStatement
{
    QString product;
    VersionNumber version;
    qint64 size = 0;
    QByteArray sha256; // 64 lower-case hex digits

    // The statement's text, byte for byte as it is signed.
    QByteArray toText() const;
    // The statement of a file's bytes.
    static ReleaseStatement describe(const QString& product, const VersionNumber& version,
                                     const QByteArray& data);
};

// Reads a statement; anything but the exact form above is refused.
Result<ReleaseStatement> parseReleaseStatement(const QByteArray& text);

// The downloaded file matches the statement's size and hash.
Result<> checkAgainstStatement(const ReleaseStatement& statement, const QByteArray& data);

} // namespace qm
