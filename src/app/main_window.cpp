/*
 * Builds the program's main window: menus, a tool bar with the package-path field and the start,
 * rules and recheck actions, an option bar, the item list page with a hidden debug memo, two
 * status bars and a tray icon. Outside features plug in through handlers for start, listing rules
 * and recheck, and installing a handler enables its action. The download and recheck controllers
 * are made last, once every widget they reach exists. The download controller's activity then
 * locks the version buttons and the list. Slower work waits for the first show, when two
 * single-shot timers load the list and fetch the tips. Closing asks before ending an active run,
 * and stores options, path and list state once.
 */
#include "main_window.h"

#include "app/about_box.h"
#include "app/download_controller.h"
#include "app/marquee_label.h"
#include "app/recheck_controller.h"
#include "app/tips_feed.h"
#include "base/app_paths.h"
#include "base/guarded.h"
#include "core/clock.h"
#include "core/program_version.h"
#include "crawler/add_url_dialog.h"
#include "list/item_list_page.h"
#include "package/package_report.h"
#include "rules/listing_rules_control.h"
#include "widgets/open_external.h"
#include "widgets/pictures.h"
#include "widgets/progress_panel.h"
#include "widgets/widget_prompter.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qm {

// Keeps the first two dot-separated parts: " 5.6.12 " gives "5.6". A version without a dot comes
// back trimmed as it is.
QString captionVersion(const QString& version)
{
    const QStringList parts = version.trimmed().split(u'.');
    if (parts.size() < 2)
        return version.trimmed();
    return parts.at(0) + u'.' + parts.at(1);
}

MainWindow::MainWindow(const MainWindowContext& context, QWidget* parent)
    : QMainWindow(parent)
    , m_ctx(context)
{
    setObjectName(u"mainWindow"_s);
    // A prompter from the context is used as given; only without one does the window make and own
    // its own.
    if (!m_ctx.prompter)
        m_ownPrompter = std::make_unique<WidgetPrompter>(this);
    m_prompter = m_ctx.prompter ? m_ctx.prompter : m_ownPrompter.get();
    setWindowIcon(appIcon());
    // Within the screen's room, whatever its size and scale.
    const QSize wanted(1032, 746);
    // Example: an available area of 1280×720 gives 1032×720. Without a screen the wanted size is
    // used unchanged.
    resize(screen() ? wanted.boundedTo(screen()->availableGeometry().size()) : wanted);

    buildMenus();
    buildToolBar();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildOptionBar());
    // Places the rows once now; after this, resize events of the option bar, caught in
    // eventFilter, place them again.
    placeOptionRows();

    m_pages = new QTabWidget(central);
    m_pages->setObjectName(u"pageControl"_s);
    auto* tab = new QWidget(m_pages);
    auto* tabLayout = new QVBoxLayout(tab);
    tabLayout->setContentsMargins(2, 2, 2, 2);

    // The totals label and progress panel are made before the list page because its context holds
    // both.
    m_totals = new QLabel(this);
    m_totals->setObjectName(u"statusBarPane"_s);
    m_panel = new ProgressPanel(u"正在处理中..."_s, this);

    ItemListPage::Context listContext;
    listContext.db = m_ctx.db;
    listContext.prompter = m_prompter;
    listContext.panel = m_panel;
    listContext.totals = m_totals;
    listContext.pageControl = m_pages;
    m_page = new ItemListPage(listContext, tab);
    m_page->setCrawlerOpener(
        [this](std::int64_t id, const QString& caption) { return openCrawler(id, caption); });
    // Exports go to the folder of the package file, read from the path field at each call.
    m_page->setExportFolder([this] { return QFileInfo(saveFile()).absolutePath(); });
    tabLayout->addWidget(m_page, 1);

    m_debug = new QPlainTextEdit(tab);
    m_debug->setObjectName(u"debug"_s);
    m_debug->setReadOnly(true);
    // Only the last 5000 blocks are kept; older lines drop off the top during long runs.
    m_debug->setMaximumBlockCount(5000);
    m_debug->setFixedHeight(140);
    m_debug->hide();
    tabLayout->addWidget(m_debug);
    m_pages->addTab(tab, u"选择定义要下载对方店铺宝贝"_s);
    layout->addWidget(m_pages, 1);

    // Two status bars: the totals, then the version pane and the tips marquee.
    auto* totalsBar = new QStatusBar(central);
    totalsBar->setObjectName(u"statusBar"_s);
    totalsBar->setSizeGripEnabled(false);
    totalsBar->addWidget(m_totals, 1);
    layout->addWidget(totalsBar);
    setCentralWidget(central);

    m_versionPane = new QLabel(this);
    m_versionPane->setObjectName(u"versionStatus"_s);
    m_versionPane->setMinimumWidth(160);
    m_marquee = new MarqueeLabel(this);
    m_marquee->setObjectName(u"tips"_s);
    m_marquee->setScrollDelay(20);
    statusBar()->addWidget(m_versionPane);
    statusBar()->addWidget(m_marquee, 1);

    auto* debugKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I), this);
    connect(debugKey, &QShortcut::activated, this, &MainWindow::toggleDebug);

    // Window creation: options, package path, version, colours.
    const WindowOptions options = loadWindowOptions(*m_ctx.db);
    m_clearLink->setChecked(options.clearLink);
    m_pagePrice->setChecked(options.pagePrice);
    m_descLocal->setChecked(options.descLocal);
    m_version56->setChecked(options.version56);
    // Set explicitly because unchecking version56 alone would leave neither button checked.
    m_version55->setChecked(!options.version56);
    setSaveFile(loadOutputPath(*m_ctx.db, m_ctx.homeFolder, currentDateTime()));

    m_version = readProgramVersion();
    m_versionPane->setText(u"版本:"_s + m_version);
    setWindowTitle(u"Quillmart V"_s + captionVersion(m_version));

    m_tray = new QSystemTrayIcon(appIcon(), this);
    m_tray->setToolTip(u"Quillmart V"_s + m_version);
    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(u"显示主界面"_s, this, &MainWindow::restoreFromTray);
    // Quitting goes through close(), so closeEvent's question and storing apply to it too.
    m_trayMenu->addAction(u"退出软件"_s, this, &QWidget::close);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            restoreFromTray();
    });
    // The tray's context menu is attached only in startupTimerTick, after the first show.
    m_tray->show();

    setColor();

    m_startupTimer.setSingleShot(true);
    m_startupTimer.setInterval(500);
    connect(&m_startupTimer, &QTimer::timeout, this, &MainWindow::startupTimerTick);
    m_tipsTimer.setSingleShot(true);
    m_tipsTimer.setInterval(1000);
    connect(&m_tipsTimer, &QTimer::timeout, this, &MainWindow::tipsTimerTick);

    // The controller's constructor uses the list page, the progress panel, the option layout and
    // the start and rules setters, so it must come after all of them.
    m_download = new DownloadController(this, m_ctx.settings, m_ctx.db);
    m_download->listingRules()->setProtectedFiles({m_ctx.configFile});
    m_recheck = new RecheckController(this, m_ctx.settings, m_ctx.db);
    // Connected after construction; m_active starts false, so no change can be missed before this
    // point.
    connect(m_download, &DownloadController::runActiveChanged, this, &MainWindow::setRunActive);
}

void MainWindow::setRunActive(bool active)
{
    // The version of a run is fixed at its start; the buttons say so.
    m_version55->setEnabled(!active);
    m_version56->setEnabled(!active);
    m_page->setRunActive(active);
}

bool MainWindow::runActive() const
{
    return m_download->runActive();
}

void MainWindow::bringToFront()
{
    // A window hidden to the tray or minimised is restored (maximised) first; raise and activate
    // then bring it forward.
    if (isHidden() || isMinimized())
        restoreFromTray();
    raise();
    activateWindow();
}

void MainWindow::storeState()
{
    // The options write runs inside guarded with the prompter; the list's status and column widths
    // are saved after it.
    guarded(*m_prompter, [&] { storeWindowOptions(*m_ctx.db, saveFile(), options()); });
    m_page->autoSaveStatus();
    m_page->storeColumnWidths();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(u"文件(&F)"_s);
    file->addAction(u"退出(&X)"_s, this, &QWidget::close);
    QMenu* tools = menuBar()->addMenu(u"工具(&T)"_s);
    tools->addAction(u"计算器(&C)"_s, this, &MainWindow::calculatorClick);
    m_listingRules = tools->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), u"铺货规则"_s,
                                      this, [this] {
                                          if (m_listingRulesHandler)
                                              m_listingRulesHandler();
                                      });
    m_listingRules->setObjectName(u"listingRules"_s);
    m_listingRules->setToolTip(u"价格、标题、描述和店铺的铺货规则"_s);
    // Stays disabled until setListingRulesHandler installs a handler.
    m_listingRules->setEnabled(false);
    QMenu* help = menuBar()->addMenu(u"帮助(&H)"_s);
    help->addAction(u"联机帮助(&H)"_s, this, &MainWindow::helpClick);
    help->addAction(u"官方网站(&K)"_s, this, &MainWindow::homePageClick);
    help->addAction(u"意见反馈(&F)"_s, this, &MainWindow::feedbackClick);
    help->addAction(u"在线升级(&U)"_s, this, &MainWindow::onlineUpdateClick);
    help->addAction(u"关于(&A)..."_s, this, &MainWindow::aboutClick);
}

void MainWindow::buildToolBar()
{
    m_toolBar = addToolBar(u"objectToolbar"_s);
    m_toolBar->setObjectName(u"objectToolbar"_s);
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QStyle* st = style();

    QAction* crawl =
        m_toolBar->addAction(st->standardIcon(QStyle::SP_FileDialogContentsView), u"搜索添加对方店铺宝贝"_s,
                             this, [this] { m_page->openCrawlerDialog(); });
    crawl->setObjectName(u"addUrl"_s);

    m_toolBar->addSeparator();
    m_toolBar->addWidget(new QLabel(u" 存放位置:"_s, m_toolBar));
    m_saveFile = new QLineEdit(m_toolBar);
    m_saveFile->setObjectName(u"saveFile"_s);
    // The field takes the width the tool bar has left; the whole path is its tooltip.
    m_saveFile->setMinimumWidth(100);
    m_saveFile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_saveFile->setReadOnly(true);
    connect(m_saveFile, &QLineEdit::textChanged, m_saveFile,
            [this](const QString& path) { m_saveFile->setToolTip(QDir::toNativeSeparators(path)); });
    // A double-click on the read-only field is caught in eventFilter and opens the file chooser.
    m_saveFile->installEventFilter(this);
    m_toolBar->addWidget(m_saveFile);
    auto* folder = new QToolButton(m_toolBar);
    folder->setObjectName(u"saveFileButton"_s);
    folder->setIcon(st->standardIcon(QStyle::SP_DirOpenIcon));
    connect(folder, &QToolButton::clicked, this, &MainWindow::chooseOutputFile);
    m_toolBar->addWidget(folder);
    m_toolBar->addSeparator();

    m_start = m_toolBar->addAction(st->standardIcon(QStyle::SP_ArrowDown), u"开始下载"_s, this, [this] {
        if (m_startHandler)
            m_startHandler();
    });
    m_start->setObjectName(u"start"_s);
    m_start->setToolTip(u"开始下载并生成淘宝助理数据包"_s);
    // Stays disabled until setStartHandler installs a handler.
    m_start->setEnabled(false);
    // The same QAction as in the Tools menu, so the menu and tool bar entries share one enabled
    // state.
    m_toolBar->addAction(m_listingRules);
    QAction* recheck = m_toolBar->addAction(st->standardIcon(QStyle::SP_FileDialogDetailedView),
                                            u"复查价格库存"_s, this, [this] {
                                                if (m_recheckHandler)
                                                    m_recheckHandler();
                                            });
    recheck->setObjectName(u"recheck"_s);
    recheck->setToolTip(u"重新查询已下载宝贝的价格、库存和上下架情况"_s);
    QAction* open = m_toolBar->addAction(st->standardIcon(QStyle::SP_DirIcon), u"打开文件位置"_s, this,
                                         &MainWindow::openFileLocationClick);
    open->setObjectName(u"openFolder"_s);
    QAction* minimize =
        m_toolBar->addAction(minimizeToTrayIcon(), u"最小化窗口"_s, this, &MainWindow::minimizeToTrayClick);
    minimize->setObjectName(u"minimize"_s);
    minimize->setToolTip(u"最小化窗口到任务栏"_s);
    QAction* update = m_toolBar->addAction(st->standardIcon(QStyle::SP_BrowserReload), u"在线升级"_s, this,
                                           &MainWindow::onlineUpdateClick);
    update->setObjectName(u"update"_s);
    QAction* help = m_toolBar->addAction(st->standardIcon(QStyle::SP_DialogHelpButton), u"帮助"_s, this,
                                         &MainWindow::helpClick);
    help->setObjectName(u"help"_s);
    help->setToolTip(u"联机在线帮助"_s);
    // Each tool button takes its action's object name, when it has one, so the button and its
    // action carry the same name.
    for (QAction* action : m_toolBar->actions()) {
        if (QWidget* button = m_toolBar->widgetForAction(action); button && !action->objectName().isEmpty())
            button->setObjectName(action->objectName());
    }
    // Every entry shows: none goes behind the tool bar's extension button.
    m_toolBar->setMinimumWidth(m_toolBar->sizeHint().width());
}

QWidget* MainWindow::buildOptionBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(u"optionBar"_s);
    m_clearLink = new QCheckBox(u"自动去除原宝贝描述超链接"_s, bar);
    m_clearLink->setObjectName(u"clearLink"_s);
    m_pagePrice = new QCheckBox(u"采用页面价格"_s, bar);
    m_pagePrice->setObjectName(u"pagePrice"_s);
    m_pagePrice->setToolTip(
        u"常规获取的是原始价格,对打折价格无法获取,此选项可以将页面的打折价格直接获取生成到数据包中"_s);
    m_descLocal = new QCheckBox(u"宝贝描述中图片自动转成本地图片"_s, bar);
    m_descLocal->setObjectName(u"descLocal"_s);
    m_version55 = new QRadioButton(u"5.5版本"_s, bar);
    m_version55->setObjectName(u"version55"_s);
    m_version56 = new QRadioButton(u"5.6 版本"_s, bar);
    m_version56->setObjectName(u"version56"_s);

    // Two parts in one row, or one below the other when the window is narrow
    // (placeOptionRows): the window never gets wider than the wider part.
    // Each part keeps its own spacing whichever way the two are placed.
    constexpr int kPartSpacing = 6;
    auto* download = new QHBoxLayout;
    download->setSpacing(kPartSpacing);
    download->addWidget(new QLabel(u"下载选项:"_s, bar));
    download->addWidget(m_clearLink);
    download->addWidget(m_pagePrice);
    download->addWidget(m_descLocal);
    download->addStretch();
    auto* version = new QHBoxLayout;
    version->setSpacing(kPartSpacing);
    version->addWidget(new QLabel(u"淘宝助理版本:"_s, bar));
    version->addWidget(m_version55);
    version->addWidget(m_version56);
    version->addStretch();
    m_optionRows = new QBoxLayout(QBoxLayout::LeftToRight, bar);
    m_optionRows->setContentsMargins(6, 2, 6, 2);
    m_optionRows->setSpacing(16);
    m_optionRows->addLayout(download);
    // The version part gets stretch factor 1 and takes the row's leftover width. It is kept in
    // m_optionLayout for addOptionWidget.
    m_optionRows->addLayout(version, 1);
    m_optionLayout = version;
    bar->installEventFilter(this);
    return bar;
}

void MainWindow::placeOptionRows()
{
    QWidget* bar = m_optionRows->parentWidget();
    const QMargins margins = m_optionRows->contentsMargins();
    // Width needed for both parts side by side: margins, the current spacing for each gap, and
    // each part's minimum width. Example in a row: 6 + 6 + 16 + 400 + 250 gives oneRow 678, and
    // the bar's minimum width becomes 400 + 12 = 412.
    int oneRow = margins.left() + margins.right() + m_optionRows->spacing() * (m_optionRows->count() - 1);
    int widest = 0;
    for (int i = 0; i < m_optionRows->count(); ++i) {
        const int part = m_optionRows->itemAt(i)->minimumSize().width();
        oneRow += part;
        widest = std::max(widest, part);
    }
    bar->setMinimumWidth(widest + margins.left() + margins.right());
    const auto direction = bar->width() >= oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Direction and spacing change only on a switch: 16 between the parts in a row, 2 when
    // stacked.
    if (m_optionRows->direction() != direction) {
        m_optionRows->setDirection(direction);
        m_optionRows->setSpacing(direction == QBoxLayout::LeftToRight ? 16 : 2);
    }
}

void MainWindow::setColor()
{
    // Menus (the menu bar's, "分组管理", the list's and the tray's) get a
    // frame and padding so that they stand out from what lies behind them.
    setStyleSheet(
        u"QMenu { background-color: rgb(246,246,246); border: 1px solid rgb(128,140,165);"
        u" padding: 3px 2px; }"
        u"QMenu::item { padding: 5px 24px 5px 26px; border: 1px solid transparent; color: black; }"
        u"QMenu::item:selected { background-color: rgb(185,200,229); border: 1px solid rgb(48,93,184); }"
        u"QMenu::item:disabled { color: rgb(150,150,150); }"
        u"QMenu::separator { height: 1px; background: rgb(210,214,222); margin: 3px 4px 3px 26px; }"
        u"QMenu::icon { background-color: rgb(233,238,238); }"
        u"QMenuBar::item { padding: 3px 8px; background: transparent; }"
        u"QMenuBar::item:selected { background-color: rgb(185,200,229); border: 1px solid rgb(48,93,184); }"
        u"QToolBar#_ObjectToolbar QToolButton:hover { background-color: rgb(185,200,229);"
        u" border: 1px solid rgb(48,93,184); }"
        u"QFrame#_ProcessPanel { background-color: white; border: 1px solid rgb(48,93,184); }"_s);
}

// The field shows the path as the system writes it (backslashes on Windows).
QString MainWindow::saveFile() const
{
    // Callers always get '/' separators back, whatever the field shows.
    return QDir::fromNativeSeparators(m_saveFile->text());
}

void MainWindow::setSaveFile(const QString& path)
{
    m_saveFile->setText(QDir::toNativeSeparators(path));
}

WindowOptions MainWindow::options() const
{
    WindowOptions options;
    options.clearLink = m_clearLink->isChecked();
    options.pagePrice = m_pagePrice->isChecked();
    options.descLocal = m_descLocal->isChecked();
    options.version56 = m_version56->isChecked();
    return options;
}

void MainWindow::setRecheckHandler(std::function<void()> handler)
{
    m_recheckHandler = std::move(handler);
}

void MainWindow::setListingRulesHandler(std::function<void()> handler)
{
    m_listingRulesHandler = std::move(handler);
    // An empty std::function disables the action; any handler enables it.
    m_listingRules->setEnabled(bool(m_listingRulesHandler));
}

void MainWindow::addOptionWidget(QWidget* widget)
{
    // The widget goes before the part's trailing stretch, which is its last item, with 16 pixels
    // of spacing ahead of it. The rows are placed again because the part's minimum width grew.
    widget->setParent(m_optionLayout->parentWidget());
    m_optionLayout->insertSpacing(m_optionLayout->count() - 1, 16);
    m_optionLayout->insertWidget(m_optionLayout->count() - 1, widget);
    placeOptionRows();
}

void MainWindow::setStartHandler(std::function<void()> handler)
{
    m_startHandler = std::move(handler);
    m_start->setEnabled(bool(m_startHandler));
}

bool MainWindow::openCrawler(std::int64_t groupId, const QString& caption)
{
    // The dialog is made once and reused; its group id, title and search bar are set again at
    // every call.
    if (!m_crawlerDialog) {
        const ShopSites sites{m_ctx.settings->TaobaoDomain, m_ctx.settings->TmallDomain,
                              m_ctx.settings->TaobaoItemHost, m_ctx.settings->TmallItemHost};
        m_crawlerDialog = new AddUrlDialog(*m_ctx.db, *m_prompter, sites, this);
    }
    m_crawlerDialog->setGroupId(groupId);
    m_crawlerDialog->setWindowTitle(caption);
    m_crawlerDialog->showSearchBar(true);
    // True only when the dialog was accepted.
    return m_crawlerDialog->exec() == QDialog::Accepted;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show starts the timers; later shows, such as restoring from the tray, add
    // nothing.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_startupTimer.start();
        m_tipsTimer.start();
        m_page->setKeywordMode(0);
    }
}

void MainWindow::startupTimerTick()
{
    m_startupTimer.stop();
    // Runs 500 ms after the first show, so the window appears before groups, totals and data are
    // loaded.
    m_page->reloadGroups();
    m_page->updateTotals();
    m_page->refreshData();
    m_ctx.settings->deriveRelayAddresses();
    m_tray->setContextMenu(m_trayMenu);
}

void MainWindow::tipsTimerTick()
{
    m_tipsTimer.stop();
    // The feed is made once. Each fetched line goes to the marquee and out through tipsShown.
    if (!m_tips) {
        m_tips = new TipsFeed(m_ctx.settings->ServerBase, m_ctx.dataFolder, this);
        connect(m_tips, &TipsFeed::finished, this, [this](const QString& line) {
            m_marquee->setText(line);
            emit tipsShown(line);
        });
    }
    m_tips->fetchTips();
}

void MainWindow::chooseOutputFile()
{
    const std::optional<QString> path = m_prompter->askSaveFileName(
        u"保存的文件位置及名称:"_s, u"csv"_s, u"csv格式-淘宝助理数据包v5.x(*.csv)"_s, saveFile());
    if (!path)
        return;
    // A name that reportNameProblem rejects leaves the current path unchanged.
    if (const QString problem = reportNameProblem(*path); !problem.isEmpty()) {
        m_prompter->showMessage(u"提示"_s, problem + u", 请换一个名字."_s, Prompter::Icon::Warning);
        return;
    }
    setSaveFile(*path);
}

void MainWindow::onlineUpdateClick()
{
    // Updating is refused while a download is active, before any question is asked.
    if (runActive()) {
        m_prompter->showMessage(u"在线升级"_s, u"正在下载宝贝, 请等下载结束(或取消)后再执行在线升级."_s,
                                Prompter::Icon::Information);
        return;
    }
    if (!m_prompter->askYesNo(u"在线升级"_s, u"是否要执行在线升级?"_s, Prompter::Icon::Question))
        return;
    // Update restarts the program at its end: the package path, the options
    // and the check marks are stored first, so that it finds them as they are.
    storeState();
    const QString updater = programFile(m_ctx.programFolder, u"Update"_s);
    // The updater starts detached in the program folder. If it fails to start, the window stays
    // open with the state already stored.
    if (!QProcess::startDetached(updater, m_ctx.updaterArguments, m_ctx.programFolder)) {
        m_prompter->showMessage(u"错误"_s, u"无法启动升级程序:"_s + QDir::toNativeSeparators(updater),
                                Prompter::Icon::Error);
        return;
    }
    // Stored above: the program ends at once.
    m_endWithoutStoring = true;
    // closeEvent sees m_endWithoutStoring and skips a second store.
    close();
}

void MainWindow::aboutClick()
{
    // Made once and reused for later openings.
    if (!m_about)
        m_about = new AboutBox(m_version, *m_ctx.settings, this);
    m_about->exec();
}

void MainWindow::openFileLocationClick()
{
    const QString folder = QFileInfo(saveFile()).absolutePath();
    // The folder of the package file must already exist before it is handed to the system.
    if (!QFileInfo(folder).isDir()) {
        m_prompter->showMessage(u"提示"_s, u"文件夹不存在:"_s + QDir::toNativeSeparators(folder),
                                Prompter::Icon::Warning);
        return;
    }
    openExternally(*m_prompter, QUrl::fromLocalFile(folder),
                   u"无法打开文件位置:"_s + QDir::toNativeSeparators(folder) +
                       u"\r\n没有找到能打开文件夹的程序."_s);
}

void MainWindow::openAddress(const QString& address, const QString& what, const QString& key)
{
    // An empty or blank address names the missing settings key instead of opening anything.
    if (address.trimmed().isEmpty()) {
        m_prompter->showMessage(u"提示"_s, u"没有设置"_s + what + u"地址(设置文件中的 "_s + key + u")."_s,
                                Prompter::Icon::Information);
        return;
    }
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    openExternally(*m_prompter, url, u"无法打开"_s + what + u":"_s + address);
}

void MainWindow::helpClick()
{
    openAddress(m_ctx.settings->HelpUrl, u"联机帮助"_s, u"HelpUrl"_s);
}

void MainWindow::homePageClick()
{
    openAddress(m_ctx.settings->HomePageUrl, u"官方网站"_s, u"HomePageUrl"_s);
}

void MainWindow::feedbackClick()
{
    const QString email = m_ctx.settings->ContactEmail.trimmed();
    // An empty email becomes an empty address, so openAddress reports ContactEmail as unset
    // instead of opening a bare "mailto:".
    openAddress(email.isEmpty() ? QString() : u"mailto:"_s + email, u"意见反馈邮箱"_s, u"ContactEmail"_s);
}

bool MainWindow::trayUsable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::minimizeToTrayClick()
{
    // Only the tray icon remains; without a tray the window is minimised as usual.
    if (trayUsable())
        hide();
    else
        showMinimized();
}

void MainWindow::restoreFromTray()
{
    // Always maximised, whatever size the window had before it was hidden.
    showMaximized();
    raise();
    activateWindow();
}

void MainWindow::calculatorClick()
{
    // Names are tried in order; the first one found on the search path that starts ends the loop.
    // A message follows only when none is found or none starts.
    for (const QString& name : {u"gnome-calculator"_s, u"kcalc"_s, u"mate-calc"_s, u"galculator"_s,
                                u"qalculate-gtk"_s, u"xcalc"_s, u"calc.exe"_s}) {
        const QString program = QStandardPaths::findExecutable(name);
        if (!program.isEmpty() && QProcess::startDetached(program, {}))
            return;
    }
    m_prompter->showMessage(u"提示"_s, u"没有找到计算器程序."_s, Prompter::Icon::Information);
}

void MainWindow::toggleDebug()
{
    m_debug->setVisible(!m_debug->isVisible());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // m_closed makes the question, the cancel and the storing happen once. A later close event
    // only accepts and emits closed again.
    if (!m_closed && runActive()) {
        // The question defaults to No, so pressing Enter keeps the run going.
        if (!m_prompter->askYesNoDefaultNo(u"提示"_s, u"正在下载宝贝, 确定要退出吗?"_s,
                                           Prompter::Icon::Question)) {
            event->ignore();
            return;
        }
        m_download->cancelRun();
    }
    if (!m_closed) {
        m_closed = true;
        // Skipped after an online update, which stored the state before starting the updater.
        if (!m_endWithoutStoring)
            storeState();
        m_startupTimer.stop();
        m_tipsTimer.stop();
        m_tray->hide();
    }
    event->accept();
    // Emitted on every accepted close, including repeated ones.
    emit closed();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Keeps the progress panel centred as the window's size changes.
    m_panel->placeCentred();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // A minimise with a usable tray hides the window. The zero-delay timer lets the state change
    // finish before the hide.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayUsable())
        QTimer::singleShot(0, this, &QWidget::hide);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_saveFile && event->type() == QEvent::MouseButtonDblClick) {
        chooseOutputFile();
        return true;
    }
    // Resizes of the option bar place its rows again; the event still goes on to the base filter.
    if (m_optionRows && watched == m_optionRows->parentWidget() && event->type() == QEvent::Resize)
        placeOptionRows();
    return QMainWindow::eventFilter(watched, event);
}

} // namespace qm
