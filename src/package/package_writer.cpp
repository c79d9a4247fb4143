#include "package_writer.h"

#include "core/file_error.h"
#include "core/text_helpers.h"
#include "package/record_columns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <csignal>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QString kRowSeparator = u"\r\n"_s;

// A package's version from its first lines: the column count of the names
// line (50 or 58), else the TABs of the first line. 0 when there is no header.
int headerVersion(QStringView text)
{
    if (!text.startsWith(u"version 1.00"))
        return 0;
    const qsizetype end1 = text.indexOf(kRowSeparator);
    const QStringView line1 = end1 < 0 ? text : text.first(end1);
    if (end1 >= 0) {
        const QStringView rest = text.mid(end1 + 2);
        const qsizetype end2 = rest.indexOf(kRowSeparator);
        const qsizetype columns = (end2 < 0 ? rest : rest.first(end2)).count(u'\t') + 1;
        if (columns == 50)
            return 55;
        if (columns == 58)
            return 56;
    }
    const qsizetype tabs = line1.count(u'\t');
    return tabs == 49 ? 55 : tabs == 57 ? 56 : 0;
}

QString versionName(int version)
{
    return version == 56 ? u"5.6"_s : u"5.5"_s;
}

QString conflictMessage(const QString& fileName, int fileVersion, bool version56)
{
    const QString have = versionName(fileVersion);
    const QString want = versionName(version56 ? 56 : 55);
    return u"\""_s + QDir::toNativeSeparators(fileName) + u"\"是淘宝助理"_s + have +
           u"版的数据包,不能在其中追加淘宝助理"_s + want + u"版的宝贝.请选择覆盖或新文件,或改用淘宝助理"_s +
           have + u"版."_s;
}

QByteArray utf16(const QString& text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder.encode(text);
}

QString headerText(bool version56)
{
    return replaceText(packageHeader(version56), u",", u"\t");
}

QString failure(const QString& fileName, const QString& reason)
{
    return QDir::toNativeSeparators(fileName) + u": "_s + reason;
}

#ifdef Q_OS_UNIX
QString systemReason(int error)
{
    return chineseSystemError(QString::fromStdString(std::generic_category().message(error)));
}
#endif

#ifdef Q_OS_WIN
// The system's own text, in the user's language (Qt asks FormatMessageW).
QString windowsReason(DWORD error)
{
    return qt_error_string(int(error));
}

// The file's identity on its volume: the volume's serial number and the file index.
bool fileIdentity(HANDLE handle, quint64* volume, quint64* index)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(handle, &info))
        return false;
    *volume = info.dwVolumeSerialNumber;
    *index = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

HANDLE nativeHandle(const QFile& file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
}
#endif

// A write past a file-size limit raises SIGXFSZ, whose default action ends
// the process in the middle of a row. Ignored, the write fails with EFBIG and
// the row is taken back like any other failed write.
void ignoreFileSizeSignal()
{
#ifdef SIGXFSZ
    static const bool once = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    Q_UNUSED(once);
#endif
}

// An open package file, locked against the writers of other processes while
// a row goes in (advisory; every writer of the program takes it).
class LockedFile
{
public:
    ~LockedFile() { close(); }

    // Opens the file and takes its lock; with create, makes it when it is
    // missing (exclusively: created tells whether this call made it). A file
    // removed or replaced while the lock was awaited is opened again, so the
    // lock is always held on the file the path names.
    Result<bool> open(const QString& fileName, bool create)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            close();
            m_path = fileName;
            m_file.setFileName(fileName);
            bool created = false;
            if (create && openFile(true)) {
                created = true;
            } else if (!openFile(false)) {
                if (create && !QFileInfo::exists(fileName))
                    continue; // removed between the two opens
                return Failure{failure(fileName, m_openError)};
            }
            lock();
            if (namesOpenFile())
                return created;
        }
        return Failure{failure(fileName, u"文件不断被其他程序替换,无法写入"_s)};
    }

    void close()
    {
#ifdef Q_OS_UNIX
        if (m_locked)
            ::flock(m_file.handle(), LOCK_UN);
#endif
#ifdef Q_OS_WIN
        if (m_locked) {
            OVERLAPPED at = lockPlace();
            UnlockFileEx(nativeHandle(m_file), 0, 1, 0, &at);
        }
#endif
        m_locked = false;
        m_file.close();
    }

    // Closes the file and removes it.
    void remove()
    {
        const QString name = m_path;
        close();
        QFile::remove(name);
    }

    qint64 size()
    {
        return m_file.size();
    }

    // An identity of the open file that a note can name (0 where none is known).
    quint64 identity() const
    {
#ifdef Q_OS_UNIX
        struct stat st = {};
        if (::fstat(m_file.handle(), &st) == 0)
            return quint64(st.st_ino);
#endif
#ifdef Q_OS_WIN
        quint64 volume = 0;
        quint64 index = 0;
        if (fileIdentity(nativeHandle(m_file), &volume, &index))
            return index;
#endif
        return 0;
    }

    // The first bytes of the file.
    QByteArray head(qint64 size)
    {
        if (!m_file.seek(0))
            return {};
        return m_file.read(size);
    }

    QFile& device()
    {
        return m_file;
    }

    // Cuts the file to the size and flushes it to disk. The failure is the system's reason.
    Result<> truncate(qint64 size)
    {
#ifdef Q_OS_UNIX
        const int fd = m_file.handle();
        int rc = 0;
        while ((rc = ::ftruncate(fd, size)) != 0 && errno == EINTR) {
        }
        if (rc != 0)
            return Failure{systemReason(errno)};
        ::fsync(fd);
        return {};
#else
        if (!m_file.resize(size))
            return Failure{fileErrorText(m_file)};
        sync();
        return {};
#endif
    }

    // Appends the bytes in one piece and flushes them to disk. On failure the
    // file is cut back to its size before the call; the failure is the system's reason.
    Result<> appendWhole(const QByteArray& bytes)
    {
        const qint64 oldSize = m_file.size();
#ifdef Q_OS_UNIX
        const int fd = m_file.handle();
        int error = 0;
        if (::lseek(fd, oldSize, SEEK_SET) < 0)
            return Failure{systemReason(errno)};
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            done += n;
        }
        if (error == 0 && ::fsync(fd) != 0)
            error = errno;
        if (error == 0)
            return {};
        (void)truncate(oldSize); // the reason told is the write's
        return Failure{systemReason(error)};
#else
        QString reason;
        if (!m_file.seek(oldSize) || m_file.write(bytes) != bytes.size() || !m_file.flush() || !sync())
            reason = fileErrorText(m_file);
        if (reason.isEmpty())
            return {};
        m_file.resize(oldSize);
        m_file.flush();
        sync();
        return Failure{reason};
#endif
    }

private:
#ifdef Q_OS_WIN
    // The lock is one byte far past any package's end: Windows locks keep
    // other handles from the bytes they cover, and readers of the package
    // must not be kept out, only the other writers.
    static OVERLAPPED lockPlace()
    {
        OVERLAPPED at = {};
        at.Offset = 0xFFFFFFFE;
        at.OffsetHigh = 0x7FFFFFFF;
        return at;
    }

    // Opened to share reading, writing and deleting, as a file on Linux is:
    // another writer's replace may rename its file over this one while it is open.
    bool openFile(bool createNew)
    {
        const std::wstring path = QDir::toNativeSeparators(m_path).toStdWString();
        const HANDLE handle =
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        createNew ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            m_openError = windowsReason(GetLastError());
            return false;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
        if (fd < 0) {
            CloseHandle(handle);
            m_openError = u"无法打开文件"_s;
            return false;
        }
        if (!m_file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            _close(fd);
            m_openError = fileErrorText(m_file);
            return false;
        }
        return true;
    }

    bool sync()
    {
        return FlushFileBuffers(nativeHandle(m_file)) != 0;
    }
#else
    bool openFile(bool createNew)
    {
        const bool opened = m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered |
                                        (createNew ? QIODevice::NewOnly : QIODevice::ExistingOnly));
        m_openError = opened ? QString() : fileErrorText(m_file);
        return opened;
    }

    bool sync()
    {
        return true;
    }
#endif

    void lock()
    {
#ifdef Q_OS_UNIX
        int rc = 0;
        while ((rc = ::flock(m_file.handle(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        m_locked = rc == 0;
#endif
#ifdef Q_OS_WIN
        OVERLAPPED at = lockPlace();
        m_locked = LockFileEx(nativeHandle(m_file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
#endif
    }

    bool namesOpenFile() const
    {
#ifdef Q_OS_UNIX
        struct stat open = {};
        struct stat named = {};
        return ::fstat(m_file.handle(), &open) == 0 &&
               ::stat(QFile::encodeName(m_path).constData(), &named) == 0 && open.st_dev == named.st_dev &&
               open.st_ino == named.st_ino;
#elif defined(Q_OS_WIN)
        quint64 openVolume = 0;
        quint64 openIndex = 0;
        if (!fileIdentity(nativeHandle(m_file), &openVolume, &openIndex))
            return false;
        const std::wstring path = QDir::toNativeSeparators(m_path).toStdWString();
        // No access rights needed: only the identity is read.
        const HANDLE named =
            CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (named == INVALID_HANDLE_VALUE)
            return false;
        quint64 namedVolume = 0;
        quint64 namedIndex = 0;
        const bool same = fileIdentity(named, &namedVolume, &namedIndex) && namedVolume == openVolume &&
                          namedIndex == openIndex;
        CloseHandle(named);
        return same;
#else
        return QFileInfo::exists(m_path);
#endif
    }

    QString m_path;
    QFile m_file;
    QString m_openError;
    bool m_locked = false;
};

void syncFolder(const QString& fileName)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(QFileInfo(fileName).absolutePath()).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(fileName);
#endif
}

bool isEmptyPackage(const QByteArray& head)
{
    return head.isEmpty() || head == QByteArray("\xFF\xFE", 2);
}

// A package begins with the byte-order mark and "version 1.00".
bool isPackage(const QByteArray& head)
{
    static const QByteArray start = QByteArray("\xFF\xFE", 2) + utf16(u"version 1.00"_s);
    return head.startsWith(start);
}

int fileVersion(const QByteArray& head)
{
    if (!head.startsWith("\xFF\xFE"))
        return 0;
    QStringDecoder decoder(QStringConverter::Utf16LE);
    const QString text = decoder.decode(head.mid(2));
    return headerVersion(text);
}

constexpr qint64 kHeadBytes = 16384;

// Whether rows of the version may go after the head of a file; the failure says why not.
Result<> appendAllowed(const QByteArray& head, const QString& fileName, bool version56)
{
    if (isEmptyPackage(head))
        return {};
    if (!isPackage(head))
        return Failure{
            u"\""_s + QDir::toNativeSeparators(fileName) +
            u"\"不是淘宝助理数据包(开头没有数据包的文件头),不能在其中追加宝贝.请选择覆盖或新文件."_s};
    const int version = fileVersion(head);
    if (version != 0 && version != (version56 ? 56 : 55))
        return Failure{conflictMessage(fileName, version, version56)};
    return {};
}

// The fields of a version's rows (and of its three header lines).
int versionFields(int version)
{
    return version == 56 ? 58 : 50;
}

struct LastRow
{
    bool found = false; // false: the file holds no row at all
    bool whole = false; // the row has the fields of the version
    QStringList fields;
};

// Whether parsing from a position gives rows that begin there: every row but
// the last has the fields of the version. A line break inside a quoted
// description is no row start: parsed from there, the first "row" is short.
std::optional<LastRow> lastRowFrom(QStringView text, int fields)
{
    const QList<QStringList> rows = parsePackageText(text);
    if (rows.isEmpty()) // nothing after the last line break: an empty last row
        return LastRow{true, false, {}};
    for (qsizetype i = 0; i + 1 < rows.size(); ++i) {
        if (rows[i].size() != fields)
            return std::nullopt;
    }
    if (rows.size() == 1 && rows[0].size() != fields)
        return std::nullopt;
    return LastRow{true, rows.constLast().size() == fields, rows.constLast()};
}

// The last row of a package, read from the end of the file: windows of
// growing size until the start of the last row is known, so that the cost
// does not grow with the package. Aware of quoted fields: a TAB or line
// break inside a quoted description does not count.
LastRow readLastRow(QFile& file, int version)
{
    const int fields = versionFields(version);
    const qint64 size = file.size();
    QStringDecoder decoder(QStringConverter::Utf16LE);
    for (qint64 window = 64 * 1024;; window *= 4) {
        // From the byte-order mark on, in whole UTF-16 units.
        const qint64 start = std::max<qint64>(2, size - window) & ~qint64(1);
        if (!file.seek(start))
            return {};
        const QString text = decoder.decode(file.read(size - start));
        decoder.resetState();
        // Row starts from the end back: after each CR LF.
        for (qsizetype at = text.size(); at > 0;) {
            at = text.lastIndexOf(kRowSeparator, at - 1);
            if (at < 0)
                break;
            if (std::optional<LastRow> row = lastRowFrom(QStringView(text).sliced(at + 2), fields))
                return *row;
        }
        if (start <= 2) {
            // The whole file holds no row start but its first line.
            if (std::optional<LastRow> row = lastRowFrom(text, fields))
                return *row;
            return LastRow{!text.isEmpty(), false, parsePackageText(text).value(0)};
        }
    }
}

// The line number of the last row, counted as a reader of the file counts
// rows (the header's three lines included). Reads the whole file: only for
// telling a torn row.
qsizetype lastRowNumber(QFile& file)
{
    if (!file.seek(2))
        return 0;
    QStringDecoder decoder(QStringConverter::Utf16LE);
    const QString text = decoder.decode(file.readAll());
    return parsePackageText(text).size();
}

// Refuses a package whose last row is not whole (a copy cut short, a disk
// that filled up without a note left): a row appended after it would share
// its line.
Result<> checkLastRow(QFile& file, int version)
{
    if (version == 0)
        return {};
    const LastRow last = readLastRow(file, version);
    if (!last.found || last.whole)
        return {};
    return Failure{u"数据包最后一行不完整(第 %1 行), 请用新文件或覆盖"_s.arg(lastRowNumber(file))};
}

// The note a writer leaves beside the package while a row goes in: the size
// before the row, the size after it and the file it is for. Found by the next
// writer, it tells whether the row got in whole.
QString notePath(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.absolutePath() + u"/."_s + info.fileName() + u".writing"_s;
}

Result<> writeNote(const QString& fileName, qint64 from, qint64 to, quint64 identity)
{
    const QString path = notePath(fileName);
    // What stands in its place now (a note is removed after every row) was
    // not left by a writer: a folder, or a link that would carry the note
    // elsewhere. Made new, never through anything.
    QFile note(path);
    if (!note.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QFileInfo info(path);
        if (info.isSymLink() || info.exists())
            return Failure{u"数据包的记录文件 %1 已被别的文件占用(文件夹或链接), 请删除后再试"_s.arg(
                QDir::toNativeSeparators(path))};
        return Failure{failure(path, fileErrorText(note))};
    }
    const QByteArray text =
        QByteArray::number(from) + ' ' + QByteArray::number(to) + ' ' + QByteArray::number(identity) + '\n';
    bool ok = note.write(text) == text.size() && note.flush();
#ifdef Q_OS_UNIX
    ok = ok && ::fsync(note.handle()) == 0;
#endif
    if (!ok)
        return Failure{failure(path, fileErrorText(note))};
    note.close();
    syncFolder(path);
    return {};
}

// Whether the bytes from the offset begin as a writer's do: a new package
// with its byte-order mark, or the line break before an appended row on a
// whole UTF-16 unit. A note naming any other offset is not this writer's.
bool startsWrite(LockedFile& file, qint64 from)
{
    if (from == 0)
        return file.head(2) == QByteArray("\xFF\xFE", 2);
    if (from % 2 != 0 || !file.device().seek(from))
        return false;
    return file.device().read(4) == QByteArray("\r\0\n\0", 4);
}

// Cuts a row that a writer ended part way through. A note that does not fit
// the file (another file by now, changed since, or no note of this program)
// is dropped without cutting anything, and that is told.
Result<TailHealed> healTail(LockedFile& file, const QString& fileName)
{
    const QString path = notePath(fileName);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return TailHealed{};
    TailHealed healed;
    healed.noteIgnored = true;
    QFile note(path);
    QList<QByteArray> parts;
    if (info.isFile() && !info.isSymLink() && note.open(QIODevice::ReadOnly)) {
        parts = note.read(200).trimmed().split(' ');
        note.close();
    }
    if (parts.size() == 3) {
        bool ok1 = false;
        bool ok2 = false;
        bool ok3 = false;
        const qint64 from = parts[0].toLongLong(&ok1);
        const qint64 to = parts[1].toLongLong(&ok2);
        const quint64 identity = parts[2].toULongLong(&ok3);
        const qint64 size = file.size();
        if (ok1 && ok2 && ok3 && identity == file.identity() && from >= 0 && from < size && size < to &&
            startsWrite(file, from)) {
            if (const Result<> cutBack = file.truncate(from); !cutBack)
                return Failure{failure(fileName, cutBack.error())};
            healed = {size - from, false};
        }
    }
    QFile::remove(path);
    return healed;
}

// Appends under the lock, with the note beside the file while the row goes in.
Result<> appendNoted(LockedFile& file, const QString& fileName, const QByteArray& bytes)
{
    const qint64 from = file.size();
    if (Result<> noted = writeNote(fileName, from, from + bytes.size(), file.identity()); !noted)
        return noted;
    const Result<> appended = file.appendWhole(bytes);
    QFile::remove(notePath(fileName));
    if (!appended)
        return Failure{failure(fileName, appended.error())};
    return {};
}

// Mode Replace over an existing file, whose lock is held: the new content
// goes to a file beside it that then takes its place, so that a failure
// leaves the old file as it was.
Result<> replaceFile(const QString& fileName, const QByteArray& content)
{
    const QFileInfo info(fileName);
    QString tempName;
    {
        // Only the name is taken here: QTemporaryFile keeps its file open
        // until it is destroyed, and Windows renames no open file.
        QTemporaryFile temp(info.absolutePath() + u"/."_s + info.fileName() + u".XXXXXX"_s);
        if (!temp.open())
            return Failure{failure(fileName, fileErrorText(temp))};
        temp.setPermissions(QFile::permissions(fileName));
        temp.setAutoRemove(false);
        tempName = temp.fileName();
    }
    auto removeTemp = qScopeGuard([&] { QFile::remove(tempName); });
    LockedFile file;
    if (const Result<bool> opened = file.open(tempName, false); !opened)
        return Failure{opened.error()};
    if (const Result<> written = file.appendWhole(content); !written)
        return Failure{failure(fileName, written.error())};
#ifdef Q_OS_UNIX
    if (::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(fileName).constData()) != 0)
        return Failure{failure(fileName, systemReason(errno))};
#elif defined(Q_OS_WIN)
    // Windows replaces no file that is open, even one shared for deleting
    // (this writer holds the package for its lock), but it renames one: the
    // old file steps aside, the new one takes the name, the old one goes when
    // its last handle closes. A writer waiting for the lock finds the name
    // on another file then and opens it again.
    const std::wstring from = QDir::toNativeSeparators(tempName).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(fileName).toStdWString();
    const std::wstring aside = from + L".old";
    if (!MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
        return Failure{failure(fileName, windowsReason(GetLastError()))};
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        return Failure{failure(fileName, windowsReason(error))};
    }
    DeleteFileW(aside.c_str());
#else
    if (!QFile::remove(fileName) || !QFile::rename(tempName, fileName))
        return Failure{failure(fileName, u"无法替换文件"_s)};
#endif
    removeTemp.dismiss();
    syncFolder(fileName);
    return {};
}

QByteArray newPackageBytes(bool withBom, const QString& line, bool version56)
{
    QByteArray content;
    if (withBom)
        content.append("\xFF\xFE", 2);
    content.append(utf16(headerText(version56) + kRowSeparator + line));
    return content;
}

Result<PackageWritten> writeReplacing(const PackageWrite& request, const QString& line)
{
    const QByteArray content = newPackageBytes(true, line, request.version56);
    LockedFile file;
    const Result<bool> created = file.open(request.path, true);
    if (!created)
        return Failure{created.error()};
    PackageWritten written;
    written.created = true;
    if (!*created || file.size() > 0) {
        if (Result<> replaced = replaceFile(request.path, content); !replaced)
            return Failure{replaced.error()};
        QFile::remove(notePath(request.path)); // a note of the replaced file
        return written;
    }
    if (Result<> appended = appendNoted(file, request.path, content); !appended) {
        file.remove();
        return Failure{appended.error()};
    }
    syncFolder(request.path);
    return written;
}

Result<PackageWritten> writeAppending(const PackageWrite& request, const QString& line)
{
    LockedFile file;
    // Append never creates the file; CreateOrAppend makes it only when it is missing.
    const Result<bool> created = file.open(request.path, request.mode == PackageMode::CreateOrAppend);
    if (!created)
        return Failure{created.error()};
    PackageWritten written;
    const Result<TailHealed> healed = healTail(file, request.path);
    if (!healed)
        return Failure{healed.error()};
    written.healed = *healed;
    const QByteArray head = file.head(kHeadBytes);
    if (Result<> allowed = appendAllowed(head, request.path, request.version56); !allowed)
        return Failure{allowed.error()};
    if (Result<> whole = checkLastRow(file.device(), fileVersion(head)); !whole)
        return Failure{whole.error()};
    QByteArray content;
    if (isEmptyPackage(head)) {
        // An empty file is a new package: it gets the header first.
        content = newPackageBytes(head.isEmpty(), line, request.version56);
        written.created = true;
    } else {
        content = utf16(kRowSeparator + line);
    }
    if (Result<> appended = appendNoted(file, request.path, content); !appended) {
        // A file this call made and could not fill is taken away again.
        if (*created && file.size() == 0)
            file.remove();
        return Failure{appended.error()};
    }
    if (*created)
        syncFolder(request.path);
    return written;
}

} // namespace

QString packageHeader(bool version56)
{
    return recordHeader(version56);
}

Result<PackageWritten> writePackageRow(const PackageWrite& request)
{
    ignoreFileSizeSignal();
    const QString line = replaceText(request.row, u"{[,]}", u"\t");
    if (request.mode == PackageMode::Replace)
        return writeReplacing(request, line);
    return writeAppending(request, line);
}

Result<TailHealed> preparePackageAppend(const QString& path, bool version56)
{
    if (!QFileInfo::exists(path))
        return TailHealed{};
    LockedFile file;
    if (const Result<bool> opened = file.open(path, false); !opened)
        return Failure{opened.error()};
    const Result<TailHealed> healed = healTail(file, path);
    if (!healed)
        return healed;
    const QByteArray head = file.head(kHeadBytes);
    if (Result<> allowed = appendAllowed(head, path, version56); !allowed)
        return Failure{allowed.error()};
    if (Result<> whole = checkLastRow(file.device(), fileVersion(head)); !whole)
        return Failure{whole.error()};
    return healed;
}

QString lastRowItemId(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const int version = fileVersion(file.read(kHeadBytes));
    if (version == 0)
        return {};
    const LastRow last = readLastRow(file, version);
    // The header's last line is a whole "row" too: only a number is an item's.
    const QString id = last.whole ? last.fields.value(kItemIdColumn).trimmed() : QString();
    return isNumberText(id) && !id.contains(u'.') ? id : QString();
}

QString tornRowMessage()
{
    return u"数据包末尾有一行不完整, 已删除, 该宝贝将重新下载"_s;
}

QString ignoredNoteMessage()
{
    return u"数据包旁的写入记录与数据包对不上(数据包已被改动或换过), 记录已删除, 数据包保持原样"_s;
}

std::optional<HealedText> healedText(const QString& packagePath, const TailHealed& healed)
{
    if (healed.cutBytes <= 0 && !healed.noteIgnored)
        return std::nullopt;
    HealedText text;
    text.message = healed.cutBytes > 0 ? tornRowMessage() : ignoredNoteMessage();
    text.logLine = text.message + u": "_s + QDir::toNativeSeparators(packagePath);
    if (healed.cutBytes > 0)
        text.logLine += u" ("_s + QString::number(healed.cutBytes) + u" 字节)"_s;
    return text;
}

Result<> checkPackageVersion(const QString& fileName, bool version56)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return appendAllowed(file.read(kHeadBytes), fileName, version56);
}

QList<QStringList> parsePackageText(QStringView text)
{
    QList<QStringList> rows;
    const qsizetype n = text.size();
    if (n == 0)
        return rows;
    QStringList row;
    qsizetype i = 0;
    for (;;) {
        QString value;
        if (i < n && text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] != u'"') {
                    value += text[i++];
                } else if (i + 1 < n && text[i + 1] == u'"') {
                    value += u'"';
                    i += 2;
                } else if (endsQuotedField(text, i + 1)) {
                    ++i;
                    break;
                } else {
                    value += text[i++];
                }
            }
        }
        // An unquoted field, or what follows a closing quote, runs to the next TAB or CR LF.
        while (i < n && text[i] != u'\t' && !(text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n'))
            value += text[i++];
        row.append(value);
        if (i >= n)
            break;
        if (text[i] == u'\t') {
            ++i;
            continue;
        }
        i += 2; // CR LF
        rows.append(row);
        row.clear();
    }
    rows.append(row);
    return rows;
}

PackageContent readPackage(const QString& path)
{
    PackageContent content;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        content.error = failure(path, fileErrorText(file));
        return content;
    }
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xFF\xFE")) {
        if (bytes.isEmpty()) {
            content.ok = true;
            return content;
        }
        content.error = failure(path, u"不是 UTF-16 数据包(缺少字节顺序标记)"_s);
        return content;
    }
    QStringDecoder decoder(QStringConverter::Utf16LE);
    const QString text = decoder.decode(bytes.mid(2));
    content.version = headerVersion(text);
    content.rows = parsePackageText(text);
    if (content.version != 0)
        content.rows.remove(0, qMin<qsizetype>(3, content.rows.size()));
    content.ok = true;
    return content;
}

} // namespace qm
