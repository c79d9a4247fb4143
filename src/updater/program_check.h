#pragma once

// Whether a file is a main program this machine can run: an executable of the
// same format, word size, byte order and processor as the running program,
// carrying the expected version in its version marker. Reads the file only;
// it never runs it.

#include "core/result.h"

#include <QString>

namespace qm {

Result<> checkProgramFile(const QString& path, const QString& expectedVersion);

} // namespace qm
