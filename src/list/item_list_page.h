#pragma once

#include "base/prompter.h"
#include "list/item_list_model.h"
#include "store/database.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeView;

namespace qm {

class CheckedComboBox;
class ProgressPanel;
class MoveToGroupDialog;

// The page of the main window: the filter bar, the checkable item list and
// the keyword list panel, with the group and row operations.
class ItemListPage : public QWidget
{
    Q_OBJECT
public:
    struct Context
    {
        Database* db = nullptr;
        Prompter* prompter = nullptr;
        ProgressPanel* panel = nullptr; // the window's progress panel and cancel flag
        QLabel* totals = nullptr;       // the status bar pane of the totals
        QWidget* pageControl = nullptr; // the page the progress panel is centred on
    };

    // Opens the crawler dialog for a group: (group key or 0, dialog caption);
    // true when it closed with OK.
    using CrawlerOpener = std::function<bool(std::int64_t groupId, const QString& caption)>;

    ItemListPage(const Context& context, QWidget* parent = nullptr);

    // Fills the group filter with the stored groups and ticks the stored choice.
    void reloadGroups();
    // Counts every stored line and shows the totals in their status bar pane.
    void updateTotals();
    // Stores the marks changed on screen, then reloads. When the marks
    // cannot be stored the list stays as it is, marks and all.
    void refreshData();
    // Stores the marks changed in the window since the load (or the last
    // store), and only those: marks set meanwhile by another program stay.
    // False (after an error message) when they could not be stored.
    bool autoSaveStatus();
    int getURLIndex() const;

    // While a download runs, the operations that would take lines away from
    // it are disabled: "删除分组", "删除选中项", "移动到组..." and "分组管理".
    void setRunActive(bool active);
    bool runActive() const { return m_runActive; }

    // Column widths the user dragged are kept across restarts.
    void storeColumnWidths();

    void setKeywordMode(int index);
    void setCrawlerOpener(CrawlerOpener opener) { m_crawlerOpener = std::move(opener); }
    // Starts the re-check: of the selected lines (true) or of every line shown.
    void setRecheckOpener(std::function<void(bool selectedOnly)> opener)
    {
        m_recheckOpener = std::move(opener);
    }
    // The folder the export dialog starts in (the package folder); the home
    // folder when unset or missing.
    void setExportFolder(std::function<QString()> folder) { m_exportFolder = std::move(folder); }

    // Tool button "搜索添加对方店铺宝贝".
    void openCrawlerDialog();

    // Group menu.
    void newGroupClick();
    void renameGroupClick();
    void deleteGroupClick();

    // Filter bar.
    void refreshClick();
    void selectClick(bool checked);

    // Context menu.
    void selectAllLines();
    void checkAllLines(bool checked);
    void checkSelectedLines(bool checked);
    void deleteLinesClick();
    void copyTextUrl(int cell);
    void exportClick();
    void openPageClick();
    void moveClick();

    // A click on a column header: sorts, then flips the shared direction.
    void sortByColumn(int column);

    ItemListModel* model() const { return m_model; }
    QTreeView* view() const { return m_view; }
    CheckedComboBox* groupBox() const { return m_group; }
    QCheckBox* changedOnlyBox() const { return m_changedOnly; }
    QMenu* contextMenu() const { return m_contextMenu; }
    QMenu* groupMenu() const { return m_groupMenu; }
    // The first steps shown in the list area while the list has no rows at all.
    QLabel* firstStepsHint() const { return m_firstSteps; }
    ListFilter currentFilter() const;
    // Rows of the selected lines, in list order.
    QList<int> selectedRows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFilterBar(QWidget* bar);
    void buildContextMenu();
    bool panelVisible() const;
    void setDefaultColumnWidths();
    void restoreColumnWidths();
    // The title column takes the width the other columns leave.
    void fitTitleColumn();
    void showChangeColumn();
    void fitChangeColumn(int first, int last);
    void message(const QString& text);
    // The totals pane and the tick-all box, after any change of lines or marks.
    void showCounts();

    Context m_ctx;
    ItemListModel* m_model;
    QTreeView* m_view;
    QCheckBox* m_select;
    QAction* m_deleteGroupAction = nullptr;
    QAction* m_deleteLinesAction = nullptr;
    QAction* m_moveAction = nullptr;
    std::int64_t m_allRows = 0; // the first figure of the totals, as last counted
    bool m_runActive = false;
    QPushButton* m_groupButton;
    QMenu* m_groupMenu;
    CheckedComboBox* m_group;
    QComboBox* m_status;
    QComboBox* m_keywordMode;
    QLineEdit* m_keyword;
    QCheckBox* m_changedOnly;
    QToolButton* m_refresh;
    QWidget* m_listPanel;
    QPlainTextEdit* m_list;
    QLabel* m_listTotal;
    QMenu* m_contextMenu = nullptr;
    MoveToGroupDialog* m_moveDialog = nullptr;
    QLabel* m_firstSteps = nullptr;
    CrawlerOpener m_crawlerOpener;
    std::function<void(bool)> m_recheckOpener;
    std::function<QString()> m_exportFolder;
    bool m_sortDescending = true; // one direction for all columns; the first sort is descending
    bool m_fittingTitle = false;
    bool m_widthsDragged = false;
};

} // namespace qm
