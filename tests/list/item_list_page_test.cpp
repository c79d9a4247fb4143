/*
 * Drives an ItemListPage inside a host widget against a temporary store that is seeded with two
 * groups and three rows, and checks its controls, sorting, check marks, group filter, export and
 * dialogs through the page's public calls. Questions and message boxes go through a
 * ScriptedPrompter, so a test queues its answers (yes, no, cancel or text) before the click that
 * asks, then reads back what was shown. A modal dialog that the page opens is driven by a
 * zero-delay single-shot timer queued before the call, because the call blocks in the dialog's own
 * event loop. Results are checked on screen through the model and view, and in the store through
 * direct SQL and stored parameters.
 */
#include "list/checked_combo_box.h"
#include "list/item_list_page.h"
#include "list/move_to_group_dialog.h"
#include "list_fixture.h"
#include "scripted_prompter.h"
#include "store/item_snapshots.h"
#include "widgets/progress_panel.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// Fixture that builds a fresh store and page for each test; the model tester watches the page's
// model for the whole test and reports broken model rules as warnings, not failures.
class ListPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The group ids are kept so tests can add rows to a group and count rows by group; rows 0
        // and 1 land in 女装 and row 2 in 鞋, which the index-based checks later rely on.
        dress = addGroup(store.db, u"女装"_s);
        shoes = addGroup(store.db, u"鞋"_s);
        // The fields after id and title are sales then price, as the sort test shows: price
        // descending gives 99.5, 10, 9.9 and sales ascending gives 0, 5, 7.
        addRow(store.db, dress, {u"1"_s, u"红色 连衣裙"_s, 5, 99.5});
        addRow(store.db, dress, {u"2"_s, u"白色 衬衫"_s, 0, 10});
        addRow(store.db, shoes, {u"3"_s, u"运动鞋"_s, 7, 9.9});

        // The 1000 pixel width is the base for the column-width checks, where widening the host by
        // 600 must widen the title column by exactly 600.
        host.resize(1000, 700);
        auto* layout = new QVBoxLayout(&host);
        panel = new ProgressPanel(u"正在处理中..."_s, &host);
        totals = new QLabel(&host);
        // Tests that build a second page pass null for the progress panel and totals label, so the
        // page must cope without them.
        ItemListPage::Context context{&store.db, &prompter, panel, totals, &host};
        page = new ItemListPage(context, &host);
        layout->addWidget(page);
        layout->addWidget(totals);
        // Showing the host is needed for the isVisible checks and for the view to have real
        // viewport and column widths.
        host.show();
        // Created after the page so it attaches to the model the page already owns.
        tester = std::make_unique<QAbstractItemModelTester>(
            page->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }

    // Titles in model row order, so the result reflects the current sort and filter.
    QStringList shownTitles() const
    {
        QStringList titles;
        for (const ItemRow& row : page->model()->rows())
            titles.append(row.title);
        return titles;
    }

    // Clears first so the selection is exactly the given rows; an empty list just leaves nothing
    // selected.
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
    // The widget named "select" is the tick-all check box that a later test finds as a QCheckBox.
    EXPECT_EQ(page->findChild<QWidget*>(u"select"_s)->property("text").toString(), u"宝贝列表"_s);
    EXPECT_EQ(page->findChild<QComboBox*>(u"statusFilter"_s)->count(), 3);
    EXPECT_EQ(page->findChild<QComboBox*>(u"keywordChoice"_s)->itemText(1), u"列表"_s);
    // Before any keyword list is typed the count label reads zero.
    EXPECT_EQ(page->findChild<QLabel*>(u"listTotal"_s)->text(), u"共 0 项"_s);
    // A keyword as long as a shop keeper types one is seen whole, in the field
    // and as a line of the keyword list beside the list, with the list's count.
    const QString keyword = u"2013夏装新款韩版雪纺连衣裙"_s;
    auto* field = page->findChild<QLineEdit*>(u"keyword"_s);
    const QMargins fieldMargins = field->textMargins();
    // The field must fit the keyword inside its contents rect, less the text margins and 4 more
    // pixels.
    EXPECT_LE(field->fontMetrics().horizontalAdvance(keyword),
              field->contentsRect().width() - fieldMargins.left() - fieldMargins.right() - 4)
        << field->width();
    // Index 1 is the list mode; processing events lets the layout size the list's viewport before
    // it is measured.
    page->findChild<QComboBox*>(u"keywordChoice"_s)->setCurrentIndex(1);
    auto* list = page->findChild<QPlainTextEdit*>(u"list"_s);
    list->setPlainText(keyword);
    QApplication::processEvents();
    EXPECT_LE(list->fontMetrics().horizontalAdvance(keyword),
              list->viewport()->width() - 2 * int(list->document()->documentMargin()))
        << list->viewport()->width();
    // A single line confirms the keyword did not wrap.
    EXPECT_EQ(list->document()->lineCount(), 1);
    auto* count = page->findChild<QLabel*>(u"listTotal"_s);
    // A six-digit count must still fit the label's width.
    count->setText(u"共 200000 项"_s);
    EXPECT_LE(count->sizeHint().width(), count->width()) << count->width();
    page->findChild<QComboBox*>(u"keywordChoice"_s)->setCurrentIndex(0);
    // Separators are recorded as "-" so the whole menu, order included, is compared in one list.
    QStringList menu;
    for (QAction* action : page->contextMenu()->actions())
        menu.append(action->isSeparator() ? u"-"_s : action->text());
    EXPECT_EQ(menu, (QStringList{u"全选(&A)"_s, u"-"_s, u"全部勾选(&Q)"_s, u"取消所有勾选"_s, u"选中-勾选"_s,
                                 u"选中-取消勾选"_s, u"-"_s, u"删除选中项(&D)"_s, u"-"_s, u"复制文本"_s,
                                 u"选中项另存为..."_s, u"移动到组..."_s, u"-"_s, u"打开所选项网页地址(&T)"_s,
                                 u"-"_s, u"复查价格库存"_s}));
    // Sales, price, the hidden id and the remark keep their widths; status,
    // link and title are sized to their text and the free width.
    const int widths[] = {60, 60, 1, 119};
    // The loop relies on Sales, Price, the id column and the remark being consecutive in the
    // column enum just before Change; for example c equal to Sales reads widths[0], which is 60.
    for (int c = ItemRow::Sales; c < ItemRow::Change; ++c)
        EXPECT_EQ(page->view()->columnWidth(c), widths[c - ItemRow::Sales]) << c;
    // "变化" shows once a line has a text of a re-check, at its own width.
    EXPECT_TRUE(page->view()->isColumnHidden(ItemRow::Change));
    // The new row is loaded first because setChange finds its line by this id text.
    addRow(store.db, dress, {u"520000000777"_s, u"复查过"_s});
    page->refreshData();
    page->model()->setChange(u"520000000777"_s, u"售罄"_s, int(ChangeTone::Alarm));
    EXPECT_FALSE(page->view()->isColumnHidden(ItemRow::Change));
    EXPECT_EQ(page->view()->columnWidth(ItemRow::Change), 100);
}

TEST_F(ListPage, RefreshShowsRowsTotalsAndColours)
{
    // The group box is filled before the load so the filter applied later has its entries.
    page->reloadGroups();
    page->refreshData();
    EXPECT_EQ(shownTitles(), (QStringList{u"红色 连衣裙"_s, u"白色 衬衫"_s, u"运动鞋"_s}));
    // The totals read the count in the store, the count shown and the count checked.
    EXPECT_EQ(totals->text(), u" 共 3 项  ,  当前显示3 项  ,  已勾选 0 项"_s);
    // After a finished load the progress panel is hidden again and the page is enabled.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(page->isEnabled());
    const QModelIndex first = page->model()->index(0, 2);
    // Row 0 and row 2 are expected in different backgrounds; the sort test checks that the row-0
    // colour stays with the position, not with the line.
    EXPECT_EQ(page->model()->data(first, Qt::BackgroundRole).value<QColor>(), QColor(240, 255, 240));
    EXPECT_EQ(page->model()->data(page->model()->index(2, 0), Qt::BackgroundRole).value<QColor>(),
              QColor(255, 240, 240));

    // Ticking a group only filters after the search click; the first total stays 3 because it
    // counts the whole store.
    page->groupBox()->checkName(u"鞋"_s);
    page->refreshClick();
    EXPECT_EQ(shownTitles(), QStringList{u"运动鞋"_s});
    EXPECT_EQ(totals->text(), u" 共 3 项  ,  当前显示1 项  ,  已勾选 0 项"_s);
}

TEST_F(ListPage, SortFlipsOneSharedDirectionAndColoursFollowPositions)
{
    page->refreshData();
    // Price descending gives 99.5, 10, 9.9, which is the load order too.
    page->sortByColumn(ItemRow::Price); // first sort: descending
    EXPECT_EQ(shownTitles(), (QStringList{u"红色 连衣裙"_s, u"白色 衬衫"_s, u"运动鞋"_s}));
    // The direction is one flag for all columns, so this second click sorts sales ascending: 0, 5,
    // 7.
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
    page->refreshData();
    // With nothing checked the index is -1; in the later checks it matches the first checked row.
    EXPECT_EQ(page->getURLIndex(), -1);
    // Checking all through the tick-all path marks all three lines.
    page->selectClick(true);
    EXPECT_EQ(page->model()->checkedCount(), 3);
    selectRows({1});
    // Unchecking row 1 leaves rows 0 and 2 checked, so the first checked row is 0.
    page->checkSelectedLines(false);
    EXPECT_EQ(page->getURLIndex(), 0);
    // A reload stores the marks first, so it shows them again.
    page->refreshData();
    EXPECT_EQ(page->model()->checkedCount(), 2);
    EXPECT_EQ(page->getURLIndex(), 0);
    // Checking all and then unchecking row 0 leaves rows 1 and 2, so the first checked row becomes
    // 1.
    page->checkAllLines(true);
    selectRows({0});
    page->checkSelectedLines(false);
    page->refreshClick();
    EXPECT_EQ(page->model()->checkedCount(), 2);
    EXPECT_EQ(page->getURLIndex(), 1);
    // The store holds exactly the two marks shown, so the search wrote them before reading.
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where bcheck=1"), 2);
}

TEST_F(ListPage, OnlyMarksChangedInTheWindowAreStored)
{
    page->refreshData();
    const std::int64_t first = page->model()->row(0).key;
    const std::int64_t second = page->model()->row(1).key;
    const std::int64_t third = page->model()->row(2).key;
    // Another program checks the first line and the third while the list is open.
    store.db.run(u"update TB_URL set bcheck=1 where Uniqid in (?1,?2)", first, third);
    // On screen: the second is checked, the third checked and unchecked again.
    page->model()->setChecked({1}, true);
    // Checked and unchecked again, the third line ends as it was loaded, so it counts as unchanged
    // and its store mark of 1 is left alone.
    page->model()->setChecked({2}, true);
    page->model()->setChecked({2}, false);
    // Only the second line differs from its loaded state, so only its mark is written.
    EXPECT_TRUE(page->autoSaveStatus());
    auto mark = [&](std::int64_t key) {
        return store.db.scalarInt(u"select bcheck from TB_URL where Uniqid=?1", key);
    };
    EXPECT_EQ(mark(first), 1);
    EXPECT_EQ(mark(second), 1);
    EXPECT_EQ(mark(third), 1);
    // Once stored, a mark is not written again until it changes on screen.
    store.db.run(u"update TB_URL set bcheck=0 where Uniqid=?1", second);
    EXPECT_TRUE(page->autoSaveStatus());
    EXPECT_EQ(mark(second), 0);
    // Unchecking all changes the second line against its stored state, while the first was loaded
    // unchecked and so is untouched.
    page->model()->setAllChecked(false);
    EXPECT_TRUE(page->autoSaveStatus());
    EXPECT_EQ(mark(first), 1); // unchecked on screen, but it was loaded unchecked
    EXPECT_EQ(mark(second), 0);
}

TEST_F(ListPage, MarksMadeOnScreenSurviveEveryReload)
{
    page->reloadGroups();
    // The opener stands in for the crawler dialog: it adds one row to the chosen group and reports
    // success.
    page->setCrawlerOpener([&](std::int64_t group, const QString&) {
        addRow(store.db, group, {u"60"_s, u"收进来的"_s});
        return true;
    });
    // An empty group gives the delete-a-group step something to delete without losing rows.
    const std::int64_t spare = addGroup(store.db, u"空组"_s);
    Q_UNUSED(spare);
    struct Reload
    {
        const char* name;
        std::function<void()> run;
    };
    // Each entry is one action that reloads the list; the loop checks that a mark set on screen
    // just before it is both stored and shown again.
    const Reload reloads[] = {
        {"search", [&] { page->refreshClick(); }},
        {"delete a line",
         [&] {
             // Row 2 is deleted, not row 0, so the checked line survives to be checked afterwards.
             selectRows({2});
             prompter.answerYes();
             page->deleteLinesClick();
         }},
        {"move a line",
         [&] {
             selectRows({1});
             // The yes answers the confirmation that follows the dialog's OK; the dialog keeps its
             // default group.
             prompter.answerYes();
             QTimer::singleShot(0, [] {
                 auto* dialog = qobject_cast<MoveToGroupDialog*>(QApplication::activeModalWidget());
                 ASSERT_NE(dialog, nullptr);
                 dialog->findChild<QPushButton*>(u"ok"_s)->click();
             });
             page->moveClick();
         }},
        {"crawl intake",
         [&] {
             // A group must be ticked for the opener to be called; the ticks are cleared
             // afterwards so later reloads show every group.
             page->groupBox()->checkName(u"女装"_s);
             page->openCrawlerDialog();
             page->groupBox()->uncheckAll();
         }},
        {"delete a group",
         [&] {
             page->reloadGroups();
             page->groupBox()->checkName(u"空组"_s);
             prompter.answerYes();
             page->deleteGroupClick();
             page->groupBox()->uncheckAll();
         }},
    };
    for (const Reload& reload : reloads) {
        // Reloading, unchecking and reloading again stores every mark as unchecked, so each step
        // starts from the same stored state.
        page->refreshData();
        page->model()->setAllChecked(false);
        page->refreshData();
        // The delete step removes one line, so each step needs row 0 plus at least one more.
        ASSERT_GE(page->model()->rowCount(), 2) << reload.name;
        const std::int64_t key = page->model()->row(0).key;
        page->model()->setChecked({0}, true);
        reload.run();
        EXPECT_EQ(store.db.scalarInt(u"select bcheck from TB_URL where Uniqid=?1", key), 1) << reload.name;
        bool shownChecked = false;
        for (const ItemRow& row : page->model()->rows())
            shownChecked = shownChecked || (row.key == key && row.checked);
        EXPECT_TRUE(shownChecked) << reload.name;
    }
    EXPECT_TRUE(shownTitles().contains(u"收进来的"_s));
    // Every queued answer was used, so each step asked exactly the questions expected.
    EXPECT_EQ(prompter.pendingAnswers(), 0);
}

TEST_F(ListPage, AReloadShowsNoSortArrowAndNoStaleGroupStaysInRowFour)
{
    page->refreshData();
    page->sortByColumn(ItemRow::Title);
    EXPECT_TRUE(page->view()->header()->isSortIndicatorShown());
    page->refreshData();
    // A reload clears the sort indicator, since the rows come back in load order.
    EXPECT_FALSE(page->view()->header()->isSortIndicatorShown());

    // Neither name is a group in the store, so reloading drops both and writes the emptied filter
    // back.
    writeParameter(store.db, Setting::GroupFilter, u"没有的组,也没有"_s);
    page->reloadGroups();
    EXPECT_EQ(page->groupBox()->text(), u""_s);
    EXPECT_EQ(readParameter(store.db, Setting::GroupFilter), u""_s);
}

TEST_F(ListPage, AnEmptyListShowsTheFirstSteps)
{
    page->refreshData();
    // With rows in the list the hint stays hidden.
    EXPECT_FALSE(page->firstStepsHint()->isVisible());
    // A filter that matches nothing is not a first start.
    page->findChild<QLineEdit*>(u"keyword"_s)->setText(u"没有这样的宝贝"_s);
    page->refreshClick();
    EXPECT_EQ(page->model()->rowCount(), 0);
    EXPECT_FALSE(page->firstStepsHint()->isVisible());
    // Only an empty store, not an empty result, counts as a first start.
    store.db.exec(u"delete from TB_URL");
    page->refreshClick();
    EXPECT_TRUE(page->firstStepsHint()->isVisible());
    EXPECT_TRUE(page->firstStepsHint()->text().contains(u"新建分组"_s));
    EXPECT_TRUE(page->firstStepsHint()->text().contains(u"搜索添加对方店铺宝贝"_s));
    // The hint must lie fully inside the view's viewport.
    EXPECT_TRUE(page->view()->viewport()->rect().contains(page->firstStepsHint()->geometry()));
    page->findChild<QLineEdit*>(u"keyword"_s)->clear();
    addRow(store.db, dress, {u"70"_s, u"第一件"_s});
    page->refreshClick();
    EXPECT_FALSE(page->firstStepsHint()->isVisible());
}

TEST_F(ListPage, StatusAndLinkShowInFullTheTitleTakesTheFreeWidthAndDraggedWidthsAreKept)
{
    // Skipped under wine because the measured widths follow the installed fonts.
    if (underWine())
        GTEST_SKIP() << "the widths follow the fonts, and wine's are not those of Windows";
    addRow(store.db, dress, {u"520000000123"_s, u"长链接"_s});
    page->refreshData();
    QTreeView* view = page->view();
    QApplication::processEvents();
    // The width each cell needs, as the view itself measures it.
    const QAbstractItemView* measured = view;
    EXPECT_GE(view->columnWidth(ItemRow::Status), measured->sizeHintForColumn(ItemRow::Status));
    EXPECT_GE(view->columnWidth(ItemRow::Url), measured->sizeHintForColumn(ItemRow::Url));
    auto sum = [&] {
        int total = 0;
        for (int c = 0; c < ItemRow::ColumnCount; ++c)
            total += view->columnWidth(c);
        return total;
    };
    // The columns fill the viewport exactly, with no gap and no scroll.
    EXPECT_EQ(sum(), view->viewport()->width());
    const int title = view->columnWidth(ItemRow::Title);
    host.resize(1600, 700);
    QApplication::processEvents();
    EXPECT_EQ(sum(), view->viewport()->width());
    // All the added free width goes to the title column: 1600 minus 1000 is 600.
    EXPECT_EQ(view->columnWidth(ItemRow::Title), title + 600);

    // The user drags the sales column wider: the title gives way, and the
    // width comes back in the next window.
    view->header()->resizeSection(ItemRow::Sales, 130);
    EXPECT_EQ(sum(), view->viewport()->width());
    page->storeColumnWidths();
    QWidget other;
    other.resize(1000, 700);
    // A second page in a window of the old size reads the stored widths, the dragged sales column
    // and the unchanged link column alike.
    auto* again = new ItemListPage({&store.db, &prompter, nullptr, nullptr, &other}, &other);
    auto* layout = new QVBoxLayout(&other);
    layout->addWidget(again);
    other.show();
    QApplication::processEvents();
    EXPECT_EQ(again->view()->columnWidth(ItemRow::Sales), 130);
    EXPECT_EQ(again->view()->columnWidth(ItemRow::Url), view->columnWidth(ItemRow::Url));
}

TEST_F(ListPage, GroupFilterOpensAndClosesWithoutChangesAndOneClickTogglesOneEntry)
{
    page->reloadGroups();
    CheckedComboBox* box = page->groupBox();
    QAbstractItemView* popup = box->view();
    // Centre of an entry's rectangle in the popup, used as the click point.
    auto entry = [&](int row) { return popup->visualRect(box->model()->index(row, 0)).center(); };
    // The click that opens the drop-down is released over "全选" (row 0).
    QTest::mousePress(box, Qt::LeftButton, {}, box->rect().center());
    // Waits up to five seconds for the popup to show.
    ASSERT_TRUE(waitUntil([&] { return popup->isVisible(); }, 5000));
    // Releasing the opening click over an entry must not act on it, so 全选 does nothing here.
    QTest::mouseRelease(popup->viewport(), Qt::LeftButton, {}, entry(0));
    EXPECT_EQ(box->text(), u""_s);
    EXPECT_TRUE(popup->isVisible());

    // One click on "鞋" (rows: 全选, 取消全选, 女装, 鞋) checks it alone.
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, entry(3));
    EXPECT_EQ(box->text(), u"鞋"_s);
    EXPECT_EQ(readParameter(store.db, Setting::GroupFilter), u"鞋"_s);
    EXPECT_TRUE(popup->isVisible());
    // Pressed on one entry and released on another: neither changes.
    QTest::mousePress(popup->viewport(), Qt::LeftButton, {}, entry(2));
    QTest::mouseRelease(popup->viewport(), Qt::LeftButton, {}, entry(3));
    EXPECT_EQ(box->text(), u"鞋"_s);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, entry(2));
    // The text lists names in the order they were ticked, not in list order.
    EXPECT_EQ(box->text(), u"鞋,女装"_s);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, entry(3));
    EXPECT_EQ(box->text(), u"女装"_s);

    box->hidePopup();
    ASSERT_TRUE(waitUntil([&] { return !popup->isVisible(); }, 5000));
    EXPECT_EQ(box->text(), u"女装"_s);
    // Opened and closed again, by the keyboard this time: nothing changes.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return popup->isVisible(); }, 5000));
    QTest::keyClick(popup, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !popup->isVisible(); }, 5000));
    EXPECT_EQ(box->text(), u"女装"_s);
    EXPECT_EQ(readParameter(store.db, Setting::GroupFilter), u"女装"_s);
}

TEST_F(ListPage, ExportStartsInThePackageFolderOrAtHome)
{
    page->refreshData();
    prompter.answerCancel();
    page->exportClick();
    // With no export folder set the suggested path is in the home folder.
    EXPECT_EQ(QFileInfo(prompter.lastInitial()).absolutePath(), QDir::homePath());
    EXPECT_TRUE(QFileInfo(prompter.lastInitial()).fileName().startsWith(u"宝贝链接_"_s));
    // The name is the prefix, ten digits of time and .txt: 5 + 10 + 4 = 19 characters, the length
    // of the pattern text.
    EXPECT_EQ(QFileInfo(prompter.lastInitial()).fileName().size(),
              QString(u"宝贝链接_yymmddhhmm.txt"_s).size());
    EXPECT_TRUE(prompter.lastInitial().endsWith(u".txt"_s));

    QTemporaryDir packages;
    // The folder comes from a callback, read at each export.
    page->setExportFolder([&] { return packages.path(); });
    prompter.answerCancel();
    page->exportClick();
    EXPECT_EQ(QFileInfo(prompter.lastInitial()).absolutePath(), packages.path());
    // A package folder that is gone: home again.
    page->setExportFolder([&] { return packages.filePath(u"gone"_s); });
    prompter.answerCancel();
    page->exportClick();
    EXPECT_EQ(QFileInfo(prompter.lastInitial()).absolutePath(), QDir::homePath());
}

TEST_F(ListPage, OpenPageSaysWhyWhenNothingOpens)
{
    addRow(store.db, dress, {u"80"_s, u"坏链接"_s});
    // Gives the new row a link that is not a web address.
    store.db.run(u"update TB_URL set detail_url='javascript:alert(1)' where num_iid='80'");
    page->refreshData();
    prompter.clear();
    page->openPageClick(); // nothing selected: nothing to open, nothing to say
    EXPECT_TRUE(prompter.shown().isEmpty());
    selectRows({0});
    // The test platform has no desktop that opens pages.
    page->openPageClick();
    EXPECT_EQ(prompter.last().text,
              u"无法打开网页地址:http://item.taobao.com/item.htm?id=1\r\n没有找到能打开网页的浏览器."_s);
    EXPECT_EQ(prompter.last().copyText, u"http://item.taobao.com/item.htm?id=1"_s);
    // Row 3 is the row with the changed link, refused with its own message.
    selectRows({3});
    page->openPageClick();
    EXPECT_EQ(prompter.last().text, u"不是网页地址,无法打开:javascript:alert(1)"_s);
}

TEST_F(ListPage, GroupBoxRestoresAndRewritesRowFour)
{
    // Stored names are matched against the groups; unknown ones are dropped and the rest keep
    // their stored order.
    writeParameter(store.db, Setting::GroupFilter, u"鞋,没有的组,女装"_s);
    page->reloadGroups();
    // The box lists the groups in store order, 女装 then 鞋.
    EXPECT_EQ(page->groupBox()->names(), (QStringList{u"女装"_s, u"鞋"_s}));
    EXPECT_EQ(page->groupBox()->text(), u"鞋,女装"_s);
    EXPECT_EQ(readParameter(store.db, Setting::GroupFilter), u"鞋,女装"_s);

    // Index 1 is 鞋; every change rewrites the stored filter at once.
    page->groupBox()->setNameChecked(1, false);
    EXPECT_EQ(readParameter(store.db, Setting::GroupFilter), u"女装"_s);
    page->groupBox()->uncheckAll();
    EXPECT_EQ(readParameter(store.db, Setting::GroupFilter), u""_s);
    page->groupBox()->checkAll();
    // Checking all gives the list order.
    EXPECT_EQ(readParameter(store.db, Setting::GroupFilter), u"女装,鞋"_s);
}

TEST_F(ListPage, GroupBoxRefusesTextsLongerThan255)
{
    CheckedComboBox box;
    // 200 + 1 comma + 54 is 255; adding 55 more characters plus a comma would make 311.
    const QString longName(200, u'长');
    box.addName(longName);
    box.addName(QString(54, u'x'));
    box.addName(QString(55, u'y'));
    EXPECT_TRUE(box.setNameChecked(0, true));
    EXPECT_TRUE(box.setNameChecked(1, true)); // 200 + 1 + 54 = 255
    // The refused entry stays unchecked and the text keeps its 255 characters.
    EXPECT_FALSE(box.setNameChecked(2, true));
    EXPECT_EQ(box.text().size(), 255);
    EXPECT_FALSE(box.isNameChecked(2));
}

TEST_F(ListPage, NewGroupAddsAnUncheckedEntryAndKeepsTheTicks)
{
    page->reloadGroups();
    page->groupBox()->checkName(u"鞋"_s);
    // The surrounding spaces are trimmed from the new name.
    prompter.answerText(u" 童装 "_s);
    page->newGroupClick();
    EXPECT_EQ(prompter.shown().at(0).caption, u"新建组"_s);
    EXPECT_EQ(prompter.shown().at(0).text, u"请输入新组名:"_s);
    EXPECT_EQ(prompter.shown().size(), 1); // only the input box: the new name in the box says it
    EXPECT_EQ(page->groupBox()->names().constLast(), u"童装"_s);
    // The new group is appended at index 2, after 女装 and 鞋, and is not ticked.
    EXPECT_FALSE(page->groupBox()->isNameChecked(2));
    // The filter keeps its ticks, on screen and stored.
    EXPECT_EQ(page->groupBox()->text(), u"鞋"_s);
    EXPECT_EQ(readParameter(store.db, Setting::GroupFilter), u"鞋"_s);

    prompter.answerCancel();
    page->newGroupClick();
    // Cancelling adds nothing: three groups, counting the one just made.
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_Groups"), 3);
}

TEST_F(ListPage, RenameAsksForTheFirstCheckedGroup)
{
    page->reloadGroups();
    // With nothing ticked the page only shows a message, which is shown(0).
    page->renameGroupClick();
    EXPECT_EQ(prompter.last().text, u"请选择组.(如果选择多组,将以第一个组为准)"_s);
    // 鞋 is ticked first, so it is the group renamed.
    page->groupBox()->checkName(u"鞋"_s);
    page->groupBox()->checkName(u"女装"_s);
    prompter.answerText(u"运动鞋类"_s);
    page->renameGroupClick();
    // The input box is the second thing shown, after the earlier message.
    const Shown& input = prompter.shown().at(1);
    EXPECT_EQ(input.caption, u"修改组名:\"鞋\""_s);
    EXPECT_EQ(prompter.lastInitial(), u"鞋"_s);
    // The renamed group keeps its place in the list.
    EXPECT_EQ(page->groupBox()->names(), (QStringList{u"女装"_s, u"运动鞋类"_s}));
    // The ticks stay, the renamed group under its new name and in its place.
    EXPECT_EQ(page->groupBox()->text(), u"运动鞋类,女装"_s);
    EXPECT_EQ(readParameter(store.db, Setting::GroupFilter), u"运动鞋类,女装"_s);
    // The list was reloaded: its group column shows the new name.
    EXPECT_EQ(page->model()->row(2).group, u"运动鞋类"_s);
}

TEST_F(ListPage, DeleteGroupsRefillsAndReloads)
{
    page->reloadGroups();
    page->groupBox()->checkName(u"女装"_s);
    prompter.answerYes();
    // Deleting 女装 removes its two rows, leaving the 鞋 row.
    page->deleteGroupClick();
    EXPECT_EQ(page->groupBox()->names(), QStringList{u"鞋"_s});
    EXPECT_EQ(shownTitles(), QStringList{u"运动鞋"_s});
}

TEST_F(ListPage, DeleteLinesQuotesTheLinkOfASingleLine)
{
    page->refreshData();
    // With nothing selected the page only asks for a selection.
    page->deleteLinesClick();
    EXPECT_EQ(prompter.last().text, u"请选择要删除的项"_s);
    selectRows({2});
    prompter.answerYes();
    page->deleteLinesClick();
    // For a single line the question quotes its link.
    EXPECT_EQ(prompter.last().text, u"是否要删除: http://item.taobao.com/item.htm?id=3"_s);
    EXPECT_EQ(shownTitles(), (QStringList{u"红色 连衣裙"_s, u"白色 衬衫"_s}));
}

TEST_F(ListPage, CopyJoinsNonEmptyStartsAndKeepsTheClipboardWhenAllIsEmpty)
{
    // Row 3 has an empty title, used to check that empty texts are skipped.
    addRow(store.db, dress, {u"4"_s, u""_s});
    page->refreshData();
    QApplication::clipboard()->setText(u"before"_s);
    selectRows({3});
    page->copyTextUrl(ItemRow::Title);
    // When every selected text is empty the clipboard keeps its old text.
    EXPECT_EQ(QApplication::clipboard()->text(), u"before"_s);
    selectRows({3, 0, 1});
    page->copyTextUrl(ItemRow::Title);
    // Each non-empty text is followed by \r\n, the last included.
    EXPECT_EQ(QApplication::clipboard()->text(), u"红色 连衣裙\r\n白色 衬衫\r\n"_s);
    page->copyTextUrl(ItemRow::Url);
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(u"http://item.taobao.com/item.htm?id=1\r\n"_s));
}

TEST_F(ListPage, MoveDialogNoKeepsItOpenCancelClosesYesMoves)
{
    page->refreshData();
    // With nothing selected only a message is shown and no dialog opens.
    page->moveClick();
    EXPECT_EQ(prompter.last().text, u"请选择要移动到组的项"_s);

    selectRows({0, 1});
    prompter.answerNo();
    bool sawDialog = false;
    // The timer fires inside the dialog's event loop; a failed ASSERT there only leaves the
    // lambda, which sawDialog then reports.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<MoveToGroupDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        sawDialog = true;
        EXPECT_EQ(dialog->windowTitle(), u"移动到组..."_s);
        EXPECT_EQ(dialog->size(), QSize(330, 157));
        EXPECT_EQ(dialog->groupBox()->count(), 2);
        EXPECT_EQ(dialog->groupBox()->currentText(), u"女装"_s);
        // Index 1 is 鞋; with No as the answer the move is not made and the dialog stays open until
        // cancelled.
        dialog->groupBox()->setCurrentIndex(1);
        dialog->findChild<QPushButton*>(u"ok"_s)->click(); // answered No: stays open
        EXPECT_TRUE(dialog->isVisible());
        dialog->findChild<QPushButton*>(u"cancelMove"_s)->click();
    });
    page->moveClick();
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(prompter.last().text, u"确定要将所选的 2 项移动到组\"鞋\" 吗?"_s);
    // The cancelled move leaves 鞋 with its one row.
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where uGroup=?1", shoes), 1);

    selectRows({0, 1});
    prompter.answerYes();
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<MoveToGroupDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->groupBox()->setCurrentIndex(1);
        dialog->findChild<QPushButton*>(u"ok"_s)->click();
    });
    page->moveClick();
    EXPECT_EQ(prompter.last().text, u"完成移动到组,共移动 2 项，请确认."_s);
    // Both moved rows join the 鞋 row, three in all.
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where uGroup=?1", shoes), 3);
}

TEST_F(ListPage, CancelStopsALoadAndTheNextSearchReadsEverything)
{
    // Enough rows that the load runs long enough to be cancelled part way.
    for (int i = 0; i < 3000; ++i)
        addRow(store.db, dress, {QString::number(100 + i), u"行"_s + QString::number(i)});
    // Press "取消" as soon as the caption shows the load under way.
    QTimer watcher;
    // A '/' in the caption shows a load under way; the zero-interval timer fires during the load's
    // event processing.
    QObject::connect(&watcher, &QTimer::timeout, panel, [this] {
        if (panel->isVisible() && panel->caption().contains(u'/'))
            panel->cancelButton()->click();
    });
    watcher.start(0);
    page->refreshData();
    watcher.stop();
    // Fewer than all 3003 rows are shown, and the page is left usable.
    EXPECT_LT(page->model()->rowCount(), 3003);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(page->isEnabled());
    // The next search loads every row, so the cancel did not stick.
    page->refreshClick();
    EXPECT_EQ(page->model()->rowCount(), 3003);
}

TEST_F(ListPage, ADatabaseErrorDuringALoadLeavesNothingBehind)
{
    // Renaming the table makes the load's query fail.
    store.db.exec(u"alter table TB_URL rename to TB_URL_gone");
    page->refreshData();
    EXPECT_EQ(prompter.last().caption, u"错误"_s);
    EXPECT_TRUE(prompter.last().text.contains(u"TB_URL"_s));
    // After the failure the panel is hidden and the page is enabled again.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(page->isEnabled());
}

TEST_F(ListPage, KeywordListModeAndItsCount)
{
    auto* mode = page->findChild<QComboBox*>(u"keywordChoice"_s);
    auto* keyword = page->findChild<QLineEdit*>(u"keyword"_s);
    auto* list = page->findChild<QPlainTextEdit*>(u"list"_s);
    // Index 1 is the list mode, which shows the list and disables the single keyword field.
    mode->setCurrentIndex(1);
    EXPECT_TRUE(page->findChild<QWidget*>(u"listKeyword"_s)->isVisible());
    EXPECT_FALSE(keyword->isEnabled());
    list->setPlainText(u"运动\n\n"_s);
    // The count follows the text as it is typed; this text gives 2.
    EXPECT_EQ(page->findChild<QLabel*>(u"listTotal"_s)->text(), u"共 2 项"_s);
    keyword->setText(u"衬衫"_s);
    // In list mode the field's text is ignored and the search uses the list.
    page->refreshClick();
    EXPECT_EQ(shownTitles(), QStringList{u"运动鞋"_s});
    mode->setCurrentIndex(0);
    EXPECT_TRUE(keyword->isEnabled());
    EXPECT_FALSE(page->findChild<QWidget*>(u"listKeyword"_s)->isVisible());
    // Back in single mode, Return in the field searches by it alone.
    emit keyword->returnPressed();
    EXPECT_EQ(shownTitles(), QStringList{u"白色 衬衫"_s});
}

TEST_F(ListPage, CrawlerOpensForTheFirstCheckedGroupAndReloadsOnOk)
{
    std::int64_t seenGroup = -1;
    QString seenCaption;
    // Records what the opener gets and adds one row, so the reload afterwards can be seen.
    page->setCrawlerOpener([&](std::int64_t group, const QString& caption) {
        seenGroup = group;
        seenCaption = caption;
        addRow(store.db, group, {u"50"_s, u"新加的"_s});
        return true;
    });
    page->reloadGroups();
    // With no group ticked only a message is shown and the opener is not called.
    page->openCrawlerDialog();
    EXPECT_EQ(prompter.last().text,
              u"使用搜索添加宝贝链接地址(URL)前,请先选择组.(如果选择多组,将以第一个组为准)"_s);
    EXPECT_EQ(seenGroup, -1);
    page->groupBox()->checkName(u"鞋"_s);
    // 鞋 is ticked first, so the crawler opens for it.
    page->groupBox()->checkName(u"女装"_s);
    page->openCrawlerDialog();
    EXPECT_EQ(seenGroup, shoes);
    EXPECT_EQ(seenCaption, u"搜索添加宝贝链接(URL)-鞋"_s);
    EXPECT_TRUE(shownTitles().contains(u"新加的"_s));
}

TEST_F(ListPage, CheckedCountAndTickAllBoxFollowTheList)
{
    auto* tickAll = page->findChild<QCheckBox*>(u"select"_s);
    ASSERT_NE(tickAll, nullptr);
    page->refreshData();
    EXPECT_FALSE(tickAll->isChecked());
    page->checkAllLines(true);
    EXPECT_TRUE(tickAll->isChecked());
    EXPECT_EQ(totals->text(), u" 共 3 项  ,  当前显示3 项  ,  已勾选 3 项"_s);
    // Unchecking one line through the model clears the tick-all box and updates the totals.
    page->model()->setData(page->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(tickAll->isChecked());
    EXPECT_TRUE(totals->text().endsWith(u"已勾选 2 项"_s));

    // The Delete key runs "删除选中项(&D)" with its question; the reload keeps
    // the marks, and the box follows: every line left is checked.
    selectRows({0});
    page->view()->setFocus();
    prompter.answerYes();
    QTest::keyClick(page->view(), Qt::Key_Delete);
    // Row 0 is the unchecked line, so the two lines left are both checked.
    EXPECT_EQ(prompter.shown().at(0).text, u"是否要删除: http://item.taobao.com/item.htm?id=1"_s);
    EXPECT_EQ(shownTitles(), (QStringList{u"白色 衬衫"_s, u"运动鞋"_s}));
    EXPECT_TRUE(tickAll->isChecked());
    EXPECT_EQ(totals->text(), u" 共 2 项  ,  当前显示2 项  ,  已勾选 2 项"_s);

    // A move reloads too; with one line unchecked the box is clear after it.
    page->model()->setData(page->model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    // The unchecked mark is stored by the reload and shown again.
    page->refreshData();
    EXPECT_FALSE(tickAll->isChecked());
    EXPECT_TRUE(totals->text().endsWith(u"已勾选 1 项"_s));
}

TEST_F(ListPage, DuringARunLinesAndGroupsCannotBeTakenAway)
{
    page->reloadGroups();
    page->refreshData();
    page->groupBox()->checkName(u"女装"_s);
    // While a run is active only the delete and move actions are disabled in the line menu, and
    // only 删除分组 in the group menu.
    page->setRunActive(true);
    const QStringList guarded = {u"删除选中项(&D)"_s, u"移动到组..."_s};
    for (QAction* action : page->contextMenu()->actions()) {
        if (action->isSeparator())
            continue;
        EXPECT_EQ(action->isEnabled(), !guarded.contains(action->text())) << action->text().toStdString();
    }
    for (QAction* action : page->groupMenu()->actions())
        EXPECT_EQ(action->isEnabled(), action->text() != u"删除分组"_s) << action->text().toStdString();
    EXPECT_FALSE(page->findChild<QPushButton*>(u"groupMenu"_s)->isEnabled());
    // Neither the key nor a direct call asks anything or changes anything.
    selectRows({0});
    page->view()->setFocus();
    // Both the Delete key and the direct calls return without a question and without changes.
    QTest::keyClick(page->view(), Qt::Key_Delete);
    page->deleteLinesClick();
    page->deleteGroupClick();
    page->moveClick();
    EXPECT_TRUE(prompter.shown().isEmpty());
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL"), 3);

    page->setRunActive(false);
    EXPECT_TRUE(page->findChild<QPushButton*>(u"groupMenu"_s)->isEnabled());
    prompter.answerNo();
    // With the run over, the question lists each group to delete with its row count; No leaves it
    // in place.
    page->deleteGroupClick();
    EXPECT_EQ(prompter.last().text,
              u"是否要删除所选组:\"女装\"\r\n\r\n将删除以下 1 个组:\r\n    女装 (2 个宝贝)\r\n\r\n"
              u"注意:删除组将会删除该组下所有宝贝,是否继续?"_s);
}

TEST_F(ListPage, GroupColumnAfterTheTitleSortsAndKeepsItsWidth)
{
    page->refreshData();
    EXPECT_EQ(page->model()->headerData(ItemRow::Group, Qt::Horizontal, Qt::DisplayRole).toString(),
              u"分组"_s);
    EXPECT_EQ(page->model()->data(page->model()->index(2, ItemRow::Group), Qt::DisplayRole).toString(),
              u"鞋"_s);
    // (wine has no zh-CN sort keys of its own; Windows and ICU sort by pinyin)
    if (!underWine()) {
        // Under wine the zh-CN sort keys are missing, so the order would differ.
        page->sortByColumn(ItemRow::Group); // descending first: 鞋 (xie) before 女装 (nü)
        EXPECT_EQ(page->model()->row(0).group, u"鞋"_s);
        page->sortByColumn(ItemRow::Group);
        EXPECT_EQ(page->model()->row(2).group, u"鞋"_s);
    }

    page->view()->header()->resizeSection(ItemRow::Group, 133);
    page->storeColumnWidths();
    // The stored widths map holds the group column's dragged width.
    EXPECT_EQ(loadColumnWidths(store.db).value(ItemRow::Group), 133);
    QWidget other;
    ItemListPage::Context context{&store.db, &prompter, nullptr, nullptr, &other};
    // The new page is never shown, yet its column already has the stored width.
    ItemListPage next(context, &other);
    EXPECT_EQ(next.view()->columnWidth(ItemRow::Group), 133);
}

TEST_F(ListPage, TheTableExportReadsBackInPythonsCsvModule)
{
#ifndef Q_OS_UNIX
    // Skipped off Unix, where python3 is not there to run.
    GTEST_SKIP() << "runs python3 from the Linux system";
#endif
    // The title and the remark hold commas and quotes, which the export must quote for a CSV
    // reader.
    addRow(store.db, shoes, {u"8"_s, u"碎花连衣裙,长款 \"新\""_s, 12, 59, true, false, u"完成, 好"_s});
    page->refreshData();
    page->view()->selectAll();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"宝贝链接.csv"_s);
    // The text answer is taken as the save-as path.
    prompter.answerText(path);
    page->exportClick();
    EXPECT_EQ(prompter.last().text, u"完成另存，请确认."_s);

    // Each row as Python's csv module reads it, fields joined by a tab.
    QProcess python;
    // utf-8-sig reads the file whether or not it starts with a byte-order mark; newline='' leaves
    // line ends to the csv module.
    python.start(u"python3"_s, {u"-c"_s,
                                u"import csv, sys\n"
                                u"with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                u"    for row in csv.reader(f):\n"
                                u"        sys.stdout.buffer.write(('\\t'.join(row) + '\\n').encode())\n"_s,
                                path});
    // Waits up to 30 seconds for python to finish.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList rows =
        QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // One header row and four item rows.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], u"链接\t标题\t销量\t页面价格\t状态\t备注"_s);
    EXPECT_EQ(rows[4],
              u"http://item.taobao.com/item.htm?id=8\t碎花连衣裙,长款 \"新\"\t12\t59\t已下载\t完成, 好"_s);
    // Five tabs means six fields in each row, so no comma or quote inside a field split it.
    for (const QString& row : rows)
        EXPECT_EQ(row.count(u'\t'), 5) << row.toStdString();
}
