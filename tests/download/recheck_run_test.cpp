/*
 * Tests RecheckRun against a local FakeServices relay and a temporary store. SetUp stores a
 * snapshot for items 5001 to 5006 built from the fake's own replies, so an unedited reply compares
 * as no change. Each test edits replies or behaviours, starts a run over a list of ids, collects
 * the itemChecked and ended signals and waits for the outcome. The checks cover per-item results,
 * summary counts, progress captions, marks saved in the store, cancelling and a failing store
 * write.
 */
#include "fake_services.h"
#include "item/item.h"
#include "item/relay_reply.h"
#include "recheck/recheck_run.h"
#include "store/item_snapshots.h"
#include "store/store.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

struct Seen
{
    QString numIid;
    RecheckResult result;
};

class RecheckRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.listen());
        // What each item looked like when it was written to a package.
        for (const char* id : {"5001", "5002", "5003", "5004", "5005", "5006"}) {
            const QString numIid = QString::fromLatin1(id);
            // The reply is parsed with the same parser a run uses, so the stored snapshot matches
            // what an unchanged reply yields.
            const Result<Item, RelayFailure> item = parseItemReply(QString::fromUtf8(fake.itemReply(numIid)));
            ASSERT_TRUE(item) << item.error().toStdString();
            ASSERT_NO_THROW(
                writeSnapshot(store.db, snapshotOf(*item, u"/p/a.csv"_s, QDateTime::currentDateTime())));
        }
    }

    // Asserts that the text to replace is present, so an edit that matches nothing cannot leave
    // the reply unchanged without notice.
    void changeReply(const char* id, const QString& from, const QString& to)
    {
        const QString numIid = QString::fromLatin1(id);
        QString reply = QString::fromUtf8(fake.itemReply(numIid));
        ASSERT_TRUE(reply.contains(from));
        fake.setItemReply(numIid, reply.replace(from, to).toUtf8());
    }

    // Points the relay at the fake server and records every progress caption in captions.
    RecheckContext context()
    {
        RecheckContext c;
        c.db = &store.db;
        c.endpoint.relayUrl = fake.base() + u"/openapi/getdata.aspx"_s;
        c.endpoint.relayReferer = fake.base();
        c.credentials = {u"demo-key"_s, u"demo-secret"_s, u"demo"_s};
        c.programVersion = u"1.0.0.1"_s;
        c.progress = [this](const QString& caption) { captions.append(caption); };
        return c;
    }

    TempStore store;
    qmfake::FakeServices fake;
    QStringList captions;
};

} // namespace

TEST_F(RecheckRunTest, EachItemGetsItsChangeTextStoredAndAFailureStaysAFailure)
{
    changeReply("5001", u"<price>99.00</price><prop_imgs"_s, u"<price>109.00</price><prop_imgs"_s);
    changeReply("5002", u"<price>109.00</price><properties>1627207:28341"_s,
                u"<price>119.00</price><properties>1627207:28341"_s);
    changeReply("5003", u"<num>15</num>"_s, u"<num>0</num>"_s);
    fake.setItemBehaviour(u"5004"_s, qmfake::ItemBehaviour::ErrorReply); // the item is not found
    fake.setItemBehaviour(u"5005"_s, qmfake::ItemBehaviour::BadGateway);

    RecheckRun run(context());
    QList<Seen> seen;
    std::optional<RecheckRun::Outcome> outcome;
    QObject::connect(&run, &RecheckRun::itemChecked,
                     [&](int, int, const QString& id, const RecheckResult& r) {
                         seen.append({id, r});
                     });
    QObject::connect(&run, &RecheckRun::ended, [&](RecheckRun::Outcome o, const QString&) { outcome = o; });
    // Eight ids: 5001 appears twice and 5007 has no snapshot. Neither the repeat nor 5007 yields
    // an itemChecked signal, which leaves six results.
    run.start({u"5001"_s, u"5002"_s, u"5003"_s, u"5004"_s, u"5005"_s, u"5006"_s, u"5007"_s, u"5001"_s});
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 60000));
    EXPECT_EQ(*outcome, RecheckRun::Outcome::Completed);

    ASSERT_EQ(seen.size(), 6);
    EXPECT_EQ(seen[0].result.mark.text, u"涨价 99.00→109.00"_s);
    EXPECT_EQ(seen[0].result.mark.tone, ChangeTone::Alarm);
    EXPECT_EQ(seen[1].result.mark.text, u"SKU 1 项变价"_s);
    ASSERT_EQ(seen[1].result.changes.size(), 1);
    EXPECT_EQ(seen[1].result.changes[0],
              (ItemChange{ChangeKind::SkuPrice, u"109.00"_s, u"119.00"_s, u"1627207:28341;20509:28315"_s}));
    EXPECT_EQ(seen[2].result.mark.text, u"售罄"_s);
    EXPECT_EQ(seen[3].result.mark.text, u"已下架"_s);
    EXPECT_EQ(seen[3].result.mark.tone, ChangeTone::Alarm);
    // The 502 Bad Gateway reply becomes a Failed mark, whose text carries the status without a
    // line break.
    EXPECT_EQ(seen[4].result.mark.state, RecheckState::Failed);
    EXPECT_TRUE(seen[4].result.mark.text.contains(u"502"_s)) << seen[4].result.mark.text.toStdString();
    EXPECT_FALSE(seen[4].result.mark.text.contains(u'\n'));
    EXPECT_EQ(seen[5].result.mark.text, u"无变化"_s);

    const RecheckSummary& s = run.summary();
    // Trace: 7 distinct ids, of which 5007 is not written, so 6 are checked. Changed are 5001,
    // 5002, 5003 and 5004 (not found, shown as removed), giving 4; 5006 is unchanged and 5005
    // failed.
    EXPECT_EQ(s.total, 7); // 5001 once
    EXPECT_EQ(s.notWritten, 1);
    EXPECT_EQ(s.checked, 6);
    EXPECT_EQ(s.changed, 4);
    EXPECT_EQ(s.unchanged, 1);
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(captions.first(), u"正在复查...(1/6)"_s);
    EXPECT_EQ(captions.last(), u"正在复查...(6/6)"_s);
    EXPECT_EQ(fake.badSignatures(), 0);

    // What was found is in the store, for the list and after a restart.
    store.db = Database();
    Database reopened = openStore(store.folder(), kTestPassword);
    const auto marks = loadRecheckMarks(reopened);
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->size(), 6);
    EXPECT_EQ(marks->value(u"5003"_s).text, u"售罄"_s);
    EXPECT_EQ(marks->value(u"5003"_s).tone, ChangeTone::Alarm);
    EXPECT_EQ(marks->value(u"5005"_s).state, RecheckState::Failed);
    EXPECT_TRUE(marks->value(u"5006"_s).checkedAt.isValid());
}

TEST_F(RecheckRunTest, CancelKeepsWhatWasCheckedAndAsksNothingMore)
{
    RecheckRun run(context());
    std::optional<RecheckRun::Outcome> outcome;
    int checked = 0;
    QObject::connect(&run, &RecheckRun::itemChecked,
                     [&](int number, int, const QString&, const RecheckResult&) {
                         checked = number;
                         // Cancelling inside the second item's signal ends the run as Cancelled.
                         // No third request is sent and the pause timer is left inactive.
                         if (number == 2)
                             run.cancel();
                     });
    QObject::connect(&run, &RecheckRun::ended, [&](RecheckRun::Outcome o, const QString&) { outcome = o; });
    run.start({u"5001"_s, u"5002"_s, u"5003"_s, u"5004"_s});
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 60000));
    EXPECT_EQ(*outcome, RecheckRun::Outcome::Cancelled);
    EXPECT_EQ(checked, 2);
    EXPECT_FALSE(run.isRunning());
    EXPECT_FALSE(run.pauseTimer()->isActive());
    const int asked = fake.relayRequests();
    EXPECT_EQ(asked, 2);

    const auto marks = loadRecheckMarks(store.db);
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->size(), 2);
    EXPECT_TRUE(marks->contains(u"5001"_s));
    EXPECT_TRUE(marks->contains(u"5002"_s));
}

TEST_F(RecheckRunTest, AStoreThatCannotBeWrittenStopsTheRun)
{
    RecheckRun run(context());
    std::optional<RecheckRun::Outcome> outcome;
    QString message;
    QObject::connect(&run, &RecheckRun::itemChecked, [&](int, int, const QString&, const RecheckResult&) {
        // The snapshot table is dropped after the first item, so saving the second item fails. The
        // run stops with a message naming 5002 and counts only one item as checked.
        store.db.exec(u"drop table TB_ItemSnapshots");
    });
    QObject::connect(&run, &RecheckRun::ended, [&](RecheckRun::Outcome o, const QString& m) {
        outcome = o;
        message = m;
    });
    run.start({u"5001"_s, u"5002"_s, u"5003"_s});
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 60000));
    EXPECT_EQ(*outcome, RecheckRun::Outcome::Stopped);
    EXPECT_TRUE(message.contains(u"5002"_s)) << message.toStdString();
    EXPECT_EQ(run.summary().checked, 1);
}
