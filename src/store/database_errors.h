#pragma once

// The engine's failures told in Chinese, with what the user can do.

#include <QString>

namespace qm {

// The message for an engine result code (extended codes are taken by their
// primary code): what happened and what to do, the file where it matters,
// and the engine's own text in brackets.
QString databaseErrorText(int code, const QString& engineText, const QString& file);

} // namespace qm
