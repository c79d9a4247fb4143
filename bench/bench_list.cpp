// The item list with 100,000 rows: load (query + model + view ready), a
// column sort, storing the check marks, and the memory the loaded list takes.
//   QT_QPA_PLATFORM=offscreen bench_list

#include "list/item_list_page.h"
#include "store/item_snapshots.h"
#include "store/store.h"
#include "widgets/progress_panel.h"
#include "widgets/widget_prompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The second field of /proc/self/statm is resident pages; at 4,096 bytes a page, 25,600 pages is
// 100.0 MB. Returns 0 when the file can't be read.
double residentMegabytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024 * 1024) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qm::Database db = qm::openStore(dir.path(), u"bench-password"_s);
    // The one group the 100,000 rows point to through uGroup 1.
    db.run(u"insert into TB_Groups(GroupName,Tag) values('女装',0)");
    constexpr int rows = 100000;
    // One transaction and one prepared statement, reset for each row, so making the store takes
    // seconds rather than one commit per row.
    db.transaction([&] {
        qm::Statement insert = db.prepare(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,"
                                          u"SalePrice,bcheck) values(0,1,?1,?2,?3,?4,?5,?6)");
        for (int i = 0; i < rows; ++i) {
            // Ids are scattered rather than in insert order: i = 200 gives 1,583,800 mod 1,000,003
            // = 583,797, so id 520000583797; 7919 is coprime to 1,000,003, so no two rows below
            // that count share an id.
            const QString id = QString::number(520000000000LL + i * 7919LL % 1000003);
            insert.reset();
            insert.bindAll(id, u"http://item.taobao.com/item.htm?id="_s + id,
                           u"2024夏季新款韩版修身显瘦气质连衣裙女装中长款 "_s + QString::number(i), i % 977,
                           (i % 50000) / 100.0, i % 3 == 0 ? 1 : 0);
            insert.run();
        }
    });
    // --with-snapshots: every line was written to a package (its snapshot is
    // kept: a title, six SKUs); --with-changes: and re-checked, each line
    // with a change text.
    const QStringList arguments = QCoreApplication::arguments();
    // --with-changes brings the snapshots in as well, since the check columns live on the snapshot
    // rows.
    const bool withChanges = arguments.contains(u"--with-changes"_s);
    if (withChanges || arguments.contains(u"--with-snapshots"_s)) {
        QList<qm::SkuSnapshot> skus;
        for (int k = 0; k < 6; ++k)
            skus.append({u"1627207:2834%1;20509:2831%2"_s.arg(k).arg(k), u"59.00"_s, u"33"_s});
        const QString skuText = qm::skusText(skus);
        db.transaction([&] {
            qm::Statement insert = db.prepare(
                u"insert or replace into TB_ItemSnapshots(num_iid,TakenAt,Package,Title,Price,Skus,Quantity,"
                u"OnSale,CheckText,CheckTone,CheckState,CheckedAt) values(?1,'2026-12-01 10:00:00',"
                u"'/home/shop/淘宝助理数据包_2612011000.csv',?2,'59.00',?3,'200',1,?4,?5,?6,?7)");
            for (int i = 0; i < rows; ++i) {
                // The same id formula as the items, so each snapshot matches one stored item.
                const QString id = QString::number(520000000000LL + i * 7919LL % 1000003);
                insert.reset();
                insert.bindAll(id, u"2024夏季新款韩版修身显瘦气质连衣裙女装中长款 "_s + QString::number(i),
                               skuText);
                if (withChanges) {
                    // Only with --with-changes are ?4 to ?7 bound: even rows get one change text
                    // with tone 1, odd rows the other with tone 0.
                    insert.bind(4, i % 2 == 0 ? u"涨价 59.00→65.00"_s : u"库存 200→12"_s);
                    insert.bind(5, i % 2 == 0 ? 1 : 0);
                    insert.bind(6, 1);
                    insert.bind(7, u"2026-12-02 10:00:00"_s);
                }
                insert.run();
            }
        });
    }

    // The list is read from the database file, as after a restart: not from
    // its log, nor from the pages the inserts left in the store's cache.
    db.exec(u"PRAGMA wal_checkpoint(TRUNCATE)");
    // Assigning an empty Database closes the store before it is opened again.
    db = qm::Database();
    // Written out before the clock starts: the disk is not still busy with the rows just made.
    ::sync();
    db = qm::openStore(dir.path(), u"bench-password"_s);

    QWidget host;
    host.resize(1200, 800);
    auto* panel = new qm::ProgressPanel(u"正在处理中..."_s, &host);
    auto* totals = new QLabel(&host);
    qm::WidgetPrompter prompter(&host);
    auto* page = new qm::ItemListPage({&db, &prompter, panel, totals, &host}, &host);
    auto* layout = new QVBoxLayout(&host);
    layout->addWidget(page);
    host.show();
    // The host is laid out and painted before the clock starts, so the first repaint below is the
    // list's own.
    QApplication::processEvents();

    const double before = residentMegabytes();
    QElapsedTimer timer;
    timer.start();
    page->refreshData();
    // repaint draws at once, so the timed span ends with the view drawn rather than only the model
    // filled.
    page->view()->viewport()->repaint();
    const qint64 loadMs = timer.elapsed();
    const double loaded = residentMegabytes();

    timer.restart();
    page->sortByColumn(qm::ItemRow::Price);
    page->view()->viewport()->repaint();
    const qint64 sortPriceMs = timer.elapsed();
    timer.restart();
    page->sortByColumn(qm::ItemRow::Title);
    page->view()->viewport()->repaint();
    const qint64 sortTitleMs = timer.elapsed();

    timer.restart();
    // No mark changed yet, so this save measures finding the changes alone.
    page->autoSaveStatus();
    const qint64 saveMs = timer.elapsed();
    page->checkAllLines(true); // two thirds of the marks change
    timer.restart();
    page->autoSaveStatus();
    const qint64 saveChangedMs = timer.elapsed();
    page->checkAllLines(false); // every mark changes
    timer.restart();
    page->autoSaveStatus();
    const qint64 saveAllMs = timer.elapsed();

    // rowCount shows the list really loaded all 100,000 rows, not only a visible part.
    std::printf("rows loaded:            %d\n", page->model()->rowCount());
    std::printf("RefreshData end to end: %lld ms\n", static_cast<long long>(loadMs));
    std::printf("sort by price:          %lld ms\n", static_cast<long long>(sortPriceMs));
    std::printf("sort by title:          %lld ms\n", static_cast<long long>(sortTitleMs));
    std::printf("AutoSaveStatus:         %lld ms (no mark changed)\n", static_cast<long long>(saveMs));
    std::printf("AutoSaveStatus:         %lld ms (2/3 of the marks changed)\n",
                static_cast<long long>(saveChangedMs));
    std::printf("AutoSaveStatus:         %lld ms (every mark changed)\n", static_cast<long long>(saveAllMs));
    std::printf("memory of the list:     %.1f MB (resident %.1f -> %.1f MB)\n", loaded - before, before,
                loaded);
    return 0;
}
