#include "app/about_box.h"
#include "app/main_window.h"
#include "app/marquee_label.h"
#include "app/qmartex_startup.h"
#include "app/splash_window.h"
#include "app/tips_feed.h"
#include "cli_run.h"
#include "core/clock.h"
#include "core/program_version.h"
#include "crawler/add_url_dialog.h"
#include "http_server.h"
#include "list/checked_combo_box.h"
#include "list/item_list_model.h"
#include "list/item_list_page.h"
#include "list/item_rows.h"
#include "scripted_prompter.h"
#include "store/store.h"
#include "test_util.h"
#include "widgets/progress_panel.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// A window over a temporary store, with scripted dialogs, its program and
// home folders apart.
class Frame : public MainWindowTest
{
protected:
    // Runs before each test body. Every window made by makeWindow in a Frame test starts with
    // these contact and service values, and the About box test reads the home page, mail and QQ
    // values back.
    void SetUp() override
    {
        programs = dir.filePath(u"programs"_s);
        home = dir.filePath(u"home"_s);
        QDir().mkpath(programs);
        QDir().mkpath(home);
        settings.HomePageUrl = u"http://www.example.com/"_s;
        settings.ContactEmail = u"help@example.com"_s;
        settings.ContactQQ = u"10001"_s;
        settings.ServiceHost = u"relay.example"_s;
    }

    // These references bind to the base fixture's fields when the object is built, before SetUp
    // runs, so SetUp's assignments land in programFolder and homeFolder themselves.
    QString& programs = programFolder;
    QString& home = homeFolder;
};

// Unused on builds without Q_OS_UNIX, where every caller is compiled out. An ASSERT failure inside
// this void helper only returns from the helper, so the calling test keeps running without its
// script.
[[maybe_unused]] void writeScript(const QString& path, const QString& body) // (shell scripts: Linux)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString(u"#!/bin/sh\n"_s + body + u"\n"_s).toUtf8());
    file.close();
    // Permissions are set after close and are owner-only, with the execute bit needed for the
    // script to be started as a program.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

TEST(Startup, SplashThenTheMaximisedMainWindow)
{
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    QmartexStartup::Options options{dir.filePath(u"data"_s), dir.filePath(u"q.ini"_s), dir.path(),
                                    dir.path()};
    QmartexStartup startup(options, prompter);
    // prepare() must create the store file before any window exists; the splash is built here but
    // stays hidden until showSplash().
    ASSERT_TRUE(startup.prepare());
    EXPECT_TRUE(QFile::exists(dir.filePath(u"data/TBData/TBDataQMX.db"_s)));
    SplashWindow* splash = startup.splash();
    ASSERT_NE(splash, nullptr);
    EXPECT_FALSE(splash->isVisible()); // created, not yet shown

    startup.showSplash();
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->findChild<QLabel*>(u"loading"_s)->text(), u"正在加载..."_s);
    EXPECT_EQ(startup.mainWindow(), nullptr);

    // The main window appears asynchronously after the splash is shown. waitUntil polls for up to
    // 5 seconds.
    ASSERT_TRUE(waitUntil([&] { return startup.mainWindow() && startup.mainWindow()->isVisible(); }, 5000));
    MainWindow* window = startup.mainWindow();
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(waitUntil([&] { return startup.splash() == nullptr; }, 2000)); // destroyed
    const QString version = compiledProgramVersion();
    // The caption carries only captionVersion's short form, while the status pane and tray tooltip
    // carry the full version string.
    EXPECT_EQ(window->windowTitle(), u"Quillmart V"_s + captionVersion(version));
    EXPECT_EQ(window->findChild<QLabel*>(u"versionStatus"_s)->text(), u"版本:"_s + version);
    EXPECT_EQ(window->trayIcon()->toolTip(), u"Quillmart V"_s + version);

    // 500 ms after showing: groups, totals, list and the tray menu.
    EXPECT_EQ(window->trayIcon()->contextMenu(), nullptr);
    // The tray menu exists only once the delayed startup step has run, which is why it was still
    // null just above.
    ASSERT_TRUE(waitUntil([&] { return window->trayIcon()->contextMenu() != nullptr; }, 3000));
    EXPECT_EQ(window->findChild<QLabel*>(u"statusBarPane"_s)->text(), u" 共 0 项  ,  当前显示0 项"_s);
    // The startup's own settings come from the fresh ini, so the relay URL is formed with an empty
    // host.
    EXPECT_EQ(startup.settings().ApiRelayUrl, u"http:///openapi/getdata.aspx"_s); // no relay configured
    EXPECT_TRUE(prompter.shown().isEmpty());

    bool finished = false;
    // The connection is made before close() and checked right after it without waiting, so
    // finished must be emitted during close itself.
    QObject::connect(&startup, &QmartexStartup::finished, [&](int status) { finished = status == 0; });
    window->close();
    EXPECT_TRUE(finished);
}

TEST(CaptionVersion, MajorAndMinorNumbers)
{
    const struct
    {
        QString version;
        QString caption;
    } cases[] = {
        {u"1.0.0.10"_s, u"1.0"_s},  {u"1.10.0.0"_s, u"1.10"_s}, {u"12.3.4.5"_s, u"12.3"_s},
        {u"2.05.1.0"_s, u"2.05"_s}, {u" 3.1.0.0 "_s, u"3.1"_s}, {u"1.2"_s, u"1.2"_s},
        {u"7"_s, u"7"_s},           {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(captionVersion(c.version), c.caption) << c.version.toStdString();
}

TEST(Startup, DatabaseFailureEndsBeforeTheSplash)
{
    QTemporaryDir dir;
    {
        // The store is created with one password and the ini names another, so prepare() cannot
        // open the database.
        Database db = openStore(dir.filePath(u"data"_s), u"another"_s);
    }
    {
        QSettings ini(dir.filePath(u"q.ini"_s), QSettings::IniFormat);
        ini.setValue(u"DatabasePassword"_s, u"wrong"_s);
    }
    ScriptedPrompter prompter;
    QmartexStartup startup({dir.filePath(u"data"_s), dir.filePath(u"q.ini"_s), dir.path(), dir.path()},
                           prompter);
    EXPECT_FALSE(startup.prepare());
    // Exactly one error box, naming the database file, and no splash on screen: the splash may be
    // null or merely hidden.
    ASSERT_EQ(prompter.shown().size(), 1);
    EXPECT_EQ(prompter.last().caption, u"错误"_s);
    EXPECT_EQ(prompter.last().icon, Prompter::Icon::Error);
    EXPECT_TRUE(prompter.last().text.contains(u"TBDataQMX.db"_s));
    EXPECT_FALSE(startup.splash() && startup.splash()->isVisible());
}

TEST_F(Frame, LayoutCaptionsAndMenus)
{
    auto window = makeWindow();
    auto* toolbar = window->findChild<QToolBar*>(u"objectToolbar"_s);
    ASSERT_NE(toolbar, nullptr);
    QStringList texts;
    for (QAction* action : toolbar->actions()) {
        // Separators and actions without text are left out, so only the visible button captions
        // are compared, in order.
        if (!action->isSeparator() && !action->text().isEmpty())
            texts.append(action->text());
    }
    EXPECT_EQ(texts, (QStringList{u"搜索添加对方店铺宝贝"_s, u"开始下载"_s, u"铺货规则"_s, u"复查价格库存"_s,
                                  u"打开文件位置"_s, u"最小化窗口"_s, u"在线升级"_s, u"帮助"_s}));
    auto* start = window->findChild<QAction*>(u"start"_s);
    EXPECT_EQ(start->toolTip(), u"开始下载并生成淘宝助理数据包"_s);
    EXPECT_TRUE(start->isEnabled()); // the download run is plugged in
    EXPECT_TRUE(window->findChild<QLineEdit*>(u"saveFile"_s)->isReadOnly());
    EXPECT_EQ(window->findChild<QCheckBox*>(u"pagePrice"_s)->toolTip(),
              u"常规获取的是原始价格,对打折价格无法获取,此选项可以将页面的打折价格直接获取生成到数据包中"_s);
    EXPECT_EQ(window->findChild<QRadioButton*>(u"version56"_s)->text(), u"5.6 版本"_s);
    EXPECT_EQ(window->findChild<QTabWidget*>(u"pageControl"_s)->tabText(0), u"选择定义要下载对方店铺宝贝"_s);

    QStringList menus;
    for (QAction* menu : window->menuBar()->actions()) {
        menus.append(menu->text());
        // Menu items are indented by two spaces so that menus and their items form one flat list
        // whose order is checked as a whole.
        for (QAction* item : menu->menu()->actions())
            menus.append(u"  "_s + item->text());
    }
    EXPECT_EQ(menus, (QStringList{u"文件(&F)"_s, u"  退出(&X)"_s, u"工具(&T)"_s, u"  计算器(&C)"_s,
                                  u"  铺货规则"_s, u"帮助(&H)"_s, u"  联机帮助(&H)"_s, u"  官方网站(&K)"_s,
                                  u"  意见反馈(&F)"_s, u"  在线升级(&U)"_s, u"  关于(&A)..."_s}));
    QStringList tray;
    for (QAction* item : window->trayMenu()->actions())
        tray.append(item->text());
    EXPECT_EQ(tray, (QStringList{u"显示主界面"_s, u"退出软件"_s}));
    EXPECT_EQ(window->progressPanel()->caption(), u"正在处理中..."_s);
    EXPECT_FALSE(window->progressPanel()->isVisible());
}

TEST_F(Frame, DefaultOutputPathIsFormedStoredAndKept)
{
    // With the clock fixed, the default name ends in two digits each of year, month, day, hour and
    // minute; the seconds are dropped.
    setFixedClock(QDateTime(QDate(2013, 3, 1), QTime(14, 5, 9)));
    auto window = makeWindow();
    const QString expected = home + u"/QMDownload/淘宝助理数据包_1303011405.csv"_s;
    EXPECT_EQ(window->saveFile(), expected);
    EXPECT_TRUE(QFileInfo(home + u"/QMDownload"_s).isDir());
    // The default path is written to the store as soon as the window is made, not only at close.
    EXPECT_EQ(readParameter(store.db, Setting::PackagePath), expected);

    // Later starts show the stored path; a folder that is gone comes back (last level only).
    QDir(home + u"/QMDownload"_s).removeRecursively();
    // A different clock on the next start would give a different name, so getting the old path
    // back shows that the stored value wins.
    setFixedClock(QDateTime(QDate(2014, 1, 1), QTime(0, 0)));
    auto again = makeWindow();
    EXPECT_EQ(again->saveFile(), expected);
    EXPECT_TRUE(QFileInfo(home + u"/QMDownload"_s).isDir());
}

TEST_F(Frame, OptionsAreReadAsStoredAndWrittenAtClose)
{
    // Each case writes raw parameter text and expects the flags read from it. ClearLinks reads "x"
    // as unchecked, while Version56 reads "abc" as checked, so the settings do not all parse
    // unknown text alike.
    struct Case
    {
        QString v501, v601, v602, v603;
        bool clearLink, pagePrice, descLocal, v56;
    } cases[] = {
        {u"1"_s, u"0"_s, u"1"_s, u"0"_s, true, false, true, false},
        {u"x"_s, u"1"_s, u"0"_s, u"1"_s, false, true, false, true},
        {u"0"_s, u"1"_s, u"1"_s, u"abc"_s, false, true, true, true},
    };
    for (const Case& c : cases) {
        writeParameter(store.db, Setting::ClearLinks, c.v501);
        writeParameter(store.db, Setting::PagePrice, c.v601);
        writeParameter(store.db, Setting::DescLocal, c.v602);
        writeParameter(store.db, Setting::Version56, c.v603);
        auto window = makeWindow();
        const WindowOptions o = window->options();
        EXPECT_EQ(o.clearLink, c.clearLink);
        EXPECT_EQ(o.pagePrice, c.pagePrice);
        EXPECT_EQ(o.descLocal, c.descLocal);
        EXPECT_EQ(o.version56, c.v56);
        // The two version radio buttons are exclusive, so version55 is checked exactly when
        // version56 is not.
        EXPECT_NE(window->findChild<QRadioButton*>(u"version55"_s)->isChecked(), c.v56);
    }

    // Missing rows come back with their defaults.
    store.db.exec(u"delete from _Parameter where NM in (501,601,602,603)");
    // The defaults come back into the store when the window is made, before any close.
    auto window = makeWindow();
    EXPECT_EQ(readParameter(store.db, Setting::ClearLinks), u"1"_s);
    EXPECT_EQ(readParameter(store.db, Setting::PagePrice), u"0"_s);
    EXPECT_EQ(readParameter(store.db, Setting::DescLocal), u"1"_s);
    EXPECT_EQ(readParameter(store.db, Setting::Version56), u"0"_s);
    EXPECT_TRUE(window->options().clearLink);

    window->findChild<QCheckBox*>(u"clearLink"_s)->setChecked(false);
    window->findChild<QCheckBox*>(u"pagePrice"_s)->setChecked(true);
    window->findChild<QRadioButton*>(u"version56"_s)->setChecked(true);
    // The scripted prompter answers the save dialog that chooseOutputFile opens with this path.
    prompter.answerText(u"/data/O'Neil/包.csv"_s);
    window->chooseOutputFile();
    EXPECT_EQ(prompter.last().caption, u"保存的文件位置及名称:"_s);
    EXPECT_EQ(window->saveFile(), u"/data/O'Neil/包.csv"_s);
    EXPECT_NE(readParameter(store.db, Setting::PackagePath),
              u"/data/O'Neil/包.csv"_s); // stored only at close
    window->close();
    EXPECT_EQ(readParameter(store.db, Setting::PackagePath), u"/data/O'Neil/包.csv"_s);
    EXPECT_EQ(readParameter(store.db, Setting::ClearLinks), u"0"_s);
    EXPECT_EQ(readParameter(store.db, Setting::PagePrice), u"1"_s);
    // DescLocal was never touched in the window, so close writes back the default it read.
    EXPECT_EQ(readParameter(store.db, Setting::DescLocal), u"1"_s);
    EXPECT_EQ(readParameter(store.db, Setting::Version56), u"1"_s);

    auto next = makeWindow();
    EXPECT_EQ(next->saveFile(), u"/data/O'Neil/包.csv"_s);
    EXPECT_TRUE(next->options().version56);
    EXPECT_FALSE(next->options().clearLink);
}

TEST_F(Frame, CloseStoresCheckMarksAndColumnWidths)
{
    store.db.run(u"insert into TB_Groups(GroupName,Tag) values('g',0)");
    store.db.run(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title) "
                 u"values(0,1,'1','http://x/item.htm?id=1','t')");
    auto window = makeWindow();
    window->show();
    // Calls the startup tick directly so the groups and the list load without waiting for the
    // delayed timer.
    window->startupTimerTick();
    ASSERT_EQ(window->listPage()->model()->rowCount(), 1);
    window->listPage()->checkAllLines(true);
    // Close stores both the check marks and the section widths; the next window reads the widths
    // back into its view.
    window->listPage()->view()->header()->resizeSection(ItemRow::Remark, 150);
    window->close();
    EXPECT_EQ(store.db.scalarInt(u"select bcheck from TB_URL"), 1);
    EXPECT_EQ(loadColumnWidths(store.db).value(ItemRow::Remark), 150);
    auto next = makeWindow();
    EXPECT_EQ(next->listPage()->view()->columnWidth(ItemRow::Remark), 150);
}

namespace {

// Prepends the store folder and the settings file to the command's own arguments.
CliRun runCliOn(const QString& home, const QString& config, const QStringList& args)
{
    return runCli(QStringList{u"--home"_s, home, u"--config"_s, config} + args);
}

} // namespace

TEST_F(Frame, MarksTheCommandLineSetsWhileTheWindowIsOpenSurviveItsClose)
{
    store.db.run(u"insert into TB_Groups(GroupName,Tag) values('g',0)");
    for (int i = 1; i <= 4; ++i)
        store.db.run(
            u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,bcheck) values(0,1,?1,?2,?3,?4)",
            QString::number(i), u"http://x/item.htm?id="_s + QString::number(i), u"t"_s, i == 3 ? 1 : 0);
    const QString config = dir.filePath(u"q.ini"_s);
    {
        QFile ini(config);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The command-line program needs the store's password from this file to open it.
        ini.write("DatabasePassword=" + kTestPassword.toUtf8() + "\n");
    }
    auto window = makeWindow();
    window->show();
    window->startupTimerTick();
    ItemListModel* model = window->listPage()->model();
    ASSERT_EQ(model->rowCount(), 4);
    // In the window the user checks line 1.
    model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    // Meanwhile the command line checks line 2 and unchecks line 3.
    const CliRun check = runCliOn(store.folder(), config, {u"check"_s, u"2"_s});
    ASSERT_EQ(check.status, 0) << check.err.toStdString();
    ASSERT_EQ(runCliOn(store.folder(), config, {u"uncheck"_s, u"3"_s}).status, 0);
    window->close();
    const CliRun list = runCliOn(store.folder(), config, {u"list"_s, u"--checked"_s});
    QStringList keys;
    for (const QString& line : list.out.split(u'\n', Qt::SkipEmptyParts))
        keys.append(line.section(u'\t', 7, 7));
    EXPECT_EQ(keys, (QStringList{u"1"_s, u"2"_s}));
}

TEST_F(Frame, ToolBarFitsAt1024SoHelpShowsAndNothingCoversTheOptionBar)
{
    // The widths depend on the fonts, so under wine the checks would not hold.
    if (underWine())
        GTEST_SKIP() << "the widths follow the fonts, and wine's are not those of Windows";
    auto window = makeWindow();
    window->resize(1024, 768);
    window->show();
    QApplication::processEvents();
    ASSERT_EQ(window->width(), 1024);
    auto* toolbar = window->findChild<QToolBar*>(u"objectToolbar"_s);
    ASSERT_NE(toolbar, nullptr);
    EXPECT_LE(toolbar->sizeHint().width(), 1024);
    for (QAction* action : toolbar->actions()) {
        QWidget* widget = toolbar->widgetForAction(action);
        ASSERT_NE(widget, nullptr) << action->text().toStdString();
        EXPECT_TRUE(widget->isVisible()) << action->text().toStdString();
        // Every action's widget lies wholly inside the tool bar, so none is clipped at 1024
        // pixels.
        EXPECT_TRUE(toolbar->rect().contains(widget->geometry())) << action->text().toStdString();
    }
    QWidget* help = toolbar->widgetForAction(window->findChild<QAction*>(u"help"_s));
    EXPECT_EQ(qobject_cast<QToolButton*>(help)->text(), u"帮助"_s);
    EXPECT_LE(help->mapTo(window.get(), help->rect().bottomRight()).x(), window->width());
    // No overflow button, and the option bar lies below the tool bar.
    for (QToolButton* button : toolbar->findChildren<QToolButton*>(u"qt_toolbar_ext_button"_s))
        EXPECT_FALSE(button->isVisible());
    QWidget* options = window->findChild<QWidget*>(u"optionBar"_s);
    EXPECT_GE(options->mapTo(window.get(), QPoint(0, 0)).y(), toolbar->geometry().bottom());
}

TEST_F(Frame, PackagePathFieldTakesTheFreeWidthAndShowsTheWholePathAsItsTooltip)
{
    auto window = makeWindow();
    auto* field = window->findChild<QLineEdit*>(u"saveFile"_s);
    const QString path = dir.filePath(u"很长的文件夹名称/再一层/淘宝助理数据包_1303011405.csv"_s);
    window->setSaveFile(path);
    // The tooltip and the field show native separators, while saveFile() returns the path with
    // Qt's separators.
    EXPECT_EQ(field->toolTip(), QDir::toNativeSeparators(path));
    // Shown as the system writes paths (C:\… on Windows), taken back as Qt's.
    EXPECT_EQ(field->text(), QDir::toNativeSeparators(path));
    EXPECT_EQ(window->saveFile(), path);
    window->resize(1024, 768);
    window->show();
    QApplication::processEvents();
    const int narrow = field->width();
    window->resize(1600, 768);
    QApplication::processEvents();
    ASSERT_EQ(window->width(), 1600);
    // The 576 pixels more go to the field (the rest of the bar keeps its size).
    EXPECT_GE(field->width() - narrow, 500);
}

TEST_F(Frame, CommandsThatCannotOpenTheirTargetSayWhy)
{
    // With the addresses cleared, each command has nothing to open and must say which setting is
    // missing.
    settings.HelpUrl.clear();
    settings.HomePageUrl.clear();
    settings.ContactEmail.clear();
    auto window = makeWindow();
    QMenu* help = nullptr;
    for (QAction* menu : window->menuBar()->actions()) {
        if (menu->text() == u"帮助(&H)"_s)
            help = menu->menu();
    }
    ASSERT_NE(help, nullptr);
    // Matches the full menu text, mnemonic included, and triggers every action with that text.
    auto trigger = [&](const QString& text) {
        for (QAction* action : help->actions()) {
            if (action->text() == text)
                action->trigger();
        }
    };
    struct Case
    {
        std::function<void()> run;
        QString message;
    };
    // The menu's online help and the tool bar's help action give the same message.
    const Case notSet[] = {
        {[&] { trigger(u"联机帮助(&H)"_s); }, u"没有设置联机帮助地址(设置文件中的 HelpUrl)."_s},
        {[&] { window->findChild<QAction*>(u"help"_s)->trigger(); },
         u"没有设置联机帮助地址(设置文件中的 HelpUrl)."_s},
        {[&] { trigger(u"官方网站(&K)"_s); }, u"没有设置官方网站地址(设置文件中的 HomePageUrl)."_s},
        {[&] { trigger(u"意见反馈(&F)"_s); }, u"没有设置意见反馈邮箱地址(设置文件中的 ContactEmail)."_s},
    };
    for (const Case& c : notSet) {
        prompter.clear();
        c.run();
        EXPECT_EQ(prompter.last().text, c.message);
    }
    // Set, but the test platform has no desktop that opens addresses.
    settings.HelpUrl = u"http://help.example/"_s;
    settings.ContactEmail = u"help@example.com"_s;
    prompter.clear();
    trigger(u"联机帮助(&H)"_s);
    EXPECT_EQ(prompter.last().text, u"无法打开联机帮助:http://help.example/"_s);
    EXPECT_EQ(prompter.last().copyText, u"http://help.example/"_s);
    trigger(u"意见反馈(&F)"_s);
    EXPECT_EQ(prompter.last().text, u"无法打开意见反馈邮箱:mailto:help@example.com"_s);
    EXPECT_EQ(prompter.last().copyText, u"mailto:help@example.com"_s);

    // "打开文件位置": a folder that is gone, and one the desktop cannot open.
    window->setSaveFile(dir.filePath(u"gone/包.csv"_s));
    // A missing folder is reported, with native separators, before any attempt to open it.
    window->openFileLocationClick();
    EXPECT_EQ(prompter.last().text, u"文件夹不存在:"_s + QDir::toNativeSeparators(dir.filePath(u"gone"_s)));
    window->setSaveFile(dir.filePath(u"包.csv"_s));
    // The folder exists, but the desktop cannot open it, so the failure message names it and
    // offers it for copying.
    window->openFileLocationClick();
    EXPECT_TRUE(prompter.last().text.startsWith(u"无法打开文件位置:"_s));
    EXPECT_TRUE(prompter.last().text.contains(QDir::toNativeSeparators(dir.path())));
    EXPECT_EQ(prompter.last().copyText, QDir::toNativeSeparators(dir.path()));
}

TEST(Startup, WithoutADisplayQmartexEndsWithOneLine)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "Windows always has its desktop";
#else
    QTemporaryDir dir;
    // No DISPLAY at all, and one that names no display on any machine.
    for (const QString& display : {QString(), u"no-display-here"_s}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"WAYLAND_DISPLAY"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        if (display.isEmpty())
            env.remove(u"DISPLAY"_s);
        else
            env.insert(u"DISPLAY"_s, display);
        const CliRun ended = runProgram(
            QString::fromUtf8(QM_APP_PATH),
            {u"--home"_s, dir.filePath(u"data"_s), u"--config"_s, dir.filePath(u"q.ini"_s)}, {}, env);
        // The program must end with status 1, exactly one line on stderr and nothing on stdout.
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ended.err.count(u'\n'), 1) << ended.err.toStdString();
        EXPECT_TRUE(ended.err.startsWith(u"Qmartex 无法启动: 没有可用的图形显示器"_s))
            << ended.err.toStdString();
        EXPECT_TRUE(ended.out.isEmpty());
    }
#endif
}

TEST_F(Frame, TipsFromTheServiceReplaceTheFileAndShowItsFirstLine)
{
    HttpServer server;
    // The service replies with two CRLF-separated lines.
    server.on("/svc/QMXTIPS.asp",
              [](const SeenRequest&) { return Reply::content("今日提示：欢迎使用\r\n第二行"); });
    settings.ServerBase = server.base() + u"/svc/"_s;
    auto window = makeWindow();
    QString shown;
    QObject::connect(window.get(), &MainWindow::tipsShown, [&](const QString& t) { shown = t; });
    window->show();
    // The tips request starts once the window is shown, so the test waits for tipsShown.
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }, 5000));
    EXPECT_EQ(shown, u"今日提示：欢迎使用"_s);
    EXPECT_EQ(window->tipsMarquee()->text(), shown);
    // The whole reply is stored, with a line break added after its last line, and the marquee
    // shows only the first line.
    EXPECT_EQ(fileBytes(store.folder() + u"/QMXTips.txt"_s), QByteArray("今日提示：欢迎使用\r\n第二行\r\n"));
    EXPECT_FALSE(QFile::exists(store.folder() + u"/Error.log"_s));
}

TEST_F(Frame, UnreachableTipsLeaveTheOldFileAndLogNothing)
{
    // The port refuses connections, so the fetch fails at once.
    const ClosedPort refusing;
    settings.ServerBase = u"http://127.0.0.1:%1/"_s.arg(refusing.port());
    {
        auto window = makeWindow();
        bool done = false;
        QObject::connect(window.get(), &MainWindow::tipsShown, [&] { done = true; });
        // The tick starts the fetch directly, and tipsShown is emitted even when the fetch fails.
        window->tipsTimerTick();
        ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
        // With no old file and no answer, the marquee stays empty and no file is created.
        EXPECT_EQ(window->tipsMarquee()->text(), u""_s);
        EXPECT_FALSE(QFile::exists(store.folder() + u"/QMXTips.txt"_s));
    }
    QFile file(store.folder() + u"/QMXTips.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("bec9b5c4cce1cabe")); // one GBK line, no line break
    file.close();
    auto window = makeWindow();
    bool done = false;
    QObject::connect(window.get(), &MainWindow::tipsShown, [&] { done = true; });
    window->tipsTimerTick();
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
    // With the service refused, the marquee falls back to the file already on disk.
    EXPECT_EQ(window->tipsMarquee()->text(), u"旧的提示"_s);
    EXPECT_FALSE(QFile::exists(store.folder() + u"/Error.log"_s));
    // A failed fetch neither writes the error log nor shows a dialog.
    EXPECT_TRUE(prompter.shown().isEmpty());
}

TEST(TipsFeed, ErrorLogLine)
{
    QTemporaryDir dir;
    // The program's own locale, whatever the machine's (a Windows one may write 2:05:09 PM).
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Restores the machine's default locale even when an ASSERT ends the test early.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    setFixedClock(QDateTime(QDate(2013, 3, 1), QTime(14, 5, 9)));
    appendErrorLog(dir.filePath(u"Error.log"_s), u"boom"_s);
    appendErrorLog(dir.filePath(u"Error.log"_s), u"again"_s);
    setFixedClock({});
    const QString text = QString::fromUtf8(fileBytes(dir.filePath(u"Error.log"_s)));
    // Lines end in CRLF, and each call appends rather than overwrites, so two calls leave two
    // lines.
    const QStringList lines = text.split(u"\r\n"_s, Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(u" 异常错误:boom"_s));
    EXPECT_TRUE(lines[0].contains(u"14:05:09"_s));
}

TEST_F(Frame, OnlineUpdateNoDoesNothingYesStoresTheStateThenStartsUpdate)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "the stand-in Update is a shell script; the real Update runs in the updater tests";
#else
    store.db.run(u"insert into TB_Groups(GroupName,Tag) values('g',0)");
    store.db.run(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,bcheck) "
                 u"values(0,1,'1','http://x/item.htm?id=1','t',0)");
    auto window = makeWindow({u"--config"_s, dir.filePath(u"q.ini"_s), u"--home"_s, store.folder()});
    window->show();
    window->startupTimerTick();
    ASSERT_EQ(window->listPage()->model()->rowCount(), 1);
    // Answering No leaves everything as it was, and the window stays open.
    prompter.answerNo();
    window->onlineUpdateClick();
    EXPECT_EQ(prompter.last().caption, u"在线升级"_s);
    EXPECT_EQ(prompter.last().text, u"是否要执行在线升级?"_s);
    EXPECT_EQ(prompter.last().icon, Prompter::Icon::Question);
    EXPECT_TRUE(window->isVisible());

    // Without the updater the user is told, and the program goes on.
    prompter.answerYes();
    // Answering Yes while no Update program exists gives an error box, and the window stays open.
    window->onlineUpdateClick();
    EXPECT_EQ(prompter.last().caption, u"错误"_s);
    EXPECT_TRUE(window->isVisible());

    // Update restarts the program: what the user changed just before is
    // stored before Update starts. The stand-in Update copies what it finds
    // in the store at its start.
    writeScript(programs + u"/Update"_s, u"mkdir -p \"$PWD/seen/TBData\" && "
                                         u"cp \"$4\"/TBData/TBDataQMX.db* \"$PWD/seen/TBData/\"; "
                                         u"echo started > \"$PWD/update-started\""_s);
    // These changes are made just before the update; they reach the copied store only if the
    // window stores them before starting Update.
    const QString before = readParameter(store.db, Setting::ClearLinks);
    window->findChild<QCheckBox*>(u"clearLink"_s)->setChecked(before != u"1"_s);
    const QString package = dir.filePath(u"改过的/包.csv"_s);
    window->setSaveFile(package);
    window->listPage()->checkAllLines(true);
    bool closed = false;
    QObject::connect(window.get(), &MainWindow::closed, [&] { closed = true; });
    prompter.answerYes();
    window->onlineUpdateClick();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(programs + u"/update-started"_s); }, 20000));
    // The copy is opened with the test password, which shows that the store files were copied
    // whole.
    Database seen = openStore(programs + u"/seen"_s, kTestPassword);
    EXPECT_NE(readParameter(seen, Setting::ClearLinks), before);
    EXPECT_EQ(seen.scalarInt(u"select bcheck from TB_URL where num_iid='1'"), 1);
    // The package path read from the copy is the one set just before the update, not a default
    // formed from the clock.
    EXPECT_EQ(loadOutputPath(seen, home, currentDateTime()), package);
#endif
}

TEST_F(Frame, AboutBoxShowsVersionAndContactsAndClosesOnAClick)
{
    auto window = makeWindow();
    window->show();
    bool checked = false;
    // aboutClick runs a modal loop until the box closes, so the checks are queued to run inside
    // that loop.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<AboutBox*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        checked = true;
        EXPECT_TRUE(about->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(about->findChild<QLabel*>(u"version"_s)->text(), u"版本："_s + compiledProgramVersion());
        EXPECT_EQ(about->findChild<QLabel*>(u"homePage"_s)->text(), u"网址:http://www.example.com/"_s);
        EXPECT_EQ(about->findChild<QLabel*>(u"email"_s)->text(), u"邮箱:help@example.com"_s);
        EXPECT_EQ(about->findChild<QLabel*>(u"qq"_s)->text(), u"腾讯QQ:10001"_s);
        // A click on any label closes the box, which ends aboutClick's modal loop.
        QTest::mouseClick(about->findChild<QLabel*>(u"qq"_s), Qt::LeftButton);
    });
    window->aboutClick();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(window->aboutBox()->isVisible());
    // Kept for the next time; Ctrl+W closes it too.
    AboutBox* kept = window->aboutBox();
    // The same box object is shown again, and Ctrl+W closes it as well.
    QTimer::singleShot(
        0, [&] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_W, Qt::ControlModifier); });
    window->aboutClick();
    EXPECT_EQ(window->aboutBox(), kept);
    EXPECT_FALSE(kept->isVisible());
    // Its close button.
    QTimer::singleShot(0, [&] {
        auto* close = QApplication::activeModalWidget()->findChild<QToolButton*>(u"close"_s);
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->toolTip(), u"关闭"_s);
        EXPECT_TRUE(close->isVisible());
        close->click();
    });
    window->aboutClick();
    EXPECT_FALSE(kept->isVisible());
}

TEST_F(Frame, DebugMemoTogglesWithCtrlAltI)
{
    auto window = makeWindow();
    window->show();
    // The window must be active for the key shortcut to reach it.
    QApplication::setActiveWindow(window.get());
    QPlainTextEdit* memo = window->debugMemo();
    EXPECT_FALSE(memo->isVisible());
    QTest::keyClick(window.get(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(memo->isVisible());
    QTest::keyClick(window.get(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(memo->isVisible());
}

TEST_F(Frame, CalculatorStartsTheDesktopCalculatorOrSaysThereIsNone)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "the stand-in calculators are shell scripts on the PATH";
#else
    const QByteArray path = qgetenv("PATH");
    const QString bin = dir.filePath(u"bin"_s);
    QDir().mkpath(bin);
    // PATH is narrowed to one empty folder so that no calculator can be found.
    qputenv("PATH", bin.toUtf8());
    auto window = makeWindow();
    window->calculatorClick();
    EXPECT_EQ(prompter.last().text, u"没有找到计算器程序."_s);
    writeScript(bin + u"/xcalc"_s, u"echo started > \""_s + bin + u"/calc-started\""_s);
    prompter.clear();
    window->calculatorClick();
    // PATH is restored before waiting, so a failing wait does not leave it changed.
    qputenv("PATH", path);
    EXPECT_TRUE(prompter.shown().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(bin + u"/calc-started"_s); }, 5000));
#endif
}

TEST_F(Frame, CrawlerDialogOpensForTheFirstCheckedGroup)
{
    store.db.run(u"insert into TB_Groups(GroupName,Tag) values('女装',0)");
    auto window = makeWindow();
    window->show();
    window->startupTimerTick();
    // The dialog opens for the first checked group, and this group is the only one in the store.
    window->listPage()->groupBox()->checkName(u"女装"_s);
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<AddUrlDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        checked = true;
        // The group's name ends the title, and its id is 1, being the only row inserted.
        EXPECT_EQ(dialog->windowTitle(), u"搜索添加宝贝链接(URL)-女装"_s);
        EXPECT_TRUE(dialog->findChild<QWidget*>(u"panelSearch"_s)->isVisible());
        EXPECT_EQ(dialog->groupId(), 1);
        // Cancelling closes the modal dialog, but the window keeps the dialog for later use.
        dialog->findChild<QPushButton*>(u"cancelButton"_s)->click();
    });
    window->findChild<QAction*>(u"addUrl"_s)->trigger();
    EXPECT_TRUE(checked);
    EXPECT_NE(window->crawlerDialog(), nullptr);
}

TEST_F(Frame, ProgressPanelIsCentredAndRaisesTheCancelFlag)
{
    auto window = makeWindow();
    window->show();
    ProgressPanel* panel = window->progressPanel();
    window->resize(900, 600);
    QApplication::processEvents();
    // Centred across and raised above the middle: in a 900 by 600 window, a 300 by 100 panel would
    // sit at x 300 and y 190.
    EXPECT_EQ(panel->x(), int(std::lround(window->width() / 2.0 - panel->width() / 2.0)));
    EXPECT_EQ(panel->y(), int(std::lround(window->height() / 2.0 - panel->height() - 10)));
    panel->show();
    // The flag is cleared first, so the check below sees only the click.
    panel->clearCancel();
    panel->cancelButton()->click();
    EXPECT_TRUE(panel->cancelRequested());
    EXPECT_FALSE(panel->isVisible());
}

// The online update with the real Update program beside a stand-in main
// program: Qmartex starts Update from its folder and ends without storing;
// Update finds the main program in its own folder and replaces it.

#include "updater/release_statement.h"
#include "updater/update_signature.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QScopeGuard>

#include <csignal>

#ifdef Q_OS_LINUX
namespace {

// Ids of the running processes whose program is the file at path.
QList<qint64> processesRunning(const QString& path)
{
    // Compares each /proc/<id>/exe link, resolved, with the wanted program's canonical path;
    // entries whose names are not numbers are skipped.
    QList<qint64> ids;
    const QString wanted = QFileInfo(path).canonicalFilePath();
    QDirIterator proc(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (proc.hasNext()) {
        const QString entry = proc.next();
        bool numeric = false;
        const qint64 id = QFileInfo(entry).fileName().toLongLong(&numeric);
        if (numeric && QFileInfo(entry + u"/exe"_s).canonicalFilePath() == wanted)
            ids << id;
    }
    return ids;
}

} // namespace
#endif

TEST_F(Frame, OnlineUpdateStartsTheRealUpdaterWhichReplacesTheMainProgram)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "finds the started updater through /proc";
#else
    const QString updater = programs + u"/Update"_s;
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(QM_UPDATE_PROGRAM), updater));
    QFile::setPermissions(updater, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeScript(programs + u"/Qmartex"_s, u"# QMARTEX-PROGRAM-"_s + u"VERSION:0.0.0.1\nexit 0"_s);
    // The newer build: a real program of this platform that carries this
    // build's version (Update itself serves), with its signed statement.
    const QByteArray fresh = fileBytes(QString::fromUtf8(QM_UPDATE_PROGRAM));
    const QString version = compiledProgramVersion();
    // The statement describes the product, this build's version, today and the served bytes, and
    // it is signed with a key pair made for this test.
    const QByteArray statement =
        ReleaseStatement::describe(releaseProductName(), *parseVersion(version), QDate::currentDate(), fresh)
            .toText();
    // The public key goes into the settings file that Update reads; the secret key only signs the
    // statement.
    const UpdateKeyPair keys = makeUpdateKeyPair();

    HttpServer server;
    // The server answers the version query, the program, its statement and the signature.
    server.on("/Qmartex/versioninfo.asp",
              [&](const SeenRequest&) { return Reply::content(version.toStdString()); });
    server.on("/Qmartex/Qmartex", [&](const SeenRequest&) {
        return Reply::content(fresh.toStdString(), 200, "application/octet-stream");
    });
    server.on("/Qmartex/Qmartex.release",
              [&](const SeenRequest&) { return Reply::content(statement.toStdString(), 200, "text/plain"); });
    server.on("/Qmartex/Qmartex.release.sig", [&](const SeenRequest&) {
        return Reply::content(signUpdate(statement, keys.secretKey).toBase64().toStdString(), 200,
                              "text/plain");
    });
    // Qmartex hands Update the settings file it uses.
    const QString ini = dir.filePath(u"update.ini"_s);
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((u"UpdateVersionUrl="_s + server.base() + u"/Qmartex/versioninfo.asp\nUpdateFileUrl="_s +
                    server.base() + u"/Qmartex/Qmartex\nUpdatePublicKey="_s +
                    QString::fromLatin1(keys.publicKey.toBase64()) + u"\n"_s)
                       .toUtf8());
    }
    // Whatever happens below, Update does not outlive the test.
    const auto cleanup = qScopeGuard([&] {
        for (const qint64 id : processesRunning(updater))
            ::kill(static_cast<pid_t>(id), SIGTERM);
        waitUntil([&] { return processesRunning(updater).isEmpty(); }, 20000);
    });

    // The window is started on the settings file that names the local update server and key.
    auto window = makeWindow({u"--config"_s, ini, u"--home"_s, dir.filePath(u"update-home"_s)});
    window->show();
    const QString before = readParameter(store.db, Setting::ClearLinks);
    window->findChild<QCheckBox*>(u"clearLink"_s)->setChecked(before != u"1"_s);
    prompter.answerYes();
    window->onlineUpdateClick();
    // The window closes as soon as Update is started.
    EXPECT_FALSE(window->isVisible());
    // Stored for the program that Update starts at its end.
    EXPECT_NE(readParameter(store.db, Setting::ClearLinks), before);

    EXPECT_TRUE(waitUntil([&] { return fileBytes(programs + u"/Qmartex"_s) == fresh; }, 60000));
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // Checks the User-Agent header of the first request the server saw.
    EXPECT_EQ(requests.front().header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");

    // Update now waits for its user, who is not there.
    EXPECT_FALSE(processesRunning(updater).isEmpty());
#endif
}
