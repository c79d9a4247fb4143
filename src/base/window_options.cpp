#include "window_options.h"

#include "store/store.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QString flag(bool on)
{
    return on ? u"1"_s : u"0"_s;
}

} // namespace

WindowOptions loadWindowOptions(Database& db)
{
    WindowOptions options;
    options.clearLink = readParameter(db, Setting::ClearLinks) == u"1"_s;
    options.pagePrice = readParameter(db, Setting::PagePrice) == u"1"_s;
    options.descLocal = readParameter(db, Setting::DescLocal) == u"1"_s;
    options.version56 = readParameter(db, Setting::Version56) != u"0"_s;
    return options;
}

QString defaultPackageName(const QDateTime& now)
{
    return u"淘宝助理数据包_"_s + now.toString(u"yyMMddHHmm"_s) + u".csv"_s;
}

QString loadOutputPath(Database& db, const QString& homeFolder, const QDateTime& now)
{
    const QString stored = readParameter(db, Setting::PackagePath).trimmed();
    if (!stored.isEmpty()) {
        const QString folder = QFileInfo(stored).absolutePath();
        if (!QFileInfo::exists(folder))
            QDir().mkdir(folder); // one level; a failure is left to the download run to report
        return stored;
    }
    const QString folder = QDir(homeFolder).filePath(u"QMDownload"_s);
    QDir().mkdir(folder);
    const QString path = QDir(folder).filePath(defaultPackageName(now));
    writeParameter(db, Setting::PackagePath, path);
    return path;
}

void storeWindowOptions(Database& db, const QString& outputPath, const WindowOptions& options)
{
    writeParameter(db, Setting::PackagePath, outputPath);
    writeParameter(db, Setting::ClearLinks, flag(options.clearLink));
    writeParameter(db, Setting::PagePrice, flag(options.pagePrice));
    writeParameter(db, Setting::DescLocal, flag(options.descLocal));
    writeParameter(db, Setting::Version56, flag(options.version56));
}

} // namespace qm
