#include "store.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

struct SettingRow
{
    int nm;
    const char16_t* value;
    const char16_t* description; // nullptr: no description
};

// Every settings row the program reads, with its default.
constexpr SettingRow kSettingRows[] = {
    {4, u"", nullptr},
    {10, u"", nullptr},
    {11, u"", nullptr},
    {12, u"0", u"添加淘宝店铺地址-店铺类型"},
    {20, u"", u"添加淘宝店铺地址"},
    {21, u"", u"添加淘宝店铺地址-关键字"},
    {22, u"0", u"添加淘宝店铺地址-店铺类型"},
    {500, u"", nullptr},
    {501, u"1", nullptr},
    {601, u"0", nullptr},
    {602, u"1", nullptr},
    {603, u"0", nullptr},
};

bool tableExists(Database& db, QStringView table)
{
    return db.scalarInt(u"select count(*) from sqlite_master where type='table' and name=?1 collate nocase",
                        table) > 0;
}

// table is one of the program's own table names, never outside text.
bool columnExists(Database& db, QStringView table, QStringView column)
{
    const QString sql = u"PRAGMA table_info("_s + table.toString() + u")"_s;
    Statement info = db.prepare(sql);
    while (info.step()) {
        if (info.text(1).compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool settingExists(Database& db, int nm)
{
    return db.scalarInt(u"select count(*) from _Parameter where NM=?1", nm) > 0;
}

} // namespace

QString StorePath(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(u"TBData/TBDataQMX.db"_s);
}

StoreCheck EnsureSchema(Database& db)
{
    StoreCheck check;
    if (!tableExists(db, u"TB_URL")) {
        db.exec(u"create table TB_URL ("
                u" Uniqid integer primary key autoincrement,"
                u" tag integer,"
                u" uGroup integer,"
                u" num_iid text,"
                u" detail_url text,"
                u" title text,"
                u" SaleNum int not null default 0,"
                u" SalePrice real not null default 0,"
                u" IsDownload integer default 0,"
                u" bcheck integer default 0,"
                u" remark text)");
    }
    if (!tableExists(db, u"TB_Groups")) {
        db.exec(u"create table TB_Groups ("
                u" Uniqid integer primary key autoincrement,"
                u" GroupName text,"
                u" Tag integer)");
    }
    if (!tableExists(db, u"_Parameter"))
        db.exec(u"create table _Parameter (NM integer, ParaValue text, ParaDesc text)");

    // Files from before the sales columns existed get them, with 0 in old rows.
    if (!columnExists(db, u"TB_URL", u"SaleNum")) {
        db.exec(u"alter table TB_URL add SaleNum int not null default 0");
        check.addedColumns.append(u"SaleNum"_s);
    }
    if (!columnExists(db, u"TB_URL", u"SalePrice")) {
        db.exec(u"alter table TB_URL add SalePrice real not null default 0");
        check.addedColumns.append(u"SalePrice"_s);
    }
    // The duplicate test of the link intake looks items up by id and list.
    db.exec(u"create index if not exists IX_TB_URL_num_iid on TB_URL(num_iid, tag)");

    for (const SettingRow& row : kSettingRows) {
        if (settingExists(db, row.nm))
            continue;
        Statement insert = db.prepare(u"insert into _Parameter(NM,ParaValue,ParaDesc) values(?1,?2,?3)");
        insert.bind(1, row.nm).bind(2, row.value);
        if (row.description)
            insert.bind(3, row.description);
        else
            insert.bindNull(3);
        insert.run();
        check.insertedSettings.append(row.nm);
    }
    return check;
}

bool SchemaIsCurrent(Database& db)
{
    if (!tableExists(db, u"TB_URL") || !tableExists(db, u"TB_Groups") || !tableExists(db, u"_Parameter"))
        return false;
    if (!columnExists(db, u"TB_URL", u"SaleNum") || !columnExists(db, u"TB_URL", u"SalePrice"))
        return false;
    for (const SettingRow& row : kSettingRows) {
        if (!settingExists(db, row.nm))
            return false;
    }
    return true;
}

Database OpenStore(const QString& dataFolder, const QString& password, StoreCheck* check)
{
    const QString path = StorePath(dataFolder);
    const QFileInfo info(path);
    const bool exists = info.exists();
    if (!exists && !QDir().mkpath(info.absolutePath()))
        throw DbError(u"无法创建数据库文件夹 %1"_s.arg(QDir::toNativeSeparators(info.absolutePath())));
    Database db;
    try {
        db = Database::open(path, password.toUtf8(),
                            exists ? Database::OpenMode::ExistingOnly : Database::OpenMode::CreateIfMissing);
        StoreCheck result = EnsureSchema(db);
        result.createdFile = !exists;
        if (check)
            *check = result;
    } catch (const DbError& error) {
        throw DbError(u"无法打开数据库 %1:\r\n%2"_s.arg(QDir::toNativeSeparators(path), error.message()));
    }
    return db;
}

QString ReadParameter(Database& db, int nm)
{
    return db.scalarText(u"select ParaValue from _Parameter where NM=?1", nm).value_or(QString());
}

bool WriteParameter(Database& db, int nm, const QString& value)
{
    db.run(u"update _Parameter set ParaValue=?1 where NM=?2", value, nm);
    return true;
}

} // namespace qm
