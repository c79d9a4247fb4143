#include "app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace qm {

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(u"Quillmart"_s);
    QCoreApplication::setApplicationName(u"Qmartex"_s);
}

AppPaths resolveAppPaths(const QString& homeOption, const QString& configOption)
{
    AppPaths paths;
    paths.dataFolder = homeOption;
    if (paths.dataFolder.isEmpty())
        paths.dataFolder = qEnvironmentVariable("QMARTEX_HOME");
    if (paths.dataFolder.isEmpty())
        paths.dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    paths.dataFolder = QDir::cleanPath(QFileInfo(paths.dataFolder).absoluteFilePath());

    paths.configFile = configOption;
    if (paths.configFile.isEmpty())
        paths.configFile = qEnvironmentVariable("QMARTEX_CONFIG");
    if (paths.configFile.isEmpty())
        paths.configFile = QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                               .filePath(u"Qmartex.ini"_s);
    paths.configFile = QFileInfo(paths.configFile).absoluteFilePath();
    return paths;
}

QString prepareDataFolder(const QString& dataFolder)
{
    const QFileInfo info(dataFolder);
    if (info.exists() && !info.isDir())
        return u"数据文件夹 %1 不是文件夹"_s.arg(QDir::toNativeSeparators(dataFolder));
    if (!QDir().mkpath(dataFolder))
        return u"无法创建数据文件夹 %1"_s.arg(QDir::toNativeSeparators(dataFolder));
    return {};
}

} // namespace qm
