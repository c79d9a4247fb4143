// qmartex-cli list against the raw select through the same SQLCipher
// library: wall time, CPU time and peak resident memory of each as its own
// process, over a store of N rows (default 100,000), output to /dev/null.
// --json lists with --json. Both are started from a small launcher process
// of their own: a child forked from this process would count the memory
// this process holds at the fork as its own.
//   bench_cli_list [ROWS] [ROUNDS] [--json]     (QM_BENCH_CLI=PATH: list with that program)

#include "store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The child mode: the select the list runs, printed as the sqlcipher shell
// prints it (columns joined by '|', one row a line).
int rawSelect(const char* path, const char* key)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    sqlite3_key(db, key, int(std::strlen(key)));
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db,
                           "select Uniqid, detail_url, title, SaleNum, SalePrice, IsDownload, bcheck, remark "
                           "from TB_URL where tag=0",
                           -1, &stmt, nullptr) != SQLITE_OK)
        return 1;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                std::fputc('|', stdout);
            const unsigned char* text = sqlite3_column_text(stmt, c);
            if (text)
                std::fputs(reinterpret_cast<const char*>(text), stdout);
        }
        std::fputc('\n', stdout);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return 0;
}

struct Measure
{
    double ms = 0;
    double cpuMs = 0;
    double peakMb = 0;
};

// The launcher mode: runs the program with its output to /dev/null and
// prints its wall time, CPU time and peak resident memory.
int launch(char** args)
{
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(args[0], args);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const double cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    std::printf("%f %f %f\n", ms, cpuMs, double(usage.ru_maxrss) / 1024.0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s ended with status %d\n", args[0], status);
    return 0;
}

// Runs the program from the launcher; its wall time, CPU time and peak RSS.
Measure runOnce(const QStringList& args)
{
    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start(QCoreApplication::applicationFilePath(), QStringList{u"--launch"_s} + args);
    launcher.waitForFinished(-1);
    const QList<QByteArray> figures = launcher.readAllStandardOutput().trimmed().split(' ');
    Measure m;
    if (figures.size() == 3) {
        m.ms = figures[0].toDouble();
        m.cpuMs = figures[1].toDouble();
        m.peakMb = figures[2].toDouble();
    }
    return m;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--raw-select") == 0)
        return rawSelect(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "--launch") == 0)
        return launch(argv + 2);

    QCoreApplication app(argc, argv);
    QStringList numbers = app.arguments().mid(1);
    const bool json = numbers.removeAll(u"--json"_s) > 0;
    const int rows = numbers.size() > 0 ? numbers[0].toInt() : 100000;
    const int rounds = numbers.size() > 1 ? numbers[1].toInt() : 5;
    QTemporaryDir dir;
    const QString home = dir.filePath(u"home"_s);
    const QString config = dir.filePath(u"Qmartex.ini"_s);
    // QM_BENCH_CLI: another build's program to list with (the store is made by this one).
    const QString cli = qEnvironmentVariableIsEmpty("QM_BENCH_CLI") ? QString::fromUtf8(QM_CLI_PATH)
                                                                    : qEnvironmentVariable("QM_BENCH_CLI");
    if (QProcess::execute(cli,
                          {u"--home"_s, home, u"--config"_s, config, u"groups"_s, u"add"_s, u"女装"_s}) != 0)
        return 1;
    const QString password = QSettings(config, QSettings::IniFormat).value(u"DatabasePassword"_s).toString();
    {
        qm::Database db = qm::openStore(home, password);
        db.transaction([&] {
            qm::Statement insert =
                db.prepare(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,"
                           u"SalePrice,bcheck,remark) values(0,1,?1,?2,?3,?4,?5,?6,?7)");
            for (int i = 0; i < rows; ++i) {
                const QString id = QString::number(520000000000LL + i * 7919LL % 1000003);
                insert.reset();
                insert.bindAll(id, u"http://item.taobao.com/item.htm?id="_s + id,
                               u"2024夏季新款韩版修身显瘦气质连衣裙女装中长款 "_s + QString::number(i),
                               i % 977, (i % 50000) / 100.0, i % 3 == 0 ? 1 : 0, u"已下载于 2026-12-16"_s);
                insert.run();
            }
        });
    }
    const QString storeFile = qm::storePath(home);
    const QStringList raw{QCoreApplication::applicationFilePath(), u"--raw-select"_s, storeFile, password};
    QStringList list{cli, u"--home"_s, home, u"--config"_s, config, u"list"_s};
    if (json)
        list.append(u"--json"_s);
    std::vector<double> rawMs, listMs, rawCpu, listCpu, rawMb, listMb;
    for (int round = 0; round < rounds; ++round) {
        const Measure r = runOnce(raw);
        const Measure l = runOnce(list);
        rawMs.push_back(r.ms);
        rawCpu.push_back(r.cpuMs);
        rawMb.push_back(r.peakMb);
        listMs.push_back(l.ms);
        listCpu.push_back(l.cpuMs);
        listMb.push_back(l.peakMb);
    }
    std::printf("rows: %d, rounds: %d (medians)%s\n", rows, rounds, json ? ", list --json" : "");
    std::printf("raw select (SQLCipher library): %8.1f ms  CPU %8.1f ms  peak RSS %6.1f MB\n", median(rawMs),
                median(rawCpu), median(rawMb));
    std::printf("qmartex-cli list:               %8.1f ms  CPU %8.1f ms  peak RSS %6.1f MB\n", median(listMs),
                median(listCpu), median(listMb));
    std::printf("list / raw: time %.2fx  CPU %.2fx\n", median(listMs) / median(rawMs),
                median(listCpu) / median(rawCpu));
    return 0;
}
