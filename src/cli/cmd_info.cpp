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
    bool exists = false; // the database file is there (a fresh install has none yet)
    bool opened = false;
    QString openFailure; // why the store did not open
    bool schemaCurrent = false;
    QString urlRows;   // a count, or "-" when the table cannot be read
    QString groupRows; // the same
};

// The lines of info, in their order: the label, the key of --json and what
// the value says. The help of info is made from the same table.
struct InfoField
{
    const char16_t* label;
    const char16_t* key;
    const char16_t* meaning;
};

constexpr InfoField kFields[] = {
    {u"数据文件夹", u"dataFolder", u"数据库、错误日志和提示文件所在的文件夹"},
    {u"数据库", u"database", u"加密的数据库文件"},
    {u"设置文件", u"settingsFile", u"服务设置 Qmartex.ini"},
    {u"程序版本", u"programVersion", u"qmartex-cli 的版本"},
    {u"便携版", u"portable", u"是: 数据和设置在程序文件夹中"},
    {u"数据库已打开", u"databaseOpened",
     u"否时括号中是原因 (openFailure); 新安装时数据库尚未建立, 第一次使用时建立, 退出状态仍为 0"},
    {u"表结构最新", u"schemaCurrent", u"数据库已打开时: 表和设置行是否为这个版本的"},
    {u"列表行数", u"urlRows", u"数据库已打开时: 列表中的行数 (读不出为 -)"},
    {u"分组数", u"groupRows", u"数据库已打开时: 分组的个数 (读不出为 -)"},
};
enum InfoLine {
    DataFolder,
    DatabaseFile,
    SettingsFile,
    Version,
    Portable,
    Opened,
    Schema,
    UrlRows,
    GroupRows
};

QString yesNo(bool value)
{
    return value ? u"是"_s : u"否"_s;
}

QString key(InfoLine line)
{
    return QString::fromUtf16(kFields[line].key);
}

void printLine(InfoLine line, const QString& value)
{
    out() << QString::fromUtf16(kFields[line].label) << u": "_s << value << Qt::endl;
}

void printLines(const InfoReport& r)
{
    printLine(DataFolder, QDir::toNativeSeparators(r.dataFolder));
    printLine(DatabaseFile, QDir::toNativeSeparators(r.database));
    printLine(SettingsFile, QDir::toNativeSeparators(r.settingsFile));
    printLine(Version, r.programVersion);
    printLine(Portable, yesNo(r.portable));
    if (!r.opened) {
        printLine(Opened, u"否 ("_s + r.openFailure + u')');
        return;
    }
    printLine(Opened, yesNo(true));
    printLine(Schema, yesNo(r.schemaCurrent));
    printLine(UrlRows, r.urlRows);
    printLine(GroupRows, r.groupRows);
}

void printJson(const InfoReport& r)
{
    QJsonObject object{
        {key(DataFolder), QDir::toNativeSeparators(r.dataFolder)},
        {key(DatabaseFile), QDir::toNativeSeparators(r.database)},
        {key(SettingsFile), QDir::toNativeSeparators(r.settingsFile)},
        {key(Version), r.programVersion},
        {key(Portable), r.portable},
        {key(Opened), r.opened},
    };
    if (!r.opened) {
        object.insert(u"openFailure"_s, r.openFailure);
    } else {
        object.insert(key(Schema), r.schemaCurrent);
        const auto count = [](const QString& text) {
            bool ok = false;
            const qint64 n = text.toLongLong(&ok);
            return ok ? QJsonValue(n) : QJsonValue(QJsonValue::Null);
        };
        object.insert(key(UrlRows), count(r.urlRows));
        object.insert(key(GroupRows), count(r.groupRows));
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
    report.exists = QFileInfo::exists(report.database);
    if (!report.exists) {
        report.openFailure = u"数据库文件尚未建立, 第一次使用时建立"_s;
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
    // A fresh install has no database yet: that is a state, not a failure.
    return report.opened || !report.exists ? Ok : Failed;
}

QString infoNotes()
{
    QString text = u"输出每行 \"名称: 值\" (--json: 一个 JSON 对象, 字段名见括号):"_s;
    for (const InfoField& field : kFields)
        text += u"\n  "_s + QString::fromUtf16(field.label) + u" ("_s + QString::fromUtf16(field.key) +
                u"): "_s + QString::fromUtf16(field.meaning);
    return text;
}

} // namespace qm::cli
