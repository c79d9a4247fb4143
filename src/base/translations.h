#pragma once

#include <QString>

namespace qm {

// Makes Qt's own texts (the buttons of message boxes and input boxes, the
// file dialog, the context menus of edits) Chinese: loads Qt's Chinese
// translations from the given folder, else from Qt's translations folder,
// and under them a small table of Chinese texts for the buttons and the
// file dialog, used where no translation file is installed, and makes
// zh_CN the default locale of the program. Call it once,
// after the application object is made. Returns true when Qt's own
// translations were found.
bool installChineseTranslations(const QString& folder = QString());

} // namespace qm
