#include "list/checked_combo_box.h"
#include "list/item_list_page.h"
#include "list/move_to_group_dialog.h"
#include "list_fixture.h"
#include "scripted_prompter.h"
#include "widgets/progress_panel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

class ListPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dress = AddGroup(store.db, u"女装"_s);
        shoes = AddGroup(store.db, u"鞋"_s);
        AddRow(store.db, dress, {u"1"_s, u"红色 连衣裙"_s, 5, 99.5});
        AddRow(store.db, dress, {u"2"_s, u"白色 衬衫"_s, 0, 10});
        AddRow(store.db, shoes, {u"3"_s, u"运动鞋"_s, 7, 9.9});

        host.resize(1000, 700);
        auto* layout = new QVBoxLayout(&host);
        panel = new ProgressPanel(u"正在处理中..."_s, &host);
        totals = new QLabel(&host);
        ItemListPage::Context context{&store.db, &prompter, panel, totals, &host};
        page = new ItemListPage(context, &host);
        layout->addWidget(page);
        layout->addWidget(totals);
        host.show();
        tester = std::make_unique<QAbstractItemModelTester>(
            page->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }

    QStringList shownTitles() const
    {
        QStringList titles;
        for (const ItemRow& row : page->model()->rows())
            titles.append(row.title);
        return titles;
    }

    void selectRows(const QList<int>& rows)
    {
        page->view()->clearSelection();
        for (const int r : rows)
            page->view()->selectionModel()->select(page->model()->index(r, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    TempStore store;
    ScriptedPrompter prompter;
    QWidget host;
    ProgressPanel* panel = nullptr;
    QLabel* totals = nullptr;
    ItemListPage* page = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::int64_t dress = 0, shoes = 0;
};

} // namespace

TEST_F(ListPage, ControlsCarryTheirNamesAndTexts)
{
    EXPECT_EQ(page->findChild<QWidget*>(u"_Select"_s)->property("text").toString(), u"宝贝列表"_s);
    EXPECT_EQ(page->findChild<QComboBox*>(u"cmbStatus"_s)->count(), 3);
    EXPECT_EQ(page->findChild<QComboBox*>(u"_cmbKeyword"_s)->itemText(1), u"列表"_s);
    EXPECT_EQ(page->findChild<QLineEdit*>(u"_Keyword"_s)->width(), 190);
    EXPECT_EQ(page->findChild<QWidget*>(u"_listkeyword"_s)->width(), 298);
    EXPECT_EQ(page->findChild<QLabel*>(u"_ListTotal"_s)->text(), u"共 0 项"_s);
    QStringList menu;
    for (QAction* action : page->contextMenu()->actions())
        menu.append(action->isSeparator() ? u"-"_s : action->text());
    EXPECT_EQ(menu,
              (QStringList{u"全选(&A)"_s, u"-"_s, u"全部勾选(&Q)"_s, u"取消所有勾选"_s, u"选中-勾选"_s,
                           u"选中-取消勾选"_s, u"-"_s, u"删除选中项(&D)"_s, u"-"_s, u"复制文本"_s,
                           u"选中项另存为..."_s, u"移动到组..."_s, u"-"_s, u"打开所选项网页地址(&T)"_s}));
    const QStringList widths = {u"80"_s, u"300"_s, u"360"_s, u"60"_s, u"60"_s, u"1"_s, u"119"_s};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(QString::number(page->view()->columnWidth(c)), widths[c]) << c;
}

TEST_F(ListPage, RefreshShowsRowsTotalsAndColours)
{
    page->GetGroupList();
    page->RefreshData();
    EXPECT_EQ(shownTitles(), (QStringList{u"红色 连衣裙"_s, u"白色 衬衫"_s, u"运动鞋"_s}));
    EXPECT_EQ(totals->text(), u" 共 3 项  ,  当前显示3 项"_s);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(page->isEnabled());
    const QModelIndex first = page->model()->index(0, 2);
    EXPECT_EQ(page->model()->data(first, Qt::BackgroundRole).value<QColor>(), QColor(240, 255, 240));
    EXPECT_EQ(page->model()->data(page->model()->index(2, 0), Qt::BackgroundRole).value<QColor>(),
              QColor(255, 240, 240));

    page->groupBox()->checkName(u"鞋"_s);
    page->RefreshClick();
    EXPECT_EQ(shownTitles(), QStringList{u"运动鞋"_s});
    EXPECT_EQ(totals->text(), u" 共 3 项  ,  当前显示1 项"_s);
}

TEST_F(ListPage, SortFlipsOneSharedDirectionAndColoursFollowPositions)
{
    page->RefreshData();
    page->sortByColumn(ItemRow::Price); // first sort: descending
    EXPECT_EQ(shownTitles(), (QStringList{u"红色 连衣裙"_s, u"白色 衬衫"_s, u"运动鞋"_s}));
    page->sortByColumn(ItemRow::Sales); // next click: ascending, whatever the column
    EXPECT_EQ(shownTitles(), (QStringList{u"白色 衬衫"_s, u"红色 连衣裙"_s, u"运动鞋"_s}));
    EXPECT_EQ(page->model()->data(page->model()->index(0, 1), Qt::BackgroundRole).value<QColor>(),
              QColor(240, 255, 240));
    // The selection follows its line.
    selectRows({2});
    page->sortByColumn(ItemRow::Sales);
    EXPECT_EQ(page->selectedRows(), QList<int>{0});
    EXPECT_EQ(page->model()->row(0).title, u"运动鞋"_s);
}

TEST_F(ListPage, CheckMarksReachTheStoreThroughSearch)
{
    page->RefreshData();
    page->SelectClick(true);
    EXPECT_EQ(page->model()->checkedCount(), 3);
    selectRows({1});
    page->CheckSelectedLines(false);
    EXPECT_EQ(page->GetURLIndex(), 0);
    // A reload without storing shows the stored marks again.
    page->RefreshData();
    EXPECT_EQ(page->model()->checkedCount(), 0);
    EXPECT_EQ(page->GetURLIndex(), -1);
    page->CheckAllLines(true);
    selectRows({0});
    page->CheckSelectedLines(false);
    page->RefreshClick();
    EXPECT_EQ(page->model()->checkedCount(), 2);
    EXPECT_EQ(page->GetURLIndex(), 1);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where bcheck=1"), 2);
}

TEST_F(ListPage, GroupBoxRestoresAndRewritesRowFour)
{
    WriteParameter(store.db, 4, u"鞋,没有的组,女装"_s);
    page->GetGroupList();
    EXPECT_EQ(page->groupBox()->names(), (QStringList{u"女装"_s, u"鞋"_s}));
    EXPECT_EQ(page->groupBox()->text(), u"鞋,女装"_s);
    EXPECT_EQ(ReadParameter(store.db, 4), u"鞋,女装"_s);

    page->groupBox()->setNameChecked(1, false);
    EXPECT_EQ(ReadParameter(store.db, 4), u"女装"_s);
    page->groupBox()->uncheckAll();
    EXPECT_EQ(ReadParameter(store.db, 4), u""_s);
    page->groupBox()->checkAll();
    EXPECT_EQ(ReadParameter(store.db, 4), u"女装,鞋"_s);
}

TEST_F(ListPage, GroupBoxRefusesTextsLongerThan255)
{
    CheckedComboBox box;
    const QString longName(200, u'长');
    box.addName(longName);
    box.addName(QString(54, u'x'));
    box.addName(QString(55, u'y'));
    EXPECT_TRUE(box.setNameChecked(0, true));
    EXPECT_TRUE(box.setNameChecked(1, true)); // 200 + 1 + 54 = 255
    EXPECT_FALSE(box.setNameChecked(2, true));
    EXPECT_EQ(box.text().size(), 255);
    EXPECT_FALSE(box.isNameChecked(2));
}

TEST_F(ListPage, NewGroupAddsAnUncheckedEntryAndKeepsRowFour)
{
    page->GetGroupList();
    page->groupBox()->checkName(u"鞋"_s);
    prompter.answerText(u" 童装 "_s);
    page->NewGroupClick();
    EXPECT_EQ(prompter.shown().at(0).caption, u"新建组"_s);
    EXPECT_EQ(prompter.shown().at(0).text, u"请输入新组名:"_s);
    EXPECT_EQ(prompter.last().text, u"新建组完成,请确认."_s);
    EXPECT_EQ(page->groupBox()->names().constLast(), u"童装"_s);
    EXPECT_EQ(page->groupBox()->text(), u""_s);
    EXPECT_EQ(ReadParameter(store.db, 4), u"鞋"_s);

    prompter.answerCancel();
    page->NewGroupClick();
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_Groups"), 3);
}

TEST_F(ListPage, RenameAsksForTheFirstCheckedGroup)
{
    page->GetGroupList();
    page->RenameGroupClick();
    EXPECT_EQ(prompter.last().text, u"请选择组.(如果选择多组,将以第一个组为准)"_s);
    page->groupBox()->checkName(u"鞋"_s);
    page->groupBox()->checkName(u"女装"_s);
    prompter.answerText(u"运动鞋类"_s);
    page->RenameGroupClick();
    const Shown& input = prompter.shown().at(1);
    EXPECT_EQ(input.caption, u"修改组名:\"鞋\""_s);
    EXPECT_EQ(prompter.lastInitial(), u"鞋"_s);
    EXPECT_EQ(page->groupBox()->names(), (QStringList{u"女装"_s, u"运动鞋类"_s}));
    // The box was refilled from row 4, which still names the old group.
    EXPECT_EQ(page->groupBox()->text(), u"女装"_s);
}

TEST_F(ListPage, DeleteGroupsRefillsAndReloads)
{
    page->GetGroupList();
    page->groupBox()->checkName(u"女装"_s);
    prompter.answerYes();
    page->DeleteGroupClick();
    EXPECT_EQ(page->groupBox()->names(), QStringList{u"鞋"_s});
    EXPECT_EQ(shownTitles(), QStringList{u"运动鞋"_s});
}

TEST_F(ListPage, DeleteLinesQuotesTheLinkOfASingleLine)
{
    page->RefreshData();
    page->DeleteLinesClick();
    EXPECT_EQ(prompter.last().text, u"请选择要删除的项"_s);
    selectRows({2});
    prompter.answerYes();
    page->DeleteLinesClick();
    EXPECT_EQ(prompter.last().text, u"是否要删除: http://item.taobao.com/item.htm?id=3"_s);
    EXPECT_EQ(shownTitles(), (QStringList{u"红色 连衣裙"_s, u"白色 衬衫"_s}));
}

TEST_F(ListPage, CopyJoinsNonEmptyStartsAndKeepsTheClipboardWhenAllIsEmpty)
{
    AddRow(store.db, dress, {u"4"_s, u""_s});
    page->RefreshData();
    QApplication::clipboard()->setText(u"before"_s);
    selectRows({3});
    page->CopyText_URL(ItemRow::Title);
    EXPECT_EQ(QApplication::clipboard()->text(), u"before"_s);
    selectRows({3, 0, 1});
    page->CopyText_URL(ItemRow::Title);
    EXPECT_EQ(QApplication::clipboard()->text(), u"红色 连衣裙\r\n白色 衬衫\r\n"_s);
    page->CopyText_URL(ItemRow::Url);
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(u"http://item.taobao.com/item.htm?id=1\r\n"_s));
}

TEST_F(ListPage, MoveDialogNoKeepsItOpenCancelClosesYesMoves)
{
    page->RefreshData();
    page->MoveClick();
    EXPECT_EQ(prompter.last().text, u"请选择要移动到组的项"_s);

    selectRows({0, 1});
    prompter.answerNo();
    bool sawDialog = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfrmMoveToGroup*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        sawDialog = true;
        EXPECT_EQ(dialog->windowTitle(), u"移动到组..."_s);
        EXPECT_EQ(dialog->size(), QSize(330, 157));
        EXPECT_EQ(dialog->groupBox()->count(), 2);
        EXPECT_EQ(dialog->groupBox()->currentText(), u"女装"_s);
        dialog->groupBox()->setCurrentIndex(1);
        dialog->findChild<QPushButton*>(u"_OK"_s)->click(); // answered No: stays open
        EXPECT_TRUE(dialog->isVisible());
        dialog->findChild<QPushButton*>(u"_CancelMove"_s)->click();
    });
    page->MoveClick();
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(prompter.last().text, u"确定要将所选的 2 项移动到组\"鞋\" 吗?"_s);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where uGroup=?1", shoes), 1);

    selectRows({0, 1});
    prompter.answerYes();
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfrmMoveToGroup*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->groupBox()->setCurrentIndex(1);
        dialog->findChild<QPushButton*>(u"_OK"_s)->click();
    });
    page->MoveClick();
    EXPECT_EQ(prompter.last().text, u"完成移动到组,共移动 2 项，请确认."_s);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where uGroup=?1", shoes), 3);
}

TEST_F(ListPage, CancelStopsALoadAndTheNextSearchReadsEverything)
{
    for (int i = 0; i < 3000; ++i)
        AddRow(store.db, dress, {QString::number(100 + i), u"行"_s + QString::number(i)});
    // Press "取消" as soon as the caption shows the load under way.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, panel, [this] {
        if (panel->isVisible() && panel->caption().contains(u'/'))
            panel->cancelButton()->click();
    });
    watcher.start(0);
    page->RefreshData();
    watcher.stop();
    EXPECT_LT(page->model()->rowCount(), 3003);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(page->isEnabled());
    page->RefreshClick();
    EXPECT_EQ(page->model()->rowCount(), 3003);
}

TEST_F(ListPage, ADatabaseErrorDuringALoadLeavesNothingBehind)
{
    store.db.exec(u"alter table TB_URL rename to TB_URL_gone");
    page->RefreshData();
    EXPECT_EQ(prompter.last().caption, u"错误"_s);
    EXPECT_TRUE(prompter.last().text.contains(u"TB_URL"_s));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(page->isEnabled());
}

TEST_F(ListPage, KeywordListModeAndItsCount)
{
    auto* mode = page->findChild<QComboBox*>(u"_cmbKeyword"_s);
    auto* keyword = page->findChild<QLineEdit*>(u"_Keyword"_s);
    auto* list = page->findChild<QPlainTextEdit*>(u"_List"_s);
    mode->setCurrentIndex(1);
    EXPECT_TRUE(page->findChild<QWidget*>(u"_listkeyword"_s)->isVisible());
    EXPECT_FALSE(keyword->isEnabled());
    list->setPlainText(u"运动\n\n"_s);
    EXPECT_EQ(page->findChild<QLabel*>(u"_ListTotal"_s)->text(), u"共 2 项"_s);
    keyword->setText(u"衬衫"_s);
    page->RefreshClick();
    EXPECT_EQ(shownTitles(), QStringList{u"运动鞋"_s});
    mode->setCurrentIndex(0);
    EXPECT_TRUE(keyword->isEnabled());
    EXPECT_FALSE(page->findChild<QWidget*>(u"_listkeyword"_s)->isVisible());
    emit keyword->returnPressed();
    EXPECT_EQ(shownTitles(), QStringList{u"白色 衬衫"_s});
}

TEST_F(ListPage, CrawlerOpensForTheFirstCheckedGroupAndReloadsOnOk)
{
    std::int64_t seenGroup = -1;
    QString seenCaption;
    page->setCrawlerOpener([&](std::int64_t group, const QString& caption) {
        seenGroup = group;
        seenCaption = caption;
        AddRow(store.db, group, {u"50"_s, u"新加的"_s});
        return true;
    });
    page->GetGroupList();
    page->OpenCrawlerDialog();
    EXPECT_EQ(prompter.last().text,
              u"使用搜索添加宝贝链接地址(URL)前,请先选择组.(如果选择多组,将以第一个组为准)"_s);
    EXPECT_EQ(seenGroup, -1);
    page->groupBox()->checkName(u"鞋"_s);
    page->groupBox()->checkName(u"女装"_s);
    page->OpenCrawlerDialog();
    EXPECT_EQ(seenGroup, shoes);
    EXPECT_EQ(seenCaption, u"搜索添加宝贝链接(URL)-鞋"_s);
    EXPECT_TRUE(shownTitles().contains(u"新加的"_s));
}
