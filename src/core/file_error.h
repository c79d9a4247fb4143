#pragma once

// The reason a file operation failed, in Chinese: the system's texts for the
// common failures (a missing file, no permission, a full disk, a folder where
// a file was expected ...) put into the words the user reads elsewhere in the
// program. A text the table does not know is kept, after "系统错误: ".

#include <QFileDevice>
#include <QString>

namespace qm {

// The system's text for a failure (strerror's, as Qt's errorString() gives it).
QString chineseSystemError(const QString& systemText);

// The reason of the device's last failure.
QString fileErrorText(const QFileDevice& file);

} // namespace qm
