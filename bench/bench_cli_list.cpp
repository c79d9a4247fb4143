// qmartex-cli list against the raw select through the same SQLCipher
// library: wall time and peak resident memory of each as its own process,
// over a store of N rows (default 100,000), output to /dev/null.
//   bench_cli_list [ROWS] [ROUNDS]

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
    double peakMb = 0;
};

// Runs the program with its output to /dev/null; wall time and peak RSS.
Measure runOnce(const std::vector<std::string>& args)
{
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Measure m;
    m.ms = double(timer.nsecsElapsed()) / 1e6;
    m.peakMb = double(usage.ru_maxrss) / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s ended with status %d\n", args[0].c_str(), status);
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

    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    QTemporaryDir dir;
    const QString home = dir.filePath(u"home"_s);
    const QString config = dir.filePath(u"Qmartex.ini"_s);
    const QString cli = QString::fromUtf8(QM_CLI_PATH);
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
    const std::string storeFile = qm::storePath(home).toStdString();
    const std::vector<std::string> raw{QCoreApplication::applicationFilePath().toStdString(), "--raw-select",
                                       storeFile, password.toStdString()};
    const std::vector<std::string> list{cli.toStdString(),    "--home", home.toStdString(), "--config",
                                        config.toStdString(), "list"};
    std::vector<double> rawMs, listMs, rawMb, listMb;
    for (int round = 0; round < rounds; ++round) {
        const Measure r = runOnce(raw);
        const Measure l = runOnce(list);
        rawMs.push_back(r.ms);
        rawMb.push_back(r.peakMb);
        listMs.push_back(l.ms);
        listMb.push_back(l.peakMb);
    }
    const double rawTime = median(rawMs);
    const double listTime = median(listMs);
    std::printf("rows: %d, rounds: %d (medians)\n", rows, rounds);
    std::printf("raw select (SQLCipher library): %8.1f ms  peak RSS %6.1f MB\n", rawTime, median(rawMb));
    std::printf("qmartex-cli list:               %8.1f ms  peak RSS %6.1f MB\n", listTime, median(listMb));
    std::printf("list / raw time: %.2fx\n", listTime / rawTime);
    return 0;
}
