#pragma once

#include "base/prompter.h"

#include <QUrl>

namespace qm {

// Hands an address or a local file or folder to the desktop. When nothing
// opens it, the user is told with failureText (caption "提示", warning icon)
// and is offered the path or the address to copy. True when it was opened.
bool openExternally(Prompter& prompter, const QUrl& url, const QString& failureText);

// The text a user would paste to open the target by hand: the native path
// of a local file, else the address.
QString copyableTarget(const QUrl& url);

} // namespace qm
