/*
 * Checks the helpers that write and read lines of the item list in TB_URL, each test on a fresh
 * TempStore. ListLineWriter gathers adds between begin and commit or rollback, and it refuses an
 * item id that its list already holds. The free functions take a line key (Uniqid) or an item id;
 * isListLine and pagePriceOf answer only for lines tagged ListTag, while lineLink answers for a
 * line of any list. addRaw plants rows with plain SQL, so the helpers meet data they did not write
 * themselves.
 */
#include "store/list_lines.h"
#include "store/store.h"
#include "test_util.h"

#include <QVariant>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// A line as the older program or another list may have left it.
std::int64_t addRaw(Database& db, const QString& numIid, const QVariant& title, double price,
                    int tag = ListTag)
{
    // Rows start with uGroup 1 and bcheck 1, so the tests can see the writer and markWritten set
    // other values. bindAll fills ?1 to ?3 in order; the title and price are bound by position
    // afterwards.
    Statement insert = db.prepare(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SalePrice,bcheck)"
                                  u" values(?1,1,?2,?3,?4,?5,1)");
    insert.bindAll(tag, numIid, u"http://item.taobao.com/item.htm?id="_s + numIid);
    // A null QVariant is stored as SQL NULL rather than as empty text, which the title-filling
    // test needs as a separate case.
    if (title.isNull())
        insert.bindNull(4);
    else
        insert.bind(4, title.toString());
    insert.bind(5, price);
    insert.run();
    // The autoincrement Uniqid of the new row, which the tests use as the line key.
    return db.lastInsertId();
}

QString textOf(Database& db, const QString& column, std::int64_t key)
{
    const QString sql = u"select "_s + column + u" from TB_URL where Uniqid=?1"_s;
    return db.scalarText(sql, key).value_or(u"<none>"_s);
}

} // namespace

// The second add of item 11 comes in another group with another link and returns false. The query
// then finds exactly one row for 11, and it holds the first add's values.
TEST(ListLines, TheWriterAddsEachItemOnceAndABatchIsUndoneWhole)
{
    TempStore store;
    ListLineWriter writer(store.db);
    writer.begin();
    EXPECT_TRUE(writer.add(2, {u"11"_s, u"http://item.taobao.com/item.htm?id=11"_s, u"红裙, 新款"_s, 45,
                               *Money::parse(u"9.9")}));
    EXPECT_FALSE(writer.add(3, {u"11"_s, u"http://other/item.htm?id=11"_s, u"again"_s, 0, Money()}));
    EXPECT_TRUE(
        writer.add(2, {u"12"_s, u"http://item.taobao.com/item.htm?id=12"_s, u"O'Neil"_s, 0, Money()}));
    writer.commit();

    Statement row = store.db.prepare(u"select uGroup, num_iid, detail_url, title, SaleNum, SalePrice, tag,"
                                     u" IsDownload, bcheck from TB_URL where num_iid='11'");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.integer(0), 2);
    EXPECT_EQ(row.text(2), u"http://item.taobao.com/item.htm?id=11"_s);
    EXPECT_EQ(row.text(3), u"红裙, 新款"_s);
    EXPECT_EQ(row.integer(4), 45);
    EXPECT_EQ(row.real(5), 9.9); // the double that "9.9" gives
    // The writer sets the list tag, IsDownload 0 and bcheck 0 itself, whatever addRaw would have
    // put there.
    EXPECT_EQ(row.integer(6), ListTag);
    EXPECT_EQ(row.integer(7), 0);
    EXPECT_EQ(row.integer(8), 0);
    EXPECT_FALSE(row.step());
    // An empty Money() is stored as price 0, not as NULL.
    EXPECT_EQ(store.db.scalarInt(u"select SalePrice from TB_URL where num_iid='12'"), 0);

    // A line of another list does not make the item known to this one.
    addRaw(store.db, u"13"_s, u"别的列表"_s, 1, 1);
    writer.begin();
    // Item 13 is accepted because its only line belongs to tag 1.
    EXPECT_TRUE(writer.add(1, {u"13"_s, u"http://item.taobao.com/item.htm?id=13"_s, {}, 0, Money()}));
    EXPECT_TRUE(writer.add(1, {u"14"_s, u"http://item.taobao.com/item.htm?id=14"_s, {}, 0, Money()}));
    writer.rollback();
    // The rollback drops both adds, so only items 11 and 12 carry ListTag.
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where tag=?1", ListTag), 2);
    writer.rollback(); // nothing open: nothing happens
    writer.begin();
    EXPECT_TRUE(writer.add(1, {u"13"_s, u"http://item.taobao.com/item.htm?id=13"_s, {}, 0, Money()}));
    writer.commit();
    // 11, 12 and the newly committed 13 give a count of 3.
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where tag=?1", ListTag), 3);
}

TEST(ListLines, KeysAndLinksOfLines)
{
    TempStore store;
    const std::int64_t mine = addRaw(store.db, u"21"_s, u"a"_s, 0);
    const std::int64_t other = addRaw(store.db, u"22"_s, u"b"_s, 0, 1);
    // The line of list 1 and the unknown key 999 are not lines of this list; lineLink still finds
    // the former, and it gives nullopt only for 999.
    EXPECT_TRUE(isListLine(store.db, mine));
    EXPECT_FALSE(isListLine(store.db, other));
    EXPECT_FALSE(isListLine(store.db, 999));
    EXPECT_EQ(lineLink(store.db, mine), u"http://item.taobao.com/item.htm?id=21"_s);
    EXPECT_EQ(lineLink(store.db, other), u"http://item.taobao.com/item.htm?id=22"_s); // any list
    EXPECT_EQ(lineLink(store.db, 999), std::nullopt);
}

TEST(ListLines, AWrittenLineIsMarkedDownloadedUncheckedWithItsRemark)
{
    TempStore store;
    const std::int64_t key = addRaw(store.db, u"31"_s, u"a"_s, 0);
    const std::int64_t untouched = addRaw(store.db, u"32"_s, u"b"_s, 0);
    // The apostrophe and the non-ASCII text in the remark must come back exactly as given.
    markWritten(store.db, key, u"已写入 O'Neil.csv"_s);
    EXPECT_EQ(store.db.scalarInt(u"select IsDownload from TB_URL where Uniqid=?1", key), 1);
    EXPECT_EQ(store.db.scalarInt(u"select bcheck from TB_URL where Uniqid=?1", key), 0);
    EXPECT_EQ(textOf(store.db, u"remark"_s, key), u"已写入 O'Neil.csv"_s);
    EXPECT_EQ(store.db.scalarInt(u"select IsDownload from TB_URL where Uniqid=?1", untouched), 0);
    EXPECT_EQ(store.db.scalarInt(u"select bcheck from TB_URL where Uniqid=?1", untouched), 1);
    // Key 999 matches no row, and no row gains the remark.
    markWritten(store.db, 999, u"x"_s); // no such line: nothing changes
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where remark='x'"), 0);
}

TEST(ListLines, OnlyAnEmptyOrBlankTitleIsFilled)
{
    TempStore store;
    // Empty, whitespace-only and NULL titles are all replaced; only the real title survives.
    const std::int64_t empty = addRaw(store.db, u"41"_s, u""_s, 0);
    const std::int64_t blank = addRaw(store.db, u"42"_s, u"  "_s, 0);
    const std::int64_t null = addRaw(store.db, u"43"_s, QVariant(), 0);
    const std::int64_t kept = addRaw(store.db, u"44"_s, u"原标题"_s, 0);
    for (const std::int64_t key : {empty, blank, null, kept})
        fillEmptyTitle(store.db, key, u"宝贝 O'Neil"_s);
    EXPECT_EQ(textOf(store.db, u"title"_s, empty), u"宝贝 O'Neil"_s);
    EXPECT_EQ(textOf(store.db, u"title"_s, blank), u"宝贝 O'Neil"_s);
    EXPECT_EQ(textOf(store.db, u"title"_s, null), u"宝贝 O'Neil"_s);
    EXPECT_EQ(textOf(store.db, u"title"_s, kept), u"原标题"_s);
}

TEST(ListLines, ThePagePriceIsTheLinesStoredPriceToTheCent)
{
    TempStore store;
    // pagePriceOf looks lines up by item id and rounds the stored double to whole cents: 12.345
    // gives 1235 cents, and 9.9 gives 990.
    addRaw(store.db, u"51"_s, u"a"_s, 9.9);
    addRaw(store.db, u"52"_s, u"b"_s, 10);
    addRaw(store.db, u"53"_s, u"c"_s, 12.345); // stored by an older intake
    addRaw(store.db, u"54"_s, u"d"_s, 0);
    addRaw(store.db, u"55"_s, u"e"_s, 7, 1); // a line of another list
    addRaw(store.db, u"56"_s, u"f"_s, 1e20);
    EXPECT_EQ(pagePriceOf(store.db, u"51"_s), Money::fromCents(990));
    EXPECT_EQ(pagePriceOf(store.db, u"52"_s), Money::fromYuan(10));
    EXPECT_EQ(pagePriceOf(store.db, u"53"_s), Money::fromCents(1235));
    // A stored 0 is a zero Money, not nullopt; only a line of another list, a price as large as
    // 1e20 or an unknown id give nullopt.
    EXPECT_EQ(pagePriceOf(store.db, u"54"_s), Money());
    EXPECT_EQ(pagePriceOf(store.db, u"55"_s), std::nullopt);
    EXPECT_EQ(pagePriceOf(store.db, u"56"_s), std::nullopt);
    EXPECT_EQ(pagePriceOf(store.db, u"99"_s), std::nullopt);
    // The Trimmed form drops the trailing zero of 9.90.
    EXPECT_EQ(pagePriceOf(store.db, u"51"_s)->toString(Money::Form::Trimmed), u"9.9"_s);
}

TEST(ListLines, TablesAreCountedByName)
{
    TempStore store;
    EXPECT_EQ(tableName(StoreTable::ListLines), u"TB_URL"_s);
    EXPECT_EQ(tableName(StoreTable::Groups), u"TB_Groups"_s);
    addRaw(store.db, u"61"_s, u"a"_s, 0);
    addRaw(store.db, u"62"_s, u"b"_s, 0, 1);
    store.db.run(u"insert into TB_Groups(GroupName,Tag) values('女装',0)");
    // countRows counts every row of the table whatever its tag, so the lines of both lists give 2.
    EXPECT_EQ(countRows(store.db, StoreTable::ListLines), 2);
    EXPECT_EQ(countRows(store.db, StoreTable::Groups), 1);
    store.db.exec(u"drop table TB_Groups");
    // Once the table is dropped the count fails with DbError instead of reporting zero.
    EXPECT_THROW(countRows(store.db, StoreTable::Groups), DbError);
}
