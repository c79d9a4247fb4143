/*
 * Turns an engine result code into a message for the user. The primary code picks a fixed advice
 * text, and for open, permission, corruption and I/O failures the file's native path is added. The
 * engine's own text follows in brackets.
 */
#include "database_errors.h"

#include <QDir>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace qm {

QString databaseErrorText(int code, const QString& engineText, const QString& file)
{
    const QString shown = QDir::toNativeSeparators(file);
    QString text;
    // Masking with 0xFF maps extended codes to their primary code; for example SQLITE_IOERR_READ
    // (266, 0x10A) lands on SQLITE_IOERR (10).
    switch (code & 0xFF) {
    case SQLITE_FULL:
        text = u"磁盘已满, 请释放空间后重试"_s;
        break;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
        text = u"无法打开数据库文件, 请检查文件夹权限: "_s + shown;
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text = u"数据库正被另一个程序使用, 请稍后重试"_s;
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        text =
            u"无法打开数据库, 文件已损坏或密码不对, 请检查设置文件中的 DatabasePassword, 或从备份恢复: "_s +
            shown;
        break;
    case SQLITE_IOERR:
        text = u"读写数据库文件出错, 请检查磁盘后重试: "_s + shown;
        break;
    default:
        // Codes without advice pass the engine's text through unchanged.
        return engineText;
    }
    return engineText.isEmpty() ? text : text + u" ("_s + engineText + u')';
}

} // namespace qm
