#pragma once

// Program versions as four numbers joined by points, compared number by
// number: 1.0.0.10 is newer than 1.0.0.9.

#include <QString>

#include <array>
#include <compare>
#include <optional>

namespace qm {

struct VersionNumber
{
    std::array<quint32, 4> parts{};

    auto operator<=>(const VersionNumber&) const = default;
    QString toString() const;
};

// Four decimal numbers joined by points, nothing else: digits only, each
// number within 32 bits. Blanks and line breaks around the text are ignored.
std::optional<VersionNumber> parseVersion(const QString& text);

// An update is due when the served version is newer than the installed one.
// The installed text "0" (no version found in the file) is older than every
// version; so is any installed text that is not a version.
bool isUpdateDue(const QString& installed, const VersionNumber& served);

} // namespace qm
