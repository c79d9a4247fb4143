#pragma once

// Puts a new main program file in place of the old one without ever leaving
// the folder without a program.

#include "core/result.h"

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

// The marker file that a system package puts beside the programs: such an
// installation is upgraded by the package manager, not by Update.
QString packagedMarkerName();

// True when a file may be created in the folder by this process.
bool folderWritable(const QString& folder);

// How the programs are installed, for the choice whether Update may swap.
struct InstallKind
{
    bool writable = true;  // the programs' folder takes new files
    bool packaged = false; // the package marker lies beside the main program

    // A packaged installation belongs to the package manager, whoever runs
    // Update: root could write the folder, but the package's files would no
    // longer be the package's.
    bool swappable() const { return writable && !packaged; }
};
InstallKind installKindOf(const ProgramFiles& files);

// The message for a folder Update cannot change: a packaged installation is
// sent to the package manager with the available version, any other one is
// told that its folder is not writable.
QString notWritableText(const ProgramFiles& files, const InstallKind& kind, const QString& available);

struct SwapRequest
{
    QByteArray data;         // the new main program
    QString version;         // the version the new file must carry in its marker
    QString replacedVersion; // the version of the program it replaces, as read before the download
};

// Writes the new file to files.temp (with the old file's permissions,
// runnable by its owner), checks that it is a program of this platform with
// the requested version, copies the old file to files.backup, and renames the
// new file over files.main in one step. On failure the main program is as it
// was (restored from the backup if it went missing) and the temporary file is
// removed. One swap at a time per folder (a lock file beside the temporary
// file); a swap that finds its file already in place changes nothing, and one
// that finds another program than the one it replaces is refused, so the
// backup only ever holds the program an update replaced. A packaged
// installation is refused with notWritableText.
Result<> swapInProgram(const ProgramFiles& files, const SwapRequest& request, int lockWaitMs = 30000);

} // namespace qm
