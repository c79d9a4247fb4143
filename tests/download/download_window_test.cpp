// The download run behind "开始下载", end to end in the real main window
// (offscreen) against the local stand-in for the relay and the picture host.

#include "app/download_controller.h"
#include "app/main_window.h"
#include "cli_run.h"
#include "core/clock.h"
#include "crawler/add_url_dialog.h"
#include "download/item_download.h"
#include "download/package_exists_dialog.h"
#include "fake_services.h"
#include "list/checked_combo_box.h"
#include "list/item_list_model.h"
#include "list/item_list_page.h"
#include "package/package_report.h"
#include "package/package_writer.h"
#include "package/run_lock.h"
#include "rules/listing_rules_control.h"
#include "rules/listing_rules_dialog.h"
#include "rules/listing_rules_store.h"
#include "scripted_prompter.h"
#include "store/packaged_items.h"
#include "store/store.h"
#include "test_util.h"
#include "widgets/progress_panel.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

const QDateTime kClock(QDate(2013, 3, 1), QTime(14, 5, 9));

struct Line
{
    QString id;
    double price = 0;
    bool checked = true;
    bool pasted = false; // a pasted link: no title
};

class RunWindow : public MainWindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(services.listen());
        setFixedClock(kClock);
        useServices(services);
        folder = dir.filePath(u"包"_s);
        QDir().mkpath(folder);
        package = folder + u"/淘宝助理数据包_test.csv"_s;
        store.db.run(u"insert into TB_Groups(GroupName,Tag) values('女装',0)");
        openWindow();
    }

    // Lines straight into the list of group 1, then the list reloaded.
    void addLines(const QList<Line>& lines)
    {
        for (const Line& line : lines) {
            store.db.run(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SalePrice,bcheck) "
                         u"values(0,1,?1,?2,?3,?4,?5)",
                         line.id, u"http://item.taobao.com/item.htm?id="_s + line.id,
                         line.pasted ? QString(u""_s) : u"宝贝"_s + line.id, line.price,
                         line.checked ? 1 : 0);
        }
        page()->refreshData();
    }

    ItemListPage* page() const { return window->listPage(); }
    ItemListModel* model() const { return page()->model(); }
    ProgressPanel* panel() const { return window->progressPanel(); }
    DownloadRun* run() const { return window->download()->existingRun(); }

    int rowOf(const QString& id) const
    {
        for (int i = 0; i < model()->rowCount(); ++i) {
            if (model()->row(i).numIid == id)
                return i;
        }
        return -1;
    }
    const ItemRow& line(const QString& id) const { return model()->row(rowOf(id)); }

    // Presses "开始下载" and follows the run until it is over (or rests).
    // The outcome, or nothing when no run started.
    std::optional<DownloadRun::Outcome> start(const std::function<void()>& whileRunning = {})
    {
        // The run is made at the first start, as the button would make it.
        DownloadRun* r = window->download()->run();
        std::optional<DownloadRun::Outcome> outcome;
        const QMetaObject::Connection connection = QObject::connect(
            r, &DownloadRun::runEnded, [&](DownloadRun::Outcome o, const QString&) { outcome = o; });
        const bool runningBefore = r->isRunning();
        window->findChild<QAction*>(u"start"_s)->trigger();
        if (!runningBefore && (r->isRunning() || outcome)) {
            if (whileRunning && !outcome)
                whileRunning();
            EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 60000));
        }
        QObject::disconnect(connection);
        return outcome;
    }

    // Clicks the button of the choice in the file-conflict dialog when it
    // comes up (no choice: its close box).
    void answerConflictDialog(std::optional<FileChoice> choice)
    {
        QTimer::singleShot(0, [this, choice] {
            auto* box = qobject_cast<PackageExistsDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            conflictLabel = box->captionLabel()->text();
            if (!choice)
                box->close();
            else
                box->button(*choice)->click();
        });
    }

    struct DbLine
    {
        int isDownload = -1;
        int checked = -1;
        QString remark;
        QString title;
    };
    DbLine dbLine(const QString& id)
    {
        Statement st =
            store.db.prepare(u"select IsDownload, bcheck, remark, title from TB_URL where num_iid=?1");
        st.bind(1, id);
        if (!st.step())
            return {};
        return {int(st.integer(0)), int(st.integer(1)), st.text(2), st.text(3)};
    }

    QStringList files(const QString& path) const { return QDir(path).entryList(QDir::Files, QDir::Name); }

    qmfake::FakeServices services;
    QString folder;
    QString conflictLabel;
};

} // namespace

TEST_F(RunWindow, CrawlCheckDownloadAndThePackageReadBackColumnByColumn)
{
    // A group ticked in the filter, a crawl of the stand-in's ordinary shop.
    page()->groupBox()->checkName(u"女装"_s);
    QTimer::singleShot(0, [this] {
        auto* dialog = qobject_cast<AddUrlDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QComboBox*>(u"type"_s)->setCurrentIndex(0);
        dialog->findChild<QLineEdit*>(u"taobaoUrl"_s)
            ->setText(u"http://127.0.0.1:%1/"_s.arg(services.port()));
        dialog->searchClick();
    });
    prompter.answerYes(); // add the links found
    window->findChild<QAction*>(u"addUrl"_s)->trigger();
    ASSERT_EQ(model()->rowCount(), 7) << prompter.texts().join(u" | "_s).toStdString();

    page()->checkAllLines(true);
    prompter.clear();
    prompter.answerYes(); // start
    prompter.answerNo();  // open the folder
    ASSERT_EQ(start(), DownloadRun::Outcome::Completed) << prompter.texts().join(u" | "_s).toStdString();
    EXPECT_EQ(prompter.shown().first().text, u"是否开始下载勾选的 7 个宝贝?"_s);
    EXPECT_EQ(prompter.last().text, u"完成下载并生成淘宝助理数据包.现在是否要打开文件位置?"_s);
    EXPECT_EQ(prompter.last().icon, Prompter::Icon::Information);
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(services.badSignatures(), 0);

    const PackageContent content = readPackage(package);
    ASSERT_TRUE(content.ok) << content.error.toStdString();
    EXPECT_EQ(content.version, 55);
    ASSERT_EQ(content.rows.size(), 7);
    QStringList ids;
    for (int i = 0; i < model()->rowCount(); ++i)
        ids.append(model()->row(i).numIid);
    for (qsizetype i = 0; i < content.rows.size(); ++i) {
        const QStringList& row = content.rows[i];
        const QString& id = ids[i];
        ASSERT_EQ(row.size(), 50);
        EXPECT_EQ(row[0], u"演示宝贝"_s + id + u" 韩版雪纺连衣裙"_s);
        EXPECT_EQ(row[1], u"50010850"_s);
        EXPECT_EQ(row[3], u"1"_s);     // new
        EXPECT_EQ(row[4], u"浙江"_s);  // state
        EXPECT_EQ(row[7], u"99.00"_s); // the reply's price
        EXPECT_EQ(row[11], u"2"_s);    // buyer pays the freight
        EXPECT_EQ(row[15], u"0"_s);    // has_invoice false
        EXPECT_EQ(row[17], u"2"_s);    // into the warehouse
        EXPECT_EQ(row[26], u"1;1;1;1;1;"_s);
        EXPECT_TRUE(row[28].startsWith(pictureFileName(services.base() + u"/img/"_s + id + u"_0.jpg"_s) +
                                       u":1:0:|;"_s));
        EXPECT_EQ(row[30], u"99.00:10::1627207:28340;20509:28314;109.00:5::1627207:28341;20509:28315;"_s);
        EXPECT_EQ(row[33], u"QM-"_s + id); // merchant code from 货号
        EXPECT_EQ(row[35], u"1"_s);        // no_mark
        EXPECT_EQ(row[36], id);
        EXPECT_EQ(row[39], u"演示小店"_s);
        EXPECT_EQ(row[45], u"1704753246"_s);
        EXPECT_EQ(row[49], u"1"_s);
        // The description points at the local copies; its link became a span
        // without an address, every tag closed.
        EXPECT_TRUE(row[20].contains(
            localPictureReference(folder + u"/淘宝助理数据包_test_DESC"_s,
                                  descriptionPictureName(services.base() + u"/desc/"_s + id + u"_0.jpg"_s))));
        EXPECT_FALSE(row[20].contains(services.base()));
        EXPECT_TRUE(row[20].contains(u"<span>"_s));
        EXPECT_FALSE(row[20].contains(u"href"_s, Qt::CaseInsensitive));
        EXPECT_EQ(unbalancedTags(row[20]), QString()) << row[20].toStdString();

        EXPECT_EQ(line(id).status, RowStatus::downloaded());
        EXPECT_EQ(line(id).image, 1);
        EXPECT_FALSE(line(id).checked);
        EXPECT_EQ(line(id).remark, u"完成-2013:03:01 14:05:09"_s);
        const DbLine db = dbLine(id);
        EXPECT_EQ(db.isDownload, 1);
        EXPECT_EQ(db.checked, 0);
        EXPECT_EQ(db.remark, u"完成-2013:03:01 14:05:09"_s);
    }
    // Pictures beside the package: 3 item and 2 property pictures, 2 description pictures per item.
    EXPECT_EQ(files(folder + u"/淘宝助理数据包_test"_s).size(), 7 * 5);
    EXPECT_EQ(files(folder + u"/淘宝助理数据包_test_DESC"_s).size(), 7 * 2);
}

TEST_F(RunWindow, TheFileConflictDialogAndItsFourChoices)
{
    addLines({{u"1001"_s, 10}, {u"1002"_s, 20, false}});
    prompter.answerYes();
    prompter.answerNo();
    ASSERT_EQ(start(), DownloadRun::Outcome::Completed);
    ASSERT_EQ(readPackage(package).rows.size(), 1);

    auto* box = window->download()->packageExistsDialog();
    EXPECT_EQ(box->size(), QSize(443, 166));
    EXPECT_EQ(box->windowTitle(), u"提示"_s);
    const QStringList captions = {u"追加(&A)"_s, u"覆盖(&D)"_s, u"新文件(&N)"_s, u"取消(&C)"_s};
    const QStringList hints = {u"将追加写入在此文件后面"_s, u"将覆盖写入此文件"_s,
                               u"新建一个其他名称的文件"_s, QString()};
    const FileChoice choices[] = {FileChoice::Append, FileChoice::Overwrite, FileChoice::NewFile,
                                  FileChoice::Cancel};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(box->button(choices[i])->text(), captions[i]);
        EXPECT_EQ(box->button(choices[i])->toolTip(), hints[i]);
    }

    const QString quoted = u'"' + QDir::toNativeSeparators(package) + u'"';
    const QString fresh = folder + u"/淘宝助理数据包_1303011405.csv"_s;
    struct Case
    {
        std::optional<FileChoice> choice; // none: the close box
        QString confirmation;
        QString path; // where the row goes
        int rows;     // rows in that file afterwards
        bool started;
    };
    const Case cases[] = {
        {FileChoice::Append, u"再次确认,是否追加到文件："_s + quoted + u'?', package, 2, true},
        {FileChoice::Overwrite, u"再次确认,是否覆盖文件："_s + quoted + u'?', package, 1, true},
        {FileChoice::NewFile,
         u"再次确认,是否建立新文件："_s + u'"' + QDir::toNativeSeparators(fresh) + u"\"?"_s, fresh, 1, true},
        {FileChoice::Cancel, QString(), package, 1, false},
        {std::nullopt, QString(), package, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice ? int(*c.choice) : -1);
        window->setSaveFile(package);
        model()->setChecked({rowOf(u"1002"_s)}, true);
        prompter.clear();
        prompter.answerYes(); // start
        // 1002 is in a package after the first case: downloaded again.
        const bool packagedBefore = !latestPackages(store.db, {u"1002"_s}).isEmpty();
        if (packagedBefore)
            prompter.answerYes();
        const int confirmationAt = packagedBefore ? 2 : 1;
        if (c.started) {
            prompter.answerYes(); // the second question
            prompter.answerNo();  // open the folder
        }
        answerConflictDialog(c.choice);
        const std::optional<DownloadRun::Outcome> outcome = start();
        EXPECT_EQ(conflictLabel, quoted + u"文件已存在,请选择要做的操作？"_s);
        EXPECT_EQ(outcome.has_value(), c.started);
        if (packagedBefore) {
            EXPECT_EQ(prompter.texts().value(1), u"1 个宝贝已经在以前的数据包中, 是否仍然下载?"_s);
        }
        if (c.started) {
            ASSERT_GE(prompter.shown().size(), confirmationAt + 1);
            EXPECT_EQ(prompter.shown()[confirmationAt].text, c.confirmation);
            const PackageContent content = readPackage(c.path);
            EXPECT_EQ(content.version, 55);
            EXPECT_EQ(content.rows.size(), c.rows);
            EXPECT_EQ(content.rows.value(c.rows - 1).value(36), u"1002"_s);
            EXPECT_EQ(window->saveFile(), c.path);
        } else {
            EXPECT_EQ(prompter.shown().size(), confirmationAt); // only the questions before the dialog
            EXPECT_TRUE(line(u"1002"_s).checked);
        }
        EXPECT_EQ(prompter.pendingAnswers(), 0);
    }
    EXPECT_TRUE(QFileInfo(folder + u"/淘宝助理数据包_1303011405"_s).isDir());
    EXPECT_EQ(files(folder + u"/淘宝助理数据包_1303011405"_s).size(), 5);

    // A new file in the same minute: the dated name is taken, so it gets a number.
    window->setSaveFile(fresh);
    model()->setChecked({rowOf(u"1002"_s)}, true);
    prompter.clear();
    prompter.answerYes();
    prompter.answerYes(); // in a package already: downloaded again
    prompter.answerYes();
    prompter.answerNo();
    answerConflictDialog(FileChoice::NewFile);
    EXPECT_EQ(start(), DownloadRun::Outcome::Completed);
    const QString second = folder + u"/淘宝助理数据包_1303011405_2.csv"_s;
    EXPECT_EQ(window->saveFile(), second);
    EXPECT_EQ(readPackage(second).rows.size(), 1);
    EXPECT_EQ(readPackage(fresh).rows.size(), 1);
}

TEST_F(RunWindow, StartChecksAndTheQuestion)
{
    // No line checked: the warning and nothing else.
    addLines({{u"1001"_s, 10, false}});
    EXPECT_FALSE(start().has_value());
    ASSERT_EQ(prompter.shown().size(), 1);
    EXPECT_EQ(prompter.last().text, u"请勾选要下载的宝贝."_s);
    EXPECT_EQ(prompter.last().icon, Prompter::Icon::Warning);

    // The output folder is gone.
    model()->setChecked({0}, true);
    prompter.clear();
    window->setSaveFile(dir.filePath(u"gone/x.csv"_s));
    EXPECT_FALSE(start().has_value());
    EXPECT_EQ(prompter.last().text, u'"' + QDir::toNativeSeparators(dir.filePath(u"gone"_s) + u'/') +
                                        u"\"文件夹不存在,请重新配置\"保存文件位置\"."_s);
    EXPECT_EQ(prompter.last().icon, Prompter::Icon::Error);

    // With the page price the question carries its warning; No stops it.
    window->setSaveFile(package);
    window->findChild<QCheckBox*>(u"pagePrice"_s)->setChecked(true);
    prompter.clear();
    prompter.answerNo();
    EXPECT_FALSE(start().has_value());
    EXPECT_EQ(prompter.last().text,
              u"是否开始下载勾选的 1 "
              u"个宝贝?\r\n\r\n警告:勾选了采用页面价格,下载时,宝贝的价格将会统一处理成列表中的页"
              u"面价格(含SKU价格)"_s);
    EXPECT_FALSE(QFile::exists(package));
    EXPECT_TRUE(QFileInfo(folder + u"/淘宝助理数据包_test_DESC"_s).isDir()); // folders come first

    // While the panel is up (a reload or a run), nothing happens.
    panel()->show();
    prompter.clear();
    EXPECT_FALSE(start().has_value());
    EXPECT_TRUE(prompter.shown().isEmpty());
    panel()->hide();
}

TEST_F(RunWindow, CancelDuringThePicturesWritesNothingAndTheNextRunStartsThere)
{
    addLines({{u"1001"_s, 10}, {u"1002"_s, 20}});
    services.setPictureDelayMs(400);
    prompter.answerYes();
    QPointer<ItemDownload> pictures;
    // The store's page cache is small while the run goes and as it was after it.
    const std::int64_t cacheBefore = store.db.scalarInt(u"PRAGMA cache_size");
    ASSERT_NE(cacheBefore, -2048);
    const std::optional<DownloadRun::Outcome> outcome = start([&] {
        ASSERT_TRUE(waitUntil([&] { return line(u"1001"_s).remark.startsWith(u"正在下载中..."_s); }, 20000));
        EXPECT_EQ(store.db.scalarInt(u"PRAGMA cache_size"), -2048);
        EXPECT_TRUE(panel()->caption().startsWith(u"正在处理中...(1/2)\r\n进度:"_s));
        pictures = run()->findChild<ItemDownload*>();
        EXPECT_NE(pictures, nullptr);
        panel()->cancelButton()->click();
    });
    EXPECT_EQ(outcome, DownloadRun::Outcome::Cancelled);
    EXPECT_EQ(prompter.last().text, u"已取消下载: 已完成 0 个, 还有 2 个仍勾选."_s);
    EXPECT_EQ(store.db.scalarInt(u"PRAGMA cache_size"), cacheBefore);
    EXPECT_FALSE(panel()->isVisible());
    // The pictures still on their way are saved, then the item's download is
    // gone; nothing else is left to happen: no request, no item due.
    ASSERT_TRUE(waitUntil([&] { return pictures.isNull(); }, 20000));
    EXPECT_EQ(run()->state(), DownloadRun::State::Idle);
    EXPECT_FALSE(run()->sourceTimer()->isActive());
    EXPECT_FALSE(QFile::exists(package));
    EXPECT_TRUE(line(u"1001"_s).checked);
    EXPECT_EQ(line(u"1001"_s).status, RowStatus::downloading());
    EXPECT_TRUE(line(u"1001"_s).remark.startsWith(u"正在下载中..."_s));
    EXPECT_EQ(dbLine(u"1001"_s).isDownload, 0);

    services.setPictureDelayMs(0);
    prompter.clear();
    prompter.answerYes();
    prompter.answerNo();
    EXPECT_EQ(start([&] {}), DownloadRun::Outcome::Completed);
    EXPECT_EQ(store.db.scalarInt(u"PRAGMA cache_size"), cacheBefore);
    const PackageContent content = readPackage(package);
    ASSERT_EQ(content.rows.size(), 2);
    EXPECT_EQ(content.rows[0][36], u"1001"_s);
    EXPECT_EQ(content.rows[1][36], u"1002"_s);
}

TEST_F(RunWindow, AnErrorReplyInTheMiddleEndsTheRunThere)
{
    addLines({{u"1001"_s, 10}, {u"1002"_s, 20}, {u"1003"_s, 30}});
    services.setItemBehaviour(u"1002"_s, qmfake::ItemBehaviour::ErrorReply);
    prompter.answerYes();
    EXPECT_EQ(start(), DownloadRun::Outcome::Failed);
    EXPECT_EQ(prompter.last().caption, u"提示"_s);
    EXPECT_EQ(prompter.last().icon, Prompter::Icon::Error);
    EXPECT_EQ(prompter.last().text, u"下载失败.\r\n错误原因: Remote service "
                                    u"error,isv.item-get-service-error:ITEM_NOT_FOUND,宝贝1002不存在"_s);
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(readPackage(package).rows.size(), 1);
    EXPECT_FALSE(line(u"1001"_s).checked);
    EXPECT_EQ(dbLine(u"1001"_s).isDownload, 1);
    EXPECT_TRUE(line(u"1002"_s).checked);
    // After "确定" the line tells the failure, not "下载中".
    EXPECT_EQ(line(u"1002"_s).status, u"下载失败"_s);
    EXPECT_EQ(line(u"1002"_s).remark, u"下载失败. 错误原因: Remote service "
                                      u"error,isv.item-get-service-error:ITEM_NOT_FOUND,宝贝1002不存在"_s);
    EXPECT_TRUE(line(u"1003"_s).checked);
    EXPECT_EQ(dbLine(u"1002"_s).isDownload, 0);
    EXPECT_EQ(dbLine(u"1003"_s).isDownload, 0);
    // The report tells the failed item as well as the written one.
    const QStringList report =
        QString::fromUtf8(fileBytes(packageReportPath(package)).mid(3)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    ASSERT_EQ(report.size(), 3) << report.join(u'\n').toStdString();
    EXPECT_TRUE(report[1].startsWith(u"1001,"_s)) << report[1].toStdString();
    EXPECT_TRUE(report[2].startsWith(u"1002,"_s)) << report[2].toStdString();
    EXPECT_TRUE(report[2].contains(u",失败,"_s)) << report[2].toStdString();
    EXPECT_TRUE(report[2].contains(u"ITEM_NOT_FOUND"_s)) << report[2].toStdString();
}

TEST_F(RunWindow, ATransportFailureEndsTheRunWithItsMessage)
{
    const ClosedPort refusing;
    settings.ServiceHost = u"127.0.0.1:%1"_s.arg(refusing.port());
    addLines({{u"1001"_s, 10}});
    prompter.answerYes();
    EXPECT_EQ(start(), DownloadRun::Outcome::Failed);
    EXPECT_TRUE(prompter.last().text.startsWith(u"下载失败.\r\n错误原因: "_s))
        << prompter.last().text.toStdString();
    EXPECT_GT(prompter.last().text.size(), QString(u"下载失败.\r\n错误原因: "_s).size());
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_TRUE(line(u"1001"_s).checked);
    EXPECT_FALSE(QFile::exists(package));
}

TEST_F(RunWindow, APackageThatCannotBeWrittenRestsOnThePanel)
{
    addLines({{u"1001"_s, 10}});
    services.setPictureDelayMs(300);
    prompter.answerYes();
    const std::optional<DownloadRun::Outcome> outcome = start([&] {
        // Something else takes the package's name while the pictures come.
        ASSERT_TRUE(waitUntil([&] { return services.pictureRequests() > 0; }, 20000));
        QDir().mkpath(package);
    });
    EXPECT_EQ(outcome, DownloadRun::Outcome::Failed);
    EXPECT_TRUE(prompter.last().text.startsWith(u"保存失败,错误:"_s)) << prompter.last().text.toStdString();
    EXPECT_TRUE(prompter.last().text.endsWith(u",请关闭."_s));
    EXPECT_EQ(prompter.last().icon, Prompter::Icon::Error);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(run()->state(), DownloadRun::State::Resting);
    EXPECT_TRUE(line(u"1001"_s).checked);
    EXPECT_EQ(dbLine(u"1001"_s).isDownload, 0);

    // Resting: another start does nothing; "取消" ends it.
    prompter.clear();
    EXPECT_FALSE(start().has_value());
    EXPECT_TRUE(prompter.shown().isEmpty());
    panel()->cancelButton()->click();
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_FALSE(run()->isRunning());
}

TEST_F(RunWindow, ASortDuringTheRunChangesNothingAboutWhichLineIsMarkedOrPriced)
{
    addLines({{u"1001"_s, 11.5}, {u"1002"_s, 22}, {u"1003"_s, 33}});
    window->findChild<QCheckBox*>(u"pagePrice"_s)->setChecked(true);
    services.setPictureDelayMs(150);
    prompter.answerYes();
    prompter.answerNo();
    EXPECT_EQ(start([&] {
                  ASSERT_TRUE(waitUntil([&] { return services.pictureRequests() > 0; }, 20000));
                  page()->sortByColumn(ItemRow::Price); // descending: 1003 on top
                  page()->sortByColumn(ItemRow::Title);
              }),
              DownloadRun::Outcome::Completed);
    const PackageContent content = readPackage(package);
    ASSERT_EQ(content.rows.size(), 3);
    QMap<QString, QString> priceOf;
    for (const QStringList& row : content.rows)
        priceOf[row[36]] = row[7];
    EXPECT_EQ(priceOf.value(u"1001"_s), u"11.5"_s);
    EXPECT_EQ(priceOf.value(u"1002"_s), u"22"_s);
    EXPECT_EQ(priceOf.value(u"1003"_s), u"33"_s);
    for (const QString& id : {u"1001"_s, u"1002"_s, u"1003"_s}) {
        EXPECT_EQ(dbLine(id).isDownload, 1) << id.toStdString();
        EXPECT_EQ(line(id).status, RowStatus::downloaded());
    }
}

TEST_F(RunWindow, ALineCheckedAboveTheCurrentOneIsTakenNext)
{
    addLines({{u"1001"_s, 10, false}, {u"1002"_s, 20}, {u"1003"_s, 30}});
    services.setPictureDelayMs(150);
    QStringList order;
    prompter.answerYes();
    prompter.answerNo();
    int lastNumber = 0;
    int total = 0;
    const auto outcome = start([&] {
        QObject::connect(run(), &DownloadRun::itemWritten,
                         [&](int number, int all, std::int64_t, const QString& id, int, int) {
                             order.append(id);
                             lastNumber = number;
                             total = all;
                         });
        ASSERT_TRUE(waitUntil([&] { return services.pictureRequests() > 0; }, 20000));
        model()->setChecked({rowOf(u"1001"_s)}, true);
    });
    EXPECT_EQ(outcome, DownloadRun::Outcome::Completed);
    EXPECT_EQ(order, (QStringList{u"1002"_s, u"1001"_s, u"1003"_s}));
    EXPECT_EQ(total, 2);      // fixed at the start
    EXPECT_EQ(lastNumber, 3); // and passed
}

TEST_F(RunWindow, MissingPicturesAreToldAndTwoWorkersWithoutLocalDescriptions)
{
    addLines({{u"1001"_s, 10}, {u"1002"_s, 20}});
    services.failPicturesContaining("/img/1001_1");
    services.failPicturesContaining("/prop/1001_0");
    window->findChild<QCheckBox*>(u"descLocal"_s)->setChecked(false);
    prompter.answerYes();
    prompter.answerNo();
    EXPECT_EQ(start(), DownloadRun::Outcome::Completed);
    EXPECT_EQ(line(u"1001"_s).remark, u"完成-2013:03:01 14:05:09 (缺2张图片)"_s);
    EXPECT_EQ(dbLine(u"1001"_s).remark, u"完成-2013:03:01 14:05:09 (缺2张图片)"_s);
    EXPECT_EQ(line(u"1002"_s).remark, u"完成-2013:03:01 14:05:09"_s);
    EXPECT_TRUE(
        prompter.last().text.startsWith(u"完成下载并生成淘宝助理数据包.现在是否要打开文件位置?\r\n\r\n"_s));
    EXPECT_TRUE(prompter.last().text.contains(u" 1 个宝贝"_s));
    // No description pictures were fetched; the description keeps its addresses.
    EXPECT_TRUE(files(folder + u"/淘宝助理数据包_test_DESC"_s).isEmpty());
    const PackageContent content = readPackage(package);
    ASSERT_EQ(content.rows.size(), 2);
    EXPECT_TRUE(content.rows[0][20].contains(services.base() + u"/desc/1001_0.jpg"_s));
}

TEST_F(RunWindow, ALinkWhoseIdIsNotANumberIsNeverSent)
{
    store.db.run(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,bcheck) values(0,1,'',?1,'x',1)",
                 u"http://item.taobao.com/item.htm?id=1001&method=taobao.user.get"_s);
    page()->refreshData();
    prompter.answerYes();
    EXPECT_EQ(start(), DownloadRun::Outcome::Failed);
    EXPECT_TRUE(prompter.last().text.startsWith(u"下载失败.\r\n错误原因: "_s))
        << prompter.last().text.toStdString();
    EXPECT_EQ(services.relayRequests(), 0);
    EXPECT_TRUE(model()->row(0).checked);
}

TEST_F(RunWindow, AFailingUpdateStatementIsToldAndTheRunRestsOnThePanel)
{
    addLines({{u"1001"_s, 10}, {u"1002"_s, 20}});
    store.db.exec(u"create trigger refuse before update of IsDownload on TB_URL "
                  u"begin select raise(abort, 'disk I/O error'); end");
    prompter.answerYes();
    EXPECT_EQ(start(), DownloadRun::Outcome::Failed);
    EXPECT_EQ(prompter.last().caption, u"提示"_s);
    EXPECT_EQ(prompter.last().icon, Prompter::Icon::Error);
    EXPECT_TRUE(prompter.last().text.contains(u"disk I/O error"_s)) << prompter.last().text.toStdString();
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(run()->state(), DownloadRun::State::Resting);
    // The row is in the package; the line shows it, the store could not be told.
    EXPECT_EQ(readPackage(package).rows.size(), 1);
    EXPECT_EQ(line(u"1001"_s).status, RowStatus::downloaded());
    EXPECT_EQ(dbLine(u"1001"_s).isDownload, 0);
    EXPECT_TRUE(line(u"1002"_s).checked);
    panel()->cancelButton()->click();
    EXPECT_FALSE(run()->isRunning());
}

TEST_F(RunWindow, AVersionSwitchedDuringTheRunChangesNothingOfIt)
{
    addLines({{u"1001"_s, 10}, {u"1002"_s, 20}});
    services.setPictureDelayMs(300);
    auto* version55 = window->findChild<QRadioButton*>(u"version55"_s);
    auto* version56 = window->findChild<QRadioButton*>(u"version56"_s);
    ASSERT_TRUE(version55->isChecked());
    prompter.answerYes();
    prompter.answerNo();
    const std::optional<DownloadRun::Outcome> outcome = start([&] {
        // 5.5 -> 5.6 while the first item's pictures load, -> 5.5 -> 5.6 during the second.
        ASSERT_TRUE(waitUntil([&] { return line(u"1001"_s).remark.startsWith(u"正在下载中..."_s); }, 20000));
        version56->setChecked(true);
        ASSERT_TRUE(waitUntil([&] { return line(u"1002"_s).remark.startsWith(u"正在下载中..."_s); }, 20000));
        version55->setChecked(true);
        version56->setChecked(true);
    });
    EXPECT_EQ(outcome, DownloadRun::Outcome::Completed) << prompter.texts().join(u" | "_s).toStdString();
    const PackageContent content = readPackage(package);
    ASSERT_TRUE(content.ok) << content.error.toStdString();
    EXPECT_EQ(content.version, 55);
    ASSERT_EQ(content.rows.size(), 2);
    for (const QStringList& row : content.rows)
        EXPECT_EQ(row.size(), 50);
    EXPECT_EQ(dbLine(u"1002"_s).isDownload, 1);

    // The next run takes the version as it is now: appending 5.6 rows to the 5.5 package is refused.
    addLines({{u"1003"_s, 30}});
    prompter.clear();
    prompter.answerYes();
    prompter.answerYes(); // append, confirmed
    answerConflictDialog(FileChoice::Append);
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_TRUE(prompter.last().text.endsWith(u"或改用淘宝助理5.5版."_s))
        << prompter.last().text.toStdString();
    EXPECT_EQ(readPackage(package).rows.size(), 2);
}

TEST_F(RunWindow, APagePriceIsUsedOnlyWhereTheLineHasOne)
{
    // A crawled line with its price, one whose price is 0, a pasted link (no title, no price).
    addLines({{u"1001"_s, 59.5}, {u"1002"_s, 0}, {u"1003"_s, 0, true, true}});
    window->findChild<QCheckBox*>(u"pagePrice"_s)->setChecked(true);
    prompter.answerYes();
    prompter.answerNo();
    ASSERT_EQ(start(), DownloadRun::Outcome::Completed) << prompter.texts().join(u" | "_s).toStdString();
    EXPECT_TRUE(prompter.shown().first().text.startsWith(u"是否开始下载勾选的 3 个宝贝?"_s));
    EXPECT_TRUE(prompter.shown().first().text.endsWith(
        u"\r\n其中 2 个宝贝没有页面价格(为0、空或不是数字),将使用原价."_s));
    EXPECT_TRUE(prompter.last().text.contains(u"其中 2 个宝贝没有页面价格,使用了原价"_s))
        << prompter.last().text.toStdString();

    const PackageContent content = readPackage(package);
    ASSERT_EQ(content.rows.size(), 3);
    struct Expected
    {
        QString id;
        QString price;
        QString skus;
        bool remarked; // "无页面价格,使用原价"
    } expected[] = {
        {u"1001"_s, u"59.5"_s, u"59.5:10::1627207:28340;20509:28314;59.5:5::1627207:28341;20509:28315;"_s,
         false},
        {u"1002"_s, u"99.00"_s, u"99.00:10::1627207:28340;20509:28314;109.00:5::1627207:28341;20509:28315;"_s,
         true},
        {u"1003"_s, u"99.00"_s, u"99.00:10::1627207:28340;20509:28314;109.00:5::1627207:28341;20509:28315;"_s,
         true},
    };
    for (qsizetype i = 0; i < std::ssize(expected); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.id.toStdString());
        EXPECT_EQ(content.rows[i][36], e.id);
        EXPECT_EQ(content.rows[i][7], e.price);
        EXPECT_EQ(content.rows[i][30], e.skus);
        EXPECT_EQ(line(e.id).remark.endsWith(u" 无页面价格,使用原价"_s), e.remarked)
            << line(e.id).remark.toStdString();
        EXPECT_EQ(dbLine(e.id).remark, line(e.id).remark);
    }
    // The pasted line takes its item's title; a line with a title keeps it.
    EXPECT_EQ(line(u"1003"_s).title, u"演示宝贝1003 韩版雪纺连衣裙"_s);
    EXPECT_EQ(dbLine(u"1003"_s).title, u"演示宝贝1003 韩版雪纺连衣裙"_s);
    EXPECT_EQ(line(u"1001"_s).title, u"宝贝1001"_s);
    EXPECT_EQ(dbLine(u"1001"_s).title, u"宝贝1001"_s);
}

// One run per data folder: the window's run refuses qmartex-cli on the same
// folder, and a run of qmartex-cli refuses "开始下载"; neither changes anything.
TEST_F(RunWindow, TheWindowAndTheCommandLineNeverRunAtOnce)
{
    QFile ini(dir.filePath(u"q.ini"_s));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write((services.settingsText() + u"DatabasePassword="_s + kTestPassword + u"\n"_s).toUtf8());
    ini.close();
    const QStringList base = {u"--home"_s, store.folder(), u"--config"_s, dir.filePath(u"q.ini"_s)};
    const QString other = folder + u"/other.csv"_s;

    addLines({{u"1001"_s, 10}, {u"1002"_s, 20}});
    services.setPictureDelayMs(200);
    prompter.answerYes();
    prompter.answerNo(); // not opening the folder at the end
    QString refusal;
    int status = -1;
    const std::optional<DownloadRun::Outcome> outcome = start([&] {
        ASSERT_TRUE(waitUntil([&] { return services.pictureRequests() > 0; }, 20000));
        const CliRun refused = runCli(base + QStringList{u"download"_s, u"--out"_s, other, u"--yes"_s});
        status = refused.status;
        refusal = refused.err;
    });
    EXPECT_EQ(outcome, DownloadRun::Outcome::Completed);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(refusal.contains(runBusyMessage(QCoreApplication::applicationPid())))
        << refusal.toStdString();
    EXPECT_FALSE(QFile::exists(other));
    const PackageContent content = readPackage(package);
    ASSERT_EQ(content.rows.size(), 2);
    EXPECT_EQ(services.relayRequests(), 2);

    // Now qmartex-cli runs, and "开始下载" is refused at once.
    page()->refreshData(); // stores the window's check marks
    store.db.run(u"update TB_URL set bcheck=1");
    QProcess cli;
    cli.start(QString::fromUtf8(QM_CLI_PATH),
              base + QStringList{u"download"_s, u"--out"_s, other, u"--repackage"_s, u"--yes"_s});
    ASSERT_TRUE(cli.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return services.relayRequests() > 2; }, 30000))
        << cli.readAllStandardError().toStdString();
    prompter.clear();
    EXPECT_FALSE(start().has_value());
    ASSERT_EQ(prompter.shown().size(), 1);
    EXPECT_EQ(prompter.last().text, runBusyMessage(cli.processId()));
    EXPECT_EQ(prompter.last().icon, Prompter::Icon::Warning);
    EXPECT_FALSE(panel()->isVisible());
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_EQ(readPackage(package).rows.size(), 2);
    EXPECT_EQ(readPackage(other).rows.size(), 2);

    // With the command line gone the window runs again.
    model()->setChecked({rowOf(u"1001"_s), rowOf(u"1002"_s)}, true);
    prompter.clear();
    prompter.answerYes();
    prompter.answerYes(); // in a package already: downloaded again
    answerConflictDialog(FileChoice::Append);
    prompter.answerYes();
    prompter.answerNo();
    EXPECT_EQ(start(), DownloadRun::Outcome::Completed);
    EXPECT_EQ(readPackage(package).rows.size(), 4);
}

// A torn last row of the package is cut when the run appends, told, and
// written to Error.log; the item of that row is fetched again.
TEST_F(RunWindow, ATornLastRowIsCutToldAndLogged)
{
    addLines({{u"1001"_s, 10}, {u"1002"_s, 20}});
    ASSERT_TRUE(
        writePackageRow({package, PackageMode::CreateOrAppend, false, wholeRow(u"\"old\"{[,]}1"_s)}).ok());
    const qint64 whole = QFileInfo(package).size();
    // What a writer ended half way through the row of 1001 leaves behind.
    {
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray("\r\0\n\0\"\0t\0o\0r\0n\0", 14));
        QFile note(QFileInfo(package).absolutePath() + u"/."_s + QFileInfo(package).fileName() +
                   u".writing"_s);
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        const quint64 identity = fileIdentity(package);
        ASSERT_NE(identity, 0u);
        note.write(QByteArray::number(whole) + ' ' + QByteArray::number(whole + 900) + ' ' +
                   QByteArray::number(identity) + '\n');
    }
    prompter.answerYes();
    answerConflictDialog(FileChoice::Append);
    prompter.answerYes();
    prompter.answerNo();
    EXPECT_EQ(start(), DownloadRun::Outcome::Completed);
    EXPECT_TRUE(prompter.texts().contains(tornRowMessage())) << prompter.texts().join(u'|').toStdString();
    const PackageContent content = readPackage(package);
    ASSERT_EQ(content.rows.size(), 3);
    EXPECT_EQ(withoutEmptyTail(content.rows).value(0), (QStringList{u"old"_s, u"1"_s}));
    EXPECT_EQ(content.rows[1][36], u"1001"_s);
    EXPECT_EQ(content.rows[2][36], u"1002"_s);
    const QString log = QString::fromUtf8(fileBytes(QDir(store.folder()).filePath(u"Error.log"_s)));
    EXPECT_TRUE(log.contains(tornRowMessage())) << log.toStdString();
}

// Items written to a package before: one question for the run; No passes
// them (checked, with where they are), Yes downloads them again.
TEST_F(RunWindow, ItemsInAnEarlierPackageAreAskedAboutOncePerRun)
{
    addLines({{u"1001"_s, 10}, {u"1002"_s, 20}});
    prompter.answerYes();
    prompter.answerNo();
    ASSERT_EQ(start(), DownloadRun::Outcome::Completed);
    const QHash<QString, PackagedItem> packaged = latestPackages(store.db, {u"1001"_s, u"1002"_s});
    EXPECT_EQ(packaged.value(u"1002"_s).package, package);
    EXPECT_EQ(packaged.value(u"1002"_s).when, kClock);

    addLines({{u"1003"_s, 30}});
    model()->setChecked({rowOf(u"1001"_s), rowOf(u"1002"_s)}, true);
    const QString second = folder + u"/第二包.csv"_s;
    window->setSaveFile(second);
    prompter.clear();
    prompter.answerYes();
    prompter.answerNo(); // do not download them again
    prompter.answerNo();
    ASSERT_EQ(start(), DownloadRun::Outcome::Completed);
    EXPECT_EQ(prompter.texts().value(1), u"2 个宝贝已经在以前的数据包中, 是否仍然下载?"_s);
    EXPECT_EQ(prompter.shown().value(1).kind, Shown::Kind::Question);
    PackageContent content = readPackage(second);
    ASSERT_EQ(content.rows.size(), 1);
    EXPECT_EQ(content.rows[0][36], u"1003"_s);
    for (const QString& id : {u"1001"_s, u"1002"_s}) {
        EXPECT_TRUE(line(id).checked) << id.toStdString();
        EXPECT_EQ(line(id).remark, u"已在数据包 淘宝助理数据包_test.csv 中"_s);
    }

    // Yes: both go into the third package; the question came once for two items.
    const QString third = folder + u"/第三包.csv"_s;
    window->setSaveFile(third);
    prompter.clear();
    prompter.answerYes();
    prompter.answerYes();
    prompter.answerNo();
    ASSERT_EQ(start(), DownloadRun::Outcome::Completed);
    EXPECT_EQ(prompter.texts().filter(u"以前的数据包"_s).size(), 1);
    content = readPackage(third);
    ASSERT_EQ(content.rows.size(), 2);
    EXPECT_EQ(content.rows[0][36], u"1001"_s);
    EXPECT_EQ(content.rows[1][36], u"1002"_s);
    EXPECT_FALSE(line(u"1001"_s).checked);
    EXPECT_EQ(latestPackages(store.db, {u"1001"_s}).value(u"1001"_s).package, third);
    EXPECT_EQ(prompter.pendingAnswers(), 0);
}

// "铺货规则": the preview fetches the selected line's item once and follows an
// edited band; OK stores the rules, Cancel leaves them; the option bar tells
// whether a run uses them and can leave them out without losing them.
TEST_F(RunWindow, TheRulesDialogPreviewsTheSelectedItemAndStoresOnlyOnOk)
{
    addLines({{u"1001"_s, 10}});
    page()->view()->selectionModel()->select(model()->index(0, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ListingRulesControl* control = window->download()->listingRules();
    auto* state = window->findChild<QLabel*>(u"listingRulesState"_s);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text(), u"规则: 关"_s);

    // Runs inside the dialog; always ends by pressing one of its buttons.
    std::function<void(ListingRulesDialog*)> script;
    QObject::connect(control, &ListingRulesControl::dialogOpened, [&](ListingRulesDialog* dialog) {
        QTimer::singleShot(0, dialog, [&, dialog] { script(dialog); });
    });
    const auto preview = [](ListingRulesDialog* dialog) {
        return dialog->findChild<QPlainTextEdit*>(u"preview"_s)->toPlainText();
    };
    const auto setCell = [](ListingRulesDialog* dialog, int column, const QString& text) {
        dialog->findChild<QTableWidget*>(u"priceBands"_s)->item(0, column)->setText(text);
    };

    script = [&](ListingRulesDialog* dialog) {
        EXPECT_TRUE(waitUntil([&] { return preview(dialog).contains(u"演示宝贝1001"_s); }, 20000))
            << preview(dialog).toStdString();
        EXPECT_TRUE(preview(dialog).contains(u"价格: 99.00\n"_s)) << preview(dialog).toStdString();
        dialog->findChild<QPushButton*>(u"addBand"_s)->click();
        setCell(dialog, 0, u"0"_s);
        setCell(dialog, 2, u"2"_s);
        EXPECT_TRUE(waitUntil([&] { return preview(dialog).contains(u"价格: 99.00 → 198.00"_s); }))
            << preview(dialog).toStdString();
        EXPECT_TRUE(preview(dialog).contains(u"SKU 2 价格: 109.00 → 218.00"_s));
        dialog->findChild<QPushButton*>(u"okButton"_s)->click();
    };
    window->findChild<QAction*>(u"listingRules"_s)->trigger();
    Result<ListingRules> stored = loadListingRules(store.db);
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->price.bands.size(), 1);
    EXPECT_EQ(stored->price.bands[0].multiplier, 2 * kMultiplierScale);
    EXPECT_FALSE(stored->price.bands[0].to.has_value());
    EXPECT_EQ(state->text(), u"规则: 开"_s);
    EXPECT_EQ(services.relayRequests(), 1);

    // Opened again: the item is not fetched again; a wrong value is named and
    // cannot be taken; Cancel keeps what was stored.
    script = [&](ListingRulesDialog* dialog) {
        EXPECT_TRUE(preview(dialog).contains(u"价格: 99.00 → 198.00"_s)) << preview(dialog).toStdString();
        setCell(dialog, 2, u"3"_s);
        EXPECT_TRUE(waitUntil([&] { return preview(dialog).contains(u"价格: 99.00 → 297.00"_s); }));
        // A prefix and suffix that leave the title little room: told, and allowed.
        auto* error = dialog->findChild<QLabel*>(u"rulesError"_s);
        for (const auto& [field, text] : {std::pair{u"titlePrefix"_s, u"新款热卖韩版女装春季上新特价包邮"_s},
                                          std::pair{u"titleSuffix"_s, u"现货速发七天无理由退换正品保证"_s}}) {
            auto* edit = dialog->findChild<QLineEdit*>(field);
            edit->setText(text);
            emit edit->textEdited(text); // as typed
        }
        EXPECT_TRUE(waitUntil([&] { return error->text().startsWith(u"前缀和后缀合计超过50字节"_s); }))
            << error->text().toStdString();
        EXPECT_TRUE(dialog->findChild<QPushButton*>(u"okButton"_s)->isEnabled());
        setCell(dialog, 2, u"三"_s);
        EXPECT_TRUE(waitUntil([&] { return error->text().startsWith(u"价格区间第 1 行: "_s); }))
            << error->text().toStdString();
        EXPECT_FALSE(dialog->findChild<QPushButton*>(u"okButton"_s)->isEnabled());
        dialog->findChild<QPushButton*>(u"cancelButton"_s)->click();
    };
    window->findChild<QAction*>(u"listingRules"_s)->trigger();
    EXPECT_EQ(services.relayRequests(), 1);
    EXPECT_EQ(loadListingRules(store.db).value(), *stored);

    // Switched off for the runs: nothing is used, nothing is lost.
    window->findChild<QCheckBox*>(u"useListingRules"_s)->setChecked(false);
    EXPECT_EQ(state->text(), u"规则: 关"_s);
    EXPECT_TRUE(control->runRules().isEmpty());
    EXPECT_EQ(loadListingRules(store.db).value(), *stored);
    window->findChild<QCheckBox*>(u"useListingRules"_s)->setChecked(true);
    EXPECT_EQ(control->runRules(), *stored);
}

// The item of the last download stands for the line in the preview: it is not fetched again.
TEST_F(RunWindow, TheRulesPreviewUsesTheLastDownloadOfTheItem)
{
    addLines({{u"1001"_s, 10}});
    prompter.answerYes();
    prompter.answerNo();
    ASSERT_EQ(start(), DownloadRun::Outcome::Completed);
    ASSERT_EQ(services.relayRequests(), 1);
    page()->view()->selectionModel()->select(model()->index(0, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QString shown;
    QObject::connect(window->download()->listingRules(), &ListingRulesControl::dialogOpened,
                     [&](ListingRulesDialog* dialog) {
                         QTimer::singleShot(0, dialog, [&, dialog] {
                             shown = dialog->findChild<QPlainTextEdit*>(u"preview"_s)->toPlainText();
                             dialog->reject();
                         });
                     });
    window->findChild<QAction*>(u"listingRules"_s)->trigger();
    EXPECT_TRUE(shown.startsWith(u"标题: 演示宝贝1001 韩版雪纺连衣裙\n"_s)) << shown.toStdString();
    EXPECT_EQ(services.relayRequests(), 1);
}
