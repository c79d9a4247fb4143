#include "cli_context.h"

#include "store/store.h"
#include "text/program_version.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm::cli {

// Where everything is and what state the store is in. Opens the store
// without changing it, so that "schema-current" tells the truth.
int cmdInfo(Context& ctx, const QStringList& raw)
{
    if (!raw.isEmpty()) {
        err() << u"用法: qmartex-cli info"_s << Qt::endl;
        return Usage;
    }
    if (!ctx.loadSettings())
        return Failed;
    const QString dbPath = storePath(ctx.paths.dataFolder);
    out() << u"data-folder: "_s << QDir::toNativeSeparators(ctx.paths.dataFolder) << Qt::endl;
    out() << u"database: "_s << QDir::toNativeSeparators(dbPath) << Qt::endl;
    out() << u"settings-file: "_s << QDir::toNativeSeparators(ctx.paths.configFile) << Qt::endl;
    out() << u"program-version: "_s << readProgramVersion() << Qt::endl;
    if (!QFileInfo::exists(dbPath)) {
        out() << u"database-opened: no (数据库文件不存在)"_s << Qt::endl;
        return Failed;
    }
    try {
        Database db =
            Database::open(dbPath, ctx.settings.DatabasePassword.toUtf8(), Database::OpenMode::ExistingOnly);
        out() << u"database-opened: yes"_s << Qt::endl;
        const bool current = schemaIsCurrent(db);
        out() << u"schema-current: "_s << (current ? u"yes"_s : u"no"_s) << Qt::endl;
        const auto count = [&](const QString& table) -> QString {
            try {
                const QString sql = u"select count(*) from "_s + table;
                return QString::number(db.scalarInt(sql));
            } catch (const DbError&) {
                return u"-"_s;
            }
        };
        out() << u"TB_URL-rows: "_s << count(u"TB_URL"_s) << Qt::endl;
        out() << u"TB_Groups-rows: "_s << count(u"TB_Groups"_s) << Qt::endl;
        return Ok;
    } catch (const DbError& error) {
        out() << u"database-opened: no ("_s << error.message() << u")"_s << Qt::endl;
        return Failed;
    }
}

} // namespace qm::cli
