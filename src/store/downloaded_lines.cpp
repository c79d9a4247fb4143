/*
 * Small updates and look-ups on TB_URL lines, each run as a single bound statement through
 * Database.
 */
#include "downloaded_lines.h"

#include "store/store.h"

using namespace Qt::StringLiterals;

namespace qm {

void markWritten(Database& db, std::int64_t key, const QString& remark)
{
    db.run(u"update TB_URL set IsDownload=1,remark=?1,bcheck=0 where uniqid=?2", remark, key);
}

void fillEmptyTitle(Database& db, std::int64_t key, const QString& title)
{
    // Coalesce and trim make a null title and an all-space title both compare equal to '', so only
    // those get overwritten.
    db.run(u"update TB_URL set title=?1 where uniqid=?2 and trim(coalesce(title,''))=''", title, key);
}

std::optional<QString> pagePriceOf(Database& db, const QString& numIid)
{
    return db.scalarText(u"select SalePrice from TB_URL where num_iid=?1 and tag=?2", numIid, ListTag);
}

std::optional<std::int64_t> lineOf(Database& db, const QString& numIid)
{
    // Trimming num_iid also matches lines stored with surrounding spaces. When the item appears on
    // several lines, ordering by uniqid with limit 1 picks the lowest key.
    Statement st =
        db.prepare(u"select uniqid from TB_URL where trim(num_iid)=?1 and tag=?2 order by uniqid limit 1");
    st.bindAll(numIid, ListTag);
    if (!st.step())
        return std::nullopt;
    const std::int64_t key = st.integer(0);
    st.reset();
    return key;
}

} // namespace qm
