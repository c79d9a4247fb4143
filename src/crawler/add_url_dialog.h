#pragma once

#include "base/prompter.h"
#include "crawler/result_parsers.h"
#include "crawler/shop_requests.h"
#include "crawler/short_links.h"
#include "store/database.h"

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;

namespace qm {

class ProgressPanel;
class ShopCrawler;
class ShortLinkResolver;

// The crawler dialog: searches a shop's result pages for item links, or takes
// pasted item links, and adds them to the item list of a group.
class AddUrlDialog : public QDialog
{
    Q_OBJECT
public:
    AddUrlDialog(Database& db, Prompter& prompter, const ShopSites& sites, QWidget* parent = nullptr);
    ~AddUrlDialog() override;

    // The group the links go to (0 when the group was not found).
    void setGroupId(std::int64_t id) { m_groupId = id; }
    std::int64_t groupId() const { return m_groupId; }
    void showSearchBar(bool visible);

    // Handlers.
    void searchClick();
    void startDownloadClick();
    // Stops the intake, the short-link lookup or the crawl (the progress panel's "取消").
    void stopWork();
    void cancelClick();
    void urlLabelClick();
    void toggleDebug();

    ShopCrawler* crawler() const { return m_crawler; }
    // Resolves the short links of share texts before the correction.
    ShortLinkResolver* shortLinks() const { return m_shortLinks; }
    ProgressPanel* progressPanel() const { return m_panel; }
    QPlainTextEdit* linkList() const { return m_url; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void done(int result) override;

private:
    // Shop address, keyword and shop kind as last used; an empty link list.
    void loadSearchFields();
    void onFinished(const PageDecision& decision);
    // Resolves short links with the progress panel up; false when cancelled.
    bool resolveShortLinks(const QStringList& links, ShortLinkAnswers* answers);
    // Stores the lines, then shows what was added; hides the panel and
    // closes with OK when done (also after a cancel: rows were stored).
    // ignored: lines left out for holding no address, told in the summary.
    void runIntake(const QStringList& lines, LinkLayout layout, qsizetype ignored = 0);
    void showPanel(const QString& caption);
    void updateCount();
    void debug(const QString& text);
    QWidget* buildSearchBar();
    // The check boxes, the browser link and the two buttons under the list.
    QHBoxLayout* buildOptionsRow();
    // The hidden diagnostic log and the status bar with the line count.
    void buildDebugAndStatus();
    // The page loop and the short-link resolver, wired to the dialog.
    void connectCrawler();

    Database& m_db;
    Prompter& m_prompter;
    ShopSites m_sites;
    std::int64_t m_groupId = 0;

    QWidget* m_searchBar = nullptr;
    QComboBox* m_type = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_keyword = nullptr;
    QPushButton* m_search = nullptr;
    QPlainTextEdit* m_url = nullptr;
    QCheckBox* m_check = nullptr;
    QCheckBox* m_slow = nullptr;
    QSpinBox* m_seconds = nullptr;
    QCheckBox* m_clearCache = nullptr;
    QLabel* m_browserLink = nullptr;
    QPushButton* m_startDownload = nullptr;
    QPushButton* m_cancel = nullptr;
    ProgressPanel* m_panel = nullptr;
    QPlainTextEdit* m_debug = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_count = nullptr;
    ShopCrawler* m_crawler = nullptr;
    ShortLinkResolver* m_shortLinks = nullptr;
    bool m_pausing = false;
    // Long work of the "添加至下载源" button; while it runs, the button and
    // "搜索" do nothing, "取消" stops it and closing waits for it to stop.
    enum class Work { None, Resolving, Intake };
    Work m_work = Work::None;
    bool m_workCancelled = false;
    bool m_closeAfterWork = false;
};

} // namespace qm
