#pragma once

#include <QString>
#include <QStringList>

namespace qm {

// Where the program keeps its files: the data folder (database, tips file,
// error log) and the service settings file.
struct AppPaths
{
    QString dataFolder;
    QString configFile;
};

// --home DIR, else $QMARTEX_HOME, else the per-user data location;
// --config FILE, else $QMARTEX_CONFIG, else the per-user config location.
AppPaths resolveAppPaths(const QString& homeOption, const QString& configOption);

// Sets the organisation and application names that the per-user locations use.
void setApplicationIdentity();

// Creates the data folder; returns an error text (empty on success).
QString prepareDataFolder(const QString& dataFolder);

} // namespace qm
