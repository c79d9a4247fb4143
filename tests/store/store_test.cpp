#include "store/store.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// An older store: the three tables without the sales columns, with rows in it.
void makeOldStore(const QString& folder)
{
    QDir().mkpath(folder + u"/TBData"_s);
    Database db =
        Database::open(StorePath(folder), kTestPassword.toUtf8(), Database::OpenMode::CreateIfMissing);
    db.exec(u"create table TB_URL (Uniqid integer primary key autoincrement, tag integer, uGroup integer,"
            u" num_iid text, detail_url text, title text, IsDownload integer default 0,"
            u" bcheck integer default 0, remark text);"
            u"create table TB_Groups (Uniqid integer primary key autoincrement, GroupName text, Tag integer);"
            u"create table _Parameter (NM integer, ParaValue text, ParaDesc text);"
            u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title) "
            u"values(0,1,'11','http://x/item.htm?id=11','a');"
            u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title) "
            u"values(0,1,'12','http://x/item.htm?id=12','b');"
            u"insert into _Parameter(NM,ParaValue) values(500,'/keep/me.csv');");
}

std::int64_t schemaVersion(Database& db)
{
    return db.scalarInt(u"PRAGMA schema_version");
}

} // namespace

TEST(Store, FirstStartCreatesFolderFileTablesAndEverySettingsRow)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"data/home"_s);
    StoreCheck check;
    Database db = OpenStore(folder, kTestPassword, &check);
    EXPECT_TRUE(check.createdFile);
    EXPECT_TRUE(QFile::exists(folder + u"/TBData/TBDataQMX.db"_s));
    EXPECT_TRUE(SchemaIsCurrent(db));
    EXPECT_EQ(check.insertedSettings, (QList<int>{4, 10, 11, 12, 20, 21, 22, 500, 501, 601, 602, 603}));

    struct Row
    {
        int nm;
        QString value;
        QString description;
    } expected[] = {
        {12, u"0"_s, u"添加淘宝店铺地址-店铺类型"_s},
        {20, u""_s, u"添加淘宝店铺地址"_s},
        {21, u""_s, u"添加淘宝店铺地址-关键字"_s},
        {22, u"0"_s, u"添加淘宝店铺地址-店铺类型"_s},
        {501, u"1"_s, u""_s},
        {601, u"0"_s, u""_s},
        {602, u"1"_s, u""_s},
        {603, u"0"_s, u""_s},
        {500, u""_s, u""_s},
        {4, u""_s, u""_s},
    };
    for (const Row& row : expected) {
        EXPECT_EQ(ReadParameter(db, row.nm), row.value) << row.nm;
        EXPECT_EQ(
            db.scalarText(u"select ifnull(ParaDesc,'') from _Parameter where NM=?1", row.nm).value_or(u"?"_s),
            row.description)
            << row.nm;
    }
    // Identity keys start at 1.
    db.run(u"insert into TB_Groups(GroupName,Tag) values(?1,0)", u"g"_s);
    EXPECT_EQ(db.lastInsertId(), 1);
}

TEST(Store, SecondStartChangesNothing)
{
    QTemporaryDir dir;
    std::int64_t version = 0;
    {
        Database db = OpenStore(dir.path(), kTestPassword);
        version = schemaVersion(db);
    }
    StoreCheck check;
    Database db = OpenStore(dir.path(), kTestPassword, &check);
    EXPECT_FALSE(check.createdFile);
    EXPECT_TRUE(check.addedColumns.isEmpty());
    EXPECT_TRUE(check.insertedSettings.isEmpty());
    EXPECT_EQ(db.totalChanges(), 0);
    EXPECT_EQ(schemaVersion(db), version);
}

TEST(Store, OldFileGetsTheSalesColumnsWithZeroInOldRows)
{
    QTemporaryDir dir;
    makeOldStore(dir.path());
    StoreCheck check;
    {
        Database db = OpenStore(dir.path(), kTestPassword, &check);
        EXPECT_EQ(check.addedColumns, (QStringList{u"SaleNum"_s, u"SalePrice"_s}));
        EXPECT_EQ(db.scalarInt(u"select count(*) from TB_URL where SaleNum=0 and SalePrice=0"), 2);
        EXPECT_EQ(ReadParameter(db, 500), u"/keep/me.csv"_s);
        EXPECT_TRUE(SchemaIsCurrent(db));
    }
    Database again = OpenStore(dir.path(), kTestPassword, &check);
    EXPECT_TRUE(check.addedColumns.isEmpty());
    EXPECT_EQ(again.totalChanges(), 0);
}

TEST(Store, WrongPasswordOrDamagedFileIsRefusedAndLeftAsItWas)
{
    QTemporaryDir dir;
    {
        Database db = OpenStore(dir.path(), kTestPassword);
        db.run(u"insert into TB_Groups(GroupName,Tag) values(?1,0)", u"kept"_s);
    }
    const QString path = StorePath(dir.path());
    // Fold the write-ahead log into the file so that its bytes can be compared.
    {
        Database db = Database::open(path, kTestPassword.toUtf8(), Database::OpenMode::ExistingOnly);
        db.exec(u"PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const QByteArray before = FileBytes(path);
    try {
        OpenStore(dir.path(), u"not-the-password"_s);
        FAIL() << "opened with a wrong password";
    } catch (const DbError& error) {
        EXPECT_TRUE(error.message().contains(u"not a database"_s)) << error.what();
        EXPECT_TRUE(error.message().contains(QDir::toNativeSeparators(path)));
    }
    EXPECT_EQ(FileBytes(path), before);

    QTemporaryDir damagedDir;
    QDir().mkpath(damagedDir.filePath(u"TBData"_s));
    const QString damaged = StorePath(damagedDir.path());
    QByteArray garbage(8192, '\x5a');
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    EXPECT_THROW(OpenStore(damagedDir.path(), kTestPassword), DbError);
    EXPECT_EQ(FileBytes(damaged), garbage);
}

TEST(Store, FolderThatCannotBeCreatedIsAnError)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(u"file"_s);
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_THROW(OpenStore(blocker + u"/home"_s, kTestPassword), DbError);
}

TEST(Store, FileIsEncryptedAtRest)
{
    TempStore store;
    store.db.run(u"insert into TB_URL(tag,uGroup,num_iid,title) values(0,0,?1,?2)", u"998877"_s,
                 u"plain-title-marker"_s);
    store.db.exec(u"PRAGMA wal_checkpoint(TRUNCATE)");
    const QByteArray bytes = FileBytes(StorePath(store.folder()));
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
    EXPECT_FALSE(bytes.contains("plain-title-marker"));
}

TEST(Parameters, ReadAndWriteAsWritten)
{
    TempStore store;
    EXPECT_EQ(ReadParameter(store.db, 999), u""_s);
    EXPECT_TRUE(WriteParameter(store.db, 999, u"x"_s));
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from _Parameter where NM=999"), 0);

    const QString tricky = u"D:\\O'Neil\\a.csv"_s;
    EXPECT_TRUE(WriteParameter(store.db, 500, tricky));
    EXPECT_EQ(ReadParameter(store.db, 500), tricky);
    const QString injection = u"x'); delete from _Parameter; --"_s;
    EXPECT_TRUE(WriteParameter(store.db, 4, injection));
    EXPECT_EQ(ReadParameter(store.db, 4), injection);
    EXPECT_EQ(ReadParameter(store.db, 500), tricky);
}
