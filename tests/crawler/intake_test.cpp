/*
 * Tests addLinksToSource, which turns link lines into TB_URL rows for one group. An id already
 * stored under the same tag, in any group, counts as a duplicate and is skipped. An optional
 * callback is called for each line with progress and can stop the intake. Rows are written in
 * batches, and a failing statement rolls back only its own batch. Each test starts from a fresh
 * TempStore and checks both the returned IntakeResult and the rows through direct queries.
 */
#include "crawler/link_intake.h"
#include "store/store.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

TEST(Intake, StoresEachItemOnceInTheList)
{
    TempStore store;
    // Two groups, both with Tag 0; they get ids 1 and 2, which the TB_URL rows below and the
    // intake's target group use.
    store.db.run(u"insert into TB_Groups(GroupName,Tag) values('a',0),('b',0)");
    // Already stored in another group of the list, and in another list.
    store.db.run(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title) "
                 u"values(0,2,'77','x','old'),(1,1,'88','y','z')");
    // Worked through: the first id=11 is stored, and the empty line only moves progress on. The
    // second id=11 and id=77 (already under tag 0) are duplicates. id=88 exists only under tag 1,
    // so it is stored. The last line has no id and no comma and is stored as a bare link with an
    // empty title: stored 3, duplicates 2.
    const QStringList lines = {
        u"http://item.taobao.com/item.htm?id=11,标题 O'Neil,45,9.9"_s,
        u""_s,
        u"http://item.taobao.com/item.htm?id=11,另一个标题,1,1"_s,
        u"http://item.taobao.com/item.htm?id=77,t,1,1"_s,
        u"http://item.taobao.com/item.htm?id=88"_s,
        u"x'); delete from TB_URL; --"_s,
    };
    QStringList captions;
    const IntakeResult result =
        addLinksToSource(store.db, lines, LinkLayout::Full, 1, [&](qsizetype i, qsizetype n) {
            captions.append(intakeCaption(i, n));
            return true;
        });
    EXPECT_EQ(result.stored, 3);
    EXPECT_EQ(result.duplicates, 2);
    EXPECT_EQ(captions.size(), 6);
    EXPECT_EQ(captions.constLast(), u"正在添加至下载源...(6/6)"_s);

    // Only one row for id 11 exists, and it carries the first line's title, sales and price, not
    // the later duplicate's.
    Statement row =
        store.db.prepare(u"select uGroup, num_iid, detail_url, title, SaleNum, SalePrice, tag from TB_URL "
                         u"where num_iid='11'");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.integer(0), 1);
    EXPECT_EQ(row.text(2), u"http://item.taobao.com/item.htm?id=11"_s);
    EXPECT_EQ(row.text(3), u"标题 O'Neil"_s);
    EXPECT_EQ(row.integer(4), 45);
    EXPECT_DOUBLE_EQ(row.real(5), 9.9);
    // The new row takes tag 0, the same value as group 1's Tag.
    EXPECT_EQ(row.integer(6), 0);
    EXPECT_FALSE(row.step());
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where num_iid='88' and tag=0"), 1);
    // The id=88 row and the last line's row are the two with empty titles; a total of 5 (two old
    // rows plus three new) shows the SQL-shaped line was stored as text and removed nothing.
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where title=''"), 2);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL"), 5);
}

TEST(Intake, ShortLayoutKeepsWholeTitles)
{
    TempStore store;
    addLinksToSource(store.db, {u"http://item.taobao.com/item.htm?id=5,旧版,宝贝"_s}, LinkLayout::Short, 3);
    EXPECT_EQ(store.db.scalarText(u"select title from TB_URL").value_or(QString()), u"旧版,宝贝"_s);
    EXPECT_EQ(store.db.scalarInt(u"select SaleNum + SalePrice from TB_URL"), 0);
    EXPECT_EQ(store.db.scalarInt(u"select uGroup from TB_URL"), 3);
}

namespace {

// Builds count Full-layout lines with consecutive ids from first, each with title t, sales 1 and
// price 2, so every line is a distinct new item in an empty store.
QStringList numberedLines(int count, int first = 700000000)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(u"http://item.taobao.com/item.htm?id="_s + QString::number(first + i) + u",t,1,2"_s);
    return lines;
}

} // namespace

TEST(Intake, StopsWhereItWasCancelledAndSaysSo)
{
    TempStore store;
    const QStringList lines = numberedLines(5000);
    const IntakeResult result = addLinksToSource(store.db, lines, LinkLayout::Full, 1,
                                                 [](qsizetype i, qsizetype) { return i <= 3000; });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.stored, 3000);
    EXPECT_EQ(result.processed, 3000);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL"), 3000);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where num_iid=?1", u"700003000"_s), 0);
    EXPECT_EQ(intakeSummary(result),
              u"已取消添加: 已添加 3000 项, 已存在 0 项(已跳过), 余下 2000 行未添加."_s);

    // The same lines again: the first 3000 are skipped, the rest added.
    const IntakeResult again = addLinksToSource(store.db, lines, LinkLayout::Full, 1);
    EXPECT_FALSE(again.cancelled);
    EXPECT_EQ(intakeSummary(again), u"已添加 2000 项, 已存在 3000 项(已跳过)."_s);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL"), 5000);
}

TEST(Intake, AFailingStatementUndoesOnlyItsBatch)
{
    TempStore store;
    // The trigger aborts only the insert of the 4501st line, so the batches before it must survive
    // and the run stops at the batch holding it.
    store.db.exec(u"create trigger refuse before insert on TB_URL when new.num_iid='700004500' "
                  u"begin select raise(abort, 'refused by trigger'); end");
    const IntakeResult result = addLinksToSource(store.db, numberedLines(5000), LinkLayout::Full, 1);
    EXPECT_TRUE(result.error.contains(u"refused by trigger"_s)) << result.error.toStdString();
    // Whole batches before the failing one stay; nothing of the failing batch does.
    const std::int64_t rows = store.db.scalarInt(u"select count(*) from TB_URL");
    EXPECT_EQ(rows, result.stored);
    EXPECT_EQ(rows, result.processed);
    EXPECT_LT(rows, 4500);
    // Highest stored id minus the first id plus one equals the row count, so the kept rows are an
    // unbroken prefix of the input.
    EXPECT_EQ(store.db.scalarInt(u"select max(cast(num_iid as integer)) from TB_URL") - 700000000 + 1, rows);
    // The store is usable afterwards: no transaction was left open.
    store.db.run(u"insert into TB_Groups(GroupName,Tag) values('after',0)");
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_Groups where GroupName='after'"), 1);
}
