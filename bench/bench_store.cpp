// Inserts through the store wrapper, one statement per row with bound
// parameters and no enclosing transaction, as the program issues them.

#include "store/store.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

void BM_AutocommitInserts(benchmark::State& state)
{
    QTemporaryDir dir;
    qm::Database db = qm::openStore(dir.path(), u"bench-password"_s);
    qint64 n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i, ++n) {
            const QString id = QString::number(600000000000 + n);
            db.run(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice)"
                   u" values(?1,?2,?3,?4,?5,?6,?7)",
                   0, 1, id, u"http://item.taobao.com/item.htm?id="_s + id, u"韩版 夏季 新款 连衣裙 "_s + id,
                   12, 99.5);
        }
    }
    state.counters["rows/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_AutocommitInserts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
