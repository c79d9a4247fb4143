#pragma once

// One download at a time per data folder: a run (the window's or
// qmartex-cli's download and item) holds the lock file "Download.lock" in the
// data folder while it works. A second run is refused at once and told which
// process holds the lock. The lock of a process that has ended (killed, a
// power cut) is taken over at once; one whose holder cannot be read (empty or
// garbled after a power cut) once it is older than the stale time, which is
// longer than a starting run needs to write its number. A folder, pipe or
// link under the lock's name is refused at once, naming it.

#include "core/result.h"

#include <QString>

#include <memory>

class QLockFile;

namespace qm {

class RunLock
{
public:
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // How old a lock file without a readable holder must be to be taken over.
    static constexpr int kStaleMs = 3000;

    // Takes the lock of the data folder, or tells why it cannot:
    // "另一个下载正在进行(进程 N), 请等待它结束." when another run holds it.
    // Waits at most about staleMs, for a lock whose holder cannot be read.
    static Result<std::unique_ptr<RunLock>> acquire(const QString& dataFolder, int staleMs = kStaleMs);

    // The lock file of a data folder.
    static QString lockPath(const QString& dataFolder);

private:
    explicit RunLock(std::unique_ptr<QLockFile> file);
    std::unique_ptr<QLockFile> m_file;
};

// The refusal of a second run, naming the process that holds the lock.
QString runBusyMessage(qint64 pid);

// Adds a dated line to Error.log in the data folder.
void appendDataFolderLog(const QString& dataFolder, const QString& text);

} // namespace qm
