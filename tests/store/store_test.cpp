#include "store/database_errors.h"
#include "store/packaged_items.h"
#include "store/store.h"
#include "test_util.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#include <thread>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// An older store: the three tables without the sales columns, with rows in it.
void makeOldStore(const QString& folder)
{
    // The store file lives in the TBData subfolder, which must exist before the file can be
    // created there.
    QDir().mkpath(folder + u"/TBData"_s);
    // Opened with Database::open directly, so that none of openStore's upgrade steps run on this
    // file.
    Database db =
        Database::open(storePath(folder), kTestPassword.toUtf8(), Database::OpenMode::CreateIfMissing);
    // The schema lacks SaleNum and SalePrice. The _Parameter row 500 holds a path that the upgrade
    // test reads back as PackagePath, proving that existing settings are kept.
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
    // SQLite bumps schema_version on every schema change, so an equal value before and after
    // proves that no table was altered.
    return db.scalarInt(u"PRAGMA schema_version");
}

} // namespace

TEST(Store, FirstStartCreatesFolderFileTablesAndEverySettingsRow)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"data/home"_s);
    StoreCheck check;
    // The folder is two levels below the temporary dir and does not exist yet, so openStore must
    // create the whole path.
    Database db = openStore(folder, kTestPassword, &check);
    EXPECT_TRUE(check.createdFile);
    EXPECT_TRUE(QFile::exists(folder + u"/TBData/TBDataQMX.db"_s));
    EXPECT_TRUE(schemaIsCurrent(db));
    using enum Setting;
    // The report lists the settings rows in the order openStore inserted them.
    EXPECT_EQ(
        check.insertedSettings,
        (QList<Setting>{GroupFilter, CrawlShopAddress, CrawlKeyword, CrawlShopType, ShopAddress, ShopKeyword,
                        ShopType, PackagePath, ClearLinks, PagePrice, DescLocal, Version56}));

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
        // Setting(row.nm) relies on the enum values being the NM numbers. ifnull turns a NULL
        // description into an empty text, and "?" shows up only when the row is missing.
        EXPECT_EQ(readParameter(db, Setting(row.nm)), row.value) << row.nm;
        EXPECT_EQ(
            db.scalarText(u"select ifnull(ParaDesc,'') from _Parameter where NM=?1", row.nm).value_or(u"?"_s),
            row.description)
            << row.nm;
    }
    // Identity keys start at 1.
    db.run(u"insert into TB_Groups(GroupName,Tag) values(?1,0)", u"g"_s);
    // The first insert into an empty TB_Groups gets key 1.
    EXPECT_EQ(db.lastInsertId(), 1);
}

TEST(Store, SecondStartChangesNothing)
{
    QTemporaryDir dir;
    std::int64_t version = 0;
    {
        // The first connection is closed at the end of the scope before the second open.
        Database db = openStore(dir.path(), kTestPassword);
        version = schemaVersion(db);
    }
    StoreCheck check;
    Database db = openStore(dir.path(), kTestPassword, &check);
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
        Database db = openStore(dir.path(), kTestPassword, &check);
        // Both rows of the old file get 0 in the new columns rather than NULL.
        EXPECT_EQ(check.addedColumns, (QStringList{u"SaleNum"_s, u"SalePrice"_s}));
        EXPECT_EQ(db.scalarInt(u"select count(*) from TB_URL where SaleNum=0 and SalePrice=0"), 2);
        EXPECT_EQ(readParameter(db, Setting::PackagePath), u"/keep/me.csv"_s);
        EXPECT_TRUE(packagedTableExists(db));
        EXPECT_TRUE(schemaIsCurrent(db));
    }
    // The same StoreCheck is passed again and must come back empty, so each open writes a fresh
    // report rather than adding to the old one.
    Database again = openStore(dir.path(), kTestPassword, &check);
    EXPECT_TRUE(check.addedColumns.isEmpty());
    EXPECT_EQ(again.totalChanges(), 0);
}

// Each item's latest package is found, whatever order the rows were written
// in; items in no package are left out; the rows outlast the connection.
TEST(PackagedItems, TheLatestPackageOfEachItemIsFound)
{
    QTemporaryDir dir;
    const QDateTime t0(QDate(2026, 3, 1), QTime(9, 0));
    {
        Database db = openStore(dir.path(), kTestPassword);
        // Rows are written out of time order; for item 12 the two times differ by only 1 ms, and
        // the later one must still win.
        recordPackaged(db, u"11"_s, u"/p/第二包.csv"_s, t0.addDays(1));
        recordPackaged(db, u"11"_s, u"/p/第一包.csv"_s, t0);
        recordPackaged(db, u"12"_s, u"/p/第一包.csv"_s, t0.addMSecs(1));
        recordPackaged(db, u"12"_s, u"/p/第三包.csv"_s, t0.addMSecs(2));
    }
    // A new connection reads the rows, so they must be committed to the file.
    Database db = openStore(dir.path(), kTestPassword);
    const QHash<QString, PackagedItem> found =
        latestPackages(db, {u"11"_s, u"12"_s, u"13"_s, u""_s, u"11"_s});
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found.value(u"11"_s).package, u"/p/第二包.csv"_s);
    EXPECT_EQ(found.value(u"11"_s).when, t0.addDays(1));
    EXPECT_EQ(found.value(u"12"_s).package, u"/p/第三包.csv"_s);
    EXPECT_FALSE(found.contains(u"13"_s));
}

TEST(Store, WrongPasswordOrDamagedFileIsRefusedAndLeftAsItWas)
{
    QTemporaryDir dir;
    {
        Database db = openStore(dir.path(), kTestPassword);
        db.run(u"insert into TB_Groups(GroupName,Tag) values(?1,0)", u"kept"_s);
    }
    const QString path = storePath(dir.path());
    // Fold the write-ahead log into the file so that its bytes can be compared.
    {
        Database db = Database::open(path, kTestPassword.toUtf8(), Database::OpenMode::ExistingOnly);
        db.exec(u"PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // The bytes are taken after the checkpoint, so any page the failed open wrote would show up as
    // a difference.
    const QByteArray before = fileBytes(path);
    try {
        openStore(dir.path(), u"not-the-password"_s);
        FAIL() << "opened with a wrong password";
    } catch (const DbError& error) {
        EXPECT_TRUE(error.message().contains(u"not a database"_s)) << error.what();
        // The message names the file as the system writes paths.
        EXPECT_TRUE(error.message().contains(QDir::toNativeSeparators(path)));
    }
    EXPECT_EQ(fileBytes(path), before);

    QTemporaryDir damagedDir;
    QDir().mkpath(damagedDir.filePath(u"TBData"_s));
    const QString damaged = storePath(damagedDir.path());
    // 8192 bytes of a single repeated value, which cannot be a store under any password.
    QByteArray garbage(8192, '\x5a');
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    EXPECT_THROW(openStore(damagedDir.path(), kTestPassword), DbError);
    // The failed open leaves the damaged file byte for byte as it was.
    EXPECT_EQ(fileBytes(damaged), garbage);
}

// An existing file of no bytes is not a new store: the engine would build one
// into it and the user's data would silently be gone.
TEST(Store, AnEmptyDatabaseFileIsADamagedStoreLeftAsItIs)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(u"TBData"_s));
    const QString path = storePath(dir.path());
    // Opening for writing creates a file of zero bytes.
    QFile(path).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::exists(path));
    try {
        openStore(dir.path(), kTestPassword);
        FAIL() << "an empty file was opened as a store";
    } catch (const DbError& error) {
        EXPECT_TRUE(error.message().contains(QDir::toNativeSeparators(path))) << error.what();
        // The message names the path and the zero size.
        EXPECT_TRUE(error.message().contains(u"0 字节"_s)) << error.what();
    }
    // Even the raw open that would create a missing file refuses the empty one.
    EXPECT_THROW(Database::open(path, kTestPassword.toUtf8(), Database::OpenMode::CreateIfMissing), DbError);
    EXPECT_EQ(QFileInfo(path).size(), 0);
    // No journal, log or other side file is left next to it.
    EXPECT_EQ(QDir(dir.filePath(u"TBData"_s)).entryList(QDir::Files), QStringList{u"TBDataQMX.db"_s});
}

// A store that another program holds locked (here while it is still in
// rollback journalling, as during the switch to the write-ahead log) is
// waited for from the first read on, not refused with "database is locked".
TEST(Store, OpeningWaitsForAnotherProgramHoldingTheStore)
{
    QTemporaryDir dir;
    const QString path = storePath(dir.path());
    {
        Database db = openStore(dir.path(), kTestPassword);
        // A write-ahead-log setting is kept in the file, so it is switched back to rollback
        // journalling to set up the locked case.
        db.exec(u"PRAGMA journal_mode=DELETE");
    }
    Database holder = Database::open(path, kTestPassword.toUtf8(), Database::OpenMode::ExistingOnly);
    holder.exec(u"PRAGMA journal_mode=DELETE");
    // The exclusive transaction holds the file until the thread commits about 300 ms later.
    holder.exec(u"begin exclusive; insert into TB_Groups(GroupName,Tag) values('held',0);");
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.exec(u"commit");
    });
    std::optional<QString> group;
    try {
        Database db = Database::open(path, kTestPassword.toUtf8(), Database::OpenMode::ExistingOnly);
        // The open and the first read must wait for that commit. Reading "held" proves the read
        // happened after it, not before it and not as an error.
        group = db.scalarText(u"select GroupName from TB_Groups");
    } catch (const DbError& error) {
        ADD_FAILURE() << error.what();
    }
    // The join comes before the check, so the holder is never used from the thread after this
    // point.
    release.join();
    EXPECT_EQ(group, u"held"_s);
}

// Files of a new store that a killed program was building are removed once
// they are old; one that may still be in the making is left alone.
TEST(Store, AbandonedNewStoresAreRemoved)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(u"TBData"_s));
    // The leftovers are named after the store file with a ".new-" suffix.
    const QString old = storePath(dir.path()) + u".new-1a2b"_s;
    const QString recent = storePath(dir.path()) + u".new-3c4d"_s;
    const QString foreign = dir.filePath(u"TBData/notes.txt"_s);
    for (const QString& path : {old, recent, foreign}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    for (const QString& path : {old, foreign}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The old leftover and the unrelated file are both dated an hour back; only the name marks
        // the first one for removal.
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    openStore(dir.path(), kTestPassword);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(recent));
    // The recent leftover and the other file's name protect them.
    EXPECT_TRUE(QFile::exists(foreign));
}

TEST(Store, FolderThatCannotBeCreatedIsAnError)
{
    QTemporaryDir dir;
    // A plain file stands where a folder must be created, so creating "home" beneath it fails.
    const QString blocker = dir.filePath(u"file"_s);
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_THROW(openStore(blocker + u"/home"_s, kTestPassword), DbError);
}

TEST(Store, FileIsEncryptedAtRest)
{
    TempStore store;
    store.db.run(u"insert into TB_URL(tag,uGroup,num_iid,title) values(0,0,?1,?2)", u"998877"_s,
                 u"plain-title-marker"_s);
    // The checkpoint moves the row from the log into the main file, so that the search below looks
    // at the data itself.
    store.db.exec(u"PRAGMA wal_checkpoint(TRUNCATE)");
    const QByteArray bytes = fileBytes(storePath(store.folder()));
    ASSERT_FALSE(bytes.isEmpty());
    // A plain SQLite file starts with this header; an encrypted one does not.
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
    EXPECT_FALSE(bytes.contains("plain-title-marker"));
}

TEST(Parameters, ReadAndWriteAsWritten)
{
    TempStore store;
    // A row made only when first written reads as its default until then.
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from _Parameter where NM=700"), 0);
    EXPECT_EQ(readParameter(store.db, Setting::ColumnWidths), u""_s);
    writeParameter(store.db, Setting::ColumnWidths, u"1,2"_s);
    EXPECT_EQ(store.db.scalarText(u"select ParaDesc from _Parameter where NM=700").value_or(QString()),
              u"宝贝列表列宽"_s);
    EXPECT_EQ(readParameter(store.db, Setting::ColumnWidths), u"1,2"_s);
    // A missing row reads as its default and is made again when written.
    store.db.exec(u"delete from _Parameter where NM=501");
    // With its row deleted, the setting reads as its default "1".
    EXPECT_EQ(readParameter(store.db, Setting::ClearLinks), u"1"_s);
    writeParameter(store.db, Setting::ClearLinks, u"0"_s);
    EXPECT_EQ(readParameter(store.db, Setting::ClearLinks), u"0"_s);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from _Parameter where NM=501"), 1);

    // The backslashes and the apostrophe must survive the round trip unchanged.
    const QString tricky = u"D:\\O'Neil\\a.csv"_s;
    writeParameter(store.db, Setting::PackagePath, tricky);
    EXPECT_EQ(readParameter(store.db, Setting::PackagePath), tricky);
    // A value that looks like SQL is stored as plain text, and the PackagePath row is still there
    // afterwards.
    const QString injection = u"x'); delete from _Parameter; --"_s;
    writeParameter(store.db, Setting::GroupFilter, injection);
    EXPECT_EQ(readParameter(store.db, Setting::GroupFilter), injection);
    EXPECT_EQ(readParameter(store.db, Setting::PackagePath), tricky);
}

// Switches and numbers are read by their row's rule, missing rows by their default.
TEST(Parameters, SwitchesAndNumbersAreReadByName)
{
    TempStore store;
    EXPECT_TRUE(readFlag(store.db, Setting::ClearLinks));
    EXPECT_FALSE(readFlag(store.db, Setting::PagePrice));
    EXPECT_TRUE(readFlag(store.db, Setting::DescLocal));
    EXPECT_FALSE(readFlag(store.db, Setting::Version56));

    const struct
    {
        const char16_t* stored;
        bool onlyOne; // ClearLinks, PagePrice, DescLocal: on only for "1"
        bool notZero; // Version56: on for anything but "0"
    } cases[] = {
        {u"1", true, true},   {u"0", false, false}, {u"", false, true},
        {u" 1", false, true}, {u"x", false, true},  {u"abc", false, true},
    };
    for (const auto& c : cases) {
        const QString stored = QString::fromUtf16(c.stored);
        // All four switches are rewritten in each round, so every case starts from what it stored
        // itself.
        for (const Setting row : {Setting::ClearLinks, Setting::PagePrice, Setting::DescLocal})
            writeParameter(store.db, row, stored);
        writeParameter(store.db, Setting::Version56, stored);
        EXPECT_EQ(readFlag(store.db, Setting::ClearLinks), c.onlyOne) << stored.toStdString();
        EXPECT_EQ(readFlag(store.db, Setting::PagePrice), c.onlyOne) << stored.toStdString();
        EXPECT_EQ(readFlag(store.db, Setting::DescLocal), c.onlyOne) << stored.toStdString();
        EXPECT_EQ(readFlag(store.db, Setting::Version56), c.notZero) << stored.toStdString();
    }

    // writeFlag stores "1" or "0" whatever the row's reading rule is.
    writeFlag(store.db, Setting::PagePrice, true);
    writeFlag(store.db, Setting::Version56, false);
    EXPECT_EQ(readParameter(store.db, Setting::PagePrice), u"1"_s);
    EXPECT_EQ(readParameter(store.db, Setting::Version56), u"0"_s);
    store.db.exec(u"delete from _Parameter where NM=501");
    // writeFlag also creates a deleted row again.
    writeFlag(store.db, Setting::ClearLinks, false);
    EXPECT_EQ(readParameter(store.db, Setting::ClearLinks), u"0"_s);
    EXPECT_FALSE(readFlag(store.db, Setting::ClearLinks));

    // readNumber trims spaces before parsing and gives 0 for text that is not a number.
    EXPECT_EQ(readNumber(store.db, Setting::CrawlShopType), 0);
    writeNumber(store.db, Setting::CrawlShopType, 3);
    EXPECT_EQ(readParameter(store.db, Setting::CrawlShopType), u"3"_s);
    EXPECT_EQ(readNumber(store.db, Setting::CrawlShopType), 3);
    writeParameter(store.db, Setting::CrawlShopType, u" 4 "_s);
    EXPECT_EQ(readNumber(store.db, Setting::CrawlShopType), 4);
    writeParameter(store.db, Setting::CrawlShopType, u"x"_s);
    EXPECT_EQ(readNumber(store.db, Setting::CrawlShopType), 0);
}

// A statement kept for reuse holds no read open once its rows are read, so
// another connection can commit and fold the write-ahead log back into the
// file; binding again resets a statement whose rows were not all read.
TEST(Statements, KeptStatementsHoldNoReadOnceTheirRowsAreRead)
{
    TempStore store;
    store.db.run(u"insert into TB_URL(tag,uGroup,num_iid,title) values(0,0,'11','a'),(0,0,'12','b')");
    // A second connection stands for another program using the same file.
    Database other =
        Database::open(storePath(store.folder()), kTestPassword.toUtf8(), Database::OpenMode::ExistingOnly);

    Statement all = store.db.prepare(u"select num_iid from TB_URL where tag=?1");
    all.bind(1, 0);
    int rows = 0;
    // Every row is read, so this statement is done with its read.
    while (all.step())
        ++rows;
    EXPECT_EQ(rows, 2);
    Statement lookup = store.db.prepare(u"select count(*) from TB_URL where num_iid=?1 and tag=?2");
    Statement half = store.db.prepare(u"select num_iid from TB_URL where tag=?1");
    // lookup is rebound and read on each turn; half is stepped only once per turn and is reset by
    // the next bind.
    for (const QString& id : {u"11"_s, u"99"_s, u"12"_s}) {
        lookup.bindAll(id, 0);
        EXPECT_EQ(lookup.scalarInt(), id == u"99"_s ? 0 : 1) << id.toStdString();
        half.bind(1, 0);
        ASSERT_TRUE(half.step());
        EXPECT_EQ(half.text(0), u"11"_s);
    }
    half.bind(1, 1); // rebinding ends the read of the unfinished statement

    // The other connection's commit and checkpoint below work only if no statement of the first
    // connection still holds a read.
    other.run(u"insert into TB_Groups(GroupName,Tag) values(?1,0)", u"另一个程序"_s);
    Statement checkpoint = other.prepare(u"PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(checkpoint.step());
    // The first column of wal_checkpoint is 1 when the checkpoint was blocked and 0 when it
    // completed.
    EXPECT_EQ(checkpoint.integer(0), 0) << "a reader kept the log from being checkpointed";
    // The checkpoint statement is dropped before the log file's size is checked.
    checkpoint = Statement();
    // A completed TRUNCATE checkpoint leaves the -wal file at zero bytes.
    EXPECT_EQ(QFileInfo(storePath(store.folder()) + u"-wal"_s).size(), 0);
    EXPECT_EQ(lookup.scalarInt(), 1); // the statement still works after the other program's commit
    EXPECT_EQ(store.db.scalarText(u"select GroupName from TB_Groups"), u"另一个程序"_s);
}

// The engine's failures a user can act on are told in Chinese with what to do.
TEST(DatabaseErrors, TellWhatHappenedAndWhatToDo)
{
    // The path is only text that goes into the message; no file is opened.
    const QString file = u"/data/TBData/TBDataQMX.db"_s;
    const struct
    {
        int code;
        QString text;
    } cases[] = {
        {13, u"磁盘已满, 请释放空间后重试 (database or disk is full)"_s},               // SQLITE_FULL
        {14, u"无法打开数据库文件, 请检查文件夹权限: /data/TBData/TBDataQMX.db (e)"_s}, // SQLITE_CANTOPEN
        {(3 << 8) | 10, u"读写数据库文件出错, 请检查磁盘后重试: /data/TBData/TBDataQMX.db (e)"_s},
        {5, u"数据库正被另一个程序使用, 请稍后重试 (e)"_s},
        {26, u"无法打开数据库, 文件已损坏或密码不对, 请检查设置文件中的 DatabasePassword, 或从备份恢复: "
             u"/data/TBData/TBDataQMX.db (e)"_s},
        {1, u"e"_s}, // SQLITE_ERROR: the engine's text as it stands
    };
    for (const auto& c : cases) {
        // Only the full-disk case uses the engine's real text, which its expected message repeats
        // in brackets.
        const QString engine = c.code == 13 ? u"database or disk is full"_s : u"e"_s;
        // Shown as the system writes paths (backslashes on Windows).
        QString text = c.text;
        text.replace(file, QDir::toNativeSeparators(file));
        EXPECT_EQ(databaseErrorText(c.code, engine, file), text) << c.code;
    }
}

// A full disk met by a real statement: a file-size limit stands in for it.
TEST(DatabaseErrors, AFullDiskIsToldAsSuch)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "a file-size limit stands in for the full disk only where setrlimit exists";
#else
    TempStore store;
    // The database is switched to rollback journalling before the size limit is set.
    store.db.exec(u"PRAGMA journal_mode=DELETE;");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // For example, a 40960-byte store gets a limit of 45056 bytes, far less than the rows below
    // need.
    limited.rlim_cur = rlim_t(QFileInfo(storePath(store.folder())).size() + 4096);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString message;
    try {
        // Each title is 20000 characters of 3 bytes each in UTF-8, so even the first insert
        // exceeds the 4096 bytes of headroom.
        const QString big(20000, u'长');
        for (int i = 0; i < 200; ++i)
            store.db.run(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title) values(0,0,?1,'',?2)",
                         QString::number(i), big);
    } catch (const DbError& e) {
        message = e.message();
    }
    // The limit is restored before any assertion can end the test early.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    // Both texts are accepted, as the engine may report the failed write either as a full disk or
    // as a disk error.
    EXPECT_TRUE(message.startsWith(u"磁盘已满, 请释放空间后重试"_s) ||
                message.startsWith(u"读写数据库文件出错, 请检查磁盘后重试"_s))
        << message.toStdString();
#endif
}
