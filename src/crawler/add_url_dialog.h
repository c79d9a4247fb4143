#pragma once

#include "base/prompter.h"
#include "crawler/result_parsers.h"
#include "crawler/shop_requests.h"
#include "store/database.h"

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;

namespace qm {

class ProgressPanel;
class ShopCrawler;

// The crawler dialog: searches a shop's result pages for item links, or takes
// pasted item links, and adds them to the item list of a group.
class TfrmFormAddURL : public QDialog
{
    Q_OBJECT
public:
    TfrmFormAddURL(Database& db, Prompter& prompter, const ShopSites& sites, QWidget* parent = nullptr);
    ~TfrmFormAddURL() override;

    // The group the links go to (0 when the group was not found).
    void setGroupId(std::int64_t id) { m_groupId = id; }
    std::int64_t groupId() const { return m_groupId; }
    void showSearchBar(bool visible);

    // Handlers.
    void SearchClick();
    void StartDownloadClick();
    void Cancel2Click();
    void CancelClick();
    void URLLabelClick();
    void ToggleDebug();

    ShopCrawler* crawler() const { return m_crawler; }
    ProgressPanel* progressPanel() const { return m_panel; }
    QPlainTextEdit* linkList() const { return m_url; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void FormShow();
    void onFinished(const PageDecision& decision);
    // Stores the lines; hides the panel and closes with OK when done.
    void runIntake(const QStringList& lines, LinkLayout layout);
    void updateCount();
    void debug(const QString& text);
    QWidget* buildSearchBar();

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
    bool m_pausing = false;
};

} // namespace qm
