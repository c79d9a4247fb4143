/*
 * Writes and reads Taobao Assistant data packages: UTF-16LE text behind a byte-order mark, three
 * header lines, then rows separated by CR LF. exportCsv55 turns the caller's field marker into
 * TABs, then writeNew or append builds the bytes. Both write through LockedFile, which takes an
 * exclusive flock on Unix and appends with appendWhole, cutting the file back on failure. New
 * content over an existing file goes to a hidden sibling that replaceFile renames into place.
 * Version checks read only the first kHeadBytes, and one quoting rule serves quotedPackageField on
 * the way out and parsePackageText on the way in.
 */
#include "package_writer.h"

#include "download/record_columns.h"
#include "text/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <csignal>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QString kRowSeparator = u"\r\n"_s;

// A package's version from its first lines: the column count of the names
// line (50 or 58), else the TABs of the first line. 0 when there is no header.
int headerVersion(QStringView text)
{
    // Only text opening with the fixed first-line marker counts as a header; anything else is
    // version 0 and is read as plain rows.
    if (!text.startsWith(u"version 1.00"))
        return 0;
    const qsizetype end1 = text.indexOf(kRowSeparator);
    const QStringView line1 = end1 < 0 ? text : text.first(end1);
    if (end1 >= 0) {
        const QStringView rest = text.mid(end1 + 2);
        const qsizetype end2 = rest.indexOf(kRowSeparator);
        // The names line decides first: 49 TABs make 50 columns and version 55, 57 TABs make 58
        // columns and version 56. When it matches neither, the first line's TABs are tried with
        // the same numbers.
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
    // Any version other than 56 is named 5.5; the callers here pass only 55 or 56.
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
    // No byte-order mark is produced here; the writers add it themselves, only at the start of a
    // file.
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

QString systemReason(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// A write past a file-size limit raises SIGXFSZ, whose default action ends
// the process in the middle of a row. Ignored, the write fails with EFBIG and
// the row is taken back like any other failed write.
void ignoreFileSizeSignal()
{
#ifdef SIGXFSZ
    // A function-local static runs the lambda once, so the handler is set only on the first
    // export.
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
    explicit LockedFile(const QString& fileName)
        : m_file(fileName)
    {
    }
    ~LockedFile()
    {
#ifdef Q_OS_UNIX
        if (m_locked)
            ::flock(m_file.handle(), LOCK_UN);
#endif
    }

    bool open(QIODevice::OpenMode mode)
    {
        // Unbuffered keeps QFile from holding bytes of its own, since on Unix appendWhole writes
        // through the raw descriptor.
        if (!m_file.open(mode | QIODevice::Unbuffered))
            return false;
#ifdef Q_OS_UNIX
        int rc = 0;
        // flock is retried while a signal interrupts it; any other failure leaves the file in use
        // unlocked, and the destructor then does not unlock.
        while ((rc = ::flock(m_file.handle(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        m_locked = rc == 0;
#endif
        return true;
    }

    QFile& file()
    {
        return m_file;
    }

    // The first bytes of the file.
    QByteArray head(qint64 size)
    {
        if (!m_file.isSequential() && !m_file.seek(0))
            return {};
        return m_file.read(size);
    }

    // Appends the bytes in one piece and flushes them to disk. On failure the
    // file is cut back to its size before the call and the reason returned.
    QString appendWhole(const QByteArray& bytes)
    {
        const qint64 oldSize = m_file.size();
#ifdef Q_OS_UNIX
        const int fd = m_file.handle();
        int error = 0;
        // Writing at oldSize rather than the current position puts the row at the end even after
        // head() has read from the start.
        if (::lseek(fd, oldSize, SEEK_SET) < 0)
            return systemReason(errno);
        qint64 done = 0;
        // write may take fewer bytes than asked, so the loop goes on from done; a return of 0
        // would repeat forever, so it is counted as an I/O error.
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
        // A row reported as written has passed fsync, so it has reached the disk.
        if (error == 0 && ::fsync(fd) != 0)
            error = errno;
        if (error == 0)
            return {};
        // ftruncate removes whatever part of the row did get written; the error reported is the
        // original one, not any from this cleanup.
        while (::ftruncate(fd, oldSize) != 0 && errno == EINTR) {
        }
        ::fsync(fd);
        return systemReason(error);
#else
        QString reason;
        if (!m_file.seek(oldSize) || m_file.write(bytes) != bytes.size() || !m_file.flush())
            reason = m_file.errorString();
        if (reason.isEmpty())
            return {};
        m_file.resize(oldSize);
        m_file.flush();
        return reason;
#endif
    }

private:
    QFile m_file;
    bool m_locked = false;
};

void syncFolder(const QString& fileName)
{
#ifdef Q_OS_UNIX
    // Syncing the folder makes the directory entry from a create or rename durable, not only the
    // file's bytes.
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
    // A file holding nothing, or only the byte-order mark, is treated by append as a new package.
    return head.isEmpty() || head == QByteArray("\xFF\xFE", 2);
}

int fileVersion(const QByteArray& head)
{
    if (!head.startsWith("\xFF\xFE"))
        return 0;
    QStringDecoder decoder(QStringConverter::Utf16LE);
    const QString text = decoder.decode(head.mid(2));
    return headerVersion(text);
}

// Only this many bytes are read when the version is looked up, so the header lines must fit inside
// it to be counted.
constexpr qint64 kHeadBytes = 16384;

// Mode 0 over an existing file: the new content goes to a file beside it that
// then takes its place, so that a failure leaves the old file as it was.
QString replaceFile(const QString& fileName, const QByteArray& content)
{
    const QFileInfo info(fileName);
    // The temporary file sits in the same folder under a leading dot, so the final rename stays on
    // one file system. Its XXXXXX part makes the name unique.
    QTemporaryFile temp(info.absolutePath() + u"/."_s + info.fileName() + u".XXXXXX"_s);
    if (!temp.open())
        return failure(fileName, temp.errorString());
    // The replacement takes over the old file's permissions, since the rename swaps in a different
    // file.
    temp.setPermissions(QFile::permissions(fileName));
    temp.close();
    LockedFile file(temp.fileName());
    if (!file.open(QIODevice::ReadWrite))
        return failure(fileName, file.file().errorString());
    const QString reason = file.appendWhole(content);
    // On any failure the QTemporaryFile destructor removes the partial file and the old package
    // stays as it was.
    if (!reason.isEmpty())
        return failure(fileName, reason);
#ifdef Q_OS_UNIX
    if (::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(fileName).constData()) !=
        0)
        return failure(fileName, systemReason(errno));
#else
    if (!QFile::remove(fileName) || !QFile::rename(temp.fileName(), fileName))
        return failure(fileName, u"无法替换文件"_s);
#endif
    // After the rename the temporary name no longer exists, and auto-removal is turned off so
    // nothing is deleted under it.
    temp.setAutoRemove(false);
    syncFolder(fileName);
    return {};
}

QString writeNew(const QString& fileName, const QString& line, bool version56)
{
    const QByteArray content =
        QByteArray("\xFF\xFE", 2) + utf16(headerText(version56) + kRowSeparator + line);
    if (QFileInfo::exists(fileName))
        return replaceFile(fileName, content);
    LockedFile file(fileName);
    // NewOnly fails if a file has appeared under the name since the exists() check above.
    if (!file.open(QIODevice::ReadWrite | QIODevice::NewOnly))
        return failure(fileName, file.file().errorString());
    const QString reason = file.appendWhole(content);
    if (!reason.isEmpty()) {
        // A new file that could not take its whole first row is deleted, not left behind empty or
        // partial.
        file.file().remove();
        return failure(fileName, reason);
    }
    syncFolder(fileName);
    return {};
}

QString append(const QString& fileName, const QString& line, bool version56)
{
    LockedFile file(fileName);
    // Appending never creates the file.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return failure(fileName, file.file().errorString());
    const QByteArray head = file.head(kHeadBytes);
    QByteArray content;
    // When head is exactly the mark, the header and row follow it with no second mark. When head
    // is empty, the mark, header and row are all written.
    if (isEmptyPackage(head)) {
        // An empty file is a new package: it gets the header first.
        if (head.isEmpty())
            content.append("\xFF\xFE", 2);
        content.append(utf16(headerText(version56) + kRowSeparator + line));
    } else {
        const int version = fileVersion(head);
        // Version 0 (no recognisable header) is appended to as it stands; only the other known
        // version is refused, and then nothing is written.
        if (version != 0 && version != (version56 ? 56 : 55))
            return conflictMessage(fileName, version, version56);
        content = utf16(kRowSeparator + line);
    }
    const QString reason = file.appendWhole(content);
    return reason.isEmpty() ? QString() : failure(fileName, reason);
}

bool endsQuotedField(QStringView text, qsizetype at)
{
    // The end of the text counts as a terminator, so a quote as the last character closes the
    // field.
    return at >= text.size() || text[at] == u'\t' || text[at] == u'\r' || text[at] == u'\n';
}

} // namespace

QString packageHeader(bool version56)
{
    return recordHeader(version56);
}

void exportCsv55(const QString& row, const QString& fileName, QString& errorText, int mode, bool version56)
{
    errorText.clear();
    if (mode != 0 && mode != 1)
        return;
    ignoreFileSizeSignal();
    // The caller joins fields with the marker {[,]}, which becomes the TAB the package uses.
    const QString line = replaceText(row, u"{[,]}", u"\t");
    errorText = mode == 0 ? writeNew(fileName, line, version56) : append(fileName, line, version56);
}

QString packageVersionConflict(const QString& fileName, bool version56)
{
    QFile file(fileName);
    // A file that cannot be opened, a missing one included, raises no conflict.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(kHeadBytes);
    const int version = fileVersion(head);
    if (version == 0 || version == (version56 ? 56 : 55))
        return {};
    return conflictMessage(fileName, version, version56);
}

QString quotedPackageField(const QString& value)
{
    const QString v = replaceText(value, u"{[,]}", u"\t");
    const QStringView text(v);
    QString out;
    out.reserve(v.size() + 2);
    out += u'"';
    qsizetype copied = 0;
    // Each run of quotes is handled whole. For a"b the single quote is followed by b and stays
    // single, giving "a"b". For a" the quote ends the text and is doubled, giving "a""". For a""b
    // the run of two becomes four.
    for (qsizetype i = text.indexOf(u'"'); i >= 0; i = text.indexOf(u'"', i)) {
        out += text.sliced(copied, i - copied);
        qsizetype j = i;
        while (j < text.size() && text[j] == u'"')
            ++j;
        const qsizetype run = j - i;
        const bool doubled = run >= 2 || endsQuotedField(text, j);
        out += QString(doubled ? run * 2 : run, u'"');
        copied = i = j;
    }
    out += text.sliced(copied);
    out += u'"';
    return out;
}

QString plainPackageField(const QString& value)
{
    QString v = replaceText(value, u"{[,]}", u"\t");
    for (QChar& c : v) {
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    // Only the first character matters: an inner quote does not make an unquoted field read as
    // quoted.
    if (v.startsWith(u'"'))
        v[0] = QChar(u'\uFF02');
    return v;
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
        // Inside quotes, a doubled quote gives one quote, a quote before a terminator closes the
        // field, and any other quote is kept literally.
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
        // Only CR LF ends a row; a lone CR or LF stays part of the value.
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
        content.error = failure(path, file.errorString());
        return content;
    }
    const QByteArray bytes = file.readAll();
    // An empty file is a valid package with no rows and version 0; any other file without the mark
    // is refused.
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
    // With a recognised header its three lines are dropped; when the text has fewer lines, all of
    // them are dropped.
    if (content.version != 0)
        content.rows.remove(0, qMin<qsizetype>(3, content.rows.size()));
    content.ok = true;
    return content;
}

} // namespace qm
