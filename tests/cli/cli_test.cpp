#include "store/store.h"
#include "test_util.h"
#include "text/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

struct CliRun
{
    int status = -1;
    QString out;
    QString err;
};

class Cli : public ::testing::Test
{
protected:
    CliRun run(const QStringList& args, const QByteArray& input = {})
    {
        QProcess process;
        process.setProgram(QString::fromUtf8(QM_CLI_PATH));
        process.setArguments(QStringList{u"--home"_s, dir.filePath(u"home"_s), u"--config"_s,
                                         dir.filePath(u"q.ini"_s)} +
                             args);
        process.start();
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(30000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(Cli, InfoReportsWithoutSecretsAndWithoutCreatingTheStore)
{
    CliRun info = run({u"info"_s});
    EXPECT_EQ(info.status, 1);
    EXPECT_TRUE(info.out.contains(u"database-opened: no"_s));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"home/TBData/TBDataQMX.db"_s)));

    ASSERT_EQ(run({u"groups"_s, u"add"_s, u"女装"_s}).status, 0);
    info = run({u"info"_s});
    EXPECT_EQ(info.status, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(u"schema-current: yes"_s));
    EXPECT_TRUE(info.out.contains(u"TB_Groups-rows: 1"_s));
    EXPECT_TRUE(info.out.contains(u"TB_URL-rows: 0"_s));
    const QString password = QSettings(dir.filePath(u"q.ini"_s), QSettings::IniFormat)
                                 .value(u"DatabasePassword"_s)
                                 .toString();
    ASSERT_FALSE(password.isEmpty());
    EXPECT_FALSE(info.out.contains(password));
    EXPECT_FALSE(info.err.contains(password));

    // A wrong password: a clear message, a non-zero status, the file untouched.
    QSettings(dir.filePath(u"q.ini"_s), QSettings::IniFormat).setValue(u"DatabasePassword"_s, u"wrong"_s);
    const QByteArray before = FileBytes(dir.filePath(u"home/TBData/TBDataQMX.db"_s));
    const CliRun bad = run({u"groups"_s});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.contains(u"无法打开数据库"_s));
    EXPECT_EQ(FileBytes(dir.filePath(u"home/TBData/TBDataQMX.db"_s)), before);
}

TEST_F(Cli, GroupsListCheckMoveExportDelete)
{
    EXPECT_EQ(run({u"groups"_s, u"add"_s, u" 女装 "_s}).status, 0);
    EXPECT_EQ(run({u"groups"_s, u"add"_s, u"鞋"_s}).status, 0);
    const CliRun refused = run({u"groups"_s, u"add"_s, u"女装"_s});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(u"\"女装\"该组已存在,请重新输入组名."_s));
    EXPECT_EQ(run({u"groups"_s, u"add"_s, u"a,b"_s}).status, 1);
    EXPECT_EQ(run({u"groups"_s}).out, u"1\t女装\n2\t鞋\n"_s);

    {
        QSettings ini(dir.filePath(u"q.ini"_s), QSettings::IniFormat);
        Database db = OpenStore(dir.filePath(u"home"_s), ini.value(u"DatabasePassword"_s).toString());
        db.run(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice) values"
               u"(0,1,'11','http://item.taobao.com/item.htm?id=11','红裙,新款',3,9.9),"
               u"(0,1,'12','http://item.taobao.com/item.htm?id=12','O''Neil 衫',0,10),"
               u"(0,2,'13','http://item.taobao.com/item.htm?id=13','跑鞋',7,128)");
    }
    const CliRun list = run({u"list"_s, u"--group"_s, u"女装"_s, u"--keyword"_s, u"O'Neil"_s});
    EXPECT_EQ(list.out, u"未下载\thttp://item.taobao.com/item.htm?id=12\tO'Neil 衫\t0\t10\t12\t\t2\n"_s);
    EXPECT_EQ(run({u"list"_s, u"--status"_s, u"done"_s}).out, u""_s);
    EXPECT_EQ(run({u"list"_s, u"--status"_s, u"maybe"_s}).status, 2);

    QFile words(dir.filePath(u"words.txt"_s));
    ASSERT_TRUE(words.open(QIODevice::WriteOnly));
    words.write("跑\n\n");
    words.close();
    EXPECT_EQ(run({u"list"_s, u"--keywords-file"_s, words.fileName()}).out.count(u'\n'), 1);

    EXPECT_EQ(run({u"check"_s, u"--all"_s, u"--group"_s, u"鞋"_s}).status, 0);
    EXPECT_EQ(run({u"check"_s, u"1"_s}).status, 0);
    EXPECT_EQ(run({u"check"_s, u"99"_s}).status, 1);
    const CliRun checked = run({u"list"_s});
    EXPECT_EQ(checked.out.count(u'\n'), 3);

    // Without --yes a question is not answered and nothing changes.
    const CliRun unanswered = run({u"move"_s, u"--to"_s, u"鞋"_s, u"1"_s, u"2"_s});
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_TRUE(unanswered.err.contains(u"确定要将所选的 2 项移动到组\"鞋\" 吗?"_s));
    const CliRun moved = run({u"move"_s, u"--to"_s, u"鞋"_s, u"1"_s, u"2"_s, u"--yes"_s});
    EXPECT_EQ(moved.status, 0);
    EXPECT_TRUE(moved.out.contains(u"完成移动到组,共移动 2 项，请确认."_s));
    EXPECT_EQ(run({u"list"_s, u"--group"_s, u"鞋"_s}).out.count(u'\n'), 3);

    const QString exported = dir.filePath(u"out.csv"_s);
    EXPECT_EQ(run({u"export"_s, exported, u"--keyword"_s, u"红裙"_s}).status, 0);
    EXPECT_EQ(FileBytes(exported), ToGbk(u"未下载,http://item.taobao.com/item.htm?id=11,红裙,新款,3,9.9,11,\r\n"_s));

    const CliRun single = run({u"delete"_s, u"3"_s, u"--yes"_s});
    EXPECT_TRUE(single.err.contains(u"是否要删除: http://item.taobao.com/item.htm?id=13"_s));
    EXPECT_EQ(run({u"delete"_s, u"1"_s, u"2"_s}).status, 1);
    EXPECT_EQ(run({u"list"_s}).out.count(u'\n'), 2);

    const CliRun deleted = run({u"groups"_s, u"delete"_s, u"鞋"_s, u"--yes"_s});
    EXPECT_EQ(deleted.status, 0);
    EXPECT_EQ(run({u"list"_s}).out, u""_s);
    EXPECT_EQ(run({u"groups"_s, u"rename"_s, u"没有"_s, u"新"_s}).status, 1);
    EXPECT_EQ(run({u"groups"_s, u"rename"_s, u"女装"_s, u"童装"_s}).status, 0);
    EXPECT_EQ(run({u"groups"_s}).out, u"1\t童装\n"_s);
}
