#pragma once

#include "core/result.h"

#include <QString>
#include <QStringList>

namespace qm {

// Where the program keeps its files: the data folder (database, tips file,
// error log), the service settings file and the folder under which the
// default package folder "QMDownload" lies.
struct AppPaths
{
    QString dataFolder;
    QString configFile;
    QString packageBase;
    // The programs' folder holds a portable marker: settings and data live there.
    bool portable = false;
    QString portableFolder; // the programs' folder when portable, else empty
};

// The marker files that make the programs' folder a portable folder.
inline constexpr const char16_t* kPortableMarker = u"portable.txt";
inline constexpr const char16_t* kSettingsFileName = u"Qmartex.ini";

// True when programFolder holds portable.txt or Qmartex.ini.
bool isPortableFolder(const QString& programFolder);

// --home DIR, else the programs' folder when it is portable, else
// $QMARTEX_HOME, else the per-user data location;
// --config FILE, else Qmartex.ini in the programs' folder when it is portable,
// else $QMARTEX_CONFIG, else the per-user config location.
// The package base is the programs' folder when it is portable, else the
// user's home folder.
AppPaths resolveAppPaths(const QString& homeOption, const QString& configOption,
                         const QString& programFolder);

// The same for the running program (the folder of its executable).
AppPaths resolveAppPaths(const QString& homeOption, const QString& configOption);

// Sets the organisation and application names that the per-user locations use.
void setApplicationIdentity();

// In a portable folder, the settings Qt writes for the program and its own
// dialogs (the file dialog's history and view go to QtProject.conf) are kept
// in the folder instead of the user's config folder. Nothing changes for an
// installed program. Called at start, before any dialog is made.
void keepQtSettingsInPortableFolder(const AppPaths& paths);

// Creates the data folder; the failure says which folder could not be made.
Result<> prepareDataFolder(const QString& dataFolder);

// The file of a program that lies in folder, with the system's suffix for
// programs (".exe" on Windows).
QString programFile(const QString& folder, const QString& baseName);

} // namespace qm
