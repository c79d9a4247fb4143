/*
 * Drives the command-line program as a child process against a temporary --home and --config,
 * checking exit status, printed lines, files and the store. Status 0 is success, 1 a refused or
 * failed action, and 2 a usage error. Local HTTP servers stand in for shop pages, the item service
 * and picture hosts, so crawls, item downloads, picture files, package versions and reports can be
 * checked without the network. Other tests cover input encodings, two programs starting on an
 * empty folder, empty or read-only store files, and a long intake while other runs write the same
 * store.
 */
#include "cli_run.h"
#include "core/chinese_encoding.h"
#include "core/text_helpers.h"
#include "download/record_builder.h"
#include "http_server.h"
#include "package/package_writer.h"
#include "store/store.h"
#include "test_util.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// The fixture writes no config file. The tests read DatabasePassword from q.ini after the program
// has run, so the program creates and fills it.
class Cli : public ::testing::Test
{
protected:
    CliRun run(const QStringList& args, const QByteArray& input = {})
    {
        return runCli(
            QStringList{u"--home"_s, dir.filePath(u"home"_s), u"--config"_s, dir.filePath(u"q.ini"_s)} + args,
            input);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(Cli, InfoReportsWithoutSecretsAndWithoutCreatingTheStore)
{
    // A fresh install: no database yet, which is no failure.
    CliRun info = run({u"info"_s});
    // A fresh install: info must succeed and report the store as not yet opened, without creating
    // the database file.
    EXPECT_EQ(info.status, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(u"\n数据库已打开: 否 (数据库文件尚未建立, 第一次使用时建立)\n"_s))
        << info.out.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(u"home/TBData/TBDataQMX.db"_s)));

    ASSERT_EQ(run({u"groups"_s, u"add"_s, u"女装"_s}).status, 0);
    info = run({u"info"_s});
    EXPECT_EQ(info.status, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(u"\n数据库已打开: 是\n"_s));
    EXPECT_TRUE(info.out.contains(u"\n表结构最新: 是\n"_s));
    EXPECT_TRUE(info.out.contains(u"\n分组数: 1\n"_s));
    EXPECT_TRUE(info.out.contains(u"\n列表行数: 0\n"_s));
    const QString password =
        QSettings(dir.filePath(u"q.ini"_s), QSettings::IniFormat).value(u"DatabasePassword"_s).toString();
    // The password must be non-empty, or the contains checks below would test nothing, since every
    // text contains the empty string.
    ASSERT_FALSE(password.isEmpty());
    EXPECT_FALSE(info.out.contains(password));
    EXPECT_FALSE(info.err.contains(password));

    // A wrong password: a clear message, a non-zero status, the file untouched.
    QSettings(dir.filePath(u"q.ini"_s), QSettings::IniFormat).setValue(u"DatabasePassword"_s, u"wrong"_s);
    // The file's bytes are taken before the wrong-password run, to prove that run did not change
    // them.
    const QByteArray before = fileBytes(dir.filePath(u"home/TBData/TBDataQMX.db"_s));
    const CliRun bad = run({u"groups"_s});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.contains(u"无法打开数据库"_s));
    EXPECT_EQ(fileBytes(dir.filePath(u"home/TBData/TBDataQMX.db"_s)), before);
}

TEST_F(Cli, GroupsListCheckMoveExportDelete)
{
    // The name with blanks around it is stored trimmed, which is why the later add of the bare
    // name is refused as a duplicate.
    EXPECT_EQ(run({u"groups"_s, u"add"_s, u" 女装 "_s}).status, 0);
    EXPECT_EQ(run({u"groups"_s, u"add"_s, u"鞋"_s}).status, 0);
    const CliRun refused = run({u"groups"_s, u"add"_s, u"女装"_s});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(u"\"女装\"该组已存在,请重新输入组名."_s));
    // A group name containing a comma is refused with status 1.
    EXPECT_EQ(run({u"groups"_s, u"add"_s, u"a,b"_s}).status, 1);
    EXPECT_EQ(run({u"groups"_s}).out, u"1\t女装\n2\t鞋\n"_s);

    {
        QSettings ini(dir.filePath(u"q.ini"_s), QSettings::IniFormat);
        Database db = openStore(dir.filePath(u"home"_s), ini.value(u"DatabasePassword"_s).toString());
        // Rows are put straight into TB_URL: keys 1 and 2 in group 1, key 3 in group 2. Key 2's
        // title gets a quote, a TAB and a CR LF through SQL char().
        db.run(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice) values"
               u"(0,1,'11','http://item.taobao.com/item.htm?id=11','红裙,新款',3,9.9),"
               u"(0,1,'12','http://item.taobao.com/"
               u"item.htm?id=12','O''Neil'||char(9)||'衫'||char(13,10)||'x',0,10),"
               u"(0,2,'13','http://item.taobao.com/item.htm?id=13','跑鞋',7,128)");
    }
    const CliRun list = run({u"list"_s, u"--group"_s, u"女装"_s, u"--keyword"_s, u"O'Neil"_s});
    // A TAB or line break in a title would split the row: it is a blank in the line.
    EXPECT_EQ(list.out,
              u"未下载\thttp://item.taobao.com/item.htm?id=12\tO'Neil 衫  x\t0\t10\t12\t\t2\t0\n"_s);
    EXPECT_EQ(run({u"list"_s, u"--status"_s, u"done"_s}).out, u""_s);
    // An unknown --status value is a usage error.
    EXPECT_EQ(run({u"list"_s, u"--status"_s, u"maybe"_s}).status, 2);

    QFile words(dir.filePath(u"words.txt"_s));
    ASSERT_TRUE(words.open(QIODevice::WriteOnly));
    // Blank lines in a keyword file are skipped, so the one keyword matches only the third row.
    words.write("跑\n\n");
    words.close();
    EXPECT_EQ(run({u"list"_s, u"--keywords-file"_s, words.fileName()}).out.count(u'\n'), 1);

    // Checking all of group 鞋 marks key 3. Key 1 is then given twice but counted once, and the
    // unknown key 99 gives status 1.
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
    // The eighth cell of each checked line is its key: 1 and 3.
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

    // The link lines, and the table for a ".csv" name.
    const QString exported = dir.filePath(u"out.txt"_s);
    // A .txt export is link lines in GBK with CR LF, and the comma inside the title is left
    // unquoted.
    EXPECT_EQ(run({u"export"_s, exported, u"--keyword"_s, u"红裙"_s}).status, 0);
    EXPECT_EQ(fileBytes(exported), toGbk(u"http://item.taobao.com/item.htm?id=11,红裙,新款,3,9.9\r\n"_s));
    const QString table = dir.filePath(u"out.csv"_s);
    // A .csv name gives a table in UTF-8 after a fixed prefix. It has a header, a quoted title
    // holding the comma, and the row's state.
    EXPECT_EQ(run({u"export"_s, table, u"--keyword"_s, u"红裙"_s}).status, 0);
    EXPECT_EQ(fileBytes(table),
              QByteArray("\xEF\xBB\xBF") +
                  u"链接,标题,销量,页面价格,状态,备注\r\n"
                  u"http://item.taobao.com/item.htm?id=11,\"红裙,新款\",3,9.9,未下载,\r\n"_s.toUtf8());
    {
        QSettings ini(dir.filePath(u"q.ini"_s), QSettings::IniFormat);
        Database db = openStore(dir.filePath(u"home"_s), ini.value(u"DatabasePassword"_s).toString());
        // The new title holds characters outside GBK. The .txt export must still carry them, which
        // is checked by decoding the file as GB18030.
        db.run(u"update TB_URL set title=?1 where Uniqid=1", u"红裙😀𠀀"_s);
    }
    const CliRun wide = run({u"export"_s, exported, u"--keyword"_s, u"红裙"_s});
    EXPECT_EQ(wide.status, 0);
    EXPECT_TRUE(wide.out.contains(u"完成另存，请确认."_s));
    EXPECT_EQ(decodeGb18030(fileBytes(exported)),
              u"http://item.taobao.com/item.htm?id=11,红裙😀𠀀,3,9.9\r\n"_s);

    // Even with --yes, the delete still prints which link it is removing.
    const CliRun single = run({u"delete"_s, u"3"_s, u"--yes"_s});
    EXPECT_TRUE(single.err.contains(u"是否要删除: http://item.taobao.com/item.htm?id=13"_s));
    // Unknown keys are refused; known keys given twice count once.
    const CliRun unknown = run({u"delete"_s, u"999"_s, u"--yes"_s});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.err.contains(u"没有这一行: 999"_s));
    EXPECT_FALSE(unknown.err.contains(u"是否要删除"_s));
    // Key 1 given three times moves once; the unknown 999 makes the status 1 but does not stop the
    // move.
    const CliRun movedOnce =
        run({u"move"_s, u"--to"_s, u"鞋"_s, u"1"_s, u"1"_s, u"1"_s, u"999"_s, u"--yes"_s});
    EXPECT_EQ(movedOnce.status, 1);
    EXPECT_TRUE(movedOnce.err.contains(u"没有这一行: 999"_s));
    EXPECT_TRUE(movedOnce.out.contains(u"完成移动到组,共移动 1 项，请确认."_s));
    EXPECT_EQ(run({u"move"_s, u"--to"_s, u"鞋"_s, u"998"_s, u"--yes"_s}).out, u""_s);
    // Without --yes nothing is deleted, so the two rows left after key 3 was deleted remain.
    EXPECT_EQ(run({u"delete"_s, u"1"_s, u"2"_s}).status, 1);
    EXPECT_EQ(run({u"list"_s}).out.count(u'\n'), 2);

    // Every row is in 鞋 after the moves, so deleting the group leaves the list empty.
    const CliRun deleted = run({u"groups"_s, u"delete"_s, u"鞋"_s, u"--yes"_s});
    EXPECT_EQ(deleted.status, 0);
    EXPECT_EQ(run({u"list"_s}).out, u""_s);
    EXPECT_EQ(run({u"groups"_s, u"rename"_s, u"没有"_s, u"新"_s}).status, 1);
    EXPECT_EQ(run({u"groups"_s, u"rename"_s, u"女装"_s, u"童装"_s}).status, 0);
    // Only group 1 remains, under its new name.
    EXPECT_EQ(run({u"groups"_s}).out, u"1\t童装\n"_s);
}

TEST_F(Cli, CrawlPrintsOrStoresAndAddLinksChecksFirst)
{
    HttpServer server;
    // Page 1 of the hot-sell search, which the crawl asks for first, is served from a fixture.
    // TmallDomain then points at this server for shop type 2.
    server.serveTarget("/search.htm?orderType=_hotsell&viewType=grid&baobei_type=&keyword=&price1=&price2=",
                       Reply::content(readFixture(u"pages/tmall_p1.html"_s).toStdString()));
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
    // Without --yes the crawl prints the found lines and its question, and stores nothing.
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
    // An unknown group is status 1 and an unknown --type is status 2. Type 0 with an address of
    // the wrong kind is refused with status 1 and a message about the shop address.
    EXPECT_EQ(run({u"crawl"_s, u"--group"_s, u"没有"_s, u"--type"_s, u"2"_s, u"--shop"_s, u"x"_s}).status, 1);
    EXPECT_EQ(run({u"crawl"_s, u"--group"_s, u"鞋"_s, u"--type"_s, u"9"_s, u"--shop"_s, u"x"_s}).status, 2);
    const CliRun wrongKind = run({u"crawl"_s, u"--group"_s, u"鞋"_s, u"--type"_s, u"0"_s, u"--shop"_s,
                                  u"http://127.0.0.1:%1"_s.arg(server.port())});
    EXPECT_EQ(wrongKind.status, 1);
    EXPECT_TRUE(wrongKind.err.contains(u"请输入正确的淘宝C店店铺地址."_s));

    // The first link carries extra query parameters, a blank line follows, and the second line
    // adds a title, sales count and price after the link.
    const QByteArray links = "http://item.taobao.com/item.htm?spm=9&id=900&x=1\n\n"
                             "http://item.taobao.com/item.htm?id=901,标题,3,9.5\n";
    const CliRun unconfirmed = run({u"add-links"_s, u"--group"_s, u"鞋"_s}, links);
    EXPECT_EQ(unconfirmed.status, 1);
    EXPECT_TRUE(unconfirmed.err.contains(u"是否确认添加至下载源?"_s));
    // A wrong line: with --yes the good ones are added and the wrong one reported.
    const CliRun wrong = run({u"add-links"_s, u"--group"_s, u"鞋"_s, u"--no-correct"_s, u"--yes"_s}, links);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(wrong.err.contains(u"1 行格式不正确(见下), 是否添加其余 1 行?"_s)) << wrong.err.toStdString();
    EXPECT_TRUE(wrong.err.contains(u"第 1 行:http://item.taobao.com/item.htm?spm=9&id=900&x=1"_s));
    EXPECT_TRUE(wrong.out.contains(u"已添加 1 项"_s)) << wrong.out.toStdString();
    // The share text's second line is left out and counted.
    const CliRun added = run({u"add-links"_s, u"--group"_s, u"鞋"_s, u"--yes"_s, u"-"_s},
                             links + "点击链接直接打开 或者 淘宝搜索直接打开\n");
    EXPECT_EQ(added.status, 0) << added.err.toStdString();
    EXPECT_TRUE(added.out.contains(u"已添加 1 项, 已存在 1 项"_s)) << added.out.toStdString();
    EXPECT_TRUE(added.out.contains(u"另有 1 行没有链接"_s));
    EXPECT_TRUE(run({u"list"_s, u"--keyword"_s, u"标题"_s}).out.contains(u"\t3\t9.5\t901\t"_s));
    // Input holding only blanks is status 1.
    EXPECT_EQ(run({u"add-links"_s, u"--group"_s, u"鞋"_s, u"--yes"_s}, "  \n").status, 1);
}

TEST_F(Cli, ItemGoesThroughRequestBuilderPicturesAndWriter)
{
    HttpServer server;
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    // Every {HOST} in the fixture becomes this server's address, so the picture URLs in the reply
    // are fetched from it too.
    std::string replyText = readFixture(u"replies/item_full.xml"_s).toStdString();
    for (size_t at = replyText.find("{HOST}"); at != std::string::npos; at = replyText.find("{HOST}"))
        replyText.replace(at, 6, host);
    // An item request whose body names 404 gets the error fixture; any other item request gets the
    // full reply.
    server.on("/openapi/getdata.aspx", [&](const SeenRequest& r) {
        if (r.body.find("num_iid=404") != std::string::npos)
            return Reply::content(readFixture(u"replies/item_error.xml"_s).toStdString(), 200, "text/xml");
        return Reply::content(replyText, 200, "text/xml; charset=utf-8");
    });
    // Picture bodies: a JPEG start and the path, so that each file can be told apart.
    for (const char* picture :
         {"/p/main.jpg", "/p/second.jpg", "/p/red.jpg", "/d/a/1.jpg", "/d/b/1.jpg", "/d/2.jpg", "/d/bg.gif"})
        server.on(picture, [picture](const SeenRequest&) {
            return Reply::content(std::string("\xFF\xD8\xFF", 3) + picture, 200, "image/jpeg");
        });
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
    // Three item pictures go beside the package, in a folder named after it without ".csv".
    // Description pictures go to that name plus _DESC.
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files).size(), 3);
    // Every description picture has a file of its own, even two with one last path part.
    const QString base = u"http://"_s + QString::fromStdString(host);
    QStringList descNames;
    for (const QString& path : {u"/d/a/1.jpg"_s, u"/d/b/1.jpg"_s, u"/d/2.jpg?x=2"_s, u"/d/bg.gif"_s})
        descNames.append(descriptionPictureName(base + path));
    QStringList listed = QDir(pictures + u"_DESC"_s).entryList(QDir::Files);
    listed.sort();
    descNames.sort();
    EXPECT_EQ(listed, descNames);
    // The file for the URL with a query holds the body served for its path, showing the query only
    // shapes the file name.
    EXPECT_EQ(fileBytes(pictures + u"_DESC/"_s + descriptionPictureName(base + u"/d/2.jpg?x=2"_s)),
              QByteArray("\xFF\xD8\xFF/d/2.jpg"));
    EXPECT_EQ(fileBytes(pictures + u"_DESC/"_s + descriptionPictureName(base + u"/d/b/1.jpg"_s)),
              QByteArray("\xFF\xD8\xFF/d/b/1.jpg"));
    const QByteArray one = fileBytes(package);

    // The package exists: nothing changes without a choice, nor when
    // appending would put a 5.6 row under the 5.5 header.
    const CliRun unsettled =
        run({u"item"_s, u"520000000001"_s, u"--out"_s, package, u"--version"_s, u"5.6"_s});
    EXPECT_EQ(unsettled.status, 1);
    for (const QString& flag : {u"--append"_s, u"--overwrite"_s, u"--new"_s})
        EXPECT_TRUE(unsettled.err.contains(flag)) << unsettled.err.toStdString();
    const CliRun otherVersion =
        run({u"item"_s, u"520000000001"_s, u"--out"_s, package, u"--version"_s, u"5.6"_s, u"--append"_s});
    EXPECT_EQ(otherVersion.status, 1);
    EXPECT_TRUE(otherVersion.err.contains(u"5.5"_s) && otherVersion.err.contains(u"5.6"_s))
        << otherVersion.err.toStdString();
    EXPECT_EQ(fileBytes(package), one);

    // Appending to the 5.5 package gives two rows of 50 columns each, with the quoted title kept
    // and the id in column 36.
    const CliRun second = run({u"item"_s, u"520000000001"_s, u"--out"_s, package, u"--append"_s});
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    PackageContent content = readPackage(package);
    EXPECT_EQ(content.version, 55);
    ASSERT_EQ(content.rows.size(), 2);
    for (const QStringList& row : content.rows) {
        ASSERT_EQ(row.size(), 50);
        EXPECT_EQ(row[0], u"韩版 \"雪纺\" 连衣裙"_s);
        EXPECT_EQ(row[36], u"520000000001"_s);
    }

    // --overwrite with 5.6 leaves one row of 58 columns, and the header now says version 56.
    const CliRun replaced =
        run({u"item"_s, u"520000000001"_s, u"--out"_s, package, u"--version"_s, u"5.6"_s, u"--overwrite"_s});
    ASSERT_EQ(replaced.status, 0) << replaced.err.toStdString();
    content = readPackage(package);
    EXPECT_EQ(content.version, 56);
    ASSERT_EQ(content.rows.size(), 1);
    EXPECT_EQ(content.rows[0].size(), 58);

    // --new writes a package under another ten-digit name. Each package gets a _报告.csv beside it,
    // removed from the list before counting packages.
    const CliRun fresh = run({u"item"_s, u"520000000001"_s, u"--out"_s, package, u"--new"_s});
    ASSERT_EQ(fresh.status, 0) << fresh.err.toStdString();
    // Beside every package lies its report.
    QStringList packages = QDir(dir.filePath(u"out"_s)).entryList({u"*.csv"_s}, QDir::Files, QDir::Name);
    const QStringList reports = packages.filter(QRegularExpression(u"_报告\\.csv$"_s));
    for (const QString& report : reports)
        packages.removeOne(report);
    ASSERT_EQ(packages.size(), 2);
    EXPECT_EQ(reports.size(), 2);
    EXPECT_TRUE(QRegularExpression(u"^淘宝助理数据包_\\d{10}\\.csv$"_s).match(packages[1]).hasMatch())
        << packages[1].toStdString();
    // The picture folder takes the package's name without its four-character ".csv".
    EXPECT_TRUE(QFileInfo(dir.filePath(u"out/"_s + packages[1].chopped(4))).isDir());
    EXPECT_EQ(readPackage(dir.filePath(u"out/"_s + packages[1])).rows.size(), 1);
    const QByteArray current = fileBytes(package);

    // A failed item writes nothing, even with --append and another version: the message carries
    // the service's reason and the package bytes stay the same.
    const CliRun failed =
        run({u"item"_s, u"404"_s, u"--out"_s, package, u"--append"_s, u"--version"_s, u"5.6"_s});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(
        failed.err.contains(u"下载失败.\r\n错误原因: Invalid session,isv.item-not-exist,宝贝不存在"_s));
    EXPECT_EQ(fileBytes(package), current);
}

// Refused before anything is sent or created: ids that are not numbers,
// packages that do not end in ".csv", two choices at once.
TEST_F(Cli, ItemRefusesWrongIdsAndPackagesBeforeSendingAnything)
{
    HttpServer server;
    // The server answers every request with 500, but the test demands it receives none.
    server.on("/openapi/getdata.aspx", [](const SeenRequest&) { return Reply::content("", 500); });
    {
        QSettings ini(dir.filePath(u"q.ini"_s), QSettings::IniFormat);
        ini.setValue(u"ServiceHost"_s, u"127.0.0.1:%1"_s.arg(server.port()));
    }
    QDir().mkpath(dir.filePath(u"out"_s));
    const QString package = dir.filePath(u"out/淘宝助理数据包_1303011405.csv"_s);
    {
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xFF\xFE");
    }
    const QByteArray current = fileBytes(package);
    // In order: an id with a query appended, an empty id, a path, a name without .csv, a report's
    // name (for item and for download), a bare ".csv", and two choices at once.
    const QStringList refused[] = {
        {u"item"_s, u"1007&method=taobao.user.get"_s, u"--out"_s, package, u"--append"_s},
        {u"item"_s, u""_s, u"--out"_s, package, u"--append"_s},
        {u"item"_s, u"../../x"_s, u"--out"_s, package, u"--append"_s},
        {u"item"_s, u"1007"_s, u"--out"_s, dir.filePath(u"out/pkg"_s)},
        {u"item"_s, u"1007"_s, u"--out"_s, dir.filePath(u"out/淘宝助理数据包_1303011405_报告.csv"_s)},
        {u"download"_s, u"--out"_s, dir.filePath(u"out/淘宝助理数据包_1303011405_报告.csv"_s), u"--yes"_s},
        {u"item"_s, u"1007"_s, u"--out"_s, dir.filePath(u"out/.csv"_s)},
        {u"item"_s, u"1007"_s, u"--out"_s, package, u"--append"_s, u"--new"_s},
    };
    const QStringList before =
        QDir(dir.filePath(u"out"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QStringList& args : refused) {
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 2) << args.join(u' ').toStdString();
    }
    // Every case must be refused before any request is sent and before anything in out is created
    // or changed.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(QDir(dir.filePath(u"out"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(fileBytes(package), current);
}

// Two programs started together on a fresh install must agree on one database
// password and both be able to open the store afterwards.
TEST(CliStart, TwoProgramsStartedTogetherOnAnEmptyFolderAgree)
{
    QTemporaryDir dir;
    // Twenty rounds, each with fresh folders, give the race between the two starts many chances to
    // show.
    for (int round = 0; round < 20; ++round) {
        const QString home = dir.filePath(u"home%1"_s.arg(round));
        const QString config = dir.filePath(u"conf%1/q.ini"_s.arg(round));
        const QStringList args{u"--home"_s, home, u"--config"_s, config, u"groups"_s};
        QProcess first;
        QProcess second;
        first.start(QString::fromUtf8(QM_CLI_PATH), args);
        second.start(QString::fromUtf8(QM_CLI_PATH), args);
        ASSERT_TRUE(first.waitForFinished(60000));
        ASSERT_TRUE(second.waitForFinished(60000));
        EXPECT_EQ(first.exitCode(), 0) << round << first.readAllStandardError().toStdString();
        EXPECT_EQ(second.exitCode(), 0) << round << second.readAllStandardError().toStdString();
        // Exactly one password line means the two starts did not both write one. The two later
        // runs then prove the kept password opens the store.
        EXPECT_EQ(fileBytes(config).count("DatabasePassword="), 1) << round;
        for (int again = 0; again < 2; ++again) {
            QProcess later;
            later.start(QString::fromUtf8(QM_CLI_PATH), args);
            ASSERT_TRUE(later.waitForFinished(60000));
            EXPECT_EQ(later.exitCode(), 0) << round << later.readAllStandardError().toStdString();
        }
    }
}

// An empty --home or --config is a usage error, not a quiet fall-back to the
// folders of the environment or the defaults.
TEST(CliStart, EmptyHomeOrConfigIsAUsageError)
{
    QTemporaryDir dir;
    // The environment points at other folders, so a quiet fall-back would create files there. The
    // temporary folder must stay empty.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QMARTEX_HOME"_s, dir.filePath(u"env-home"_s));
    env.insert(u"QMARTEX_CONFIG"_s, dir.filePath(u"env.ini"_s));
    const QString home = dir.filePath(u"home"_s);
    const QString config = dir.filePath(u"q.ini"_s);
    const QList<QStringList> cases = {
        {u"--home"_s, u""_s, u"--config"_s, config, u"groups"_s},
        {u"--home="_s, u"--config"_s, config, u"groups"_s},
        {u"--home"_s, home, u"--config"_s, u""_s, u"groups"_s},
        {u"--home"_s, home, u"--config="_s, u"groups"_s},
    };
    for (const QStringList& args : cases) {
        const CliRun refused = runCli(args, {}, env);
        EXPECT_EQ(refused.status, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(refused.err.contains(u"不能为空"_s)) << refused.err.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// What the user sees when the store file is empty or read-only: a message
// that names the file, the file left as it is, and no -wal or -shm file that
// would keep the store from opening once the file is writable again. Run as
// an unprivileged user, for whom a read-only file really is read-only.
TEST(CliStart, EmptyOrReadOnlyStoreIsNamedAndLeftAsItIs)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "runs the program as another user (setpriv), which only Linux can";
#else
    QTemporaryDir dir;
    // Root ignores file permissions, so as root the folder is handed to user 65534 and every run
    // goes through setpriv. The test is skipped if that user cannot run the program.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(QProcess::execute(u"chown"_s, {u"-R"_s, u"65534:65534"_s, dir.path()}), 0);
        QProcess probe;
        probe.start(u"setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                                   QString::fromUtf8(QM_CLI_PATH), u"--help"_s});
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            GTEST_SKIP() << "the unprivileged user 65534 cannot run " << QM_CLI_PATH;
    }
    const auto run = [&](const QStringList& args) {
        QStringList full{u"--home"_s, dir.filePath(u"home"_s), u"--config"_s, dir.filePath(u"q.ini"_s)};
        full += args;
        if (!root)
            return runCli(full);
        return runProgram(
            u"setpriv"_s,
            QStringList{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, cliProgram()} + full);
    };
    ASSERT_EQ(run({u"groups"_s, u"add"_s, u"女装"_s}).status, 0);
    const QString db = dir.filePath(u"home/TBData/TBDataQMX.db"_s);
    const QString shown = QDir::toNativeSeparators(db);
    // True when anything besides the database file is in TBData, such as a -wal or -shm file.
    const auto leftovers = [&] {
        return QDir(dir.filePath(u"home/TBData"_s)).entryList(QDir::Files) != QStringList{u"TBDataQMX.db"_s};
    };
    ASSERT_FALSE(leftovers());

    QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QByteArray before = fileBytes(db);
    // A write and a read-only info are both refused with status 1 and the file's native path. The
    // message may be on either stream, so both are searched.
    for (const QStringList& args : {QStringList{u"groups"_s, u"add"_s, u"鞋"_s}, QStringList{u"info"_s}}) {
        const CliRun refused = run(args);
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(QString(refused.err + refused.out).contains(shown + u" 是只读的"_s))
            << refused.err.toStdString();
        EXPECT_FALSE(leftovers())
            << QDir(dir.filePath(u"home/TBData"_s)).entryList().join(u' ').toStdString();
        EXPECT_EQ(fileBytes(db), before);
    }
    // Write permission restored, the store opens and writes again; the refused runs left nothing
    // in its way.
    QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(run({u"groups"_s, u"add"_s, u"鞋"_s}).status, 0);
    EXPECT_EQ(run({u"groups"_s}).out, u"1\t女装\n2\t鞋\n"_s);

    // An empty file in place of the store: refused, named, left empty.
    QFile::resize(db, 0);
    const CliRun empty = run({u"groups"_s});
    EXPECT_EQ(empty.status, 1);
    EXPECT_TRUE(empty.err.contains(shown + u" 是空的(0 字节)"_s)) << empty.err.toStdString();
    EXPECT_EQ(QFileInfo(db).size(), 0);
    EXPECT_FALSE(leftovers());
#endif
}

namespace {

// The shop domains of the settings, pointing at a local address.
void setDomains(const QString& iniFile, const QString& taobao, const QString& tmall)
{
    QSettings ini(iniFile, QSettings::IniFormat);
    ini.setValue(u"TaobaoDomain"_s, taobao);
    ini.setValue(u"TmallDomain"_s, tmall);
}

// Always the group 鞋; type is passed on as --type.
QStringList crawlArgs(int type, const QString& shop)
{
    return {u"crawl"_s, u"--group"_s, u"鞋"_s, u"--type"_s, QString::number(type), u"--shop"_s, shop};
}

} // namespace

TEST_F(Cli, CrawlKeepsTheLinesOfAFailedCrawlAndSaysWhatFailed)
{
    HttpServer server;
    const QString first =
        u"/search.htm?orderType=_hotsell&viewType=grid&baobei_type=&keyword=&price1=&price2="_s;
    server.serveTarget(first.toStdString(),
                       Reply::content(readFixture(u"pages/taobao_p1.html"_s).toStdString()));
    // Page 2's address answers 500. ClosedPort gives a port nothing listens on, used for the other
    // domain and, later, for both.
    server.serveTarget("/search.htm?search=y&keyword=&viewType=grid&orderType=_hotsell&pageNum=2",
                       Reply::content("busy", 500));
    ASSERT_EQ(run({u"groups"_s, u"add"_s, u"鞋"_s}).status, 0);
    const QString shop = u"127.0.0.1:%1"_s.arg(server.port());
    const ClosedPort refusing;
    const int closed = refusing.port();
    setDomains(dir.filePath(u"q.ini"_s), shop, u"127.1:%1"_s.arg(closed));

    // Page 2 fails: the lines of page 1 are printed, the failure is told, the status says it.
    const CliRun printed = run(crawlArgs(0, u"http://"_s + shop));
    EXPECT_EQ(printed.status, 1);
    EXPECT_EQ(printed.out.count(u'\n'), 3) << printed.out.toStdString();
    EXPECT_TRUE(printed.out.startsWith(u"http://item.taobao.com/item.htm?id=1001,"_s));
    EXPECT_TRUE(printed.err.contains(u"网络错误:"_s)) << printed.err.toStdString();
    EXPECT_TRUE(printed.err.contains(u"pageNum=2"_s));
    EXPECT_FALSE(printed.err.contains(u"共搜索到 0 个"_s));
    EXPECT_EQ(run({u"list"_s}).out, u""_s);

    // With --yes they are stored.
    const CliRun stored = run(crawlArgs(0, u"http://"_s + shop) + QStringList{u"--yes"_s});
    EXPECT_EQ(stored.status, 1);
    EXPECT_TRUE(stored.out.contains(u"已添加 3 项, 已存在 0 项(已跳过)."_s)) << stored.out.toStdString();
    EXPECT_TRUE(stored.err.contains(u"网络错误:"_s));
    EXPECT_EQ(run({u"list"_s}).out.count(u'\n'), 3);

    // The first page fails: a network error and status 1 for every kind, never "0 个符合条件的商品".
    setDomains(dir.filePath(u"q.ini"_s), u"127.0.0.1:%1"_s.arg(closed), u"127.1:%1"_s.arg(closed));
    for (int type = 0; type < 5; ++type) {
        // Types 2 and 4 go to the 127.1 address that the TmallDomain setting names; the other
        // types go to 127.0.0.1. Both are the closed port.
        const QString address = (type == 2 || type == 4) ? u"http://127.1:%1"_s.arg(closed)
                                                         : u"http://127.0.0.1:%1"_s.arg(closed);
        const CliRun failed = run(crawlArgs(type, address) + QStringList{u"--yes"_s});
        EXPECT_EQ(failed.status, 1) << type;
        EXPECT_TRUE(failed.err.startsWith(u"网络错误:"_s)) << type << failed.err.toStdString();
        EXPECT_FALSE(failed.err.contains(u"符合条件的商品"_s)) << type;
        EXPECT_FALSE(failed.out.contains(u"符合条件的商品"_s)) << type;
    }

    // The pause between pages is 0 to 3600 seconds.
    for (const QString& slow : {u"3601"_s, u"-1"_s, u"2147484"_s, u"x"_s}) {
        const CliRun refused =
            run(crawlArgs(0, u"http://127.0.0.1:%1"_s.arg(closed)) + QStringList{u"--slow"_s, slow});
        EXPECT_EQ(refused.status, 2) << slow.toStdString();
        EXPECT_TRUE(refused.err.contains(u"--slow"_s));
    }
    // 3600 is accepted; the status is 1 only because the port is closed.
    EXPECT_EQ(
        run(crawlArgs(0, u"http://127.0.0.1:%1"_s.arg(closed)) + QStringList{u"--slow"_s, u"3600"_s}).status,
        1);
}

TEST_F(Cli, LinkAndKeywordFilesAreReadInTheirEncoding)
{
    ASSERT_EQ(run({u"groups"_s, u"add"_s, u"鞋"_s}).status, 0);
    // Encodes text in the given encoding, with a byte-order mark when bom is set.
    const auto encoded = [](const QString& text, QStringConverter::Encoding encoding, bool bom) {
        QStringEncoder encoder(encoding,
                               bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encoder.encode(text));
    };
    const QString tb = u"http://item.taobao.com/item.htm?id="_s;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int status;
        QStringList titles; // stored, in key order
    } cases[] = {
        {"gb18030",
         toGbk(tb + u"31,中文标题,1,2\r\n"_s + tb + u"32,€ 欧元\r\n"_s),
         0,
         {u"中文标题"_s, u"€ 欧元"_s}},
        {"utf-16le", encoded(tb + u"33,宽字符\r\n"_s, QStringConverter::Utf16LE, true), 0, {u"宽字符"_s}},
        {"utf-16be", encoded(tb + u"34,大端\n"_s, QStringConverter::Utf16BE, true), 0, {u"大端"_s}},
        {"utf-8 bom", encoded(tb + u"35,带签名"_s, QStringConverter::Utf8, true), 0, {u"带签名"_s}},
        {"lone cr", (tb + u"36,甲\r"_s + tb + u"37,乙\r"_s).toUtf8(), 0, {u"甲"_s, u"乙"_s}},
        {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20), 1, {}},
        {"utf-16 without bom", encoded(tb + u"38"_s, QStringConverter::Utf16LE, false), 1, {}},
        {"broken", (tb + u"39,").toUtf8() + QByteArray("\xff\xfe\xfd\x80"), 1, {}},
    };
    // After a refused case the list must equal what it was after the previous case: nothing
    // stored, no replacement characters.
    QString rowsSoFar;
    for (const Case& c : cases) {
        QFile file(dir.filePath(u"links.txt"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        const CliRun r = run({u"add-links"_s, u"--group"_s, u"鞋"_s, u"--yes"_s, file.fileName()});
        EXPECT_EQ(r.status, c.status) << c.name << r.err.toStdString();
        const CliRun list = run({u"list"_s});
        for (const QString& title : c.titles)
            EXPECT_TRUE(list.out.contains(u'\t' + title + u'\t')) << c.name << title.toStdString();
        if (c.status != 0) {
            EXPECT_TRUE(r.err.contains(u"不是 UTF-8、带 BOM 的 UTF-16 或 GB18030 编码的文本文件"_s))
                << c.name << r.err.toStdString();
            EXPECT_EQ(list.out, rowsSoFar) << c.name; // nothing stored, no replacement characters
            EXPECT_FALSE(list.out.contains(QChar::ReplacementCharacter));
        }
        rowsSoFar = list.out;
    }
    // The accepted cases stored 2 + 1 + 1 + 1 + 2 = 7 rows.
    EXPECT_EQ(rowsSoFar.count(u'\n'), 7);

    // Standard input too, and a keyword file saved by a Chinese Windows editor.
    const CliRun piped =
        run({u"add-links"_s, u"--group"_s, u"鞋"_s, u"--yes"_s}, toGbk(tb + u"40,管道\r\n"_s));
    EXPECT_EQ(piped.status, 0) << piped.err.toStdString();
    QFile words(dir.filePath(u"words.txt"_s));
    ASSERT_TRUE(words.open(QIODevice::WriteOnly));
    // GBK keywords with CR LF line ends match the 欧元 and 管道 rows, two lines.
    words.write(toGbk(u"欧元\r\n管道\r\n"_s));
    words.close();
    EXPECT_EQ(run({u"list"_s, u"--keywords-file"_s, words.fileName()}).out.count(u'\n'), 2);
    QFile binary(dir.filePath(u"binary.txt"_s));
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    // A keyword file of control bytes is refused with a message about reading it.
    binary.write(QByteArray("\0\x01\x02", 3));
    binary.close();
    const CliRun refused = run({u"list"_s, u"--keywords-file"_s, binary.fileName()});
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(refused.err.contains(u"无法读取关键字文件"_s));
}

TEST_F(Cli, ALongIntakeLetsAnotherProgramWriteAndKeepsTheLogSmall)
{
    ASSERT_EQ(run({u"groups"_s, u"add"_s, u"鞋"_s}).status, 0);
    const int lineCount = 200000;
    QByteArray links;
    // Each line is 35 characters of link, 12 digits (600000000000 plus at most 199999) and 7 more,
    // 54 in all, so 60 per line is reserved.
    links.reserve(lineCount * 60);
    for (int i = 0; i < lineCount; ++i)
        links += "http://item.taobao.com/item.htm?id=" + QByteArray::number(600000000000LL + i) + ",t,1,2\n";
    QFile file(dir.filePath(u"links.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(links);
    file.close();

    QProcess intake;
    intake.setProgram(QString::fromUtf8(QM_CLI_PATH));
    intake.setArguments({u"--home"_s, dir.filePath(u"home"_s), u"--config"_s, dir.filePath(u"q.ini"_s),
                         u"add-links"_s, u"--group"_s, u"鞋"_s, u"--yes"_s, file.fileName()});
    // Output and errors stay apart; the loop below reads errors only.
    intake.setProcessChannelMode(QProcess::SeparateChannels);
    intake.start();
    ASSERT_TRUE(intake.waitForStarted());
    // The other programs start writing once the intake is under way (two
    // programs opening the store at the same moment is another matter).
    QByteArray intakeErr;
    intake.setReadChannel(QProcess::StandardError);
    // waitForReadyRead returns false after 30 seconds without output, ending the loop so the
    // assertion below fails instead of hanging.
    while (!intakeErr.contains("正在添加至下载源") && intake.waitForReadyRead(30000))
        intakeErr += intake.readAllStandardError();
    ASSERT_TRUE(intakeErr.contains("正在添加至下载源")) << intakeErr.toStdString();

    // The size of the write-ahead log, watched all along.
    const std::filesystem::path wal = dir.filePath(u"home/TBData/TBDataQMX.db-wal"_s).toStdString();
    std::atomic<bool> watching = true;
    std::atomic<std::uintmax_t> largestWal = 0;
    // Samples the -wal file every 2 ms. A missing file sets ec and is skipped, so only sizes
    // actually seen count.
    std::thread watcher([&] {
        while (watching) {
            std::error_code ec;
            const std::uintmax_t size = std::filesystem::file_size(wal, ec);
            if (!ec && size > largestWal)
                largestWal = size;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int groupsAdded = 0;
    int groupsWhileRunning = 0;
    // An intake that stops moving ends the writers after two minutes (and fails below).
    const QDeadlineTimer writers(120000);
    // Groups are added by other programs for as long as the intake runs (and at least a few times).
    while (intake.state() != QProcess::NotRunning || groupsAdded < 3) {
        const bool running = intake.state() != QProcess::NotRunning;
        // Opening the store and writing during the intake both wait their turn.
        const CliRun added = run({u"groups"_s, u"add"_s, u"组"_s + QString::number(groupsAdded)});
        EXPECT_EQ(added.status, 0) << added.err.toStdString();
        ++groupsAdded;
        // Counted only when the intake was running both before and after the add, so the write
        // truly overlapped it.
        if (running && intake.state() != QProcess::NotRunning)
            ++groupsWhileRunning;
        intake.waitForFinished(50);
        if (groupsAdded >= 2000 || writers.hasExpired())
            break;
    }
    // The watcher is stopped and joined before the assertion: a failing ASSERT would otherwise
    // leave a joinable std::thread to be destroyed, which calls std::terminate.
    const bool finished = intake.state() == QProcess::NotRunning || intake.waitForFinished(120000);
    watching = false;
    watcher.join();
    ASSERT_TRUE(finished);
    const QString out = QString::fromUtf8(intake.readAllStandardOutput());
    const QString err = QString::fromUtf8(intakeErr + intake.readAllStandardError());
    EXPECT_EQ(intake.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(u"已添加 200000 项, 已存在 0 项(已跳过)."_s))
        << out.toStdString() << err.toStdString();
    EXPECT_FALSE(err.contains(u"locked"_s)) << err.toStdString();
    EXPECT_GT(groupsWhileRunning, 0);
    // The log is checkpointed as the intake goes: a few megabytes at most for a store of tens.
    EXPECT_GT(largestWal.load(), 0u);
    // 8u * 1024 * 1024 is 8,388,608 bytes.
    EXPECT_LT(largestWal.load(), 8u * 1024 * 1024) << largestWal.load();

    QSettings ini(dir.filePath(u"q.ini"_s), QSettings::IniFormat);
    Database db = openStore(dir.filePath(u"home"_s), ini.value(u"DatabasePassword"_s).toString());
    EXPECT_EQ(db.scalarInt(u"select count(*) from TB_URL"), lineCount);
    // One group per add plus 鞋, added at the start.
    EXPECT_EQ(db.scalarInt(u"select count(*) from TB_Groups"), groupsAdded + 1);
}
