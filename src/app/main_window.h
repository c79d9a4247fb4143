#pragma once

#include "base/prompter.h"
#include "base/service_settings.h"
#include "base/window_options.h"
#include "store/database.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QBoxLayout;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QRadioButton;
class QSystemTrayIcon;
class QTabWidget;
class QToolBar;

namespace qm {

class DownloadController;
class RecheckController;
class ItemListPage;
class MarqueeLabel;
class ProgressPanel;
class AboutBox;
class AddUrlDialog;
class TipsFeed;

// "1.10" for "1.10.0.0": the major and minor numbers of a version, as the
// window caption shows them. A version without a dot is returned as it is.
QString captionVersion(const QString& version);

struct MainWindowContext
{
    ServiceSettings* settings = nullptr;
    Database* db = nullptr;
    QString dataFolder;           // tips file, error log
    QString programFolder;        // where the Update program lies
    QString homeFolder;           // base of the default package folder
    Prompter* prompter = nullptr; // null: real dialogs
    QStringList updaterArguments; // handed to Update: the settings file and data folder in use
    QString configFile;           // the settings file in use (never read as a description's header)
};

// The main window: tool bar, option bar, the page with the item list, two
// status bars, menus, tray icon, progress panel and debug memo.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(const MainWindowContext& context, QWidget* parent = nullptr);
    ~MainWindow() override;

    // What the frame offers to the rest of the program.
    QString saveFile() const;
    void setSaveFile(const QString& path);
    WindowOptions options() const;
    ProgressPanel* progressPanel() const { return m_panel; }
    QPlainTextEdit* debugMemo() const { return m_debug; }
    ItemListPage* listPage() const { return m_page; }
    QString programVersion() const { return m_version; }
    Prompter& prompter() const { return *m_prompter; }
    // While a download runs: the version buttons and the commands that
    // delete or move lines are disabled, "在线升级" waits and closing asks.
    void setRunActive(bool active);
    bool runActive() const;
    // Shows the window (also from the tray) above the others: another
    // Qmartex started on the same data folder asks for it.
    void bringToFront();
    // The download run plugs in here; until then "开始下载" stays disabled.
    void setStartHandler(std::function<void()> handler);
    // "铺货规则" on the tool bar and in the Tools menu opens what is plugged in here.
    void setListingRulesHandler(std::function<void()> handler);
    // A control of the download placed on the option bar, after the version buttons.
    void addOptionWidget(QWidget* widget);
    // "复查价格库存" on the tool bar: the re-check of every line shown.
    void setRecheckHandler(std::function<void()> handler);

    // Handlers.
    void startupTimerTick();
    void tipsTimerTick();
    void chooseOutputFile();
    void onlineUpdateClick();
    void aboutClick();
    void openFileLocationClick();
    // "联机帮助" and "帮助", "官方网站", "意见反馈": say so when the address is
    // not set or the desktop cannot open it.
    void helpClick();
    void homePageClick();
    void feedbackClick();
    void minimizeToTrayClick();
    void restoreFromTray();
    void calculatorClick();
    void toggleDebug();

    QTimer* startupTimer() { return &m_startupTimer; }
    QTimer* tipsTimer() { return &m_tipsTimer; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    QMenu* trayMenu() const { return m_trayMenu; }
    MarqueeLabel* tipsMarquee() const { return m_marquee; }
    AboutBox* aboutBox() const { return m_about; }
    // The crawler dialog, made on first use and kept.
    AddUrlDialog* crawlerDialog() const { return m_crawlerDialog; }
    // The download run behind "开始下载".
    DownloadController* download() const { return m_download; }
    RecheckController* recheck() const { return m_recheck; }

signals:
    // The window has closed; the program ends.
    void closed();
    // The tips step has shown its text.
    void tipsShown(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void placeOptionRows();

private:
    void buildMenus();
    void buildToolBar();
    QWidget* buildOptionBar();
    void setColor();
    bool trayUsable() const;
    bool openCrawler(std::int64_t groupId, const QString& caption);
    // The package path, the options, the check marks and the column widths.
    void storeState();
    void openAddress(const QString& address, const QString& what, const QString& key);

    MainWindowContext m_ctx;
    std::unique_ptr<Prompter> m_ownPrompter;
    Prompter* m_prompter;
    QString m_version;

    QToolBar* m_toolBar = nullptr;
    QLineEdit* m_saveFile = nullptr;
    QAction* m_start = nullptr;
    QAction* m_listingRules = nullptr;
    QHBoxLayout* m_optionLayout = nullptr;
    QBoxLayout* m_optionRows = nullptr;
    QCheckBox* m_clearLink = nullptr;
    QCheckBox* m_pagePrice = nullptr;
    QCheckBox* m_descLocal = nullptr;
    QRadioButton* m_version55 = nullptr;
    QRadioButton* m_version56 = nullptr;
    QTabWidget* m_pages = nullptr;
    ItemListPage* m_page = nullptr;
    QPlainTextEdit* m_debug = nullptr;
    QLabel* m_totals = nullptr;
    QLabel* m_versionPane = nullptr;
    MarqueeLabel* m_marquee = nullptr;
    ProgressPanel* m_panel = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    AboutBox* m_about = nullptr;
    AddUrlDialog* m_crawlerDialog = nullptr;
    TipsFeed* m_tips = nullptr;
    DownloadController* m_download = nullptr;
    RecheckController* m_recheck = nullptr;
    std::function<void()> m_recheckHandler;

    QTimer m_startupTimer;
    QTimer m_tipsTimer;
    std::function<void()> m_startHandler;
    std::function<void()> m_listingRulesHandler;
    bool m_endWithoutStoring = false;
    bool m_closed = false;
    bool m_shownOnce = false;
};

} // namespace qm
