/*
 * Returns the real local time, unless setFixedClock stored a valid time in the shared static,
 * which is then returned on every call.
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

QDateTime currentDateTime()
{
    const QDateTime& fixed = fixedTime();
    return fixed.isValid() ? fixed : QDateTime::currentDateTime();
}

void setFixedClock(const QDateTime& fixed)
{
    fixedTime() = fixed;
}

} // namespace qm
