#pragma once

#include <QString>

namespace qm {

// The version compiled into this program (set once in the build).
QString compiledProgramVersion();

// The version marker stored in the executable file at path: four decimal
// numbers joined by points, or "0" when the file is missing or has no marker.
// Reads the file only; it never runs it.
QString readVersionMarker(const QString& executablePath);

// The version of the running program, read from its own executable file.
QString readProgramVersion();

} // namespace qm
