#include "store.h"

#include "packaged_items.h"
#include "store/item_snapshots.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <optional>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// How a settings row's text is read.
enum class SettingKind {
    Text,
    Number,     // a whole number
    FlagOne,    // a switch, on only for "1"
    FlagNotZero // a switch, on for anything but "0"
};

struct SettingRow
{
    Setting nm;
    const char16_t* value;
    const char16_t* description; // nullptr: no description
    SettingKind kind = SettingKind::Text;
    bool createdWithStore = true; // false: made when first written
};

// Every settings row of the program, with its default.
constexpr SettingRow kSettingRows[] = {
    {Setting::GroupFilter, u"", nullptr},
    {Setting::CrawlShopAddress, u"", nullptr},
    {Setting::CrawlKeyword, u"", nullptr},
    {Setting::CrawlShopType, u"0", u"添加淘宝店铺地址-店铺类型", SettingKind::Number},
    {Setting::ShopAddress, u"", u"添加淘宝店铺地址"},
    {Setting::ShopKeyword, u"", u"添加淘宝店铺地址-关键字"},
    {Setting::ShopType, u"0", u"添加淘宝店铺地址-店铺类型", SettingKind::Number},
    {Setting::PackagePath, u"", nullptr},
    {Setting::ClearLinks, u"1", nullptr, SettingKind::FlagOne},
    {Setting::PagePrice, u"0", nullptr, SettingKind::FlagOne},
    {Setting::DescLocal, u"1", nullptr, SettingKind::FlagOne},
    {Setting::Version56, u"0", nullptr, SettingKind::FlagNotZero},
    {Setting::ColumnWidths, u"", u"宝贝列表列宽", SettingKind::Text, false},
    {Setting::ListingRules, u"", u"铺货规则", SettingKind::Text, false},
};

const SettingRow& settingRow(Setting nm)
{
    for (const SettingRow& row : kSettingRows) {
        if (row.nm == nm)
            return row;
    }
    Q_UNREACHABLE();
}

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

bool settingExists(Database& db, Setting nm)
{
    return db.scalarInt(u"select count(*) from _Parameter where NM=?1", int(nm)) > 0;
}

bool indexExists(Database& db, QStringView index)
{
    return db.scalarInt(u"select count(*) from sqlite_master where type='index' and name=?1 collate nocase",
                        index) > 0;
}

constexpr QStringView kNewStoreInfix = u".new-";

// Files of a new store that a program was building when it was killed.
void removeAbandonedNewStores(const QString& path)
{
    const QFileInfo info(path);
    QDir folder = info.absoluteDir();
    const QString pattern = info.fileName() + kNewStoreInfix + u'*';
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-600);
    for (const QFileInfo& file : folder.entryInfoList({pattern}, QDir::Files | QDir::Hidden)) {
        if (file.lastModified().toUTC() < before)
            QFile::remove(file.absoluteFilePath());
    }
}

void removeNewStore(const QString& temp)
{
    for (const QString& suffix : {u""_s, u"-wal"_s, u"-shm"_s, u"-journal"_s})
        QFile::remove(temp + suffix);
}

// Builds a new store beside the final path and moves it into place in one
// step, never over an existing file. So the store file is either absent or
// complete: a program that starts at the same moment never meets a half-made
// (empty) file, and one killed half way leaves no store behind. When another
// program got its store into place first, ours is dropped and its is used.
// Returns the check of the new store, or nothing when another one won.
std::optional<StoreCheck> createStoreFile(const QString& path, const QByteArray& key)
{
    const QString temp =
        path + kNewStoreInfix + QString::number(QRandomGenerator::system()->generate64(), 16);
    std::optional<StoreCheck> check;
    try {
        Database fresh = Database::open(temp, key, Database::OpenMode::CreateIfMissing);
        StoreCheck made;
        fresh.transaction([&] { made = ensureSchema(fresh); });
        // Fold the log into the file: the file alone is moved into place.
        Statement checkpoint = fresh.prepare(u"PRAGMA wal_checkpoint(TRUNCATE)");
        if (!checkpoint.step() || checkpoint.integer(0) != 0)
            throw DbError(u"checkpoint failed"_s);
        checkpoint = Statement();
        fresh = Database();
        made.createdFile = true;
        check = made;
    } catch (...) {
        removeNewStore(temp);
        throw;
    }
    if (!QFile::rename(temp, path)) {
        const bool anotherWon = QFileInfo::exists(path);
        removeNewStore(temp);
        if (!anotherWon)
            throw DbError(u"无法建立数据库文件 %1"_s.arg(QDir::toNativeSeparators(path)));
        check.reset();
    }
    return check;
}

} // namespace

QString storePath(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(u"TBData/TBDataQMX.db"_s);
}

QString dataFolderOf(const Database& db)
{
    const QString file = db.filePath();
    if (file.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(file).absolutePath() + u"/.."_s);
}

StoreCheck ensureSchema(Database& db)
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
    ensurePackagedTable(db);
    ensureSnapshotTable(db);
    // The last re-check's text of the line's item is kept with the line as
    // well: the list reads it with the row instead of looking each line up.
    if (!columnExists(db, u"TB_URL", u"CheckText")) {
        db.exec(u"alter table TB_URL add CheckText text");
        db.exec(u"alter table TB_URL add CheckTone integer");
        db.exec(u"alter table TB_URL add CheckState integer");
    }

    for (const SettingRow& row : kSettingRows) {
        if (!row.createdWithStore || settingExists(db, row.nm))
            continue;
        Statement insert = db.prepare(u"insert into _Parameter(NM,ParaValue,ParaDesc) values(?1,?2,?3)");
        insert.bind(1, int(row.nm)).bind(2, row.value);
        if (row.description)
            insert.bind(3, row.description);
        else
            insert.bindNull(3);
        insert.run();
        check.insertedSettings.append(row.nm);
    }
    return check;
}

bool schemaIsCurrent(Database& db)
{
    if (!tableExists(db, u"TB_URL") || !tableExists(db, u"TB_Groups") || !tableExists(db, u"_Parameter"))
        return false;
    if (!columnExists(db, u"TB_URL", u"SaleNum") || !columnExists(db, u"TB_URL", u"SalePrice"))
        return false;
    if (!indexExists(db, u"IX_TB_URL_num_iid") || !packagedTableExists(db) || !snapshotTableExists(db) ||
        !indexExists(db, u"IX_ItemSnapshots_Marks") || !columnExists(db, u"TB_URL", u"CheckText"))
        return false;
    for (const SettingRow& row : kSettingRows) {
        if (row.createdWithStore && !settingExists(db, row.nm))
            return false;
    }
    return true;
}

Database openStore(const QString& dataFolder, const QString& password, StoreCheck* check)
{
    const QString path = storePath(dataFolder);
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw DbError(u"无法创建数据库文件夹 %1"_s.arg(QDir::toNativeSeparators(info.absolutePath())));
    const QByteArray key = password.toUtf8();
    Database db;
    try {
        StoreCheck result;
        removeAbandonedNewStores(path);
        if (!info.exists()) {
            if (std::optional<StoreCheck> made = createStoreFile(path, key))
                result = *made;
        }
        db = Database::open(path, key, Database::OpenMode::ExistingOnly);
        // Only an older store is changed, in one transaction that also keeps
        // two programs from bringing it up to date at once.
        if (!schemaIsCurrent(db)) {
            db.transaction([&] {
                const StoreCheck updated = ensureSchema(db);
                result.addedColumns += updated.addedColumns;
                result.insertedSettings += updated.insertedSettings;
            });
        }
        if (check)
            *check = result;
    } catch (const DbError& error) {
        const QString shown = QDir::toNativeSeparators(path);
        if (error.message().contains(shown))
            throw;
        throw DbError(u"无法打开数据库 %1:\r\n%2"_s.arg(shown, error.message()));
    }
    return db;
}

QString readParameter(Database& db, Setting nm)
{
    return db.scalarText(u"select ParaValue from _Parameter where NM=?1", int(nm))
        .value_or(QString::fromUtf16(settingRow(nm).value));
}

QString tableName(StoreTable table)
{
    switch (table) {
    case StoreTable::ListLines:
        return u"TB_URL"_s;
    case StoreTable::Groups:
        return u"TB_Groups"_s;
    }
    Q_UNREACHABLE();
}

std::int64_t countRows(Database& db, StoreTable table)
{
    const QString sql = u"select count(*) from "_s + tableName(table);
    return db.scalarInt(sql);
}

bool readFlag(Database& db, Setting nm)
{
    const SettingKind kind = settingRow(nm).kind;
    Q_ASSERT(kind == SettingKind::FlagOne || kind == SettingKind::FlagNotZero);
    const QString value = readParameter(db, nm);
    return kind == SettingKind::FlagNotZero ? value != u"0"_s : value == u"1"_s;
}

void writeFlag(Database& db, Setting nm, bool on)
{
    Q_ASSERT(settingRow(nm).kind == SettingKind::FlagOne || settingRow(nm).kind == SettingKind::FlagNotZero);
    writeParameter(db, nm, on ? u"1"_s : u"0"_s);
}

int readNumber(Database& db, Setting nm)
{
    Q_ASSERT(settingRow(nm).kind == SettingKind::Number);
    return readParameter(db, nm).trimmed().toInt();
}

void writeNumber(Database& db, Setting nm, int value)
{
    Q_ASSERT(settingRow(nm).kind == SettingKind::Number);
    writeParameter(db, nm, QString::number(value));
}

void writeParameter(Database& db, Setting nm, const QString& value)
{
    const SettingRow& row = settingRow(nm);
    db.transaction([&] {
        if (!settingExists(db, nm)) {
            Statement insert = db.prepare(u"insert into _Parameter(NM,ParaValue,ParaDesc) values(?1,?2,?3)");
            insert.bind(1, int(nm)).bind(2, value);
            if (row.description)
                insert.bind(3, row.description);
            else
                insert.bindNull(3);
            insert.run();
        } else {
            db.run(u"update _Parameter set ParaValue=?1 where NM=?2", value, int(nm));
        }
    });
}

} // namespace qm
