/*
 * Gives the current local time, or a fixed time once SetFixedClock has set a valid one; setting an
 * invalid QDateTime brings the real clock back.
 */
#include "clock.h"

namespace qm {

namespace {
QDateTime& fixedTime()
{
    static QDateTime value;
    return value;
}
} // namespace

QDateTime CurrentDateTime()
{
    const QDateTime& fixed = fixedTime();
    return fixed.isValid() ? fixed : QDateTime::currentDateTime();
}

void SetFixedClock(const QDateTime& fixed)
{
    fixedTime() = fixed;
}

} // namespace qm
