// qmartex-cli add-links over a list of N lines (default 100,000), each run
// on a fresh copy of the same store, so that every run stores every line.
// Meant to be timed from outside, for the CPU and peak memory of the whole
// intake:
//
//   bench_intake make DIR [LINES]   the store (one group "女装"), its settings
//                                   and DIR/links.txt
//   bench_intake run DIR [CLI]      a fresh copy of the store, then the CLI
//                                   (this build's unless given) in this process
//
//   farm-bench --vs 'bench_intake run DIR OTHER_CLI' -- bench_intake run DIR

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

int make(const QString& dir, int lines)
{
    QDir().mkpath(dir);
    const QString cli = QString::fromUtf8(QM_CLI_PATH);
    if (QProcess::execute(cli, {u"--home"_s, dir + u"/home0"_s, u"--config"_s, dir + u"/q.ini"_s, u"groups"_s,
                                u"add"_s, u"女装"_s}) != 0)
        return 1;
    QFile file(dir + u"/links.txt"_s);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        // The lines a crawl or a list export writes: link, title, sales, price.
        text += "http://item.taobao.com/item.htm?id=" + QByteArray::number(520000000000LL + i) +
                ",2024夏季新款韩版修身显瘦气质连衣裙女装中长款 " + QByteArray::number(i) + ',' +
                QByteArray::number(i % 977) + ',' + QByteArray::number(i % 500) + '.' +
                QByteArray::number(i % 100) + "\r\n";
    }
    return file.write(text) == text.size() ? 0 : 1;
}

bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    for (const QString& name : source.entryList(QDir::Files))
        if (!QFile::copy(source.filePath(name), to + u'/' + name))
            return false;
    for (const QString& name : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!copyFolder(source.filePath(name), to + u'/' + name))
            return false;
    return true;
}

int run(const QString& dir, const QString& cli)
{
    QDir(dir + u"/home"_s).removeRecursively();
    if (!copyFolder(dir + u"/home0"_s, dir + u"/home"_s))
        return 1;
    const std::vector<std::string> args{cli.toStdString(),
                                        "--home",
                                        (dir + u"/home"_s).toStdString(),
                                        "--config",
                                        (dir + u"/q.ini"_s).toStdString(),
                                        "add-links",
                                        "--group",
                                        "女装",
                                        "--yes",
                                        (dir + u"/links.txt"_s).toStdString()};
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    return 127;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "make") == 0) {
        QCoreApplication app(argc, argv);
        return make(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::atoi(argv[3]) : 100000);
    }
    if (argc >= 3 && std::strcmp(argv[1], "run") == 0)
        return run(QString::fromLocal8Bit(argv[2]),
                   argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString::fromUtf8(QM_CLI_PATH));
    std::fprintf(stderr, "usage: bench_intake make DIR [LINES] | run DIR [CLI]\n");
    return 2;
}
