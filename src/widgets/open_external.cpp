/*
 * Hands a URL to the desktop and, when the URL is invalid or no handler opens it, warns through
 * the Prompter with the native path or address to copy.
 */
#include "open_external.h"

#include <QDesktopServices>
#include <QDir>

using namespace Qt::StringLiterals;

namespace qm {

QString copyableTarget(const QUrl& url)
{
    return url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
}

bool openExternally(Prompter& prompter, const QUrl& url, const QString& failureText)
{
    if (url.isValid() && QDesktopServices::openUrl(url))
        return true;
    prompter.showMessageWithCopy(u"提示"_s, failureText, copyableTarget(url), Prompter::Icon::Warning);
    return false;
}

} // namespace qm
