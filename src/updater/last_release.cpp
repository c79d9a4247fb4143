/*
 * Reads and writes a small record of the last installed release, its date and version, in
 * last_release.txt in the program folder, and refuses a release statement older than that record.
 * The file must be exactly "date=…\nversion=…\n", and anything else is reported as unreadable. A
 * missing file means there was no earlier release, so checkNotOlderThan then lets every statement
 * through.
 */
#include "last_release.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr qint64 kRecordBytes = 256;

QString dateText(const QDate& date)
{
    return date.toString(Qt::ISODate);
}

} // namespace

QString lastReleaseFile(const QString& programFolder)
{
    return QDir(programFolder).filePath(u"last_release.txt"_s);
}

Result<std::optional<LastRelease>> readLastRelease(const QString& programFolder)
{
    const QString path = lastReleaseFile(programFolder);
    QFile file(path);
    if (!file.exists())
        return std::optional<LastRelease>();
    const Failure unreadable{
        u"无法读取上次安装的发布记录 %1, 请确认后删除该文件再升级"_s.arg(QDir::toNativeSeparators(path))};
    if (!file.open(QIODevice::ReadOnly))
        return unreadable;
    // One byte more than the limit is read, so a file longer than 256 bytes is caught.
    const QByteArray text = file.read(kRecordBytes + 1);
    const QList<QByteArray> lines = text.split('\n');
    // Splitting the text on newlines gives three parts with an empty last one; a missing final
    // newline or an extra line fails this test.
    if (text.size() > kRecordBytes || lines.size() != 3 || !lines[2].isEmpty() ||
        !lines[0].startsWith("date=") || !lines[1].startsWith("version="))
        return unreadable;
    LastRelease last;
    last.date = QDate::fromString(QString::fromLatin1(lines[0].mid(5)), Qt::ISODate);
    const std::optional<VersionNumber> version = parseVersion(QString::fromLatin1(lines[1].mid(8)));
    if (!last.date.isValid() || !version)
        return unreadable;
    last.version = *version;
    return std::optional<LastRelease>(last);
}

Result<> writeLastRelease(const QString& programFolder, const ReleaseStatement& statement)
{
    const QString path = lastReleaseFile(programFolder);
    // QSaveFile replaces the file only on commit, so a failed write leaves the old record as it
    // was.
    QSaveFile file(path);
    const QByteArray text = "date=" + dateText(statement.date).toLatin1() +
                            "\nversion=" + statement.version.toString().toLatin1() + "\n";
    if (!statement.date.isValid() || !file.open(QIODevice::WriteOnly) || file.write(text) != text.size() ||
        !file.commit())
        return Failure{u"无法写入发布记录 %1"_s.arg(QDir::toNativeSeparators(path))};
    return {};
}

Result<> checkNotOlderThan(const ReleaseStatement& statement, const std::optional<LastRelease>& last)
{
    if (!last)
        return {};
    const QString kept = u"%1, 版本 %2"_s.arg(dateText(last->date), last->version.toString());
    if (!statement.date.isValid())
        return Failure{
            u"发布说明没有日期, 而上次安装的发布说明有(%1), 可能是旧的发布被重新送来, 未安装"_s.arg(kept)};
    // The date decides first, and the version only breaks a tie on the same date, so a later date
    // with a lower version passes.
    if (statement.date < last->date || (statement.date == last->date && statement.version < last->version))
        return Failure{
            u"发布说明(%1, 版本 %2)早于上次安装的发布说明(%3), 可能是旧的发布被重新送来, 未安装"_s.arg(
                dateText(statement.date), statement.version.toString(), kept)};
    return {};
}

} // namespace qm
