#include "program_swap.h"

#include "core/program_version.h"
#include "program_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <QThread>

#include <io.h>
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr QFileDevice::Permissions kNewProgram =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
    QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Makes the file's data and the folder entry durable before the next step.
void syncFile(QFile& file)
{
#ifdef Q_OS_UNIX
    ::fsync(file.handle());
#elif defined(Q_OS_WIN)
    FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
#else
    Q_UNUSED(file);
#endif
}

#ifndef Q_OS_WIN
std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
}

void syncFolder(const QString& folder)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}
#endif

// Removes a plain file or link of that name; false when something is left.
bool clearName(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return false;
    return QFile::remove(path);
}

Result<> writeNewFile(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions)
{
    if (!clearName(path))
        return Failure{u"无法删除旧的临时文件 %1"_s.arg(shown(path))};
    QFile file(path);
    // NewOnly: never write through a link that appeared under the name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Failure{u"无法创建临时文件 %1: %2"_s.arg(shown(path), file.errorString())};
    const bool written = file.write(data) == data.size() && file.flush();
    if (written)
        syncFile(file);
    const QString error = file.errorString();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        QFile::remove(path);
        return Failure{u"无法写入临时文件 %1: %2"_s.arg(shown(path), error)};
    }
    if (!QFile::setPermissions(path, permissions)) {
        QFile::remove(path);
        return Failure{u"无法设置临时文件 %1 的权限"_s.arg(shown(path))};
    }
    return {};
}

#ifdef Q_OS_WIN
// Moves a file onto a name, replacing what is there. A program that is still
// ending (or a virus scanner reading the new file) holds it for a moment:
// the move is tried again for a few seconds.
bool moveReplacing(const QString& from, const QString& to, QString* reason)
{
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    DWORD error = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION)
            break;
        QThread::msleep(100);
    }
    *reason = qt_error_string(int(error)); // the system's text, in the user's language
    return false;
}
#endif

bool sameBytes(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() == data.size() && file.readAll() == data;
}

} // namespace

QString mainProgramName()
{
#ifdef Q_OS_WIN
    return u"Qmartex.exe"_s;
#else
    return u"Qmartex"_s;
#endif
}

ProgramFiles ProgramFiles::inFolder(const QString& folder)
{
    const QDir dir(folder);
    return {dir.filePath(mainProgramName()), dir.filePath(u"Qmartex.tmp~"_s), dir.filePath(u"Qmartex.bak"_s)};
}

QString packagedMarkerName()
{
    return u"quillmart-packaged"_s;
}

bool folderWritable(const QString& folder)
{
#ifdef Q_OS_UNIX
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
#else
    // Windows answers for the rights on the folder only when a file is made
    // in it (Qt does not read its access lists by default).
    QTemporaryFile probe(QDir(folder).filePath(u".update-probe-XXXXXX"_s));
    return probe.open();
#endif
}

InstallKind installKindOf(const ProgramFiles& files)
{
    const QString folder = QFileInfo(files.main).absolutePath();
    return {folderWritable(folder), QFileInfo::exists(QDir(folder).filePath(packagedMarkerName()))};
}

QString notWritableText(const ProgramFiles& files, const InstallKind& kind, const QString& available)
{
    if (kind.packaged)
        return u"本程序由系统软件包安装, 请通过软件包升级到 "_s + available;
    return u"程序文件夹不可写: "_s + shown(QFileInfo(files.main).absolutePath());
}

Result<> swapInProgram(const ProgramFiles& files, const SwapRequest& request, int lockWaitMs)
{
    const QString folder = QFileInfo(files.main).absolutePath();
    if (const InstallKind kind = installKindOf(files); !kind.swappable())
        return Failure{notWritableText(files, kind, request.version)};
    // Two updaters started together must not swap at the same time: one
    // could rename the other's half-written file into place.
    QLockFile lock(files.temp + u".lock"_s);
    if (!lock.tryLock(lockWaitMs)) {
        if (lock.error() == QLockFile::LockFailedError)
            return Failure{u"另一个升级程序正在替换 %1"_s.arg(shown(files.main))};
        return Failure{u"程序文件夹不可写: "_s + shown(folder)};
    }

    const QFileInfo old(files.main);
    const bool hadProgram = old.exists();
    if (hadProgram && !old.isFile())
        return Failure{u"%1 不是文件"_s.arg(shown(files.main))};
    if (hadProgram) {
        // Another updater may have swapped while this one downloaded.
        if (sameBytes(files.main, request.data))
            return {};
        if (const QString now = readVersionMarker(files.main); now != request.replacedVersion)
            return Failure{
                u"主程序 %1 在升级期间已被替换(现为版本 %2), 未作改动"_s.arg(shown(files.main), now)};
    }
    const QFileDevice::Permissions permissions =
        hadProgram ? (old.permissions() | QFileDevice::ReadOwner | QFileDevice::ExeOwner) : kNewProgram;

    if (Result<> written = writeNewFile(files.temp, request.data, permissions); !written)
        return written;
    if (Result<> program = checkProgramFile(files.temp, request.version); !program) {
        QFile::remove(files.temp);
        return program;
    }

#ifdef Q_OS_WIN
    // A program file that ran a moment ago cannot be overwritten, but it can
    // be renamed: the old one becomes the backup, then the new one moves in.
    QString reason;
    if (hadProgram && !moveReplacing(files.main, files.backup, &reason)) {
        QFile::remove(files.temp);
        return Failure{u"无法备份原主程序到 %1: %2"_s.arg(shown(files.backup), reason)};
    }
    if (!moveReplacing(files.temp, files.main, &reason)) {
        QString ignored;
        if (hadProgram && !QFileInfo::exists(files.main))
            moveReplacing(files.backup, files.main, &ignored);
        QFile::remove(files.temp);
        return Failure{u"无法用新文件替换 %1: %2"_s.arg(shown(files.main), reason)};
    }
    return {};
#else
    if (hadProgram) {
        if (!clearName(files.backup) || !QFile::copy(files.main, files.backup)) {
            QFile::remove(files.temp);
            return Failure{u"无法备份原主程序到 %1"_s.arg(shown(files.backup))};
        }
    }

    std::error_code ec;
    std::filesystem::rename(fsPath(files.temp), fsPath(files.main), ec);
    if (ec) {
        QFile::remove(files.temp);
        if (hadProgram && !QFileInfo::exists(files.main))
            QFile::copy(files.backup, files.main);
        return Failure{
            u"无法用新文件替换 %1: %2"_s.arg(shown(files.main), QString::fromLocal8Bit(ec.message()))};
    }
    syncFolder(folder);
    return {};
#endif
}

} // namespace qm
