#pragma once

// The options of the main window kept in _Parameter: the package path and
// the download options.

#include "store/database.h"

#include <QDateTime>
#include <QString>

namespace qm {

struct WindowOptions
{
    bool clearLink = true;  // 501 "自动去除原宝贝描述超链接"
    bool pagePrice = false; // 601 "采用页面价格"
    bool descLocal = true;  // 602 "宝贝描述中图片自动转成本地图片"
    bool version56 = false; // 603: "0" = 5.5, anything else 5.6
};

// Reads rows 501, 601, 602 and 603 in this order; a missing row is inserted
// with its default ("1", "0", "1", "0") and the default is used.
WindowOptions loadWindowOptions(Database& db);

// The package path of row 500, trimmed. A stored path gets its folder created
// again (last level only) when it is gone. An empty value gets the default:
// homeFolder + "/QMDownload/淘宝助理数据包_" + yymmddhhmm + ".csv", with
// its folder created; that path is stored in row 500 at once.
QString loadOutputPath(Database& db, const QString& homeFolder, const QDateTime& now);

// The default package file name in a folder: "淘宝助理数据包_" + yymmddhhmm + ".csv".
QString defaultPackageName(const QDateTime& now);

// Stores the path and the options, in the order 500, 501, 601, 602, 603.
void storeWindowOptions(Database& db, const QString& outputPath, const WindowOptions& options);

} // namespace qm
