// The main window while a download runs (offscreen, against the local
// stand-in for the relay): what may not happen during a run is refused or
// disabled, and quitting asks first.

#include "app/download_controller.h"
#include "app/main_window.h"
#include "fake_services.h"
#include "list/checked_combo_box.h"
#include "list/item_list_model.h"
#include "list/item_list_page.h"
#include "scripted_prompter.h"
#include "store/store.h"
#include "test_util.h"
#include "widgets/progress_panel.h"
#include "window_fixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// Fixture for a window with a download in progress. SetUp builds one group with two checked items
// and makes the relay drop item 501, so a started run stays in Requesting until it is cancelled or
// gives up.
class RunGuard : public MainWindowTest
{
protected:
    // The fake services must be listening before the window is pointed at them, and the rows must
    // exist before openWindow so the list page loads both.
    void SetUp() override
    {
        ASSERT_TRUE(services.listen());
        useServices(services);
        store.db.run(u"insert into TB_Groups(GroupName,Tag) values('女装',0)");
        for (const QString& id : {u"501"_s, u"502"_s}) {
            // bcheck=1 marks each line as checked, which the start command downloads. The ?1, ?2
            // and ?3 bind the id, the item URL and the title.
            store.db.run(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,bcheck) "
                         u"values(0,1,?1,?2,?3,1)",
                         id, u"http://item.taobao.com/item.htm?id="_s + id, u"宝贝"_s + id);
        }
        // The relay holds the answer for the first item until the run gives up.
        services.setItemBehaviour(u"501"_s, qmfake::ItemBehaviour::Drop);

        package = dir.filePath(u"淘宝助理数据包_test.csv"_s);
        openWindow();
        ASSERT_EQ(page()->model()->rowCount(), 2);
    }

    ItemListPage* page() const { return window->listPage(); }
    // This is null until a run is started, so tests assert on it before calling through it.
    DownloadRun* run() const { return window->download()->existingRun(); }

    // "开始下载" until the first item's request is out.
    void startRun()
    {
        // The scripted prompter answers in queue order, so the "yes" must be queued before the
        // trigger that asks. The check that nothing is pending afterwards proves the question was
        // actually asked.
        prompter.answerYes(); // start the download of the checked lines
        window->findChild<QAction*>(u"start"_s)->trigger();
        ASSERT_NE(run(), nullptr);
        // Item 501 is dropped, so the run stays in Requesting here instead of finishing. Every
        // later check runs against a live run.
        ASSERT_TRUE(waitUntil([&] { return run()->state() == DownloadRun::State::Requesting; }, 30000))
            << prompter.texts().join(u" | "_s).toStdString();
        ASSERT_EQ(prompter.pendingAnswers(), 0);
        // Clears what start showed, so later checks of shown() see only their own prompts.
        prompter.clear();
    }

    // Matches the exact text, including the & mnemonic. It returns nullptr when nothing matches,
    // which the first test asserts before controls() dereferences it.
    QAction* contextAction(const QString& text) const
    {
        for (QAction* action : page()->contextMenu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // What a run disables, each as enabled or not.
    struct Controls
    {
        // The field order follows the brace order in controls().
        bool version55, version56, groupMenu, deleteLines, moveLines;
        // The defaulted equality compares all five fields, so EXPECT_EQ fails if any single
        // control is wrong.
        bool operator==(const Controls&) const = default;
    };
    Controls controls() const
    {
        return {window->findChild<QRadioButton*>(u"version55"_s)->isEnabled(),
                window->findChild<QRadioButton*>(u"version56"_s)->isEnabled(),
                window->findChild<QPushButton*>(u"groupMenu"_s)->isEnabled(),
                contextAction(u"删除选中项(&D)"_s)->isEnabled(),
                contextAction(u"移动到组..."_s)->isEnabled()};
    }
    static constexpr Controls kAllOn{true, true, true, true, true};
    static constexpr Controls kAllOff{false, false, false, false, false};

    // Counts the stored rows directly, apart from the model, to show that nothing was deleted from
    // the store.
    int dbRows() { return store.db.scalarInt(u"select count(*) from TB_URL"); }

    qmfake::FakeServices services;
};

} // namespace

TEST_F(RunGuard, GroupAndLineCommandsAndTheVersionAreOffDuringARunAndBackAfterCancel)
{
    ASSERT_NE(contextAction(u"删除选中项(&D)"_s), nullptr);
    ASSERT_NE(contextAction(u"移动到组..."_s), nullptr);
    EXPECT_EQ(controls(), kAllOn);
    startRun();
    EXPECT_TRUE(window->runActive());
    EXPECT_EQ(controls(), kAllOff);

    // Called anyway (a shortcut, a stale menu): nothing is asked, nothing goes.
    page()->groupBox()->checkName(u"女装"_s);
    // With the group checked and all lines selected, each command below would otherwise have
    // something to act on.
    page()->selectAllLines();
    page()->deleteGroupClick();
    page()->deleteLinesClick();
    page()->moveClick();
    EXPECT_TRUE(prompter.shown().isEmpty()) << prompter.texts().join(u" | "_s).toStdString();
    EXPECT_EQ(dbRows(), 2);
    EXPECT_EQ(page()->model()->rowCount(), 2);

    // "取消" on the panel ends the run and gives the commands back.
    emit window->progressPanel()->cancelClicked();
    EXPECT_FALSE(run()->isRunning());
    EXPECT_FALSE(window->runActive());
    EXPECT_EQ(controls(), kAllOn);
}

TEST_F(RunGuard, ARunThatEndsGivesTheCommandsBack)
{
    // Lets both items complete. The picture delay keeps the run going long enough for the disabled
    // controls to be seen.
    services.setItemBehaviour(u"501"_s, qmfake::ItemBehaviour::Normal);
    services.setPictureDelayMs(100);
    prompter.answerYes(); // start
    // The second queued answer is for the question asked at the end of the run.
    prompter.answerNo();  // do not open the folder at the end
    window->findChild<QAction*>(u"start"_s)->trigger();
    ASSERT_NE(run(), nullptr);
    EXPECT_TRUE(window->runActive());
    EXPECT_EQ(controls(), kAllOff);
    ASSERT_TRUE(waitUntil([&] { return !run()->isRunning(); }, 60000));
    // The window's run flag clears only after the run itself stops, so the test waits again.
    ASSERT_TRUE(waitUntil([&] { return !window->runActive(); }, 5000));
    EXPECT_EQ(controls(), kAllOn);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where IsDownload=1"), 2)
        << prompter.texts().join(u" | "_s).toStdString();
}

TEST_F(RunGuard, OnlineUpdateWaitsForTheRunToEnd)
{
    startRun();
    window->onlineUpdateClick();
    ASSERT_EQ(prompter.shown().size(), 1);
    EXPECT_EQ(prompter.last().kind, Shown::Kind::Message);
    EXPECT_EQ(prompter.last().text, u"正在下载宝贝, 请等下载结束(或取消)后再执行在线升级."_s);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(run()->isRunning());
    // Cancels the run, so the test leaves none running.
    emit window->progressPanel()->cancelClicked();
}

TEST_F(RunGuard, QuittingDuringARunAsksWithNoAsTheDefault)
{
    startRun();
    bool closed = false;
    QObject::connect(window.get(), &MainWindow::closed, [&] { closed = true; });
    // Each way out: the menu's "退出(&X)", the tray's "退出软件", the close box.
    const auto menuQuit = [&] {
        for (QMenu* menu : window->findChildren<QMenu*>()) {
            for (QAction* item : menu->actions()) {
                if (item->text() == u"退出(&X)"_s) {
                    item->trigger();
                    return;
                }
            }
        }
        ADD_FAILURE() << "no 退出(&X)";
    };
    // Unlike menuQuit, this adds no failure when the entry is missing. The size check below still
    // fails, because no question would be shown.
    const auto trayQuit = [&] {
        for (QAction* item : window->trayMenu()->actions()) {
            if (item->text() == u"退出软件"_s)
                item->trigger();
        }
    };
    const auto closeBox = [&] { window->close(); };
    for (const auto& quit : {std::function<void()>(menuQuit), std::function<void()>(trayQuit),
                             std::function<void()>(closeBox)}) {
        prompter.clear();
        // A "no" is queued for each way out. Each one must ask exactly once and leave the window,
        // the run and the closed flag unchanged.
        prompter.answerNo();
        quit();
        ASSERT_EQ(prompter.shown().size(), 1);
        EXPECT_EQ(prompter.last().kind, Shown::Kind::Question);
        EXPECT_EQ(prompter.last().text, u"正在下载宝贝, 确定要退出吗?"_s);
        EXPECT_TRUE(prompter.last().defaultNo);
        EXPECT_FALSE(closed);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(run()->isRunning());
    }

    // 是: the run stops as "取消" stops it, then the window closes and stores.
    prompter.clear();
    prompter.answerYes();
    window->close();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(run()->isRunning());
    EXPECT_FALSE(window->progressPanel()->isVisible());
    // The run was cancelled before any item finished, so nothing is marked as downloaded. Both
    // lines stay checked for a later run.
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where IsDownload=1"), 0);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where bcheck=1"), 2);
}

TEST_F(RunGuard, QuittingWithoutARunAsksNothing)
{
    bool closed = false;
    QObject::connect(window.get(), &MainWindow::closed, [&] { closed = true; });
    // With no run active, closing goes through at once without asking anything.
    window->close();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(prompter.shown().isEmpty());
}
