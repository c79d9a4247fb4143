#pragma once

// The statement Update installed last, kept beside the programs in
// "last_release.txt" as its date and version:
//
//     date=2026-03-01
//     version=1.0.0.10
//
// A signed statement stays genuine for ever, so an old release page that is
// served again (by a mirror, a proxy or an attacker) would still verify; its
// version may even be newer than the program installed now, when that was
// put back by hand. Update refuses any statement older than the one it last
// installed, so no replayed page walks a user back.

#include "core/result.h"
#include "release_statement.h"
#include "version_number.h"

#include <QDate>
#include <QString>

#include <optional>

namespace qm {

struct LastRelease
{
    QDate date;
    VersionNumber version;
};

// The record's file in the programs' folder.
QString lastReleaseFile(const QString& programFolder);

// The record, nothing when there is none yet; a file that is not a record
// is a failure that names it.
Result<std::optional<LastRelease>> readLastRelease(const QString& programFolder);

// Keeps the date and version of a dated statement, replacing the file whole.
Result<> writeLastRelease(const QString& programFolder, const ReleaseStatement& statement);

// The statement is not older than the last one installed: its date is not
// earlier, and on the same day its version is not lower. A statement without
// a date (made before statements had one) passes only while no record is kept.
Result<> checkNotOlderThan(const ReleaseStatement& statement, const std::optional<LastRelease>& last);

} // namespace qm
