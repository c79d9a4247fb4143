#pragma once

#include <QDateTime>

namespace qm {

// The local time as the program sees it. Tests fix it so that names and texts
// built from the time can be checked to the second.
QDateTime currentDateTime();

// Fixes the clock at the given local time (an invalid time restores the real clock).
void setFixedClock(const QDateTime& fixed);

} // namespace qm
