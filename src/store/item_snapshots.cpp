/*
 * Keeps one snapshot row per item number in TB_ItemSnapshots, with the item's last re-check mark
 * beside it, and copies that mark onto the item's TB_URL lines so the list can show it.
 * writeSnapshot replaces the row and clears the mark in both tables. saveRecheckMark writes the
 * mark to both tables in one transaction. Times are stored as fixed 19-character local-time text
 * and SKUs as compact JSON text. Loading and saving report a DbError as a Failure naming the item
 * instead of throwing it.
 */
#include "item_snapshots.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Any stored value other than the Alarm or Good number becomes Normal, including a NULL (read as
// 0) or an unknown value such as 7.
ChangeTone toneFrom(std::int64_t tone)
{
    return tone == int(ChangeTone::Alarm)  ? ChangeTone::Alarm
           : tone == int(ChangeTone::Good) ? ChangeTone::Good
                                           : ChangeTone::Normal;
}

// Likewise, any value other than Changed or Failed reads back as Unchanged.
RecheckState stateFrom(std::int64_t state)
{
    return state == int(RecheckState::Changed)  ? RecheckState::Changed
           : state == int(RecheckState::Failed) ? RecheckState::Failed
                                                : RecheckState::Unchanged;
}

const QString kTimeFormat = u"yyyy-MM-dd HH:mm:ss"_s;

QString timeText(const QDateTime& time)
{
    // An invalid time is stored as empty text, which timeFrom turns back into an invalid
    // QDateTime.
    return time.isValid() ? time.toString(kTimeFormat) : QString();
}

// Read by hand: parsing with a format string costs tens of microseconds a
// time, too much for the marks of a long list.
QDateTime timeFrom(const QString& text)
{
    // Only the exact width of the format is accepted; empty text or any other length gives an
    // invalid QDateTime.
    if (text.size() != 19)
        return {};
    const QStringView t(text);
    // Only the digit positions are read and the separators are never checked. A non-numeric field
    // reads as 0, which makes a date field invalid but is a valid hour, minute or second.
    const QDate date(t.mid(0, 4).toInt(), t.mid(5, 2).toInt(), t.mid(8, 2).toInt());
    const QTime time(t.mid(11, 2).toInt(), t.mid(14, 2).toInt(), t.mid(17, 2).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    // This constructor yields local time, matching how timeText wrote it.
    return QDateTime(date, time);
}

} // namespace

void ensureSnapshotTable(Database& db)
{
    // num_iid as the primary key is what lets the insert or replace in writeSnapshot swap out an
    // item's earlier row.
    db.exec(u"create table if not exists TB_ItemSnapshots ("
            u" num_iid text primary key,"
            u" TakenAt text,"
            u" Package text,"
            u" Title text,"
            u" Price text,"
            u" Skus text,"
            u" Quantity text,"
            u" OnSale integer,"
            u" CheckText text,"
            u" CheckTone integer,"
            u" CheckState integer,"
            u" CheckedAt text)");
    // The list reads the marks with every load: from this small index, not
    // from the wide rows of the snapshots (a store of items written but never
    // re-checked finds it empty at once).
    db.exec(u"create index if not exists IX_ItemSnapshots_Marks on TB_ItemSnapshots"
            u" (num_iid, CheckState, CheckTone, CheckText) where CheckText is not null");
}

bool snapshotTableExists(Database& db)
{
    // Looks in the schema catalogue, so the result is true even when the table holds no rows.
    return db.scalarInt(
               u"select count(*) from sqlite_master where type='table' and name='TB_ItemSnapshots'") > 0;
}

QString skusText(const QList<SkuSnapshot>& skus)
{
    // Each SKU becomes an object of three strings; an empty list is stored as [].
    QJsonArray array;
    for (const SkuSnapshot& sku : skus)
        array.append(QJsonObject{
            {u"properties"_s, sku.properties}, {u"price"_s, sku.price}, {u"quantity"_s, sku.quantity}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<SkuSnapshot> skusFromText(const QString& text)
{
    QList<SkuSnapshot> skus;
    // Text that is not a JSON array (empty, malformed or an object) gives no SKUs. An element that
    // is not an object yields a SKU of empty strings.
    const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue& value : array) {
        const QJsonObject o = value.toObject();
        skus.append({o.value(u"properties"_s).toString(), o.value(u"price"_s).toString(),
                     o.value(u"quantity"_s).toString()});
    }
    return skus;
}

void writeSnapshot(Database& db, const ItemSnapshot& s)
{
    // Replacing the whole row nulls the four check columns, so the new snapshot starts without a
    // mark.
    db.run(
        u"insert or replace into TB_ItemSnapshots"
        u"(num_iid,TakenAt,Package,Title,Price,Skus,Quantity,OnSale,CheckText,CheckTone,CheckState,CheckedAt)"
        u" values(?1,?2,?3,?4,?5,?6,?7,?8,null,null,null,null)",
        s.numIid, timeText(s.takenAt), s.package, s.title, s.price, skusText(s.skus), s.quantity,
        s.onSale ? 1 : 0);
    // Clears the mark on every TB_URL line of the item, whatever its tag, so no line keeps a mark
    // made against the old snapshot.
    db.run(u"update TB_URL set CheckText=null,CheckTone=null,CheckState=null where num_iid=?1", s.numIid);
}

Result<std::optional<ItemSnapshot>> loadSnapshot(Database& db, const QString& numIid)
{
    try {
        Statement st = db.prepare(u"select TakenAt,Package,Title,Price,Skus,Quantity,OnSale"
                                  u" from TB_ItemSnapshots where num_iid=?1");
        st.bind(1, numIid);
        // No row means no snapshot, which is returned as a successful empty result rather than a
        // failure.
        if (!st.step())
            return std::optional<ItemSnapshot>();
        ItemSnapshot s;
        s.numIid = numIid;
        s.takenAt = timeFrom(st.text(0));
        s.package = st.text(1);
        s.title = st.text(2);
        s.price = st.text(3);
        s.skus = skusFromText(st.text(4));
        s.quantity = st.text(5);
        // Any non-zero OnSale reads back as on sale.
        s.onSale = st.integer(6) != 0;
        st.reset();
        return std::optional<ItemSnapshot>(std::move(s));
    } catch (const DbError& e) {
        return Failure{u"无法读取宝贝 %1 的下载记录: %2"_s.arg(numIid, e.message())};
    }
}

Result<> saveRecheckMark(Database& db, const QString& numIid, const RecheckMark& mark)
{
    try {
        // A DbError from either update rolls both back inside transaction and is rethrown, then
        // caught below as a Failure.
        db.transaction([&] {
            // For an item without a snapshot row this changes nothing and raises no error; the
            // second update is guarded the same way.
            db.run(u"update TB_ItemSnapshots set CheckText=?1,CheckTone=?2,CheckState=?3,CheckedAt=?4"
                   u" where num_iid=?5",
                   mark.text, int(mark.tone), int(mark.state), timeText(mark.checkedAt), numIid);
            // The lines of the item show it without a look-up (an item without a snapshot has no mark).
            db.run(u"update TB_URL set CheckText=?1,CheckTone=?2,CheckState=?3 where num_iid=?4"
                   u" and exists(select 1 from TB_ItemSnapshots where num_iid=?4)",
                   mark.text, int(mark.tone), int(mark.state), numIid);
        });
    } catch (const DbError& e) {
        return Failure{u"无法保存宝贝 %1 的复查结果: %2"_s.arg(numIid, e.message())};
    }
    return {};
}

Result<QHash<QString, RecheckMark>> loadRecheckMarks(Database& db, MarkTimes times)
{
    QHash<QString, RecheckMark> marks;
    try {
        Statement st = db.prepare(u"select num_iid,CheckText,CheckTone,CheckState,CheckedAt"
                                  u" from TB_ItemSnapshots where CheckText is not null");
        // The filter matches the partial index's condition. Items whose CheckText is null give no
        // entry in the result.
        while (st.step()) {
            RecheckMark mark;
            mark.text = st.text(1);
            mark.tone = toneFrom(st.integer(2));
            mark.state = stateFrom(st.integer(3));
            // With MarkTimes::Skip, CheckedAt is still selected but never parsed, so checkedAt
            // stays invalid.
            if (times == MarkTimes::Read)
                mark.checkedAt = timeFrom(st.text(4));
            // num_iid is the table's primary key, so each item number gives one entry.
            marks.insert(st.text(0), std::move(mark));
        }
    } catch (const DbError& e) {
        // A failure midway discards the marks gathered so far; only the Failure comes back.
        return Failure{u"无法读取复查结果: "_s + e.message()};
    }
    return marks;
}

} // namespace qm
