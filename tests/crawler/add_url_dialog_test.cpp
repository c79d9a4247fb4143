/*
 * Drives AddUrlDialog end to end against a local HTTP server: each test fills in the shop kind,
 * shop address and keyword or pastes links, starts a search or an intake, and then checks the
 * requests the server saw, the messages shown through a ScriptedPrompter, the crawler's fetching
 * and waiting state and the rows written to TB_URL. The Crawl fixture owns the server, a temporary
 * store holding one group and the prompter, and opens a new dialog on request. Answers queued on
 * the prompter decide each question the dialog asks, and most tests then wait for the dialog to
 * close with Accepted or for the prompter to use up its answers.
 */
#include "core/chinese_encoding.h"
#include "core/text_file.h"
#include "core/text_helpers.h"
#include "crawler/add_url_dialog.h"
#include "crawler/link_intake.h"
#include "crawler/shop_crawler.h"
#include "crawler/short_links.h"
#include "http_server.h"
#include "list/groups.h"
#include "list/item_rows.h"
#include "scripted_prompter.h"
#include "store/store.h"
#include "test_util.h"
#include "widgets/progress_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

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
        // One group is created so the dialog has an id to store rows under; later row checks
        // compare uGroup with this id.
        store.db.run(u"insert into TB_Groups(GroupName,Tag) values('女装',0)");
        groupId = store.db.lastInsertId();
        openDialog();
    }

    void openDialog()
    {
        // Each call replaces the previous dialog, so a test can reopen it to read back saved
        // fields or to pick up changed sites.
        dialog = std::make_unique<AddUrlDialog>(store.db, prompter, sites);
        dialog->setGroupId(groupId);
        dialog->setWindowTitle(u"搜索添加宝贝链接(URL)-女装"_s);
        dialog->showSearchBar(true);
        dialog->show();
    }

    // Maps one exact request target, path plus query, to the content of a saved page under pages/.
    void serve(const QString& target, const char* fixture)
    {
        server.serveTarget(
            str(target),
            Reply::content(readFixture(u"pages/"_s + QString::fromLatin1(fixture)).toStdString()));
    }

    template<typename T>
    T* child(const char16_t* name)
    {
        // findChild returns null when no child has this object name, so the names used here must
        // match the dialog's widgets.
        return dialog->findChild<T*>(QString::fromUtf16(name));
    }

    // Fills the three search fields as a user would and calls the click handler directly; the
    // combo index is taken from the ShopType value, so the enum order must match the combo's
    // items.
    void search(ShopType type, const QString& address, const QString& keyword)
    {
        child<QComboBox>(u"type")->setCurrentIndex(int(type));
        child<QLineEdit>(u"taobaoUrl")->setText(address);
        child<QLineEdit>(u"keyword")->setText(keyword);
        dialog->searchClick();
    }

    bool waitClosedWithOk()
    {
        // Waits up to 15 seconds for the dialog to hide and then requires Accepted, so a dialog
        // that is still open and one closed by cancel both fail.
        return waitUntil([&] { return !dialog->isVisible(); }, 15000) &&
               dialog->result() == QDialog::Accepted;
    }

    QStringList targets() const
    {
        QStringList result;
        // Targets come back in the order the server received them, which lets tests check page
        // order and repeats.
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
    std::unique_ptr<AddUrlDialog> dialog;
};

// The keyword " 连衣裙 A-1 " once trimmed and percent-encoded as GBK, as in the encodeKeyword table;
// both page targets embed it.
const QString kKeyword = u"%C1%AC%D2%C2%C8%B9+A-1"_s;

QString taobaoFirst()
{
    // The first result page puts the keyword between the sort and price parameters; later pages
    // use another order and add search=y and pageNum.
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
    // Within the screen, unless its least size is larger (another system's fonts).
    EXPECT_EQ(dialog->size(), QSize(848, 498)
                                  .boundedTo(dialog->screen()->availableGeometry().size())
                                  .expandedTo(dialog->minimumSize()));
    EXPECT_EQ(child<QComboBox>(u"type")->itemText(3), u"普通C店(新版旺铺)"_s);
    // Three pages are served; targets() below must show exactly these three, in order, and nothing
    // after the third.
    serve(taobaoFirst(), "taobao_p1.html");
    serve(taobaoLater(2), "taobao_p2.html");
    serve(taobaoLater(3), "taobao_p3.html");
    // Yes to the completion question adds the found links at once and closes the dialog.
    prompter.answerYes();
    // The address has an upper-case scheme, a path and a query, and the keyword has spaces around
    // it; both are normalised before they are saved.
    search(ShopType::TaobaoShop, u"HTTP://127.0.0.1:%1/Shop.htm?spm=1"_s.arg(server.port()),
           u" 连衣裙 A-1 "_s);
    EXPECT_TRUE(dialog->progressPanel()->isVisible());
    ASSERT_TRUE(waitClosedWithOk()) << str(prompter.texts().join(u" | "));

    EXPECT_EQ(targets(), (QStringList{taobaoFirst(), taobaoLater(2), taobaoLater(3)}));
    const SeenRequest first = server.requests().front();
    // The first page request carries these fixed User-Agent and Accept values.
    EXPECT_EQ(first.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(first.header("Accept"), "text/html, */*");
    // Seven items are counted across the three pages before the question is asked.
    EXPECT_TRUE(prompter.texts().contains(u"完成搜索,共搜索到 7 个符合条件的商品.是否马上加入下载源?"_s));
    EXPECT_EQ(prompter.last().text, u"已添加 7 项, 已存在 0 项(已跳过)."_s);
    EXPECT_FALSE(dialog->progressPanel()->isVisible());

    // The fields are kept, the address as normalised.
    EXPECT_EQ(readParameter(store.db, Setting::CrawlShopAddress),
              u"http://127.0.0.1:%1"_s.arg(server.port()));
    EXPECT_EQ(readParameter(store.db, Setting::CrawlKeyword), u"连衣裙 A-1"_s);
    EXPECT_EQ(readParameter(store.db, Setting::CrawlShopType), u"0"_s);

    EXPECT_EQ(rows(), 7);
    Statement row = store.db.prepare(u"select uGroup, detail_url, title, SaleNum, SalePrice from TB_URL "
                                     u"where num_iid=?1");
    row.bind(1, u"1001"_s);
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.integer(0), groupId);
    EXPECT_EQ(row.text(1), u"http://item.taobao.com/item.htm?id=1001"_s);
    EXPECT_EQ(row.text(2), u"连衣裙 夏季新款 & 包邮"_s); // stored decoded
    EXPECT_EQ(row.integer(3), 45);
    EXPECT_DOUBLE_EQ(row.real(4), 128.0);
    // A title with a comma keeps it, and its sales and price.
    Statement withComma =
        store.db.prepare(u"select title, SaleNum, SalePrice from TB_URL where num_iid='1003'");
    ASSERT_TRUE(withComma.step());
    EXPECT_EQ(withComma.text(0), u"碎花连衣裙,长款"_s);
    // An item shown without a sales figure is stored with 0.
    EXPECT_EQ(withComma.integer(1), 0);
    EXPECT_DOUBLE_EQ(withComma.real(2), 59.0);

    // Opening again reads the fields back; the same crawl adds nothing.
    server.clearRequests();
    openDialog();
    EXPECT_EQ(child<QLineEdit>(u"keyword")->text(), u"连衣裙 A-1"_s);
    // Only the search fields are read back; the link list starts empty.
    EXPECT_TRUE(child<QPlainTextEdit>(u"url")->toPlainText().isEmpty());
    prompter.answerYes();
    dialog->searchClick();
    ASSERT_TRUE(waitClosedWithOk());
    EXPECT_EQ(rows(), 7);
    // Links whose num_iid already exists are skipped, so the row count stays at seven and all
    // seven are reported as existing.
    EXPECT_EQ(prompter.last().text, u"已添加 0 项, 已存在 7 项(已跳过)."_s);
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
    // Page one is requested twice in a row before page two, and these pages give 25 rows.
    EXPECT_EQ(targets(), (QStringList{first, first, second}));
    EXPECT_EQ(rows(), 25);
    // The stored title keeps its space and its comma.
    EXPECT_EQ(store.db.scalarText(u"select title from TB_URL where num_iid='5001'").value_or(QString()),
              u"旧版 宝贝01,夏装"_s);
}

TEST_F(Crawl, NoToTheQuestionThenAddToSourceByHand)
{
    serve(u"/search.htm?orderType=hotsell_desc&viewType=grid&keyword=&lowPrice=&highPrice="_s,
          "tmallnew_p1.html");
    serve(u"/search.htm?search=y&orderType=hotsell_desc&viewType=grid&keyword=&pageNo=2&tsearch=y"_s,
          "tmallnew_p2.html");
    // No to the completion question leaves the found links in the list and adds no rows.
    prompter.answerNo();
    search(ShopType::TmallShopNew, u"http://127.1:%1/search.htm"_s.arg(server.port()), u""_s);
    // The answer being used and the panel hiding together mark the end of this crawl.
    ASSERT_TRUE(
        waitUntil([&] { return prompter.pendingAnswers() == 0 && !dialog->progressPanel()->isVisible(); }));
    EXPECT_TRUE(dialog->isVisible());
    auto* list = child<QPlainTextEdit>(u"url");
    EXPECT_EQ(textLines(list->toPlainText()).size(), 3);
    // The status bar counts the lines now in the link list.
    EXPECT_EQ(child<QStatusBar>(u"statusBar")->findChild<QLabel*>()->text(), u"共 3 项"_s);
    EXPECT_EQ(rows(), 0);

    // The Yes is queued before clear(), and both messages still follow, so clear() empties the
    // shown log but keeps pending answers.
    prompter.answerYes();
    prompter.clear();
    dialog->startDownloadClick();
    // Adding from the list asks its own confirmation first, then reports added and skipped counts.
    EXPECT_EQ(prompter.texts(),
              (QStringList{u"是否确认添加至下载源?"_s, u"已添加 3 项, 已存在 0 项(已跳过)."_s}));
    ASSERT_TRUE(waitClosedWithOk());
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(store.db.scalarInt(u"select SaleNum from TB_URL where num_iid='4001'"), 88);
}

TEST_F(Crawl, NetworkFailureOnTheFirstPage)
{
    // refusing is used only for its port; both shop domains point at it, so every page request
    // fails to connect.
    const ClosedPort refusing;
    const int port = refusing.port();
    sites.taobaoDomain = u"127.0.0.1:%1"_s.arg(port);
    sites.tmallDomain = u"127.1:%1"_s.arg(port);
    openDialog();
    // Every kind says what happened: the network failed, not "0 个符合条件的商品".
    for (int kind = 0; kind < kShopTypeCount; ++kind) {
        const auto type = ShopType(kind);
        const QString shop = isTmall(type) ? sites.tmallDomain : sites.taobaoDomain;
        prompter.clear();
        search(type, u"http://"_s + shop, u""_s);
        // Waits for any message, then requires an error that names the shop address, with the
        // error caption and icon.
        ASSERT_TRUE(waitUntil([&] { return !prompter.shown().isEmpty(); })) << kind;
        EXPECT_TRUE(prompter.last().text.startsWith(u"网络错误:"_s)) << str(prompter.last().text);
        EXPECT_TRUE(prompter.last().text.contains(shop));
        EXPECT_EQ(prompter.last().caption, u"错误"_s);
        EXPECT_EQ(prompter.last().icon, Prompter::Icon::Error);
        EXPECT_FALSE(dialog->progressPanel()->isVisible());
        EXPECT_TRUE(dialog->isVisible());
    }
}

TEST_F(Crawl, NetworkFailureOnALaterPageKeepsTheLines)
{
    serve(taobaoFirst(), "taobao_p1.html");
    // Page two answers with HTTP 500 after page one has succeeded.
    server.serveTarget(str(taobaoLater(2)), Reply::content("busy", 500));
    search(ShopType::TaobaoShop, u"http://127.0.0.1:%1"_s.arg(server.port()), u"连衣裙 A-1"_s);
    ASSERT_TRUE(waitUntil([&] { return !prompter.shown().isEmpty(); }));
    EXPECT_TRUE(prompter.last().text.startsWith(u"网络错误:"_s)) << str(prompter.last().text);
    EXPECT_TRUE(
        prompter.last().text.endsWith(u"已搜索到的 3 个宝贝链接保留在列表中,可按\"添加至下载源\"添加."_s));
    EXPECT_EQ(textLines(child<QPlainTextEdit>(u"url")->toPlainText()).size(), 3);
    EXPECT_FALSE(dialog->progressPanel()->isVisible());
    // The crawl ended there: no page is on its way and none is due.
    EXPECT_FALSE(dialog->crawler()->isFetching());
    EXPECT_FALSE(dialog->crawler()->isWaiting());
    // Exactly two requests: after the failure no page is fetched again and page three is never
    // asked for.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(Crawl, CancelDuringAFetchDropsThePageAndStopsTheLoop)
{
    serve(taobaoFirst(), "taobao_p1.html");
    // Page 2 stays on its way until the server ends.
    server.serveTarget(str(taobaoLater(2)),
                       Reply::content(readFixture(u"pages/taobao_p2.html"_s).toStdString()).heldBack());
    search(ShopType::TaobaoShop, u"http://127.0.0.1:%1"_s.arg(server.port()), u"连衣裙 A-1"_s);
    // A second request means page two was asked for and the server is holding it back.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
    EXPECT_TRUE(dialog->crawler()->isFetching());
    // cancel2 is the progress panel's cancel button; the click hides the panel at once.
    QTest::mouseClick(dialog->findChild<QPushButton*>(u"cancel2"_s), Qt::LeftButton);
    EXPECT_FALSE(dialog->progressPanel()->isVisible());
    // The page on its way is dropped with its call, and no later page is due.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->crawler()->isFetching(); }, 10000));
    EXPECT_FALSE(dialog->crawler()->isWaiting());
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(textLines(child<QPlainTextEdit>(u"url")->toPlainText()).size(), 3);
    // Cancelling shows no message and leaves the dialog open.
    EXPECT_TRUE(prompter.shown().isEmpty());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(Crawl, ClosingTheDialogStopsTheLoop)
{
    serve(taobaoFirst(), "taobao_p1.html");
    serve(taobaoLater(2), "taobao_p2.html");
    // Checking slow enables the seconds box; one second gives a 1000 ms interval, and unchecking
    // below returns it to 200 ms and disables the box again.
    auto* slow = child<QCheckBox>(u"slow");
    slow->click();
    EXPECT_TRUE(child<QSpinBox>(u"seconds")->isEnabled());
    child<QSpinBox>(u"seconds")->setValue(1);
    EXPECT_EQ(dialog->crawler()->interval(), 1000);
    search(ShopType::TaobaoShop, u"http://127.0.0.1:%1"_s.arg(server.port()), u"连衣裙 A-1"_s);
    // Waiting means page one was handled and the loop is pausing before page two.
    ASSERT_TRUE(waitUntil([&] { return dialog->crawler()->isWaiting(); }));
    dialog->close();
    // The page loop stopped with the dialog: no later page is due.
    EXPECT_FALSE(dialog->crawler()->isWaiting());
    EXPECT_FALSE(dialog->crawler()->isFetching());
    // Only page one was requested before the close.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    slow->click();
    EXPECT_EQ(dialog->crawler()->interval(), 200);
    EXPECT_FALSE(child<QSpinBox>(u"seconds")->isEnabled());
}

TEST_F(Crawl, AddressAndKindChecksStopBeforeAnyRequest)
{
    // A saved address that the refused searches below must leave untouched.
    writeParameter(store.db, Setting::CrawlShopAddress, u"kept"_s);
    // An address on the ordinary-shop domain is refused for the Tmall kind; the warning shows the
    // expected form built from the Tmall domain in sites.
    search(ShopType::TmallShop, u"http://127.0.0.1:%1/x"_s.arg(server.port()), u""_s);
    EXPECT_EQ(prompter.last().text,
              u"请输入正确的天猫商城店铺地址.(格式 http://xxxx.127.1:%1)"_s.arg(server.port()));
    EXPECT_EQ(prompter.last().icon, Prompter::Icon::Warning);
    // The field still shows the address normalised, with its path dropped, even though the search
    // was refused.
    EXPECT_EQ(child<QLineEdit>(u"taobaoUrl")->text(), u"http://127.0.0.1:%1"_s.arg(server.port()));
    // An address on a domain outside the configured sites is refused with a different message.
    search(ShopType::TaobaoShop, u"http://www.example.com/"_s, u""_s);
    EXPECT_EQ(prompter.last().text, u"请确认淘宝店铺地址是否正确．"_s);
    // Nothing was sent and nothing is on its way.
    EXPECT_FALSE(dialog->crawler()->isFetching());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(readParameter(store.db, Setting::CrawlShopAddress), u"kept"_s);
    EXPECT_TRUE(dialog->crawler()->lastRequest().isEmpty());
}

TEST_F(Crawl, DebugMemoAndBrowserLinkFollowTheRequests)
{
    auto* label = child<QLabel>(u"browserLink");
    EXPECT_TRUE(label->toolTip().isEmpty()); // a click before any search does nothing
    dialog->urlLabelClick();
    QApplication::setActiveWindow(dialog.get());
    QTest::keyClick(dialog.get(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    auto* memo = child<QPlainTextEdit>(u"debug");
    ASSERT_TRUE(memo->isVisible());
    serve(u"/search.htm?orderType=_hotsell&viewType=grid&baobei_type=&keyword=&price1=&price2="_s,
          "tmall_p1.html");
    prompter.answerNo();
    search(ShopType::TmallShop, u"http://127.1:%1"_s.arg(server.port()), u""_s);
    ASSERT_TRUE(waitUntil([&] { return prompter.pendingAnswers() == 0; }));
    const QString request =
        u"http://127.1:%1/search.htm?orderType=_hotsell&viewType=grid&baobei_type=&keyword="
        u"&price1=&price2="_s.arg(server.port());
    // After a search the label's tooltip holds the full address of the last page request, and the
    // memo starts with that address.
    EXPECT_EQ(label->toolTip(), request);
    EXPECT_TRUE(memo->toPlainText().startsWith(request));
    // The test platform has no browser: the address is offered to copy.
    dialog->urlLabelClick();
    EXPECT_EQ(prompter.last().text, u"无法打开网页地址:"_s + request + u"\r\n没有找到能打开网页的浏览器."_s);
    // The text offered for copying is the address as QUrl renders it in tolerant mode.
    EXPECT_EQ(prompter.last().copyText, QUrl(request, QUrl::TolerantMode).toString());
    // The memo also holds text from the page that was received.
    EXPECT_TRUE(memo->toPlainText().contains(u"天猫 女鞋"_s));
}

TEST_F(Crawl, ManualLinksAreCheckedCorrectedAndConfirmed)
{
    auto* list = child<QPlainTextEdit>(u"url");
    // A list holding only whitespace is refused with the expected link format.
    list->setPlainText(u"  \n"_s);
    dialog->startDownloadClick();
    EXPECT_TRUE(prompter.last().text.startsWith(u"请输入淘宝的宝贝链接地址.格式如:http://item.taobao.com"_s));

    // Correction drops extra parameters from an item address and adds http: to one that starts
    // with //; the uid address has no id and stays wrong.
    list->setPlainText(
        u"http://item.taobao.com/item.htm?spm=1&id=42&x=y\n\n//detail.tmall.com/item.htm?id=4\n"
        u"hello\n"
        u"https://item.taobao.com/item.htm?uid=4"_s);
    // Some lines are wrong: the others may be added; No adds nothing. A line
    // without an address ("hello") is left out, not refused.
    prompter.answerNo();
    dialog->startDownloadClick();
    // The list is rewritten with the corrections even though the answer was No, and blank and text
    // lines are kept.
    EXPECT_EQ(list->toPlainText(),
              u"http://item.taobao.com/item.htm?id=42\n\nhttp://detail.tmall.com/item.htm?id=4\n"
              u"hello\nhttps://item.taobao.com/item.htm?uid=4"_s);
    EXPECT_EQ(prompter.last().kind, Shown::Kind::Question);
    EXPECT_EQ(prompter.last().text, u"1 行格式不正确(见下), 是否添加其余 2 行?\r\n\r\n格式不正确:\r\n\r\n"
                                    u"第 5 行:https://item.taobao.com/item.htm?uid=4\r\n\r\n"_s);
    EXPECT_EQ(rows(), 0);

    // Every line wrong: refused, with the format the lines must have.
    list->setPlainText(u"https://item.taobao.com/item.htm?uid=4\nhello"_s);
    dialog->startDownloadClick();
    EXPECT_EQ(prompter.last().kind, Shown::Kind::Message);
    EXPECT_TRUE(prompter.last().text.startsWith(u"以下淘宝宝贝链接地址格式不正确"_s));
    EXPECT_TRUE(
        prompter.last().text.endsWith(u"\r\n\r\n第 1 行:https://item.taobao.com/item.htm?uid=4\r\n\r\n"_s));

    // Fields after a comma (title, sales, price) are allowed on a line; No adds nothing and the
    // dialog stays open.
    list->setPlainText(
        u"HTTP://ITEM.TAOBAO.COM/item.htm?id=42,标题,3,9.5\n\nhttp://item.taobao.com/item.htm?id=43"_s);
    prompter.answerNo();
    dialog->startDownloadClick();
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(dialog->isVisible());

    // Without correction an address with other parameters is wrong.
    child<QCheckBox>(u"check")->setChecked(false);
    list->setPlainText(u"http://item.taobao.com/item.htm?spm=1&id=42"_s);
    dialog->startDownloadClick();
    EXPECT_TRUE(prompter.last().text.contains(u"第 1 行:"_s));

    // Yes to the partial question adds the good lines; the share text's
    // second line is counted as left out.
    list->setPlainText(
        u"HTTP://ITEM.TAOBAO.COM/item.htm?id=42,标题,3,9.5\n\nhttp://item.taobao.com/item.htm?id=43\n"
        u"点击链接直接打开 或者 淘宝搜索直接打开\nhttp://item.taobao.com/item.htm?id=4x"_s);
    prompter.answerYes();
    dialog->startDownloadClick();
    ASSERT_TRUE(waitClosedWithOk());
    EXPECT_EQ(rows(), 2);
    // The upper-case address is stored exactly as typed.
    EXPECT_EQ(store.db.scalarText(u"select detail_url from TB_URL where num_iid='42'").value_or(QString()),
              u"HTTP://ITEM.TAOBAO.COM/item.htm?id=42"_s);
    EXPECT_EQ(prompter.last().text,
              u"已添加 2 项, 已存在 0 项(已跳过).\r\n另有 1 行没有链接(如分享文字的说明行),已忽略."_s);
}

TEST_F(Crawl, OpeningWithoutItsSettingsRowsReadsTheDefaultsAndTheFields)
{
    // The dialog's setting rows are removed and only the address is written back, with spaces
    // around it; opening must fall back to kind 0, save it, and show the address trimmed.
    store.db.exec(u"delete from _Parameter where NM in (12,20,21,22)");
    writeParameter(store.db, Setting::CrawlShopAddress, u" http://a.taobao.com "_s);
    openDialog();
    EXPECT_EQ(readParameter(store.db, Setting::CrawlShopType), u"0"_s);
    EXPECT_EQ(child<QComboBox>(u"type")->currentIndex(), 0);
    EXPECT_EQ(child<QLineEdit>(u"taobaoUrl")->text(), u"http://a.taobao.com"_s);
    EXPECT_EQ(child<QStatusBar>(u"statusBar")->findChild<QLabel*>()->text(), u"共 0 项"_s);
}

TEST_F(Crawl, AddToSourceDuringACrawlStopsIt)
{
    serve(taobaoFirst(), "taobao_p1.html");
    // Page 2, once asked for, stays on its way until the server ends.
    server.serveTarget(str(taobaoLater(2)),
                       Reply::content(readFixture(u"pages/taobao_p2.html"_s).toStdString()).heldBack());
    serve(taobaoLater(3), "taobao_p3.html");
    // Slow mode with one second gives the loop a waiting phase before page two.
    child<QCheckBox>(u"slow")->click();
    child<QSpinBox>(u"seconds")->setValue(1);
    // Pressed while the loop waits for page 2, then while page 2 is on its way.
    for (const bool fetching : {false, true}) {
        openDialog();
        server.clearRequests();
        prompter.clear();
        store.db.exec(u"delete from TB_URL");
        search(ShopType::TaobaoShop, u"http://127.0.0.1:%1"_s.arg(server.port()), u"连衣裙 A-1"_s);
        // With fetching false this waits for the pause before page two; with fetching true it
        // waits until page two has been requested and held back.
        ASSERT_TRUE(waitUntil([&] {
            return fetching ? dialog->crawler()->isFetching() && server.requests().size() == 2
                            : dialog->crawler()->isWaiting();
        }));
        prompter.answerYes();
        // Adding to the source mid-crawl stores the three links found so far and closes the
        // dialog.
        QTest::mouseClick(child<QPushButton>(u"startDownload"), Qt::LeftButton);
        ASSERT_TRUE(waitClosedWithOk());
        EXPECT_EQ(rows(), 3);
        // No further page, no question over the main window, no rows behind the user's back:
        // the page loop is stopped and the page on its way dropped with its call.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->crawler()->isFetching(); }, 10000));
        EXPECT_FALSE(dialog->crawler()->isWaiting());
        // One request when pressed during the pause, two when page two was already on its way, and
        // none after either.
        EXPECT_EQ(server.requests().size(), fetching ? 2u : 1u);
        EXPECT_EQ(prompter.texts(),
                  (QStringList{u"是否确认添加至下载源?"_s, u"已添加 3 项, 已存在 0 项(已跳过)."_s}));
        EXPECT_EQ(rows(), 3);
    }
}

TEST_F(Crawl, CancelDuringAnIntakeKeepsWhatWasStored)
{
    // Enough lines that the intake is still running when the timer has fired 2000 times.
    const int lineCount = 20000;
    // The progress panel's "取消", then the dialog's own "取消", pressed half way.
    for (const char16_t* button : {u"cancel2", u"cancelButton"}) {
        openDialog();
        store.db.exec(u"delete from TB_URL");
        QStringList lines;
        for (int i = 0; i < lineCount; ++i)
            lines.append(u"http://item.taobao.com/item.htm?id="_s + QString::number(800000000 + i));
        child<QPlainTextEdit>(u"url")->setPlainText(lines.join(u'\n'));
        auto* target = dialog->findChild<QPushButton*>(QString::fromUtf16(button));
        ASSERT_NE(target, nullptr);
        int ticks = 0;
        QTimer ticker; // runs whenever the intake lets events through
        // The zero-interval timer fires only while the intake processes events, so the click on
        // the 2000th tick lands inside the intake.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (++ticks == 2000)
                QTest::mouseClick(target, Qt::LeftButton);
        });
        prompter.clear();
        prompter.answerYes();
        ticker.start(0);
        // This call returns only after the intake has ended, cancelled or not.
        dialog->startDownloadClick();
        ticker.stop();
        // Rows were stored: the dialog closes with OK so that the list is reloaded.
        ASSERT_TRUE(waitClosedWithOk());
        // The message reports stored and remaining counts, which together must make up all 20000
        // lines.
        const QRegularExpressionMatch m =
            QRegularExpression(
                u"^已取消添加: 已添加 (\\d+) 项, 已存在 0 项\\(已跳过\\), 余下 (\\d+) 行未添加\\.$"_s)
                .match(prompter.last().text);
        ASSERT_TRUE(m.hasMatch()) << str(prompter.last().text);
        const int stored = m.captured(1).toInt();
        EXPECT_GT(stored, 0);
        EXPECT_LT(stored, lineCount);
        EXPECT_EQ(stored + m.captured(2).toInt(), lineCount);
        // The lines before the cancel, and none after it.
        EXPECT_EQ(rows(), stored);
        // Worked example: with 5000 rows stored the largest id is 800004999, and 800004999 -
        // 800000000 + 1 = 5000, so the stored rows are exactly the first lines, in order, with
        // none skipped.
        EXPECT_EQ(store.db.scalarInt(u"select max(cast(num_iid as integer)) from TB_URL") - 800000000 + 1,
                  stored);
    }
}

TEST_F(Crawl, ShareTextsWithShortLinks)
{
    // The short-link host is sent to the local server: /h.ok redirects to an item address with an
    // extra parameter, and /h.gone answers 404.
    server.on("/h.ok", [](const SeenRequest&) {
        return Reply::redirect("https://item.taobao.com/item.htm?id=600000000040&sourceType=item");
    });
    server.on("/h.gone", [](const SeenRequest&) { return Reply::content("gone", 404); });
    dialog->shortLinks()->setHostOverride(u"m.tb.cn"_s, QUrl(server.base()));
    auto* list = child<QPlainTextEdit>(u"url");
    const QString good = u"【淘宝】https://m.tb.cn/h.ok?tk=1 CZ0001 「真丝连衣裙」点击链接直接打开"_s;
    const QString bad = u"【淘宝】https://m.tb.cn/h.gone?tk=2 「短裙」"_s;
    list->setPlainText(good + u'\n' + bad);
    prompter.answerNo();
    dialog->startDownloadClick();
    // The line that did not resolve is listed under its own heading with its
    // reason; No adds nothing.
    EXPECT_TRUE(prompter.last().text.startsWith(u"1 行短链接无法解析(见下), 是否添加其余 1 行?"_s))
        << str(prompter.last().text);
    EXPECT_TRUE(prompter.last().text.contains(u"短链接无法解析:\r\n\r\n第 2 行:"_s + bad +
                                              u"\r\n(网络错误:服务器返回 HTTP 404 找不到该地址)"_s))
        << str(prompter.last().text);
    EXPECT_FALSE(prompter.last().text.contains(u"格式不正确"_s));
    EXPECT_EQ(rows(), 0);
    // The resolved line becomes the item address without its extra parameter, followed by the
    // title from the share text's 「」 brackets; the unresolved line stays as typed.
    EXPECT_EQ(splitLines(list->toPlainText()),
              (QStringList{u"http://item.taobao.com/item.htm?id=600000000040,真丝连衣裙"_s, bad}));
    EXPECT_FALSE(dialog->progressPanel()->isVisible());

    list->setPlainText(good);
    prompter.answerYes();
    dialog->startDownloadClick();
    ASSERT_TRUE(waitClosedWithOk());
    EXPECT_EQ(store.db.scalarText(u"select detail_url || ' ' || title from TB_URL").value_or(QString()),
              u"http://item.taobao.com/item.htm?id=600000000040 真丝连衣裙"_s);
}

TEST_F(Crawl, ExportedLinesPasteBackWithTheirTitlesSalesAndPrices)
{
    // Titles with commas, an ampersand, quotes and a number-like field, plus a line with no fields
    // after the address.
    const QStringList stored = {
        u"http://item.taobao.com/item.htm?id=71,碎花连衣裙,长款,12,59.5"_s,
        u"http://detail.tmall.com/item.htm?id=72,T恤 & 短裤 \"新\",3,9.9"_s,
        u"http://item.taobao.com/item.htm?id=73,裙,2024,新款,0,0"_s,
        u"http://item.taobao.com/item.htm?id=74"_s,
    };
    ASSERT_TRUE(addLinksToSource(store.db, stored, LinkLayout::Full, groupId).error.isEmpty());
    // Rows as url|title|sales|price, sorted so that the load order does not matter.
    const auto snapshot = [&] {
        QStringList lines;
        for (const ItemRow& row : loadItemRows(store.db, {}))
            lines.append(row.url + u'|' + row.title + u'|' + row.sales + u'|' + row.price);
        lines.sort();
        return lines;
    };
    const QStringList before = snapshot();
    ASSERT_EQ(before.size(), 4);
    EXPECT_TRUE(before.contains(u"http://item.taobao.com/item.htm?id=71|碎花连衣裙,长款|12|59.5"_s));

    // "选中项另存为..." with every line, then the file pasted into the link list.
    QTemporaryDir dir;
    const QList<ItemRow> rows = loadItemRows(store.db, {});
    // exportItemRows takes pointers into rows, which stays alive for the whole call.
    QList<const ItemRow*> pointers;
    for (const ItemRow& row : rows)
        pointers.append(&row);
    const QString path = dir.filePath(u"宝贝链接_2612161805.txt"_s);
    ASSERT_TRUE(exportItemRows(prompter, pointers, path));
    store.db.exec(u"delete from TB_URL");

    // The exported file is decoded as GB18030 before pasting, so the comparison holds only if the
    // export uses that encoding.
    child<QPlainTextEdit>(u"url")->setPlainText(decodeGb18030(fileBytes(path)));
    prompter.answerYes();
    dialog->startDownloadClick();
    ASSERT_TRUE(waitClosedWithOk());
    // Every title, sales figure and price survives the export and paste unchanged.
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Crawl, ClearCacheStartsEachSearchWithoutTheCookiesOfTheLastOne)
{
    const QString first =
        u"/search.htm?orderType=_hotsell&viewType=grid&baobei_type=&keyword=&price1=&price2="_s;
    // The first page sets a session cookie that a later request may send back.
    server.serveTarget(str(first), Reply::content(readFixture(u"pages/tmall_p1.html"_s).toStdString())
                                       .with("Set-Cookie", "sid=abc; Path=/"));
    // Each search clears the log, answers No to the completion question, and returns the Cookie
    // header of its first request, or "none" when nothing was requested.
    const auto searchOnce = [&] {
        server.clearRequests();
        prompter.answerNo(); // the completion question
        search(ShopType::TmallShop, u"http://127.1:%1"_s.arg(server.port()), u""_s);
        EXPECT_TRUE(waitUntil([&] { return prompter.pendingAnswers() == 0; }));
        EXPECT_FALSE(server.requests().empty());
        return server.requests().empty() ? std::string("none") : server.requests().front().header("Cookie");
    };
    // The first search has no cookie to send.
    EXPECT_EQ(searchOnce(), "");
    // Unchecked: the session goes on, cookie and all.
    EXPECT_EQ(searchOnce(), "sid=abc");
    // With clearCache checked, each search starts without the cookie, even right after a search
    // that received it.
    child<QCheckBox>(u"clearCache")->setChecked(true);
    EXPECT_EQ(searchOnce(), "");
    EXPECT_EQ(searchOnce(), "");
}
