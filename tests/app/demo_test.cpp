// The README's demo, line by line: every `scripts/demo.sh cli …` command of
// its demo section runs through scripts/demo.sh on the programs of this
// build (no build of its own), in a temporary demo folder on free ports,
// and says what the README promises.

#include "cli_run.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// The demo commands of the README, in their order.
QStringList readmeDemoCommands()
{
    QFile readme(QStringLiteral(QM_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    QStringList commands;
    for (const QString& line : QString::fromUtf8(readme.readAll()).split(u'\n')) {
        if (line.startsWith(u"scripts/demo.sh cli "_s) && !line.contains(u'#'))
            commands.append(line.trimmed());
    }
    return commands;
}

// Two free neighbouring ports: the stand-in's and its Tmall shops'.
int freePortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        if (!first.listen(QHostAddress::LocalHost))
            continue;
        const int port = first.serverPort();
        if (port >= 65535)
            continue;
        QTcpServer second;
        if (second.listen(QHostAddress::LocalHost, quint16(port + 1)))
            return port;
    }
    return 0;
}

} // namespace

TEST(Demo, EveryCommandOfTheReadmeWorksAsWritten)
{
    const QStringList commands = readmeDemoCommands();
    ASSERT_GE(commands.size(), 7) << commands.join(u'\n').toStdString();
    const int port = freePortPair();
    ASSERT_GT(port, 0);
    QTemporaryDir dir;
    const QString demo = dir.filePath(u"demo"_s);

    // The README's addresses, on this test's ports.
    const auto run = [&](QString command) {
        command.replace(u"127.0.0.1:18731"_s, u"127.0.0.1:%1"_s.arg(port));
        command.replace(u"127.0.0.1:18732"_s, u"127.0.0.1:%1"_s.arg(port + 1));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QM_DEMO_BUILD"_s, QStringLiteral(QM_BUILD_DIR));
        env.insert(u"QM_DEMO_DIR"_s, demo);
        env.insert(u"QM_DEMO_PORT"_s, QString::number(port));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        CliRun ran =
            runProgram(u"bash"_s, {u"-c"_s, command}, {}, env, 600000, QStringLiteral(QM_SOURCE_DIR));
        // What the command says, wherever it says it.
        ran.out += ran.err;
        return ran;
    };

    // What each kind of command says when it worked.
    const struct
    {
        QString start;
        QRegularExpression says;
    } promises[] = {
        // A new group is seen in the list: nothing is told.
        {u"scripts/demo.sh cli groups add"_s, QRegularExpression(u"^(?![\\s\\S]*新建组完成)"_s)},
        {u"scripts/demo.sh cli crawl"_s, QRegularExpression(u"已添加 ([1-9][0-9]*) 项"_s)},
        {u"scripts/demo.sh cli check --all"_s, QRegularExpression(u"已勾选 ([1-9][0-9]*) 项"_s)},
        {u"scripts/demo.sh cli download"_s, QRegularExpression(u"完成下载并生成淘宝助理数据包"_s)},
    };
    int added = 0;
    for (const QString& command : commands) {
        const CliRun ran = run(command);
        EXPECT_EQ(ran.status, 0) << command.toStdString() << "\n" << ran.out.toStdString();
        EXPECT_FALSE(ran.out.contains(u"Not Found"_s)) << ran.out.toStdString();
        bool known = false;
        for (const auto& promise : promises) {
            if (!command.startsWith(promise.start))
                continue;
            known = true;
            const QRegularExpressionMatch match = promise.says.match(ran.out);
            EXPECT_TRUE(match.hasMatch()) << command.toStdString() << "\n" << ran.out.toStdString();
            if (promise.start.endsWith(u"crawl"_s))
                added += match.captured(1).toInt();
            if (promise.start.contains(u"check"_s)) {
                EXPECT_EQ(match.captured(1).toInt(), added) << "every line found is checked";
            }
        }
        EXPECT_TRUE(known) << "a README command this test does not know: " << command.toStdString();
    }
    // Every kind of shop of the README found something: the ordinary shop's
    // 7, the new look's 3 and the two Tmall kinds' 2 and 3.
    EXPECT_EQ(added, 15);
    // Beside the package lies its report.
    QStringList packages =
        QDir(demo + u"/user/QMDownload"_s).entryList({u"淘宝助理数据包_*.csv"_s}, QDir::Files);
    const QStringList reports = packages.filter(u"_报告.csv"_s);
    ASSERT_EQ(reports.size(), 1);
    packages.removeAll(reports.first());
    ASSERT_EQ(packages.size(), 1);
    EXPECT_EQ(reports.first(), packages.first().chopped(4) + u"_报告.csv"_s);
    QFile package(demo + u"/user/QMDownload/"_s + packages.first());
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    // Taobao Assistant's packages are UTF-16 text; one row per item, titled
    // by the stand-in's relay after the item's id.
    QStringDecoder utf16(QStringDecoder::Utf16LE);
    const QString text = utf16(package.readAll());
    for (const QString& id : {u"1001"_s, u"3001"_s, u"2001"_s, u"4001"_s})
        EXPECT_TRUE(text.contains(u"演示宝贝"_s + id)) << id.toStdString();
    EXPECT_EQ(text.count(u"演示宝贝"_s + u"1001"_s + u" 韩版雪纺连衣裙"_s), 1);
}
