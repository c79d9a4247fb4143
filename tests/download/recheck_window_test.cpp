// "复查价格库存" in the real main window (offscreen) against the local
// stand-in: the download keeps what the relay said, the re-check colours the
// "变化" column, the texts survive a new window, "取消" half way, the filter
// "只显示有变化的", and qmartex-cli writing to the same store meanwhile.

#include "app/download_controller.h"
#include "app/main_window.h"
#include "app/recheck_controller.h"
#include "cli_run.h"
#include "fake_services.h"
#include "list/item_list_model.h"
#include "list/item_list_page.h"
#include "scripted_prompter.h"
#include "store/item_snapshots.h"
#include "store/store.h"
#include "test_util.h"
#include "widgets/progress_panel.h"
#include "window_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

class RecheckWindow : public MainWindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(services.listen());
        useServices(services);
        QDir().mkpath(dir.filePath(u"包"_s));
        package = dir.filePath(u"包/淘宝助理数据包_test.csv"_s);
        store.db.run(u"insert into TB_Groups(GroupName,Tag) values('女装',0)");
        for (const QString& id : ids) {
            store.db.run(
                u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,bcheck) values(0,1,?1,?2,?3,1)", id,
                u"http://item.taobao.com/item.htm?id="_s + id, u"宝贝"_s + id);
        }
        openWindow();
    }

    void download()
    {
        DownloadRun* run = window->download()->run();
        bool ended = false;
        const auto c = QObject::connect(run, &DownloadRun::runEnded, [&] { ended = true; });
        prompter.answerYes(); // start
        prompter.answerNo();  // open the folder
        window->findChild<QAction*>(u"start"_s)->trigger();
        ASSERT_TRUE(waitUntil([&] { return ended; }, 60000));
        QObject::disconnect(c);
        prompter.clear();
    }

    void changeReply(const QString& id, const QString& from, const QString& to)
    {
        QString reply = QString::fromUtf8(services.itemReply(id));
        ASSERT_TRUE(reply.contains(from));
        services.setItemReply(id, reply.replace(from, to).toUtf8());
    }

    // Starts the re-check and waits until the panel is gone.
    void recheck(QAction* trigger)
    {
        trigger->trigger();
        ASSERT_TRUE(panel()->isVisible());
        ASSERT_TRUE(waitUntil([&] { return !panel()->isVisible(); }, 60000));
    }

    ItemListModel* model() const { return window->listPage()->model(); }
    ProgressPanel* panel() const { return window->progressPanel(); }
    int rowOf(const QString& id) const
    {
        for (int i = 0; i < model()->rowCount(); ++i) {
            if (model()->row(i).numIid == id)
                return i;
        }
        return -1;
    }
    QString changeOf(const QString& id) const { return model()->row(rowOf(id)).change; }
    QColor colourOf(const QString& id) const
    {
        return model()->index(rowOf(id), ItemRow::Change).data(Qt::ForegroundRole).value<QColor>();
    }

    const QStringList ids = {u"7001"_s, u"7002"_s, u"7003"_s, u"7004"_s, u"7005"_s};
    qmfake::FakeServices services;
};

} // namespace

TEST_F(RecheckWindow, TheChangeColumnShowsWhatChangedInItsColourAndKeepsItAcrossARestart)
{
    download();
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_ItemSnapshots"), 5);
    changeReply(u"7001"_s, u"<price>99.00</price><prop_imgs"_s, u"<price>89.00</price><prop_imgs"_s);
    changeReply(u"7002"_s, u"<price>99.00</price><prop_imgs"_s, u"<price>109.00</price><prop_imgs"_s);
    changeReply(u"7003"_s, u"<num>15</num>"_s, u"<num>0</num>"_s);
    services.setItemBehaviour(u"7004"_s, qmfake::ItemBehaviour::ErrorReply);

    auto* recheckAction = window->findChild<QAction*>(u"recheck"_s);
    ASSERT_NE(recheckAction, nullptr);
    EXPECT_EQ(recheckAction->text(), u"复查价格库存"_s);
    recheck(recheckAction);

    EXPECT_EQ(changeOf(u"7001"_s), u"降价 99.00→89.00"_s);
    EXPECT_EQ(colourOf(u"7001"_s), QColor(0, 140, 0));
    EXPECT_EQ(changeOf(u"7002"_s), u"涨价 99.00→109.00"_s);
    EXPECT_EQ(colourOf(u"7002"_s), QColor(200, 0, 0));
    EXPECT_EQ(changeOf(u"7003"_s), u"售罄"_s);
    EXPECT_EQ(colourOf(u"7003"_s), QColor(200, 0, 0));
    EXPECT_EQ(changeOf(u"7004"_s), u"已下架"_s);
    EXPECT_EQ(changeOf(u"7005"_s), u"无变化"_s);
    EXPECT_FALSE(model()->index(rowOf(u"7005"_s), ItemRow::Change).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(model()->headerData(ItemRow::Change, Qt::Horizontal, Qt::DisplayRole).toString(), u"变化"_s);
    EXPECT_TRUE(prompter.last().text.contains(u"有变化 4 项, 无变化 1 项, 失败 0 项"_s))
        << prompter.last().text.toStdString();

    // A new window reads the texts back from the store.
    window.reset();
    openWindow();
    ASSERT_EQ(model()->rowCount(), 5);
    EXPECT_EQ(changeOf(u"7002"_s), u"涨价 99.00→109.00"_s);
    EXPECT_EQ(colourOf(u"7002"_s), QColor(200, 0, 0));

    // The column sorts; the filter keeps only the lines with a change, as
    // soon as it is ticked, and a line whose re-check failed with them.
    window->listPage()->sortByColumn(ItemRow::Change);
    const auto shown = [&] {
        QStringList ids;
        for (const ItemRow& row : model()->rows())
            ids.append(row.numIid);
        ids.sort();
        return ids;
    };
    QCheckBox* changedOnly = window->listPage()->changedOnlyBox();
    changedOnly->setChecked(true);
    EXPECT_EQ(shown(), (QStringList{u"7001"_s, u"7002"_s, u"7003"_s, u"7004"_s}));
    changedOnly->setChecked(false);
    EXPECT_EQ(shown(), ids);
    ASSERT_TRUE(saveRecheckMark(store.db, u"7005"_s,
                                RecheckMark{u"复查失败: 502"_s, ChangeTone::Alarm, RecheckState::Failed,
                                            QDateTime::currentDateTime()}));
    changedOnly->setChecked(true);
    EXPECT_EQ(shown(), ids);

    // "变化" is as wide as its longest text, and its tip shows the whole text.
    const QTreeView* view = window->listPage()->view();
    EXPECT_GE(view->columnWidth(ItemRow::Change),
              view->fontMetrics().horizontalAdvance(u"涨价 99.00→109.00"_s));
    EXPECT_EQ(model()->index(rowOf(u"7002"_s), ItemRow::Change).data(Qt::ToolTipRole).toString(),
              u"涨价 99.00→109.00"_s);

    // Downloaded again (into a package of its own), a line's text goes at once.
    store.db.run(u"delete from TB_Packaged where num_iid='7001'");
    package = dir.filePath(u"包/淘宝助理数据包_again.csv"_s);
    window->setSaveFile(package);
    model()->setAllChecked(false);
    model()->setChecked({rowOf(u"7001"_s)}, true);
    download();
    EXPECT_EQ(changeOf(u"7001"_s), QString());
    EXPECT_EQ(changeOf(u"7002"_s), u"涨价 99.00→109.00"_s);
}

TEST_F(RecheckWindow, CancelHalfWayKeepsWhatWasCheckedAndTheSelectedLinesCanBeRecheckedAlone)
{
    download();
    services.setItemBehaviour(u"7005"_s, qmfake::ItemBehaviour::BadGateway);
    // The selected line only, from the context menu.
    QTreeView* view = window->listPage()->view();
    view->selectionModel()->select(model()->index(rowOf(u"7005"_s), 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    auto* selected = window->listPage()->contextMenu()->findChild<QAction*>(u"recheckSelected"_s);
    ASSERT_NE(selected, nullptr);
    recheck(selected);
    EXPECT_TRUE(changeOf(u"7005"_s).contains(u"502"_s)) << changeOf(u"7005"_s).toStdString();
    EXPECT_EQ(changeOf(u"7001"_s), QString());
    EXPECT_EQ(services.relayRequests(), 6);

    // "取消" after the second item: the two stay checked, nothing more is asked.
    int checked = 0;
    window->findChild<QAction*>(u"recheck"_s)->trigger();
    RecheckRun* run = window->recheck()->run();
    ASSERT_NE(run, nullptr);
    QObject::connect(run, &RecheckRun::itemChecked,
                     [&](int number, int, const QString&, const RecheckResult&) {
                         checked = number;
                         if (number == 2)
                             panel()->requestCancel();
                     });
    ASSERT_TRUE(waitUntil([&] { return !run->isRunning(); }, 60000));
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(checked, 2);
    EXPECT_EQ(services.relayRequests(), 8);
    const auto marks = loadRecheckMarks(store.db);
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->size(), 3); // 7005 from before, and the two checked now
}

// The store is shared: qmartex-cli writes check marks while the window
// re-checks, and re-checks beside the open window; neither loses a write.
TEST_F(RecheckWindow, TheCommandLineWritesMarksDuringAWindowRecheckAndRechecksBesideTheWindow)
{
    download();
    QFile ini(dir.filePath(u"q.ini"_s));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write((services.settingsText() + u"DatabasePassword="_s + kTestPassword + u"\n"_s).toUtf8());
    ini.close();
    const QStringList base = {u"--home"_s, store.folder(), u"--config"_s, dir.filePath(u"q.ini"_s)};
    changeReply(u"7003"_s, u"<num>15</num>"_s, u"<num>0</num>"_s);

    // "全部勾选" from the command line once the window's re-check is under way.
    QProcess check;
    bool checkStarted = false;
    window->findChild<QAction*>(u"recheck"_s)->trigger();
    RecheckRun* run = window->recheck()->run();
    ASSERT_NE(run, nullptr);
    QObject::connect(
        run, &RecheckRun::itemChecked, [&](int number, int, const QString&, const RecheckResult&) {
            if (number != 1)
                return;
            checkStarted = true;
            check.start(QString::fromUtf8(QM_CLI_PATH), base + QStringList{u"check"_s, u"--all"_s});
        });
    ASSERT_TRUE(waitUntil([&] { return !run->isRunning(); }, 60000));
    ASSERT_TRUE(checkStarted);
    ASSERT_TRUE(check.state() == QProcess::NotRunning || check.waitForFinished(60000));
    EXPECT_EQ(check.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
    EXPECT_EQ(run->summary().checked, 5);
    EXPECT_EQ(run->summary().failed, 0);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_URL where bcheck=1"), 5);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from TB_ItemSnapshots where CheckText is not null"), 5);
    EXPECT_EQ(changeOf(u"7003"_s), u"售罄"_s);

    // qmartex-cli recheck while the window stays open; the window shows its texts after a reload.
    changeReply(u"7001"_s, u"<price>99.00</price><prop_imgs"_s, u"<price>109.00</price><prop_imgs"_s);
    const CliRun recheck = runCli(base + QStringList{u"recheck"_s, u"--json"_s});
    EXPECT_EQ(recheck.status, 0) << recheck.err.toStdString();
    const QList<QByteArray> lines = recheck.out.toUtf8().split('\n');
    ASSERT_GE(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first.value(u"num_iid"_s).toString(), u"7001"_s);
    EXPECT_EQ(first.value(u"kind"_s).toString(), u"price"_s);
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value(u"kind"_s).toString(), u"sold_out"_s);
    window->listPage()->refreshData();
    EXPECT_EQ(changeOf(u"7001"_s), u"涨价 99.00→109.00"_s);
    EXPECT_EQ(changeOf(u"7003"_s), u"售罄"_s);
    EXPECT_FALSE(window->listPage()->view()->isColumnHidden(ItemRow::Change));
}
