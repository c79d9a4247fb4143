// The download run behind "开始下载", end to end in the real main window
// (offscreen) against the local stand-in for the relay and the picture host.

#include "app/download_controller.h"
#include "app/main_window.h"
#include "cli_run.h"
#include "core/clock.h"
#include "crawler/add_url_dialog.h"
#include "download/item_download.h"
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

    // The line of the id alone, downloaded into a new package file.
    void downloadAlone(const QString& id, const QString& file)
    {
        page()->checkAllLines(false);
        model()->setChecked({rowOf(id)}, true);
        window->setSaveFile(file);
        prompter.clear();
        prompter.answerYes();
        prompter.answerNo();
        ASSERT_EQ(start(), DownloadRun::Outcome::Completed) << prompter.texts().join(u'|').toStdString();
    }

    QStringList files(const QString& path) const { return QDir(path).entryList(QDir::Files, QDir::Name); }

    qmfake::FakeServices services;
    QString folder;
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
        EXPECT_EQ(line(id).remark, u"完成-2013-03-01 14:05:09"_s);
        const DbLine db = dbLine(id);
        EXPECT_EQ(db.isDownload, 1);
        EXPECT_EQ(db.checked, 0);
        EXPECT_EQ(db.remark, u"完成-2013-03-01 14:05:09"_s);
    }
    // Pictures beside the package: 3 item and 2 property pictures, 2 description pictures per item.
    EXPECT_EQ(files(folder + u"/淘宝助理数据包_test"_s).size(), 7 * 5);
    EXPECT_EQ(files(folder + u"/淘宝助理数据包_test_DESC"_s).size(), 7 * 2);
}

namespace {

// A case of the question before a run: the state it meets and the answer.
struct QuestionCase
{
    const char* name;
    bool packagedBefore;                  // the item "x1" of the case is in an earlier package
    bool packageExists;                   // the run's package holds a row already
    bool withNewItem;                     // "x2", never packaged, is checked too
    std::optional<DownloadAnswer> answer; // none: 取消
    // What becomes of it:
    bool started;
    QString target;       // the file the rows go to: the package, or the new file
    int rows;             // rows in that file afterwards
    bool packagedWritten; // "x1" is in the target
};

} // namespace

// The one question before a run: what it names and what each answer does,
// for an item never packaged, one packaged before and a package that exists.
TEST_F(RunWindow, TheOneQuestionBeforeARunAndWhatEachAnswerDoes)
{
    using Package = DownloadAnswer::Package;
    const QString fresh = folder + u"/淘宝助理数据包_1303011405.csv"_s; // a new file at the fixed clock
    const QString package = u"run.csv"_s;
    const QuestionCase cases[] = {
        {"new item, new package", false, false, false, DownloadAnswer{}, true, package, 1, true},
        {"new item, cancelled", false, false, false, std::nullopt, false, package, 0, false},
        {"packaged before, 重新下载", true, false, false, DownloadAnswer{true, Package::Append}, true,
         package, 1, true},
        {"packaged before, 跳过, another item", true, false, true, DownloadAnswer{false, Package::Append},
         true, package, 1, false},
        {"packaged before, 跳过, nothing else", true, false, false, DownloadAnswer{false, Package::Append},
         false, package, 0, false},
        {"existing package, 追加", false, true, false, DownloadAnswer{true, Package::Append}, true, package,
         2, true},
        {"existing package, 覆盖", false, true, false, DownloadAnswer{true, Package::Overwrite}, true,
         package, 1, true},
        {"existing package, 新文件", false, true, false, DownloadAnswer{true, Package::NewFile}, true, fresh,
         1, true},
        {"both, 跳过 and 追加", true, true, true, DownloadAnswer{false, Package::Append}, true, package, 2,
         false},
        {"both, cancelled", true, true, true, std::nullopt, false, package, 1, false},
    };
    int n = 0;
    for (const QuestionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const QString x1 = QString::number(2000 + 10 * n + 1);
        const QString x2 = QString::number(2000 + 10 * n + 2);
        const QString x9 = QString::number(2000 + 10 * n + 9);
        const QString runPackage = folder + u"/run_"_s + QString::number(n) + u".csv"_s;
        const QString target = c.target == package ? runPackage : c.target;
        const QString earlier = folder + u"/earlier_"_s + QString::number(n) + u".csv"_s;
        addLines({{x1, 10, false}, {x2, 20, false}, {x9, 90, false}});
        // Set up: x1 into an earlier package, x9 into the run's package.
        if (c.packagedBefore) {
            ASSERT_NO_FATAL_FAILURE(downloadAlone(x1, earlier));
        }
        if (c.packageExists) {
            ASSERT_NO_FATAL_FAILURE(downloadAlone(x9, runPackage));
        }
        page()->checkAllLines(false);
        model()->setChecked({rowOf(x1)}, true);
        if (c.withNewItem)
            model()->setChecked({rowOf(x2)}, true);
        window->setSaveFile(runPackage);
        const QByteArray before = fileBytes(runPackage);
        // The name 新文件 would take: the dated one, numbered once it is taken.
        const QString newName = QFile::exists(fresh) ? fresh.chopped(4) + u"_2.csv"_s : fresh;

        prompter.clear();
        if (!c.answer)
            prompter.answerCancel();
        else if (!c.packagedBefore && !c.packageExists)
            prompter.answerYes(); // nothing to choose
        else
            prompter.answerDownload(*c.answer);
        if (c.started)
            prompter.answerNo(); // open the folder
        const std::optional<DownloadRun::Outcome> outcome = start();
        EXPECT_EQ(outcome.has_value(), c.started) << prompter.texts().join(u'|').toStdString();
        EXPECT_EQ(prompter.pendingAnswers(), 0);

        // One question, naming what applies.
        ASSERT_EQ(prompter.downloadQuestions().size(), 1);
        const DownloadQuestion& q = prompter.downloadQuestions().constFirst();
        EXPECT_EQ(q.count, c.withNewItem ? 2 : 1);
        EXPECT_EQ(q.packagedBefore, c.packagedBefore ? 1 : 0);
        EXPECT_EQ(q.package, c.packageExists ? runPackage : QString());
        EXPECT_EQ(q.newPackage, c.packageExists ? newName : QString());
        EXPECT_EQ(prompter.shown().constFirst().kind, Shown::Kind::DownloadQuestion);
        EXPECT_EQ(prompter.shown().constFirst().text.contains(u"已经在以前的数据包中"_s), c.packagedBefore);
        EXPECT_EQ(prompter.shown().constFirst().text.contains(u"文件已存在"_s), c.packageExists);

        if (c.started) {
            const PackageContent content = readPackage(target);
            ASSERT_EQ(content.rows.size(), c.rows);
            QStringList ids;
            for (const QStringList& row : content.rows)
                ids.append(row.value(36));
            EXPECT_EQ(ids.contains(x1), c.packagedWritten);
            EXPECT_EQ(ids.contains(x2), c.withNewItem);
            EXPECT_EQ(window->saveFile(), target);
        } else {
            // Nothing changed: the package as it was, the line still checked.
            EXPECT_EQ(fileBytes(runPackage), before);
            EXPECT_EQ(window->saveFile(), runPackage);
        }
        // An item passed (跳过) or not started stays checked.
        EXPECT_EQ(line(x1).checked, !c.packagedWritten);
        if (c.packagedBefore && c.answer && !c.answer->downloadAgain) {
            EXPECT_EQ(line(x1).remark, u"已在数据包 "_s + QFileInfo(earlier).fileName() + u" 中"_s);
            if (!c.withNewItem) {
                EXPECT_EQ(prompter.last().text, u"勾选的宝贝都已在以前的数据包中,没有要下载的宝贝."_s);
            }
        }
    }
    EXPECT_EQ(files(fresh.chopped(4)).size(), 5); // the new file's pictures beside it

    // A new file in the same minute: the dated name is taken, so it gets a number.
    page()->checkAllLines(false);
    model()->setChecked({rowOf(u"2081"_s)}, true);
    prompter.clear();
    prompter.answerDownload({true, DownloadAnswer::Package::NewFile});
    prompter.answerNo();
    EXPECT_EQ(start(), DownloadRun::Outcome::Completed);
    const QString second = folder + u"/淘宝助理数据包_1303011405_2.csv"_s;
    ASSERT_EQ(prompter.downloadQuestions().size(), 1);
    EXPECT_EQ(prompter.downloadQuestions().constFirst().newPackage, second);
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
    EXPECT_EQ(line(u"1001"_s).remark, u"完成-2013-03-01 14:05:09 (缺2张图片)"_s);
    EXPECT_EQ(dbLine(u"1001"_s).remark, u"完成-2013-03-01 14:05:09 (缺2张图片)"_s);
    EXPECT_EQ(line(u"1002"_s).remark, u"完成-2013-03-01 14:05:09"_s);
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
    prompter.answerDownload({true, DownloadAnswer::Package::Append});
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
    prompter.answerDownload(
        {true, DownloadAnswer::Package::Append}); // in a package already: downloaded again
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
    prompter.answerDownload({true, DownloadAnswer::Package::Append});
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
    prompter.answerDownload({false, DownloadAnswer::Package::Append}); // 跳过: do not download them again
    prompter.answerNo();
    ASSERT_EQ(start(), DownloadRun::Outcome::Completed);
    ASSERT_EQ(prompter.downloadQuestions().size(), 1);
    EXPECT_EQ(prompter.downloadQuestions().constFirst().count, 3);
    EXPECT_EQ(prompter.downloadQuestions().constFirst().packagedBefore, 2);
    EXPECT_EQ(prompter.texts().value(0),
              u"是否开始下载勾选的 3 个宝贝?\r\n其中 2 个宝贝已经在以前的数据包中: 重新下载/跳过"_s);
    EXPECT_EQ(prompter.shown().value(0).kind, Shown::Kind::DownloadQuestion);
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
    prompter.answerDownload({true, DownloadAnswer::Package::Append}); // 重新下载
    prompter.answerNo();
    ASSERT_EQ(start(), DownloadRun::Outcome::Completed);
    EXPECT_EQ(prompter.texts().filter(u"以前的数据包"_s).size(), 1);
    EXPECT_EQ(prompter.downloadQuestions().size(), 1);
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
    auto* use = window->findChild<QCheckBox*>(u"useListingRules"_s);
    // Before any rules exist: nothing to switch on or off.
    EXPECT_EQ(state->text(), u"规则: 未设置"_s);
    EXPECT_FALSE(use->isChecked());
    EXPECT_FALSE(use->isEnabled());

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
    EXPECT_TRUE(use->isChecked());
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

// The rules dialog says what its fields do: a new band starts where the last
// one ends, a prefix and suffix keep their blanks, the merchant code may keep
// the item's own code, and the quantity is per SKU and shows on one line.
TEST(RulesDialog, TheFormSaysWhatItDoes)
{
    ListingRulesDialog dialog{ListingRules{}};
    auto* bands = dialog.findChild<QTableWidget*>(u"priceBands"_s);
    EXPECT_EQ(bands->horizontalHeaderItem(0)->text(), u"从 (含)"_s);
    EXPECT_EQ(bands->horizontalHeaderItem(1)->text(), u"到 (不含)"_s);
    auto* addBand = dialog.findChild<QPushButton*>(u"addBand"_s);
    addBand->click();
    EXPECT_EQ(bands->item(0, 0)->text(), QString()); // the first band: nothing before it
    bands->item(0, 0)->setText(u"0"_s);
    bands->item(0, 1)->setText(u"50"_s);
    addBand->click();
    EXPECT_EQ(bands->item(1, 0)->text(), u"50"_s);
    bands->item(1, 2)->setText(u"1.5"_s);

    const auto type = [&](const QString& name, const QString& text) {
        auto* edit = dialog.findChild<QLineEdit*>(name);
        edit->setText(text);
        emit edit->textEdited(text);
    };
    type(u"titlePrefix"_s, u"【店】 "_s);
    type(u"titleSuffix"_s, u" 现货速发"_s);
    type(u"outerIdPrefix"_s, u"HX-"_s);
    type(u"quantity"_s, u"5"_s);
    auto* base = dialog.findChild<QComboBox*>(u"outerIdBase"_s);
    EXPECT_EQ(base->currentText(), u"前缀 + 数字ID"_s); // the default stays
    base->setCurrentIndex(base->findText(u"前缀 + 原商家编码"_s));
    const QStringList labels = [&] {
        QStringList texts;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    }();
    EXPECT_TRUE(labels.contains(u"每个SKU的数量:"_s)) << labels.join(u'|').toStdString();

    const Result<ListingRules> form = dialog.formRules();
    ASSERT_TRUE(form) << form.error().toStdString();
    ASSERT_EQ(form->price.bands.size(), 2);
    EXPECT_EQ(form->price.bands[1].from, Money::fromCents(5000));
    EXPECT_EQ(form->title.prefix, u"【店】 "_s);
    EXPECT_EQ(form->title.suffix, u" 现货速发"_s);
    EXPECT_EQ(form->shop.outerIdBase, OuterIdBase::OuterId);
    EXPECT_EQ(form->shop.quantity, 5);

    // An item with two SKUs and a code of its own, before and after.
    Item item;
    item.numIid = u"1003"_s;
    item.title = u"雪纺连衣裙"_s;
    item.price = u"10.00"_s;
    item.num = u"7"_s;
    item.merchantCode = u"A778-BK"_s;
    item.skus = {{u"10.00"_s, u"3"_s, u"1627207:28320"_s}, {u"12.00"_s, u"4"_s, u"1627207:28321"_s}};
    dialog.setPreviewItem(item);
    const QString preview = dialog.findChild<QPlainTextEdit*>(u"preview"_s)->toPlainText();
    const QStringList quantityLines = preview.split(u'\n').filter(u"数量"_s);
    EXPECT_EQ(quantityLines, QStringList{u"数量 (每个SKU 5): 7 → 10"_s}) << preview.toStdString();
    EXPECT_TRUE(preview.contains(u"商家编码: A778-BK → HX-A778-BK"_s)) << preview.toStdString();
    EXPECT_TRUE(preview.contains(u"标题: 雪纺连衣裙 → 【店】 雪纺连衣裙 现货速发"_s))
        << preview.toStdString();
}
