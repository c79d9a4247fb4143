#include "cli_context.h"

#include "core/program_version.h"
#include "store/store.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm::cli {

namespace {

// What info finds, before it is printed as lines or as one JSON object.
struct InfoReport
{
    QString dataFolder;
    QString database;
    QString settingsFile;
    QString programVersion;
    bool portable = false;
    bool opened = false;
    QString openFailure; // why the store did not open
    bool schemaCurrent = false;
    QString urlRows;   // a count, or "-" when the table cannot be read
    QString groupRows; // the same
};

void printLines(const InfoReport& r)
{
    out() << u"data-folder: "_s << QDir::toNativeSeparators(r.dataFolder) << Qt::endl;
    out() << u"database: "_s << QDir::toNativeSeparators(r.database) << Qt::endl;
    out() << u"settings-file: "_s << QDir::toNativeSeparators(r.settingsFile) << Qt::endl;
    out() << u"program-version: "_s << r.programVersion << Qt::endl;
    out() << u"portable: "_s << (r.portable ? u"yes"_s : u"no"_s) << Qt::endl;
    if (!r.opened) {
        out() << u"database-opened: no ("_s << r.openFailure << u")"_s << Qt::endl;
        return;
    }
    out() << u"database-opened: yes"_s << Qt::endl;
    out() << u"schema-current: "_s << (r.schemaCurrent ? u"yes"_s : u"no"_s) << Qt::endl;
    out() << tableName(StoreTable::ListLines) << u"-rows: "_s << r.urlRows << Qt::endl;
    out() << tableName(StoreTable::Groups) << u"-rows: "_s << r.groupRows << Qt::endl;
}

void printJson(const InfoReport& r)
{
    QJsonObject object{
        {u"dataFolder"_s, QDir::toNativeSeparators(r.dataFolder)},
        {u"database"_s, QDir::toNativeSeparators(r.database)},
        {u"settingsFile"_s, QDir::toNativeSeparators(r.settingsFile)},
        {u"programVersion"_s, r.programVersion},
        {u"portable"_s, r.portable},
        {u"databaseOpened"_s, r.opened},
    };
    if (!r.opened) {
        object.insert(u"openFailure"_s, r.openFailure);
    } else {
        object.insert(u"schemaCurrent"_s, r.schemaCurrent);
        const auto count = [](const QString& text) {
            bool ok = false;
            const qint64 n = text.toLongLong(&ok);
            return ok ? QJsonValue(n) : QJsonValue(QJsonValue::Null);
        };
        object.insert(u"urlRows"_s, count(r.urlRows));
        object.insert(u"groupRows"_s, count(r.groupRows));
    }
    out() << jsonLine(object) << Qt::endl;
}

} // namespace

// Where everything is and what state the store is in. Opens the store
// without changing it, so that "schema-current" tells the truth.
int cmdInfo(Context& ctx, const Args& args)
{
    if (!ctx.loadSettings())
        return Failed;
    InfoReport report;
    report.dataFolder = ctx.paths.dataFolder;
    report.database = storePath(ctx.paths.dataFolder);
    report.settingsFile = ctx.paths.configFile;
    report.programVersion = readProgramVersion();
    report.portable = ctx.paths.portable;
    if (!QFileInfo::exists(report.database)) {
        report.openFailure = u"数据库文件不存在"_s;
    } else {
        try {
            Database db = Database::open(report.database, ctx.settings.DatabasePassword.toUtf8(),
                                         Database::OpenMode::ExistingOnly);
            report.opened = true;
            report.schemaCurrent = schemaIsCurrent(db);
            const auto count = [&](StoreTable table) -> QString {
                try {
                    return QString::number(countRows(db, table));
                } catch (const DbError&) {
                    return u"-"_s;
                }
            };
            report.urlRows = count(StoreTable::ListLines);
            report.groupRows = count(StoreTable::Groups);
        } catch (const DbError& e) {
            report.openFailure = e.message();
        }
    }
    if (args.has(u"--json"_s))
        printJson(report);
    else
        printLines(report);
    return report.opened ? Ok : Failed;
}

} // namespace qm::cli
