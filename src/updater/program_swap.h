#pragma once

// Puts a new main program file in place of the old one without ever leaving
// the folder without a program.

#include <QByteArray>
#include <QString>

namespace qm {

// The main program's file name in the programs' folder.
QString mainProgramName();

struct ProgramFiles
{
    QString main;   // the main program
    QString temp;   // the new file while it is written, beside the old one
    QString backup; // a copy of the old file, kept after the swap

    static ProgramFiles inFolder(const QString& folder);
};

// Writes data to files.temp (with the old file's permissions, runnable by its
// owner), copies the old file to files.backup, and renames the new file over
// files.main in one step. On failure the main program is as it was (restored
// from the backup if it went missing), the temporary file is removed, and the
// reason is returned; an empty text means success. One swap at a time per
// folder (a lock file beside the temporary file).
QString swapInProgram(const ProgramFiles& files, const QByteArray& data, int lockWaitMs = 30000);

} // namespace qm
