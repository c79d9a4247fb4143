/*
 * Decides where the data folder, the service settings file and the package base lie. An explicit
 * option wins, then a portable program folder, then an environment variable, then Qt's per-user
 * standard location. A program folder is portable when it holds the portable marker or the
 * settings file. The per-user locations depend on the names set by setApplicationIdentity(), so
 * that call must come before resolving.
 */
#include "app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace qm {

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(u"Quillmart"_s);
    QCoreApplication::setApplicationName(u"Qmartex"_s);
}

void keepQtSettingsInPortableFolder(const AppPaths& paths)
{
    if (!paths.portable || paths.portableFolder.isEmpty())
        return;
    // Both formats: Qt's dialogs ask for the native one, which is a file
    // under the config folder everywhere but Windows (there the registry,
    // which no path moves).
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, paths.portableFolder);
}

bool isPortableFolder(const QString& programFolder)
{
    // An empty path would make QDir look in the current directory, so it is never portable.
    if (programFolder.isEmpty())
        return false;
    const QDir folder(programFolder);
    return QFileInfo::exists(folder.filePath(QString::fromUtf16(kPortableMarker))) ||
           QFileInfo::exists(folder.filePath(QString::fromUtf16(kSettingsFileName)));
}

AppPaths resolveAppPaths(const QString& homeOption, const QString& configOption, const QString& programFolder)
{
    AppPaths paths;
    paths.portable = isPortableFolder(programFolder);
    // Cleaned so that, for example, "/opt/qm/" becomes "/opt/qm".
    const QString portableFolder = paths.portable ? QDir::cleanPath(programFolder) : QString();
    paths.portableFolder = portableFolder;

    paths.dataFolder = homeOption;
    if (paths.dataFolder.isEmpty())
        paths.dataFolder = portableFolder;
    if (paths.dataFolder.isEmpty())
        paths.dataFolder = qEnvironmentVariable("QMARTEX_HOME");
    if (paths.dataFolder.isEmpty())
        paths.dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // A relative --home is resolved against the current working directory and cleaned, so
    // "data/../db" becomes "<cwd>/db".
    paths.dataFolder = QDir::cleanPath(QFileInfo(paths.dataFolder).absoluteFilePath());

    paths.configFile = configOption;
    if (paths.configFile.isEmpty() && paths.portable)
        paths.configFile = QDir(portableFolder).filePath(QString::fromUtf16(kSettingsFileName));
    if (paths.configFile.isEmpty())
        paths.configFile = qEnvironmentVariable("QMARTEX_CONFIG");
    if (paths.configFile.isEmpty())
        paths.configFile = QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                               .filePath(QString::fromUtf16(kSettingsFileName));
    // Made absolute but not cleaned, unlike the data folder.
    paths.configFile = QFileInfo(paths.configFile).absoluteFilePath();

    paths.packageBase = paths.portable ? portableFolder : QDir::homePath();
    return paths;
}

AppPaths resolveAppPaths(const QString& homeOption, const QString& configOption)
{
    // Without an application object there is no program folder, so the paths never resolve as
    // portable.
    const QString programFolder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return resolveAppPaths(homeOption, configOption, programFolder);
}

Result<> prepareDataFolder(const QString& dataFolder)
{
    const QFileInfo info(dataFolder);
    // A plain file with that name is reported by name, before mkpath tries.
    if (info.exists() && !info.isDir())
        return Failure{u"数据文件夹 %1 不是文件夹"_s.arg(QDir::toNativeSeparators(dataFolder))};
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(dataFolder))
        return Failure{u"无法创建数据文件夹 %1"_s.arg(QDir::toNativeSeparators(dataFolder))};
    return {};
}

QString programFile(const QString& folder, const QString& baseName)
{
#ifdef Q_OS_WIN
    return QDir(folder).filePath(baseName + u".exe"_s);
#else
    return QDir(folder).filePath(baseName);
#endif
}

} // namespace qm
