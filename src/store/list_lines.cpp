/*
 * Writes new lines of the list into TB_URL, and reads or updates single lines by key or item
 * number. ListLineWriter prepares its two statements once and reuses them for every line. begin
 * opens a write transaction, add is called once per line, and commit or rollback ends it. Each use
 * resets its statement, so no read stays open between lines.
 */
#include "list_lines.h"

#include "store/store.h"

namespace qm {

// Both statements are prepared here, so TB_URL must already exist. The writer keeps a pointer to
// db, which has to outlive it.
ListLineWriter::ListLineWriter(Database& db)
    : m_db(&db)
    , m_exists(db.prepare(u"select count(*) from TB_URL where num_iid=?1 and tag=?2"))
    , m_insert(db.prepare(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice)"
                          u" values(?1,?2,?3,?4,?5,?6,?7)"))
{
}

void ListLineWriter::begin()
{
    // begin immediate takes the write lock at the start rather than at the first insert.
    m_db->exec(u"begin immediate");
}

bool ListLineWriter::add(std::int64_t groupId, const NewListLine& line)
{
    m_exists.bindAll(line.numIid, ListTag);
    // count(*) always yields a row, so the count decides. An item already under ListTag is skipped
    // and add returns false.
    const bool known = m_exists.step() && m_exists.integer(0) != 0;
    m_exists.reset();
    if (known)
        return false;
    // The price text becomes a double before binding; text that is not a number becomes 0.0.
    m_insert.bindAll(ListTag, groupId, line.numIid, line.link, line.title, line.sales, line.price.toDouble());
    m_insert.run();
    // Clears the bindings as well, so the next add starts from a clean statement.
    m_insert.reset();
    return true;
}

void ListLineWriter::commit()
{
    m_db->exec(u"commit");
}

void ListLineWriter::rollback() noexcept
{
    // Both statements are reset first, so neither is left mid-step when the transaction is rolled
    // back.
    m_exists.reset();
    m_insert.reset();
    try {
        // This method is noexcept, so a DbError from the rollback is dropped here.
        m_db->exec(u"rollback");
    } catch (const DbError&) {
        // Nothing was open.
    }
}

bool isListLine(Database& db, std::int64_t key)
{
    // Only lines under ListTag count; a key that belongs to another tag gives false.
    return db.scalarInt(u"select count(*) from TB_URL where Uniqid=?1 and tag=?2", key, ListTag) != 0;
}

std::optional<QString> lineLink(Database& db, std::int64_t key)
{
    // Any tag matches. A missing key gives none, while a null detail_url gives a present but null
    // QString.
    return db.scalarText(u"select detail_url from TB_URL where Uniqid=?1", key);
}

void markWritten(Database& db, std::int64_t key, const QString& remark)
{
    db.run(u"update TB_URL set IsDownload=1,remark=?1,bcheck=0 where uniqid=?2", remark, key);
}

void writeRemark(Database& db, std::int64_t key, const QString& remark)
{
    db.run(u"update TB_URL set remark=?1 where uniqid=?2", remark, key);
}

void fillEmptyTitle(Database& db, std::int64_t key, const QString& title)
{
    db.run(u"update TB_URL set title=?1 where uniqid=?2 and trim(coalesce(title,''))=''", title, key);
}

std::optional<Money> pagePriceOf(Database& db, const QString& numIid)
{
    Statement price = db.prepare(u"select SalePrice from TB_URL where num_iid=?1 and tag=?2");
    price.bindAll(numIid, ListTag);
    if (!price.step())
        return std::nullopt;
    // Read as a real, so a null SalePrice gives 0.0 rather than none.
    const double yuan = price.real(0);
    price.reset();
    return Money::fromDouble(yuan);
}

std::optional<std::int64_t> lineOf(Database& db, const QString& numIid)
{
    // Trimming num_iid also matches lines stored with surrounding spaces; the lowest uniqid wins
    // among duplicates.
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
