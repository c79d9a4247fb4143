#include "file_error.h"

#include <QHash>

#include <cerrno>
#include <system_error>
#include <utility>

using namespace Qt::StringLiterals;

namespace qm {

QString chineseSystemError(const QString& systemText)
{
    // Keyed by the system's own text of each error number, so that the
    // table matches whatever the C library says for it.
    static const QHash<QString, QString> table = [] {
        const std::pair<int, const char16_t*> known[] = {
            {ENOENT, u"文件或文件夹不存在"},
            {EACCES, u"没有权限"},
            {EPERM, u"不允许这样操作"},
            {EISDIR, u"这是一个文件夹, 不是文件"},
            {ENOTDIR, u"路径中有一部分不是文件夹"},
            {ENOSPC, u"磁盘已满"},
            {EFBIG, u"文件过大"},
            {EROFS, u"磁盘是只读的"},
            {EEXIST, u"文件已存在"},
            {EBUSY, u"文件正被使用"},
            {EMFILE, u"打开的文件过多"},
            {ENAMETOOLONG, u"文件名过长"},
            {EIO, u"磁盘读写错误"},
            {EINVAL, u"参数无效"},
            {ENXIO, u"设备不存在"},
            {ELOOP, u"符号链接过多"},
#ifdef EDQUOT
            {EDQUOT, u"超出磁盘配额"},
#endif
        };
        QHash<QString, QString> byText;
        for (const auto& [number, text] : known)
            byText.insert(QString::fromStdString(std::generic_category().message(number)),
                          QString::fromUtf16(text));
#ifdef Q_OS_WIN
        // Qt's texts on Windows are the system's for its own error numbers,
        // in the language of the system (English on an English one).
        const std::pair<int, const char16_t*> windows[] = {
            {2, u"文件或文件夹不存在"},            // ERROR_FILE_NOT_FOUND
            {3, u"文件或文件夹不存在"},            // ERROR_PATH_NOT_FOUND
            {5, u"没有权限"},                      // ERROR_ACCESS_DENIED
            {19, u"磁盘是只读的"},                 // ERROR_WRITE_PROTECT
            {32, u"文件正被另一个程序使用"},       // ERROR_SHARING_VIOLATION
            {33, u"文件的一部分被另一个程序锁定"}, // ERROR_LOCK_VIOLATION
            {39, u"磁盘已满"},                     // ERROR_HANDLE_DISK_FULL
            {80, u"文件已存在"},                   // ERROR_FILE_EXISTS
            {112, u"磁盘已满"},                    // ERROR_DISK_FULL
            {123, u"文件名无效"},                  // ERROR_INVALID_NAME
            {183, u"文件已存在"},                  // ERROR_ALREADY_EXISTS
            {206, u"文件名过长"},                  // ERROR_FILENAME_EXCED_RANGE
            {267, u"这是一个文件夹, 不是文件"},    // ERROR_DIRECTORY
        };
        for (const auto& [number, text] : windows)
            byText.insert(qt_error_string(number).trimmed(), QString::fromUtf16(text));
#endif
        return byText;
    }();
    const QString trimmed = systemText.trimmed();
    if (const auto it = table.constFind(trimmed); it != table.cend())
        return *it;
    // Windows gives its texts in the user's language already.
    for (const QChar c : trimmed) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return trimmed;
    }
    return trimmed.isEmpty() ? u"未知错误"_s : u"系统错误: "_s + trimmed;
}

QString fileErrorText(const QFileDevice& file)
{
    return chineseSystemError(file.errorString());
}

} // namespace qm
