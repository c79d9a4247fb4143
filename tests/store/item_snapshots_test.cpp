/*
 * Checks the per-item snapshot table and the recheck marks stored beside it. A snapshot is
 * written, the store is closed and reopened, and the snapshot is read back unchanged. Writing a
 * snapshot again replaces it and clears the item's mark, both in the mark table and on the item's
 * list lines. Opening a store with the table or its index missing recreates them. A failing
 * snapshot write throws, so an enclosing transaction is rolled back.
 */
#include "store/item_snapshots.h"
#include "store/store.h"
#include "test_util.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// Uses quotes in the title, a non-ASCII path, and one SKU with empty price and quantity, so
// escaping and empty fields are covered.
ItemSnapshot sampleSnapshot()
{
    ItemSnapshot s;
    s.numIid = u"3001"_s;
    s.takenAt = QDateTime(QDate(2026, 12, 1), QTime(9, 30, 5));
    s.package = u"/tmp/包/淘宝助理数据包_2612010930.csv"_s;
    s.title = u"演示宝贝 'a' \"b\""_s;
    s.price = u"59.00"_s;
    s.skus = {{u"1627207:28340;20509:28314"_s, u"59.00"_s, u"10"_s},
              {u"1627207:28341;20509:28315"_s, u"65.50"_s, u"0"_s},
              {u"1627207:28342"_s, u""_s, u""_s}};
    s.quantity = u"200"_s;
    s.onSale = true;
    return s;
}

} // namespace

TEST(ItemSnapshots, ASnapshotComesBackAsItWasWrittenAfterTheStoreIsReopened)
{
    TempStore store;
    const ItemSnapshot written = sampleSnapshot();
    ASSERT_NO_THROW(writeSnapshot(store.db, written));
    // Assigning an empty Database closes the store, so the reopen below reads from disk.
    store.db = Database();

    Database reopened = openStore(store.folder(), kTestPassword);
    const auto loaded = loadSnapshot(reopened, u"3001"_s);
    ASSERT_TRUE(loaded) << loaded.error().toStdString();
    // The outer result reports success and the inner optional reports presence. An unknown id is a
    // success with no value.
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ(**loaded, written);

    const auto missing = loadSnapshot(reopened, u"3002"_s);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
}

TEST(ItemSnapshots, ALaterDownloadReplacesTheSnapshotAndDropsTheOldRecheckMark)
{
    TempStore store;
    // Two lines of the item (two groups) and one of another item.
    for (const char16_t* id : {u"3001", u"3001", u"3009"})
        store.db.run(u"insert into TB_URL(tag,uGroup,num_iid,detail_url) values(0,1,?1,?2)", id,
                     u"http://item.taobao.com/item.htm?id="_s + QStringView(id));
    // Renders each line as id|text|tone|state in insertion order. Alarm and Changed read back as 1
    // and 1.
    const auto lineMarks = [&] {
        QStringList texts;
        Statement st =
            store.db.prepare(u"select num_iid,CheckText,CheckTone,CheckState from TB_URL order by Uniqid");
        while (st.step())
            texts.append(st.text(0) + u'|' + st.text(1) + u'|' + st.text(2) + u'|' + st.text(3));
        return texts;
    };
    ItemSnapshot first = sampleSnapshot();
    ASSERT_NO_THROW(writeSnapshot(store.db, first));
    RecheckMark mark{u"涨价 59.00→65.00"_s, ChangeTone::Alarm, RecheckState::Changed,
                     QDateTime(QDate(2026, 12, 2), QTime(8, 0, 0))};
    ASSERT_TRUE(saveRecheckMark(store.db, u"3001"_s, mark));
    ASSERT_EQ(loadRecheckMarks(store.db)->size(), 1);
    // The item's lines carry the mark for the list; an item without a snapshot gets none.
    ASSERT_TRUE(saveRecheckMark(store.db, u"3009"_s, mark));
    EXPECT_EQ(lineMarks(),
              (QStringList{u"3001|涨价 59.00→65.00|1|1"_s, u"3001|涨价 59.00→65.00|1|1"_s, u"3009|||"_s}));

    ItemSnapshot second = first;
    second.price = u"65.00"_s;
    second.skus.removeLast();
    // The rewrite changes the price and drops a SKU. The table must then hold a single row with
    // the new content, and the mark must be gone from both places.
    ASSERT_NO_THROW(writeSnapshot(store.db, second));
    EXPECT_EQ(**loadSnapshot(store.db, u"3001"_s), second);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_ItemSnapshots"), 1);
    EXPECT_TRUE(loadRecheckMarks(store.db)->isEmpty());
    EXPECT_EQ(lineMarks(), (QStringList{u"3001|||"_s, u"3001|||"_s, u"3009|||"_s}));
}

TEST(ItemSnapshots, RecheckMarksSurviveARestartWithTextToneStateAndTime)
{
    TempStore store;
    ItemSnapshot a = sampleSnapshot();
    ItemSnapshot b = sampleSnapshot();
    b.numIid = u"3002"_s;
    ItemSnapshot c = sampleSnapshot();
    c.numIid = u"3003"_s;
    for (const ItemSnapshot& s : {a, b, c})
        ASSERT_NO_THROW(writeSnapshot(store.db, s));
    const QDateTime at(QDate(2026, 12, 3), QTime(23, 59, 59));
    ASSERT_TRUE(saveRecheckMark(store.db, u"3001"_s,
                                {u"降价 65.00→59.00"_s, ChangeTone::Good, RecheckState::Changed, at}));
    ASSERT_TRUE(saveRecheckMark(store.db, u"3002"_s,
                                {u"连接被拒绝"_s, ChangeTone::Normal, RecheckState::Failed, at}));
    store.db = Database();

    Database reopened = openStore(store.folder(), kTestPassword);
    const auto marks = loadRecheckMarks(reopened);
    ASSERT_TRUE(marks);
    ASSERT_EQ(marks->size(), 2); // 3003 was never re-checked
    EXPECT_EQ(marks->value(u"3001"_s).text, u"降价 65.00→59.00"_s);
    EXPECT_EQ(marks->value(u"3001"_s).tone, ChangeTone::Good);
    EXPECT_EQ(marks->value(u"3001"_s).state, RecheckState::Changed);
    EXPECT_EQ(marks->value(u"3001"_s).checkedAt, at);
    EXPECT_EQ(marks->value(u"3002"_s).state, RecheckState::Failed);
    EXPECT_FALSE(marks->contains(u"3003"_s));
}

// Dropping the table, and later just its index, makes schemaIsCurrent false. The next open
// restores it. Each block closes its Database before the next open.
TEST(ItemSnapshots, AnOlderStoreGetsTheTableWhenOpened)
{
    QTemporaryDir dir;
    {
        Database db = openStore(dir.path(), kTestPassword);
        db.exec(u"drop table TB_ItemSnapshots");
        EXPECT_FALSE(schemaIsCurrent(db));
    }
    {
        Database db = openStore(dir.path(), kTestPassword);
        EXPECT_TRUE(schemaIsCurrent(db));
        db.exec(u"drop index IX_ItemSnapshots_Marks");
        EXPECT_FALSE(schemaIsCurrent(db));
    }
    Database db = openStore(dir.path(), kTestPassword);
    EXPECT_TRUE(schemaIsCurrent(db));
    EXPECT_NO_THROW(writeSnapshot(db, sampleSnapshot()));
}

TEST(ItemSnapshots, AFailingStatementThrowsSoThatTheTransactionIsTakenBack)
{
    TempStore store;
    store.db.run(u"insert into TB_URL(tag,uGroup,num_iid,detail_url) values(0,1,'3001','x')");
    // With the table gone, writeSnapshot must throw.
    store.db.exec(u"drop table TB_ItemSnapshots");
    // Written inside the transaction that marks the line, as a download does it.
    EXPECT_THROW(store.db.transaction([&] {
        store.db.run(u"update TB_URL set IsDownload=1 where num_iid='3001'");
        writeSnapshot(store.db, sampleSnapshot());
    }),
                 DbError);
    // The throw rolled back the IsDownload update made earlier in the same transaction.
    EXPECT_EQ(store.db.scalarInt(u"select IsDownload from TB_URL where num_iid='3001'"), 0);
    const auto loaded = loadSnapshot(store.db, u"3001"_s);
    ASSERT_FALSE(loaded);
    // The load error names the item id.
    EXPECT_TRUE(loaded.error().contains(u"3001"_s));
}
