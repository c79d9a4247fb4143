/*
 * Converts version text into four 32-bit numbers and back, and decides whether an update is due.
 * parseVersion accepts exactly four point-separated fields of decimal digits. isUpdateDue relies
 * on the defaulted member-wise ordering of the parts array, so the first part that differs
 * decides.
 */
#include "version_number.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace qm {

QString VersionNumber::toString() const
{
    return u"%1.%2.%3.%4"_s.arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
}

std::optional<VersionNumber> parseVersion(const QString& text)
{
    const QStringList fields = text.trimmed().split(u'.');
    if (fields.size() != 4)
        return std::nullopt;
    VersionNumber version;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString& field = fields[i];
        // Ten characters bound what toULongLong sees, but ten digits can still exceed 32 bits:
        // 9999999999 passes here and is refused by the check below.
        if (field.isEmpty() || field.size() > 10)
            return std::nullopt;
        for (const QChar c : field) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        bool ok = false;
        const qulonglong value = field.toULongLong(&ok);
        if (!ok || value > 0xFFFFFFFFull)
            return std::nullopt;
        version.parts[static_cast<size_t>(i)] = static_cast<quint32>(value);
    }
    return version;
}

bool isUpdateDue(const QString& installed, const VersionNumber& served)
{
    const std::optional<VersionNumber> current = parseVersion(installed);
    if (!current)
        return true;
    return *current < served;
}

} // namespace qm
