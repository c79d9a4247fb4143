#include "window_options.h"

#include "store/store.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The stored value of an option row, inserting the default when the row is missing.
QString optionValue(Database& db, int nm, const QString& fallback)
{
    if (const std::optional<QString> value =
            db.scalarText(u"select ParaValue from _Parameter where NM=?1", nm))
        return *value;
    db.run(u"insert into _Parameter(NM,ParaValue) values(?1,?2)", nm, fallback);
    return fallback;
}

QString flag(bool on)
{
    return on ? u"1"_s : u"0"_s;
}

} // namespace

WindowOptions loadWindowOptions(Database& db)
{
    WindowOptions options;
    options.clearLink = optionValue(db, 501, u"1"_s) == u"1"_s;
    options.pagePrice = optionValue(db, 601, u"0"_s) == u"1"_s;
    options.descLocal = optionValue(db, 602, u"1"_s) == u"1"_s;
    options.version56 = optionValue(db, 603, u"0"_s) != u"0"_s;
    return options;
}

QString defaultPackageName(const QDateTime& now)
{
    return u"淘宝助理数据包_"_s + now.toString(u"yyMMddHHmm"_s) + u".csv"_s;
}

QString loadOutputPath(Database& db, const QString& homeFolder, const QDateTime& now)
{
    const QString stored = readParameter(db, 500).trimmed();
    if (!stored.isEmpty()) {
        const QString folder = QFileInfo(stored).absolutePath();
        if (!QFileInfo::exists(folder))
            QDir().mkdir(folder); // one level; a failure is left to the download run to report
        return stored;
    }
    const QString folder = QDir(homeFolder).filePath(u"QMDownload"_s);
    QDir().mkdir(folder);
    const QString path = QDir(folder).filePath(defaultPackageName(now));
    writeParameter(db, 500, path);
    return path;
}

void storeWindowOptions(Database& db, const QString& outputPath, const WindowOptions& options)
{
    writeParameter(db, 500, outputPath);
    writeParameter(db, 501, flag(options.clearLink));
    writeParameter(db, 601, flag(options.pagePrice));
    writeParameter(db, 602, flag(options.descLocal));
    writeParameter(db, 603, flag(options.version56));
}

} // namespace qm
