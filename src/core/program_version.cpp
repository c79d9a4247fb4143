/*
 * Embeds a version marker in the executable and finds it again by scanning the raw bytes of an
 * executable file, without running it. readVersionMarker maps the file (or reads it whole when it
 * is empty or mapping fails), looks for the marker prefix, and accepts only a run of digits and
 * points ending in a newline that matches four numbers. readProgramVersion applies this to the
 * running program's own file. "0" is the answer for every failure.
 */
#include "program_version.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <cctype>

#ifndef QM_PROGRAM_VERSION
#error "QM_PROGRAM_VERSION must be defined by the build"
#endif

// The marker that other programs find in the executable file. The search below
// assembles its pattern at run time, so the only stored copy is this one.
extern "C" {
[[gnu::used]] const char qm_program_version_marker[] = "QMARTEX-PROGRAM-VERSION:" QM_PROGRAM_VERSION "\n";
}

namespace qm {

QString compiledProgramVersion()
{
    return QString::fromLatin1(QM_PROGRAM_VERSION);
}

QString readVersionMarker(const QString& executablePath)
{
    QFile file(executablePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("0");
    const qint64 size = file.size();
    // An empty file is never mapped; a failed map falls back to readAll, so data is always set.
    const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    QByteArray buffer;
    QByteArrayView data;
    if (mapped) {
        data = QByteArrayView(mapped, size);
    } else {
        buffer = file.readAll();
        data = buffer;
    }

    QByteArray pattern("QMARTEX-PROGRAM-");
    pattern += "VERSION:";
    static const QRegularExpression fourNumbers(
        QStringLiteral("^\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}$"));
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = data.indexOf(pattern, from);
        if (at < 0)
            break;
        qsizetype end = at + pattern.size();
        // The scan stops 64 bytes from the match start, so a long digit run cannot stretch it;
        // without a newline right after the run the candidate is dropped.
        while (end < data.size() && end - at < 64 &&
               (std::isdigit(static_cast<unsigned char>(data[end])) || data[end] == '.'))
            ++end;
        if (end < data.size() && data[end] == '\n') {
            const QString version =
                QString::fromLatin1(data.sliced(at + pattern.size(), end - at - pattern.size()));
            if (fourNumbers.match(version).hasMatch())
                return version;
        }
        // Resuming one byte past the match lets a false hit (prefix followed by other text) be
        // skipped while a later real marker is still found.
        from = at + 1;
    }
    return QStringLiteral("0");
}

QString readProgramVersion()
{
    const QString self = QCoreApplication::applicationFilePath();
    if (self.isEmpty())
        return QStringLiteral("0");
    return readVersionMarker(self);
}

} // namespace qm
