#include "crawler/add_url_dialog.h"
#include "crawler/shop_crawler.h"
#include "http_server.h"
#include "scripted_prompter.h"
#include "store/store.h"
#include "test_util.h"
#include "text/text_helpers.h"
#include "widgets/progress_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

std::string str(const QString& s)
{
    return s.toStdString();
}

class Crawl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString host = u"127.0.0.1:%1"_s.arg(server.port());
        // The Tmall shops live at 127.1, the short form of 127.0.0.1: another text for
        // the domain tests, the same server, and no name lookup that a machine may lack.
        sites = {host, u"127.1:%1"_s.arg(server.port()), u"item.taobao.com"_s, u"detail.tmall.com"_s};
        store.db.run(u"insert into TB_Groups(GroupName,Tag) values('女装',0)");
        groupId = store.db.lastInsertId();
        openDialog();
    }

    void openDialog()
    {
        dialog = std::make_unique<TfrmFormAddURL>(store.db, prompter, sites);
        dialog->setGroupId(groupId);
        dialog->setWindowTitle(u"搜索添加宝贝链接(URL)-女装"_s);
        dialog->showSearchBar(true);
        dialog->show();
    }

    void serve(const QString& target, const char* fixture)
    {
        server.serveTarget(
            str(target), Reply::Body(ReadFixture(u"pages/"_s + QString::fromLatin1(fixture)).toStdString()));
    }

    template<typename T>
    T* child(const char16_t* name)
    {
        return dialog->findChild<T*>(QString::fromUtf16(name));
    }

    void search(ShopType type, const QString& address, const QString& keyword)
    {
        child<QComboBox>(u"_Type")->setCurrentIndex(int(type));
        child<QLineEdit>(u"_TaobaoURL")->setText(address);
        child<QLineEdit>(u"_Keyword")->setText(keyword);
        dialog->SearchClick();
    }

    bool waitClosedWithOk()
    {
        return WaitUntil([&] { return !dialog->isVisible(); }, 15000) &&
               dialog->result() == QDialog::Accepted;
    }

    QStringList targets() const
    {
        QStringList result;
        for (const SeenRequest& r : server.requests())
            result.append(QString::fromStdString(r.target));
        return result;
    }

    std::int64_t rows() { return store.db.scalarInt(u"select count(*) from TB_URL"); }

    HttpServer server;
    TempStore store;
    ScriptedPrompter prompter;
    ShopSites sites;
    std::int64_t groupId = 0;
    std::unique_ptr<TfrmFormAddURL> dialog;
};

const QString kKeyword = u"%C1%AC%D2%C2%C8%B9+A-1"_s;

QString taobaoFirst()
{
    return u"/search.htm?orderType=_hotsell&viewType=grid&baobei_type=&keyword="_s + kKeyword +
           u"&price1=&price2="_s;
}

QString taobaoLater(int page)
{
    return u"/search.htm?search=y&keyword="_s + kKeyword + u"&viewType=grid&orderType=_hotsell&pageNum="_s +
           QString::number(page);
}

} // namespace

TEST_F(Crawl, OrdinaryShopFromSearchToRowsAndNoDuplicatesTheSecondTime)
{
    EXPECT_EQ(dialog->size(), QSize(848, 498));
    EXPECT_EQ(child<QComboBox>(u"_Type")->itemText(3), u"普通C店(新版旺铺)"_s);
    serve(taobaoFirst(), "taobao_p1.html");
    serve(taobaoLater(2), "taobao_p2.html");
    serve(taobaoLater(3), "taobao_p3.html");
    prompter.answerYes();
    search(ShopType::TaobaoShop, u"HTTP://127.0.0.1:%1/Shop.htm?spm=1"_s.arg(server.port()),
           u" 连衣裙 A-1 "_s);
    EXPECT_TRUE(dialog->progressPanel()->isVisible());
    ASSERT_TRUE(waitClosedWithOk()) << str(prompter.texts().join(u" | "));

    EXPECT_EQ(targets(), (QStringList{taobaoFirst(), taobaoLater(2), taobaoLater(3)}));
    const SeenRequest first = server.requests().front();
    EXPECT_EQ(first.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(first.header("Accept"), "text/html, */*");
    EXPECT_EQ(prompter.last().text, u"完成搜索,共搜索到 7 个符合条件的商品.是否马上加入下载源?"_s);
    EXPECT_FALSE(dialog->progressPanel()->isVisible());

    // The fields are kept, the address as normalised.
    EXPECT_EQ(ReadParameter(store.db, 10), u"http://127.0.0.1:%1"_s.arg(server.port()));
    EXPECT_EQ(ReadParameter(store.db, 11), u"连衣裙 A-1"_s);
    EXPECT_EQ(ReadParameter(store.db, 12), u"0"_s);

    EXPECT_EQ(rows(), 7);
    Statement row = store.db.prepare(u"select uGroup, detail_url, title, SaleNum, SalePrice from TB_URL "
                                     u"where num_iid=?1");
    row.bind(1, u"1001"_s);
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.integer(0), groupId);
    EXPECT_EQ(row.text(1), u"http://item.taobao.com/item.htm?id=1001"_s);
    EXPECT_EQ(row.text(2), u"连衣裙 夏季新款 &amp; 包邮"_s);
    EXPECT_EQ(row.integer(3), 45);
    EXPECT_DOUBLE_EQ(row.real(4), 128.0);
    EXPECT_EQ(store.db.scalarText(u"select title from TB_URL where num_iid='1003'").value_or(QString()),
              u"碎花连衣裙"_s); // a comma in a title cuts it

    // Opening again reads the fields back; the same crawl adds nothing.
    server.clearRequests();
    openDialog();
    EXPECT_EQ(child<QLineEdit>(u"_Keyword")->text(), u"连衣裙 A-1"_s);
    EXPECT_TRUE(child<QPlainTextEdit>(u"_URL")->toPlainText().isEmpty());
    prompter.answerYes();
    dialog->SearchClick();
    ASSERT_TRUE(waitClosedWithOk());
    EXPECT_EQ(rows(), 7);
}

TEST_F(Crawl, OldShopAsksForPageOneTwiceAndKeepsWholeTitles)
{
    const QString first = u"/??pageNum=1&catId=null&categoryName=null&encodeCategoriesName=y&price1=&price2="
                          u"&searchWord=null&order=null&queryType=all&browseType=list"_s;
    const QString second = u"/??pageNum=2&catId=null&categoryName=null&encodeCategoriesName=y&price1=&price2="
                           u"&searchWord=null&order=null&queryType=all&browseType=list"_s;
    serve(first, "old_p1.html");
    serve(second, "old_p2.html");
    prompter.answerYes();
    search(ShopType::TaobaoShopOld, u"http://127.0.0.1:%1/"_s.arg(server.port()), u""_s);
    ASSERT_TRUE(waitClosedWithOk()) << str(prompter.texts().join(u" | "));
    EXPECT_EQ(targets(), (QStringList{first, first, second}));
    EXPECT_EQ(rows(), 25);
    EXPECT_EQ(store.db.scalarText(u"select title from TB_URL where num_iid='5001'").value_or(QString()),
              u"旧版 宝贝01,夏装"_s);
}

TEST_F(Crawl, NoToTheQuestionThenAddToSourceByHand)
{
    serve(u"/search.htm?orderType=hotsell_desc&viewType=grid&keyword=&lowPrice=&highPrice="_s,
          "tmallnew_p1.html");
    serve(u"/search.htm?search=y&orderType=hotsell_desc&viewType=grid&keyword=&pageNo=2&tsearch=y"_s,
          "tmallnew_p2.html");
    prompter.answerNo();
    search(ShopType::TmallShopNew, u"http://127.1:%1/search.htm"_s.arg(server.port()), u""_s);
    ASSERT_TRUE(
        WaitUntil([&] { return prompter.pendingAnswers() == 0 && !dialog->progressPanel()->isVisible(); }));
    EXPECT_TRUE(dialog->isVisible());
    auto* list = child<QPlainTextEdit>(u"_URL");
    EXPECT_EQ(TextLines(list->toPlainText()).size(), 3);
    EXPECT_EQ(child<QStatusBar>(u"_StatusBar")->findChild<QLabel*>()->text(), u"共 3 项"_s);
    EXPECT_EQ(rows(), 0);

    prompter.answerYes();
    dialog->StartDownloadClick();
    EXPECT_EQ(prompter.last().text, u"是否确认添加至下载源?"_s);
    ASSERT_TRUE(waitClosedWithOk());
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(store.db.scalarInt(u"select SaleNum from TB_URL where num_iid='4001'"), 88);
}

TEST_F(Crawl, NetworkFailureOnTheFirstPage)
{
    const QString closed = u"127.0.0.1:%1"_s.arg(ClosedPort());
    sites.taobaoDomain = closed;
    openDialog();
    search(ShopType::TaobaoShop, u"http://"_s + closed, u""_s);
    ASSERT_TRUE(WaitUntil([&] { return !prompter.shown().isEmpty(); }));
    EXPECT_EQ(prompter.last().text,
              u"完成搜索,共搜索到 0 个符合条件的商品.\r\n（友情提示：请注意检查选择店铺类型是否正确）"_s);
    EXPECT_FALSE(dialog->progressPanel()->isVisible());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(Crawl, NetworkFailureOnALaterPageKeepsTheLines)
{
    serve(taobaoFirst(), "taobao_p1.html");
    server.serveTarget(str(taobaoLater(2)), Reply::Body("busy", 500));
    search(ShopType::TaobaoShop, u"http://127.0.0.1:%1"_s.arg(server.port()), u"连衣裙 A-1"_s);
    ASSERT_TRUE(WaitUntil([&] { return !prompter.shown().isEmpty(); }));
    EXPECT_TRUE(prompter.last().text.startsWith(u".完成搜索,共搜索到 0 个符合条件的商品."_s));
    EXPECT_EQ(TextLines(child<QPlainTextEdit>(u"_URL")->toPlainText()).size(), 3);
    EXPECT_FALSE(dialog->progressPanel()->isVisible());
}

TEST_F(Crawl, CancelDuringAFetchDropsThePageAndStopsTheLoop)
{
    serve(taobaoFirst(), "taobao_p1.html");
    server.serveTarget(str(taobaoLater(2)),
                       Reply::Body(ReadFixture(u"pages/taobao_p2.html"_s).toStdString()).after(1500));
    search(ShopType::TaobaoShop, u"http://127.0.0.1:%1"_s.arg(server.port()), u"连衣裙 A-1"_s);
    ASSERT_TRUE(WaitUntil([&] { return server.requests().size() == 2; }));
    EXPECT_TRUE(dialog->crawler()->isFetching());
    QTest::mouseClick(dialog->findChild<QPushButton*>(u"_Cancel2"_s), Qt::LeftButton);
    EXPECT_FALSE(dialog->progressPanel()->isVisible());
    Spin(2000);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(TextLines(child<QPlainTextEdit>(u"_URL")->toPlainText()).size(), 3);
    EXPECT_TRUE(prompter.shown().isEmpty());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(Crawl, ClosingTheDialogStopsTheLoop)
{
    serve(taobaoFirst(), "taobao_p1.html");
    serve(taobaoLater(2), "taobao_p2.html");
    auto* slow = child<QCheckBox>(u"chkslow");
    slow->click();
    EXPECT_TRUE(child<QSpinBox>(u"_sec")->isEnabled());
    child<QSpinBox>(u"_sec")->setValue(1);
    EXPECT_EQ(dialog->crawler()->interval(), 1000);
    search(ShopType::TaobaoShop, u"http://127.0.0.1:%1"_s.arg(server.port()), u"连衣裙 A-1"_s);
    ASSERT_TRUE(WaitUntil([&] { return dialog->crawler()->isWaiting(); }));
    dialog->close();
    Spin(1500);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    slow->click();
    EXPECT_EQ(dialog->crawler()->interval(), 200);
    EXPECT_FALSE(child<QSpinBox>(u"_sec")->isEnabled());
}

TEST_F(Crawl, AddressAndKindChecksStopBeforeAnyRequest)
{
    WriteParameter(store.db, 10, u"kept"_s);
    search(ShopType::TmallShop, u"http://127.0.0.1:%1/x"_s.arg(server.port()), u""_s);
    EXPECT_EQ(prompter.last().text,
              u"请输入正确的天猫商城店铺地址.(格式 http://xxxx.127.1:%1)"_s.arg(server.port()));
    EXPECT_EQ(prompter.last().icon, Prompter::Icon::Warning);
    EXPECT_EQ(child<QLineEdit>(u"_TaobaoURL")->text(), u"http://127.0.0.1:%1"_s.arg(server.port()));
    search(ShopType::TaobaoShop, u"http://www.example.com/"_s, u""_s);
    EXPECT_EQ(prompter.last().text, u"请确认淘宝店铺地址是否正确．"_s);
    Spin(300);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(ReadParameter(store.db, 10), u"kept"_s);
    EXPECT_TRUE(dialog->crawler()->lastRequest().isEmpty());
}

TEST_F(Crawl, DebugMemoAndBrowserLinkFollowTheRequests)
{
    auto* label = child<QLabel>(u"RzURLLabel1");
    EXPECT_TRUE(label->toolTip().isEmpty()); // a click before any search does nothing
    dialog->URLLabelClick();
    QApplication::setActiveWindow(dialog.get());
    QTest::keyClick(dialog.get(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    auto* memo = child<QPlainTextEdit>(u"_Debug");
    ASSERT_TRUE(memo->isVisible());
    serve(u"/search.htm?orderType=_hotsell&viewType=grid&baobei_type=&keyword=&price1=&price2="_s,
          "tmall_p1.html");
    prompter.answerNo();
    search(ShopType::TmallShop, u"http://127.1:%1"_s.arg(server.port()), u""_s);
    ASSERT_TRUE(WaitUntil([&] { return prompter.pendingAnswers() == 0; }));
    const QString request =
        u"http://127.1:%1/search.htm?orderType=_hotsell&viewType=grid&baobei_type=&keyword="
        u"&price1=&price2="_s.arg(server.port());
    EXPECT_EQ(label->toolTip(), request);
    EXPECT_TRUE(memo->toPlainText().startsWith(request));
    EXPECT_TRUE(memo->toPlainText().contains(u"天猫 女鞋"_s));
}

TEST_F(Crawl, ManualLinksAreCheckedCorrectedAndConfirmed)
{
    auto* list = child<QPlainTextEdit>(u"_URL");
    list->setPlainText(u"  \n"_s);
    dialog->StartDownloadClick();
    EXPECT_TRUE(prompter.last().text.startsWith(u"请输入淘宝的宝贝链接地址.格式如:http://item.taobao.com"_s));

    list->setPlainText(
        u"http://item.taobao.com/item.htm?spm=1&id=42&x=y\n\nhttps://item.taobao.com/item.htm?id=4\n"
        u"hello"_s);
    dialog->StartDownloadClick();
    EXPECT_EQ(list->toPlainText(),
              u"http://item.taobao.com/item.htm?id=42\n\nhttps://item.taobao.com/item.htm?id=4\n"
              u"hello"_s);
    EXPECT_TRUE(prompter.last().text.endsWith(u"第 3 行:https://item.taobao.com/item.htm?id=4\r\n\r\n"
                                              u"第 4 行:hello\r\n\r\n"_s));

    list->setPlainText(
        u"HTTP://ITEM.TAOBAO.COM/item.htm?id=42,标题,3,9.5\n\nhttp://item.taobao.com/item.htm?id=43"_s);
    prompter.answerNo();
    dialog->StartDownloadClick();
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(dialog->isVisible());

    // Without correction an address with other parameters is wrong.
    child<QCheckBox>(u"_check")->setChecked(false);
    list->setPlainText(u"http://item.taobao.com/item.htm?spm=1&id=42"_s);
    dialog->StartDownloadClick();
    EXPECT_TRUE(prompter.last().text.contains(u"第 1 行:"_s));

    list->setPlainText(
        u"HTTP://ITEM.TAOBAO.COM/item.htm?id=42,标题,3,9.5\n\nhttp://item.taobao.com/item.htm?id=43"_s);
    prompter.answerYes();
    dialog->StartDownloadClick();
    ASSERT_TRUE(waitClosedWithOk());
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(store.db.scalarText(u"select detail_url from TB_URL where num_iid='42'").value_or(QString()),
              u"HTTP://ITEM.TAOBAO.COM/item.htm?id=42"_s);
}

TEST_F(Crawl, OpeningCreatesItsSettingsRowsAndReadsTheFields)
{
    store.db.exec(u"delete from _Parameter where NM in (12,20,21,22)");
    WriteParameter(store.db, 10, u" http://a.taobao.com "_s);
    openDialog();
    EXPECT_EQ(ReadParameter(store.db, 12), u"0"_s);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from _Parameter where NM in (20,21,22)"), 3);
    EXPECT_EQ(store.db.scalarText(u"select ParaDesc from _Parameter where NM=21").value_or(QString()),
              u"添加淘宝店铺地址-关键字"_s);
    EXPECT_EQ(child<QLineEdit>(u"_TaobaoURL")->text(), u"http://a.taobao.com"_s);
    EXPECT_EQ(child<QStatusBar>(u"_StatusBar")->findChild<QLabel*>()->text(), u"共 0 项"_s);
}
