#include "http_server.h"
#include "store/store.h"
#include "test_util.h"
#include "text/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStringDecoder>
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
        process.setArguments(
            QStringList{u"--home"_s, dir.filePath(u"home"_s), u"--config"_s, dir.filePath(u"q.ini"_s)} +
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
    const QString password =
        QSettings(dir.filePath(u"q.ini"_s), QSettings::IniFormat).value(u"DatabasePassword"_s).toString();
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
    EXPECT_EQ(list.out, u"未下载\thttp://item.taobao.com/item.htm?id=12\tO'Neil 衫\t0\t10\t12\t\t2\t0\n"_s);
    EXPECT_EQ(run({u"list"_s, u"--status"_s, u"done"_s}).out, u""_s);
    EXPECT_EQ(run({u"list"_s, u"--status"_s, u"maybe"_s}).status, 2);

    QFile words(dir.filePath(u"words.txt"_s));
    ASSERT_TRUE(words.open(QIODevice::WriteOnly));
    words.write("跑\n\n");
    words.close();
    EXPECT_EQ(run({u"list"_s, u"--keywords-file"_s, words.fileName()}).out.count(u'\n'), 1);

    EXPECT_EQ(run({u"check"_s, u"--all"_s, u"--group"_s, u"鞋"_s}).status, 0);
    const CliRun once = run({u"check"_s, u"1"_s, u"1"_s});
    EXPECT_EQ(once.status, 0);
    EXPECT_EQ(once.out, u"已勾选 1 项\n"_s); // keys are taken once
    EXPECT_EQ(run({u"check"_s, u"99"_s}).status, 1);
    const CliRun checked = run({u"list"_s});
    EXPECT_EQ(checked.out.count(u'\n'), 3);
    // The ninth cell is the check mark; --checked lists only checked lines.
    EXPECT_EQ(checked.out.count(u"\t1\n"_s), 2);
    const CliRun onlyChecked = run({u"list"_s, u"--checked"_s});
    EXPECT_EQ(onlyChecked.status, 0);
    QStringList checkedKeys;
    for (const QString& line : onlyChecked.out.split(u'\n', Qt::SkipEmptyParts)) {
        EXPECT_EQ(line.count(u'\t'), 8);
        EXPECT_TRUE(line.endsWith(u"\t1"_s));
        checkedKeys.append(line.section(u'\t', 7, 7));
    }
    EXPECT_EQ(checkedKeys, (QStringList{u"1"_s, u"3"_s}));
    EXPECT_EQ(run({u"list"_s, u"--checked"_s, u"--group"_s, u"女装"_s, u"--status"_s, u"done"_s}).out, u""_s);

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
    EXPECT_EQ(FileBytes(exported),
              ToGbk(u"未下载,http://item.taobao.com/item.htm?id=11,红裙,新款,3,9.9,11,\r\n"_s));
    {
        QSettings ini(dir.filePath(u"q.ini"_s), QSettings::IniFormat);
        Database db = OpenStore(dir.filePath(u"home"_s), ini.value(u"DatabasePassword"_s).toString());
        db.run(u"update TB_URL set title=?1 where Uniqid=1", u"红裙😀𠀀"_s);
    }
    const CliRun wide = run({u"export"_s, exported, u"--keyword"_s, u"红裙"_s});
    EXPECT_EQ(wide.status, 0);
    EXPECT_TRUE(wide.out.contains(u"完成另存，请确认."_s));
    QStringDecoder gb18030("GB18030");
    EXPECT_EQ(QString(gb18030.decode(FileBytes(exported))),
              u"未下载,http://item.taobao.com/item.htm?id=11,红裙😀𠀀,3,9.9,11,\r\n"_s);

    const CliRun single = run({u"delete"_s, u"3"_s, u"--yes"_s});
    EXPECT_TRUE(single.err.contains(u"是否要删除: http://item.taobao.com/item.htm?id=13"_s));
    // Unknown keys are refused; known keys given twice count once.
    const CliRun unknown = run({u"delete"_s, u"999"_s, u"--yes"_s});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.err.contains(u"没有这一行: 999"_s));
    EXPECT_FALSE(unknown.err.contains(u"是否要删除"_s));
    const CliRun movedOnce =
        run({u"move"_s, u"--to"_s, u"鞋"_s, u"1"_s, u"1"_s, u"1"_s, u"999"_s, u"--yes"_s});
    EXPECT_EQ(movedOnce.status, 1);
    EXPECT_TRUE(movedOnce.err.contains(u"没有这一行: 999"_s));
    EXPECT_TRUE(movedOnce.out.contains(u"完成移动到组,共移动 1 项，请确认."_s));
    EXPECT_EQ(run({u"move"_s, u"--to"_s, u"鞋"_s, u"998"_s, u"--yes"_s}).out, u""_s);
    EXPECT_EQ(run({u"delete"_s, u"1"_s, u"2"_s}).status, 1);
    EXPECT_EQ(run({u"list"_s}).out.count(u'\n'), 2);

    const CliRun deleted = run({u"groups"_s, u"delete"_s, u"鞋"_s, u"--yes"_s});
    EXPECT_EQ(deleted.status, 0);
    EXPECT_EQ(run({u"list"_s}).out, u""_s);
    EXPECT_EQ(run({u"groups"_s, u"rename"_s, u"没有"_s, u"新"_s}).status, 1);
    EXPECT_EQ(run({u"groups"_s, u"rename"_s, u"女装"_s, u"童装"_s}).status, 0);
    EXPECT_EQ(run({u"groups"_s}).out, u"1\t童装\n"_s);
}

TEST_F(Cli, CrawlPrintsOrStoresAndAddLinksChecksFirst)
{
    HttpServer server;
    server.serveTarget("/search.htm?orderType=_hotsell&viewType=grid&baobei_type=&keyword=&price1=&price2=",
                       Reply::Body(ReadFixture(u"pages/tmall_p1.html"_s).toStdString()));
    ASSERT_EQ(run({u"groups"_s, u"add"_s, u"鞋"_s}).status, 0);
    {
        QSettings ini(dir.filePath(u"q.ini"_s), QSettings::IniFormat);
        ini.setValue(u"TmallDomain"_s, u"127.0.0.1:%1"_s.arg(server.port()));
    }
    const QStringList crawl = {u"crawl"_s,
                               u"--group"_s,
                               u"鞋"_s,
                               u"--type"_s,
                               u"2"_s,
                               u"--shop"_s,
                               u"http://127.0.0.1:%1/shop"_s.arg(server.port())};
    const CliRun printed = run(crawl);
    EXPECT_EQ(printed.status, 0) << printed.err.toStdString();
    EXPECT_EQ(printed.out, u"http://detail.tmall.com/item.htm?id=2001,天猫 女鞋,0,0.00\n"
                           u"http://detail.tmall.com/item.htm?id=2002,天猫 凉鞋,0,0.00\n"_s);
    EXPECT_TRUE(printed.err.contains(u"完成搜索,共搜索到 2 个符合条件的商品.是否马上加入下载源?"_s));
    EXPECT_EQ(run({u"list"_s}).out, u""_s);

    const CliRun stored = run(crawl + QStringList{u"--yes"_s});
    EXPECT_EQ(stored.status, 0);
    EXPECT_TRUE(stored.out.contains(u"已添加 2 项"_s));
    EXPECT_EQ(run({u"list"_s, u"--group"_s, u"鞋"_s}).out.count(u'\n'), 2);
    EXPECT_EQ(run({u"crawl"_s, u"--group"_s, u"没有"_s, u"--type"_s, u"2"_s, u"--shop"_s, u"x"_s}).status, 1);
    EXPECT_EQ(run({u"crawl"_s, u"--group"_s, u"鞋"_s, u"--type"_s, u"9"_s, u"--shop"_s, u"x"_s}).status, 2);
    const CliRun wrongKind = run({u"crawl"_s, u"--group"_s, u"鞋"_s, u"--type"_s, u"0"_s, u"--shop"_s,
                                  u"http://127.0.0.1:%1"_s.arg(server.port())});
    EXPECT_EQ(wrongKind.status, 1);
    EXPECT_TRUE(wrongKind.err.contains(u"请输入正确的淘宝C店店铺地址."_s));

    const QByteArray links = "http://item.taobao.com/item.htm?spm=9&id=900&x=1\n\n"
                             "http://item.taobao.com/item.htm?id=901,标题,3,9.5\n";
    const CliRun unconfirmed = run({u"add-links"_s, u"--group"_s, u"鞋"_s}, links);
    EXPECT_EQ(unconfirmed.status, 1);
    EXPECT_TRUE(unconfirmed.err.contains(u"是否确认添加至下载源?"_s));
    const CliRun wrong = run({u"add-links"_s, u"--group"_s, u"鞋"_s, u"--no-correct"_s, u"--yes"_s}, links);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(wrong.err.contains(u"第 1 行:http://item.taobao.com/item.htm?spm=9&id=900&x=1"_s));
    const CliRun added = run({u"add-links"_s, u"--group"_s, u"鞋"_s, u"--yes"_s, u"-"_s}, links);
    EXPECT_EQ(added.status, 0) << added.err.toStdString();
    EXPECT_TRUE(added.out.contains(u"已添加 2 项"_s));
    EXPECT_TRUE(run({u"list"_s, u"--keyword"_s, u"标题"_s}).out.contains(u"\t3\t9.5\t901\t"_s));
    EXPECT_EQ(run({u"add-links"_s, u"--group"_s, u"鞋"_s, u"--yes"_s}, "  \n").status, 1);
}

TEST_F(Cli, ItemGoesThroughRequestBuilderPicturesAndWriter)
{
    HttpServer server;
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    std::string replyText = ReadFixture(u"replies/item_full.xml"_s).toStdString();
    for (size_t at = replyText.find("{HOST}"); at != std::string::npos; at = replyText.find("{HOST}"))
        replyText.replace(at, 6, host);
    server.on("/openapi/getdata.aspx", [&](const SeenRequest& r) {
        if (r.body.find("num_iid=404") != std::string::npos)
            return Reply::Body(ReadFixture(u"replies/item_error.xml"_s).toStdString(), 200, "text/xml");
        return Reply::Body(replyText, 200, "text/xml; charset=utf-8");
    });
    for (const char* picture :
         {"/p/main.jpg", "/p/second.jpg", "/p/red.jpg", "/d/a/1.jpg", "/d/b/1.jpg", "/d/2.jpg", "/d/bg.gif"})
        server.on(picture, [picture](const SeenRequest&) { return Reply::Body(picture, 200, "image/jpeg"); });
    {
        QSettings ini(dir.filePath(u"q.ini"_s), QSettings::IniFormat);
        ini.setValue(u"ServiceHost"_s, QString::fromStdString(host));
        ini.setValue(u"AppKey"_s, u"key"_s);
        ini.setValue(u"AppSecret"_s, u"secret"_s);
    }
    const QString package = dir.filePath(u"out/淘宝助理数据包_1303011405.csv"_s);
    QDir().mkpath(dir.filePath(u"out"_s));

    const CliRun first = run({u"item"_s, u"520000000001"_s, u"--out"_s, package});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(u"正在下载中..."_s));
    const QString pictures = dir.filePath(u"out/淘宝助理数据包_1303011405"_s);
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(QDir(pictures + u"_DESC"_s).entryList(QDir::Files),
              (QStringList{u"1.jpg"_s, u"2.jpgx=2"_s, u"bg.gif"_s}));
    EXPECT_EQ(FileBytes(pictures + u"_DESC/2.jpgx=2"_s), QByteArray("/d/2.jpg"));

    const CliRun second = run({u"item"_s, u"520000000001"_s, u"--out"_s, package, u"--version"_s, u"5.6"_s});
    ASSERT_EQ(second.status, 0);
    const QByteArray bytes = FileBytes(package);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    QStringDecoder utf16(QStringConverter::Utf16LE);
    const QStringList lines = QString(utf16.decode(bytes.mid(2))).split(u"\r\n"_s);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0].count(u'\t'), 49); // the header of the first row's version
    EXPECT_EQ(lines[3].count(u"\t"_s), 49);
    EXPECT_EQ(lines[4].count(u"\t"_s), 57); // the tail of the second record's version
    EXPECT_TRUE(lines[3].startsWith(u"\"韩版 \"雪纺\" 连衣裙\"\t50010850\t"_s));

    const CliRun failed = run({u"item"_s, u"404"_s, u"--out"_s, package});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(
        failed.err.contains(u"下载失败.\r\n错误原因: Invalid session,isv.item-not-exist,宝贝不存在"_s));
    EXPECT_EQ(FileBytes(package), bytes);
}
