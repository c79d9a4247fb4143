/*
 * Keeps a log in TB_Packaged with one row per item written to a package, holding the package file
 * and the write time as sortable text, and answers which package each item went into last.
 * ensurePackagedTable creates the table and index that the other functions rely on, and
 * packagedTableExists only checks for them.
 */
#include "packaged_items.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Times as text that sorts as it reads: the latest package is the greatest.
const QString kTimeFormat = u"yyyy-MM-dd HH:mm:ss.zzz"_s;

} // namespace

void ensurePackagedTable(Database& db)
{
    db.exec(u"create table if not exists TB_Packaged ("
            u" Uniqid integer primary key autoincrement,"
            u" num_iid text not null,"
            u" package text not null,"
            u" written text not null);"
            u"create index if not exists IX_TB_Packaged_num_iid on TB_Packaged(num_iid, written)");
}

bool packagedTableExists(Database& db)
{
    // The count is 2 only when both the table and its index are in sqlite_master; if either is
    // missing it is 1 or 0.
    return db.scalarInt(u"select count(*) from sqlite_master where (type='table' and name=?1)"
                        u" or (type='index' and name=?2)",
                        u"TB_Packaged"_s, u"IX_TB_Packaged_num_iid"_s) == 2;
}

void recordPackaged(Database& db, const QString& numIid, const QString& package, const QDateTime& when)
{
    db.run(u"insert into TB_Packaged(num_iid,package,written) values(?1,?2,?3)", numIid, package,
           when.toString(kTimeFormat));
}

QHash<QString, PackagedItem> latestPackages(Database& db, const QStringList& numIids)
{
    QHash<QString, PackagedItem> found;
    // Rows written in the same millisecond have equal written text, so the row inserted later,
    // with the higher Uniqid, wins.
    Statement latest = db.prepare(u"select package,written from TB_Packaged where num_iid=?1"
                                  u" order by written desc, Uniqid desc limit 1");
    for (const QString& numIid : numIids) {
        // Empty ids and repeated ids are skipped, so each item is looked up once.
        if (numIid.isEmpty() || found.contains(numIid))
            continue;
        latest.bind(1, numIid);
        if (latest.step()) {
            found.insert(numIid, {latest.text(0), QDateTime::fromString(latest.text(1), kTimeFormat)});
            latest.reset();
        }
    }
    return found;
}

} // namespace qm
