/*
 * Tests the recheck comparison helpers compareWithSnapshot, failedResult, removedResult and
 * snapshotOf. Each comparison takes packaged(), the item as written to a package, changes a fresh
 * copy of it and compares the two. It then checks the mark's text, tone and state, and the kinds
 * of the listed changes in order. Prices are compared as amounts rounded to the cent, and as
 * trimmed text when they do not parse as an amount.
 */
#include "recheck/recheck_compare.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Four SKUs keyed by property string, priced 59.00 to 65.00 with stock 100, 50, 30 and 20. The
// item itself is priced 59.00 with quantity 200 and is on sale.
ItemSnapshot packaged()
{
    ItemSnapshot s;
    s.numIid = u"4001"_s;
    s.title = u"演示宝贝 韩版雪纺连衣裙"_s;
    s.price = u"59.00"_s;
    s.quantity = u"200"_s;
    s.skus = {{u"1:1;2:1"_s, u"59.00"_s, u"100"_s},
              {u"1:2;2:1"_s, u"61.00"_s, u"50"_s},
              {u"1:3;2:1"_s, u"63.00"_s, u"30"_s},
              {u"1:4;2:1"_s, u"65.00"_s, u"20"_s}};
    s.onSale = true;
    return s;
}

// change edits the current copy, and kinds lists the expected change kinds in order.
struct CompareCase
{
    const char* name;
    std::function<void(ItemSnapshot&)> change;
    QString text;
    ChangeTone tone;
    RecheckState state;
    QList<ChangeKind> kinds;
};

QList<ChangeKind> kindsOf(const RecheckResult& r)
{
    QList<ChangeKind> kinds;
    for (const ItemChange& c : r.changes)
        kinds.append(c.kind);
    return kinds;
}

} // namespace

TEST(RecheckCompare, ChangeTextsColoursAndKinds)
{
    // The SKU cases show that SKUs are matched by property key, not by position: swapped SKUs
    // compare equal, and a SKU missing now produces no change.
    const QList<CompareCase> cases = {
        {"nothing", [](ItemSnapshot&) {}, u"无变化"_s, ChangeTone::Normal, RecheckState::Unchanged, {}},
        {"same price written differently",
         [](ItemSnapshot& s) { s.price = u"59"_s; },
         u"无变化"_s,
         ChangeTone::Normal,
         RecheckState::Unchanged,
         {}},
        {"price rise",
         [](ItemSnapshot& s) { s.price = u"65.00"_s; },
         u"涨价 59.00→65.00"_s,
         ChangeTone::Alarm,
         RecheckState::Changed,
         {ChangeKind::Price}},
        {"price fall",
         [](ItemSnapshot& s) { s.price = u"49.5"_s; },
         u"降价 59.00→49.50"_s,
         ChangeTone::Good,
         RecheckState::Changed,
         {ChangeKind::Price}},
        {"three SKU prices",
         [](ItemSnapshot& s) {
             // Two rises and one fall among the SKUs give a single count text with Normal tone,
             // yet each changed SKU still yields its own SkuPrice change.
             s.skus[0].price = u"58.00"_s;
             s.skus[2].price = u"70.00"_s;
             s.skus[3].price = u"66.00"_s;
         },
         u"SKU 3 项变价"_s,
         ChangeTone::Normal,
         RecheckState::Changed,
         {ChangeKind::SkuPrice, ChangeKind::SkuPrice, ChangeKind::SkuPrice}},
        {"SKUs in another order",
         [](ItemSnapshot& s) { std::swap(s.skus[0], s.skus[3]); },
         u"无变化"_s,
         ChangeTone::Normal,
         RecheckState::Unchanged,
         {}},
        {"a SKU that went is no price change",
         [](ItemSnapshot& s) { s.skus.removeLast(); },
         u"无变化"_s,
         ChangeTone::Normal,
         RecheckState::Unchanged,
         {}},
        {"sold out",
         [](ItemSnapshot& s) { s.quantity = u"0"_s; },
         u"售罄"_s,
         ChangeTone::Alarm,
         RecheckState::Changed,
         {ChangeKind::SoldOut}},
        {"fewer in stock",
         [](ItemSnapshot& s) { s.quantity = u"12"_s; },
         u"库存 200→12"_s,
         ChangeTone::Normal,
         RecheckState::Changed,
         {ChangeKind::Quantity}},
        {"title",
         [](ItemSnapshot& s) { s.title = u"演示宝贝 新款"_s; },
         u"标题已改"_s,
         ChangeTone::Normal,
         RecheckState::Changed,
         {ChangeKind::Title}},
        {"taken to the warehouse",
         [](ItemSnapshot& s) { s.onSale = false; },
         u"已下架"_s,
         ChangeTone::Alarm,
         RecheckState::Changed,
         {ChangeKind::Removed}},
        {"a fall and fewer in stock: green, both told",
         [](ItemSnapshot& s) {
             // A price fall and a stock fall are joined by "，" in the order Price, then Quantity,
             // and the fall's Good tone is kept.
             s.price = u"55.00"_s;
             s.quantity = u"150"_s;
         },
         u"降价 59.00→55.00，库存 200→150"_s,
         ChangeTone::Good,
         RecheckState::Changed,
         {ChangeKind::Price, ChangeKind::Quantity}},
        {"sold out beats a price fall for the colour",
         [](ItemSnapshot& s) {
             // Sold out is listed first, and its Alarm tone wins over the fall's Good tone.
             s.price = u"50.00"_s;
             s.quantity = u"0"_s;
         },
         u"售罄，降价 59.00→50.00"_s,
         ChangeTone::Alarm,
         RecheckState::Changed,
         {ChangeKind::SoldOut, ChangeKind::Price}},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh snapshot, so no change leaks into the next case.
        ItemSnapshot now = packaged();
        c.change(now);
        const RecheckResult r = compareWithSnapshot(packaged(), now);
        EXPECT_EQ(r.mark.text, c.text);
        EXPECT_EQ(r.mark.tone, c.tone);
        EXPECT_EQ(r.mark.state, c.state);
        EXPECT_EQ(kindsOf(r), c.kinds);
    }
}

TEST(RecheckCompare, ChangesCarryBeforeAndAfter)
{
    ItemSnapshot now = packaged();
    now.price = u"65.00"_s;
    now.skus[1].price = u"60.00"_s;
    now.quantity = u"12"_s;
    const RecheckResult r = compareWithSnapshot(packaged(), now);
    // The order is Price, SkuPrice, Quantity. A quantity of 12 is not 0, so it counts as Quantity
    // rather than SoldOut.
    ASSERT_EQ(r.changes.size(), 3);
    EXPECT_EQ(r.changes[0], (ItemChange{ChangeKind::Price, u"59.00"_s, u"65.00"_s, {}}));
    // A SKU change carries its property key; item-level changes carry an empty key.
    EXPECT_EQ(r.changes[1], (ItemChange{ChangeKind::SkuPrice, u"61.00"_s, u"60.00"_s, u"1:2;2:1"_s}));
    EXPECT_EQ(r.changes[2], (ItemChange{ChangeKind::Quantity, u"200"_s, u"12"_s, {}}));
    // The text follows the same order as the changes. The one changed SKU is reported as a count,
    // not as its prices.
    EXPECT_EQ(r.mark.text, u"涨价 59.00→65.00，SKU 1 项变价，库存 200→12"_s);
}

TEST(RecheckCompare, AFailureIsShownAsItIsAndIsNoChange)
{
    // failedResult trims the message for display, gives Failed state with Normal tone, and lists a
    // single Failed change.
    const RecheckResult r = failedResult(u" 连接被拒绝 "_s);
    EXPECT_EQ(r.mark.text, u"连接被拒绝"_s);
    EXPECT_EQ(r.mark.state, RecheckState::Failed);
    EXPECT_EQ(r.mark.tone, ChangeTone::Normal);
    ASSERT_EQ(r.changes.size(), 1);
    EXPECT_EQ(r.changes[0].kind, ChangeKind::Failed);

    // removedResult produces the same mark as an item whose onSale has become false.
    const RecheckResult gone = removedResult(packaged());
    EXPECT_EQ(gone.mark.text, u"已下架"_s);
    EXPECT_EQ(gone.mark.tone, ChangeTone::Alarm);
    EXPECT_EQ(gone.mark.state, RecheckState::Changed);
}

TEST(RecheckCompare, TheSnapshotOfAnItemKeepsWhatTheSourceSaid)
{
    Item item;
    item.numIid = u"4001"_s;
    item.title = u"标题"_s;
    item.price = u"128.00"_s;
    item.num = u"7"_s;
    item.approveStatus = u"onsale"_s;
    item.skus = {{u"128.00"_s, u"3"_s, u"1:1"_s}, {u"130.00"_s, u"4"_s, u"1:2"_s}};
    const QDateTime at(QDate(2026, 12, 16), QTime(10, 0, 0));
    const ItemSnapshot s = snapshotOf(item, u"/p/a.csv"_s, at);
    EXPECT_EQ(s.numIid, u"4001"_s);
    EXPECT_EQ(s.price, u"128.00"_s);
    EXPECT_EQ(s.quantity, u"7"_s);
    EXPECT_EQ(s.package, u"/p/a.csv"_s);
    EXPECT_EQ(s.takenAt, at);
    EXPECT_TRUE(s.onSale);
    EXPECT_EQ(s.skus, (QList<SkuSnapshot>{{u"1:1"_s, u"128.00"_s, u"3"_s}, {u"1:2"_s, u"130.00"_s, u"4"_s}}));
    item.approveStatus = u"instock"_s;
    // Any approveStatus other than "onsale", here "instock", gives onSale false.
    EXPECT_FALSE(snapshotOf(item, {}, at).onSale);
}

// Prices are compared as amounts to the cent (Money), never as doubles; a
// price that is no amount is compared as text.
TEST(RecheckCompare, PricesAreComparedToTheCent)
{
    // Worked examples: " 59.001 " is trimmed and rounds to 59.00; 99.995 rounds half up to 100.00;
    // 12.344 rounds to 12.34 and 12.345 to 12.35, which is a rise. Text that does not parse, such
    // as an empty string or "1e2", is labelled 价格 with Normal tone. A parsed side is shown with
    // two decimals, and an unparsed side as given.
    const struct
    {
        const char16_t* before;
        const char16_t* now;
        const char16_t* text;
        ChangeTone tone;
    } cases[] = {
        {u"59.00", u"59", u"无变化", ChangeTone::Normal},
        {u"59.00", u" 59.001 ", u"无变化", ChangeTone::Normal},
        {u"0.3", u"0.30", u"无变化", ChangeTone::Normal},
        {u"12.345", u"12.35", u"无变化", ChangeTone::Normal}, // as doubles: 12.34 against 12.35
        {u"100", u"99.995", u"无变化", ChangeTone::Normal},
        {u"99.00", u"100", u"涨价 99.00→100.00", ChangeTone::Alarm},
        {u"100", u"99.99", u"降价 100.00→99.99", ChangeTone::Good},
        {u"12.344", u"12.345", u"涨价 12.34→12.35", ChangeTone::Alarm},
        // 2^53 cents and one more: doubles cannot tell them apart.
        {u"90071992547409.93", u"90071992547409.94", u"涨价 90071992547409.93→90071992547409.94",
         ChangeTone::Alarm},
        {u"59.00", u"面议", u"价格 59.00→面议", ChangeTone::Normal},
        {u"59.00", u"", u"价格 59.00→", ChangeTone::Normal},
        {u"1e2", u"100", u"价格 1e2→100.00", ChangeTone::Normal}, // an exponent is no price
        {u"面议", u" 面议 ", u"无变化", ChangeTone::Normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.before).toStdString() + " → " +
                     QString::fromUtf16(c.now).toStdString());
        ItemSnapshot before = packaged();
        ItemSnapshot now = packaged();
        before.price = QString::fromUtf16(c.before);
        now.price = QString::fromUtf16(c.now);
        const RecheckResult r = compareWithSnapshot(before, now);
        EXPECT_EQ(r.mark.text, QString::fromUtf16(c.text));
        EXPECT_EQ(r.mark.tone, c.tone);
    }

    // SKU prices likewise.
    ItemSnapshot now = packaged();
    // 59.004 rounds to 59.00 and is unchanged. 61.005 rounds to 61.01 and differs from 61.00, and
    // the change keeps the raw text "61.005" as its after value.
    now.skus[0].price = u"59.004"_s;
    now.skus[1].price = u"61.005"_s;
    const RecheckResult r = compareWithSnapshot(packaged(), now);
    ASSERT_EQ(r.changes.size(), 1);
    EXPECT_EQ(r.changes[0], (ItemChange{ChangeKind::SkuPrice, u"61.00"_s, u"61.005"_s, u"1:2;2:1"_s}));
}
