#pragma once

// The program's save and open dialogs. On Windows they are the system's own
// (comdlg32): Qt's file dialog keeps its history and view in the user's
// registry whatever the program asks, and a portable folder writes nothing
// outside itself. Elsewhere Qt's dialog, whose settings follow QSettings'
// paths (see keepQtSettingsInPortableFolder).

#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace qm {

// filter in Qt's form: "数据包 (*.csv)", several joined by ";;". Nothing when
// cancelled.
std::optional<QString> chooseSaveFile(QWidget* owner, const QString& title, const QString& defaultSuffix,
                                      const QString& filter, const QString& proposed);
// start: a file or folder to begin in (may be empty).
std::optional<QString> chooseOpenFile(QWidget* owner, const QString& title, const QString& filter,
                                      const QString& start);

// The filter in the system dialog's form: "name\0patterns\0" per entry, the
// patterns of one entry joined by ";", and a closing "\0".
std::wstring systemDialogFilter(const QString& filter);

} // namespace qm
