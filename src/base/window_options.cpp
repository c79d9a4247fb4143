/*
 * Reads and writes the main window's download options and package path as rows of the parameter
 * store. When no package path is stored, loading one builds a timestamped default and stores it at
 * once, so later loads return that same path.
 */
#include "window_options.h"

#include "store/store.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm {

WindowOptions loadWindowOptions(Database& db)
{
    WindowOptions options;
    options.clearLink = readFlag(db, Setting::ClearLinks);
    options.pagePrice = readFlag(db, Setting::PagePrice);
    options.descLocal = readFlag(db, Setting::DescLocal);
    options.version56 = readFlag(db, Setting::Version56);
    return options;
}

QString defaultPackageName(const QDateTime& now)
{
    // yyMMddHHmm yields ten digits: two each for year, month, day, hour (24-hour clock) and
    // minute.
    return u"淘宝助理数据包_"_s + now.toString(u"yyMMddHHmm"_s) + u".csv"_s;
}

QString loadOutputPath(Database& db, const QString& homeFolder, const QDateTime& now)
{
    const QString stored = readParameter(db, Setting::PackagePath).trimmed();
    if (!stored.isEmpty()) {
        const QString folder = QFileInfo(stored).absolutePath();
        // Only the path's parent folder is checked; the file itself may or may not exist yet.
        if (!QFileInfo::exists(folder))
            QDir().mkdir(folder); // one level; a failure is left to the download run to report
        return stored;
    }
    const QString folder = QDir(homeFolder).filePath(u"QMDownload"_s);
    // The result is ignored: an existing folder makes mkdir fail harmlessly.
    QDir().mkdir(folder);
    const QString path = QDir(folder).filePath(defaultPackageName(now));
    writeParameter(db, Setting::PackagePath, path);
    return path;
}

void storeWindowOptions(Database& db, const QString& outputPath, const WindowOptions& options)
{
    writeParameter(db, Setting::PackagePath, outputPath);
    writeFlag(db, Setting::ClearLinks, options.clearLink);
    writeFlag(db, Setting::PagePrice, options.pagePrice);
    writeFlag(db, Setting::DescLocal, options.descLocal);
    writeFlag(db, Setting::Version56, options.version56);
}

} // namespace qm
