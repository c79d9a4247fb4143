#pragma once

// The program's pictures, drawn at run time: application icon, splash and
// About pictures, the row state images of the item list.

#include <QIcon>
#include <QPixmap>

namespace qm {

QIcon appIcon();
QPixmap splashPicture(const QSize& size);
QPixmap aboutPicture(const QSize& size);
// 0: not downloaded, 1: downloaded, 2: downloading.
QIcon rowStateIcon(int image);
// "最小化窗口": a window going down into the tray.
QIcon minimizeToTrayIcon();

} // namespace qm
