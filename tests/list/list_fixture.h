/*
 * Test helpers that insert a group or an item row straight into the store's tables and return the
 * new row's id. List tests can then build their data without going through the code under test.
 */
#pragma once

#include "store/store.h"
#include "test_util.h"

#include <QString>

#include <cstdint>

namespace qmtest {

inline std::int64_t addGroup(qm::Database& db, const QString& name, int tag = qm::ListTag)
{
    db.run(u"insert into TB_Groups(GroupName,Tag) values(?1,?2)", name, tag);
    return db.lastInsertId();
}

struct RowSpec
{
    QString id;
    QString title;
    int sales = 0;
    double price = 0;
    bool downloaded = false;
    bool checked = false;
    QString remark;
};

// Flags are stored as 1 or 0. The link is a fixed prefix followed by the id, so a keyword can
// match a row through its link alone.
inline std::int64_t addRow(qm::Database& db, std::int64_t group, const RowSpec& r, int tag = qm::ListTag)
{
    db.run(
        u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice,IsDownload,bcheck,remark)"
        u" values(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
        tag, group, r.id, QStringLiteral("http://item.taobao.com/item.htm?id=") + r.id, r.title, r.sales,
        r.price, r.downloaded ? 1 : 0, r.checked ? 1 : 0, r.remark);
    return db.lastInsertId();
}

} // namespace qmtest
