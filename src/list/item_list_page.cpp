/*
 * Shows the item lines chosen by the filter bar in a tree view over ItemListModel, with a
 * keyword-list panel, a context menu for check marks, copying, export, moving and deleting, and
 * group management. Reloads go through refreshData, which first stores any changed check marks
 * (autoSaveStatus), then loads rows from the store behind the progress panel and recounts the
 * totals. The flag m_fittingTitle is set around every width change made by the code, so the
 * sectionResized handler treats only the user's drags as changes to store and refits the title
 * column after them. While m_runActive is set, deleting, moving and group editing are refused.
 */
#include "item_list_page.h"

#include "base/guarded.h"
#include "core/clock.h"
#include "core/text_helpers.h"
#include "list/checked_combo_box.h"
#include "list/groups.h"
#include "list/move_to_group_dialog.h"
#include "store/store.h"
#include "widgets/open_external.h"
#include "widgets/progress_panel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Caption of the warning boxes; each use wraps it with QString::fromUtf16.
constexpr auto kCaption = u"提示";

// The title column never shrinks below this when the window is narrow; the
// list scrolls sideways instead.
constexpr int kNarrowestTitle = 200;

// Width a cell needs to show its text (and check box and image) in full.
int cellWidth(const QTreeView* view, const QString& text, bool checkAndImage)
{
    // Builds the same style option the view would paint a cell with, so the style's own size hint
    // decides the width instead of a bare font measure.
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.font = view->font();
    option.fontMetrics = QFontMetrics(view->font());
    option.text = text;
    option.features = QStyleOptionViewItem::HasDisplay;
    if (checkAndImage) {
        option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
        option.decorationSize = view->iconSize();
        // A checked box is measured because the indicator's size is what matters, whatever the
        // line's real mark.
        option.checkState = Qt::Checked;
    }
    QStyle* style = view->style();
    // One focus-frame margin plus a pixel on each side, then 4 spare pixels: a content width of
    // 120 with a margin metric of 2 gives 120 + 2 * 3 + 4 = 130.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return style->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view).width() + 2 * margin + 4;
}

} // namespace

// Default widths are set before the stored ones, so stored widths win and any column the store
// leaves out keeps its default.
ItemListPage::ItemListPage(const Context& context, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_model(new ItemListModel(this))
    , m_view(new QTreeView(this))
{
    setObjectName(u"itemListPage"_s);

    auto* bar = new QWidget(this);
    buildFilterBar(bar);

    m_view->setObjectName(u"listView"_s);
    m_view->setModel(m_model);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setItemsExpandable(false);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setAllColumnsShowFocus(true);
    // Sorting is done by the model through sortByColumn on header clicks, not by the view.
    m_view->setSortingEnabled(false);
    m_view->setIconSize(QSize(16, 16));
    m_view->header()->setSectionsClickable(true);
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setMinimumSectionSize(1);
    m_view->header()->setSectionResizeMode(QHeaderView::Interactive);
    setDefaultColumnWidths();
    restoreColumnWidths();
    // "变化" stays out of the way until the first re-check gives a line a text.
    m_view->setColumnHidden(ItemRow::Change, true);
    // Any dataChanged range that covers the change column (as when a line gets a change text)
    // reveals that column and widens it for just those rows.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (topLeft.column() <= ItemRow::Change && ItemRow::Change <= bottomRight.column()) {
                    showChangeColumn();
                    fitChangeColumn(topLeft.row(), bottomRight.row());
                }
            });
    // sectionResized also fires for widths set by the code; those run with m_fittingTitle set and
    // are ignored here. A user drag marks the widths for storing and, unless the title itself was
    // dragged, hands the leftover space to the title.
    connect(m_view->header(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
        if (m_fittingTitle)
            return;
        m_widthsDragged = true;
        if (column != ItemRow::Title)
            fitTitleColumn();
    });
    // Selected lines stay visible when the list loses the focus.
    QPalette palette = m_view->palette();
    // Copies the active highlight colours into the inactive group, so inactive and active
    // selections look the same.
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    m_view->setPalette(palette);
    connect(m_view->header(), &QHeaderView::sectionClicked, this, &ItemListPage::sortByColumn);
    prepareListSort();
    // Every change of marks and every reload updates the totals line and the tick-all box.
    connect(m_model, &ItemListModel::checkedCountChanged, this, &ItemListPage::showCounts);

    // The first steps, in the list area while the list has no rows at all.
    m_firstSteps = new QLabel(m_view->viewport());
    m_firstSteps->setObjectName(u"firstSteps"_s);
    m_firstSteps->setAlignment(Qt::AlignCenter);
    m_firstSteps->setWordWrap(true);
    m_firstSteps->setTextFormat(Qt::PlainText);
    // Clicks and the context menu reach the empty list through the label.
    m_firstSteps->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_firstSteps->setStyleSheet(u"QLabel#_FirstSteps { color: rgb(60,60,60); background: transparent; }"_s);
    m_firstSteps->setText(u"还没有宝贝链接。开始使用：\n\n"
                          u"1. 点击“分组管理” → “新建分组”，输入组名；\n"
                          u"2. 在分组下拉框中勾选这个分组；\n"
                          u"3. 点击工具栏上的“搜索添加对方店铺宝贝”，搜索对方店铺的宝贝，"
                          u"或在打开的窗口中粘贴宝贝链接（每行一个）后点“添加至下载源”。"_s);
    // Only updateTotals shows it, and only when the store and the list are both empty.
    m_firstSteps->hide();
    // The filter keeps the label inset in the viewport and refits the title column whenever the
    // viewport is resized.
    m_view->viewport()->installEventFilter(this);

    // The keyword list panel, right of the list, shown in mode "列表".
    m_listPanel = new QWidget(this);
    m_listPanel->setObjectName(u"listKeyword"_s);
    m_listPanel->setFixedWidth(298);
    m_list = new QPlainTextEdit(m_listPanel);
    m_list->setObjectName(u"list"_s);
    m_listTotal = new QLabel(u"共 0 项"_s, m_listPanel);
    m_listTotal->setObjectName(u"listTotal"_s);
    auto* listLabel = new QLabel(u"请输入列表关键字,每行一关键字：(以标题搜索)"_s, m_listPanel);
    listLabel->setWordWrap(true);
    auto* panelLayout = new QVBoxLayout(m_listPanel);
    panelLayout->setContentsMargins(4, 0, 0, 0);
    panelLayout->addWidget(listLabel);
    panelLayout->addWidget(m_list, 1);
    panelLayout->addWidget(m_listTotal);
    m_listPanel->hide();
    // Counts with textLines, the same split currentFilter uses for listLines, so the total shown
    // is the number of keywords the filter will get.
    connect(m_list, &QPlainTextEdit::textChanged, this, [this] {
        m_listTotal->setText(u"共 "_s + QString::number(textLines(m_list->toPlainText()).size()) + u" 项"_s);
    });

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_view, 1);
    body->addWidget(m_listPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(bar);
    layout->addLayout(body, 1);

    buildContextMenu();
}

// Every filter widget is read again by currentFilter at each reload; only the group ticks are
// stored at once.
void ItemListPage::buildFilterBar(QWidget* bar)
{
    m_select = new QCheckBox(u"宝贝列表"_s, bar);
    m_select->setObjectName(u"select"_s);
    connect(m_select, &QCheckBox::clicked, this, &ItemListPage::selectClick);

    m_groupButton = new QPushButton(u"分组管理"_s, bar);
    m_groupButton->setObjectName(u"groupMenu"_s);
    m_groupMenu = new QMenu(m_groupButton);
    m_groupMenu->addAction(u"新建分组"_s, this, &ItemListPage::newGroupClick);
    m_groupMenu->addAction(u"修改组名"_s, this, &ItemListPage::renameGroupClick);
    m_deleteGroupAction = m_groupMenu->addAction(u"删除分组"_s, this, &ItemListPage::deleteGroupClick);
    m_groupButton->setMenu(m_groupMenu);

    m_group = new CheckedComboBox(bar);
    m_group->setObjectName(u"group"_s);
    m_group->setMinimumWidth(180);
    // Each change of ticks is written to the store straight away; a failing write is reported
    // through the prompter by guarded.
    connect(m_group, &CheckedComboBox::checkedTextChanged, this, [this](const QString& text) {
        guarded(*m_ctx.prompter, [&] { writeParameter(*m_ctx.db, Setting::GroupFilter, text); });
    });

    m_status = new QComboBox(bar);
    m_status->setObjectName(u"statusFilter"_s);
    m_status->addItems({u"全部"_s, u"已下载"_s, u"未下载"_s});

    m_keywordMode = new QComboBox(bar);
    m_keywordMode->setObjectName(u"keywordChoice"_s);
    m_keywordMode->addItems({u"关键字"_s, u"列表"_s});
    // Index 1 is list mode: the keyword panel takes over and the single keyword field is disabled;
    // currentFilter reads the same index.
    connect(m_keywordMode, &QComboBox::currentIndexChanged, this, [this](int index) {
        const bool listMode = index == 1;
        m_listPanel->setVisible(listMode);
        m_keyword->setEnabled(!listMode);
    });

    m_keyword = new QLineEdit(bar);
    m_keyword->setObjectName(u"keyword"_s);
    m_keyword->setFixedWidth(190);
    // Enter in the keyword field does what the search button does.
    connect(m_keyword, &QLineEdit::returnPressed, this, &ItemListPage::refreshClick);

    m_changedOnly = new QCheckBox(u"只显示有变化的"_s, bar);
    m_changedOnly->setObjectName(u"changedOnly"_s);
    m_changedOnly->setToolTip(u"只显示最近一次复查时价格、库存或上下架有变化或复查失败的宝贝"_s);
    // A filter: it applies as soon as it is ticked.
    connect(m_changedOnly, &QCheckBox::toggled, this, &ItemListPage::refreshData);

    m_refresh = new QToolButton(bar);
    m_refresh->setObjectName(u"refresh"_s);
    m_refresh->setText(u"搜索"_s);
    m_refresh->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_refresh, &QToolButton::clicked, this, &ItemListPage::refreshClick);

    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_select);
    layout->addWidget(m_groupButton);
    layout->addWidget(m_group);
    layout->addWidget(m_status);
    layout->addWidget(m_keywordMode);
    layout->addWidget(m_keyword);
    layout->addWidget(m_changedOnly);
    layout->addWidget(m_refresh);
    layout->addStretch();
}

// The delete, move and group-delete actions are kept as members so setRunActive can disable them
// while a run is active.
void ItemListPage::buildContextMenu()
{
    m_contextMenu = new QMenu(this);
    m_contextMenu->addAction(u"全选(&A)"_s, this, &ItemListPage::selectAllLines);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(u"全部勾选(&Q)"_s, this, [this] { checkAllLines(true); });
    m_contextMenu->addAction(u"取消所有勾选"_s, this, [this] { checkAllLines(false); });
    m_contextMenu->addAction(u"选中-勾选"_s, this, [this] { checkSelectedLines(true); });
    m_contextMenu->addAction(u"选中-取消勾选"_s, this, [this] { checkSelectedLines(false); });
    m_contextMenu->addSeparator();
    m_deleteLinesAction =
        m_contextMenu->addAction(u"删除选中项(&D)"_s, this, &ItemListPage::deleteLinesClick);
    // The Delete key in the list does the same, question and all.
    m_deleteLinesAction->setShortcut(QKeySequence::Delete);
    // The Delete shortcut only fires while the focus is in the list view, to which the action is
    // added below.
    m_deleteLinesAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_view->addAction(m_deleteLinesAction);
    m_contextMenu->addSeparator();
    QMenu* copy = m_contextMenu->addMenu(u"复制文本"_s);
    copy->addAction(u"复制宝贝链接地址(URL)"_s, this, [this] { copyTextUrl(ItemRow::Url); });
    copy->addAction(u"复制宝贝名称"_s, this, [this] { copyTextUrl(ItemRow::Title); });
    m_contextMenu->addAction(u"选中项另存为..."_s, this, &ItemListPage::exportClick);
    m_moveAction = m_contextMenu->addAction(u"移动到组..."_s, this, &ItemListPage::moveClick);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(u"打开所选项网页地址(&T)"_s, this, &ItemListPage::openPageClick);
    m_contextMenu->addSeparator();
    // The action only works once an opener has been set; without one it does nothing.
    QAction* recheck = m_contextMenu->addAction(u"复查价格库存"_s, this, [this] {
        if (m_recheckOpener)
            m_recheckOpener(true);
    });
    recheck->setObjectName(u"recheckSelected"_s);

    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // customContextMenuRequested gives viewport coordinates for a scroll area, so the point is
    // mapped from the viewport to the screen.
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_contextMenu->popup(m_view->viewport()->mapToGlobal(at)); });
}

// False when no progress panel was given; while the panel is up, the handlers that reload or
// change marks return at once.
bool ItemListPage::panelVisible() const
{
    return m_ctx.panel && m_ctx.panel->isVisible();
}

// A snapshot of the filter bar and the keyword panel, taken once per reload.
ListFilter ItemListPage::currentFilter() const
{
    ListFilter filter;
    filter.groupText = m_group->text();
    filter.status = m_status->currentIndex() == 1   ? StatusFilter::Done
                    : m_status->currentIndex() == 2 ? StatusFilter::Todo
                                                    : StatusFilter::All;
    filter.mode = m_keywordMode->currentIndex() == 1 ? KeywordMode::List : KeywordMode::Keyword;
    filter.keyword = m_keyword->text();
    filter.listLines = textLines(m_list->toPlainText());
    filter.changedOnly = m_changedOnly->isChecked();
    return filter;
}

// Sorted ascending, so constFirst is the topmost selected line; empty when nothing is selected.
QList<int> ItemListPage::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ItemListPage::setKeywordMode(int index)
{
    m_keywordMode->setCurrentIndex(index);
}

// The combo is refilled from the store and the stored ticks are applied again; a stored name that
// no longer exists is dropped, and the shorter text is written back so the store matches the
// combo.
void ItemListPage::reloadGroups()
{
    guarded(*m_ctx.prompter, [&] {
        m_group->clearNames();
        for (const QString& name : groupNamesForFilter(*m_ctx.db))
            m_group->addName(name);
        const QString stored = readParameter(*m_ctx.db, Setting::GroupFilter);
        if (stored.isEmpty())
            return;
        // Every check rewrites row 4; when no stored name is found at all no
        // check happens, so row 4 is set here to hold only the names found.
        for (const QString& name : splitText(stored, u","))
            m_group->checkName(name);
        if (m_group->text() != stored)
            writeParameter(*m_ctx.db, Setting::GroupFilter, m_group->text());
    });
}

// m_allRows counts every line in the store regardless of the filter, so a filter that hides every
// line does not bring back the first steps.
void ItemListPage::updateTotals()
{
    guarded(*m_ctx.prompter, [&] {
        m_allRows = countListRows(*m_ctx.db);
        showCounts();
        m_firstSteps->setVisible(m_allRows == 0 && m_model->rowCount() == 0);
    });
}

// The totals label may be absent. An empty list leaves the tick-all box unticked.
void ItemListPage::showCounts()
{
    const int shown = m_model->rowCount();
    const int checked = m_model->checkedCount();
    if (m_ctx.totals)
        m_ctx.totals->setText(totalsText(m_allRows, shown, checked));
    // The tick-all box says whether every line shown is checked.
    m_select->setChecked(shown > 0 && checked == shown);
}

// The handlers also check m_runActive, so a call that reaches them another way is refused as well.
void ItemListPage::setRunActive(bool active)
{
    m_runActive = active;
    for (QAction* action : {m_deleteGroupAction, m_deleteLinesAction, m_moveAction})
        action->setEnabled(!active);
    m_groupButton->setEnabled(!active);
}

// Returning while the panel is up stops a second reload from starting while processEvents lets
// clicks through during a load.
void ItemListPage::refreshData()
{
    if (panelVisible())
        return;
    // No reload drops the marks made on screen.
    if (!autoSaveStatus())
        return;
    // The panel covers the page control when there is one, otherwise this page.
    ProgressPanel* panel = m_ctx.panel;
    if (panel) {
        panel->placeOverPage(m_ctx.pageControl ? m_ctx.pageControl : this);
        panel->show();
        panel->raise();
        panel->setCaption(u"读取数据中..."_s);
    }
    // The page is disabled before events are pumped, so no input reaches the list while it is
    // cleared and loaded.
    setEnabled(false);
    QApplication::processEvents();
    // Cancel is cleared only after the pending events are handled, so a cancel left over from
    // earlier does not stop this load.
    if (panel)
        panel->clearCancel();
    m_model->clear();
    // The lines come in the store's order: no column is sorted any more.
    m_view->header()->setSortIndicatorShown(false);

    const ListFilter filter = currentFilter();
    guarded(*m_ctx.prompter, [&] {
        // The progress callback returns false once cancel is asked for, which tells loadItemRows
        // to stop.
        QList<ItemRow> rows = loadItemRows(*m_ctx.db, filter, [&](qsizetype done, qsizetype total) {
            if (panel)
                panel->setCaption(u"读取数据中..."_s + QString::number(done) + u'/' + QString::number(total));
            QApplication::processEvents();
            return !(panel && panel->cancelRequested());
        });
        m_model->setRows(std::move(rows));
        // The change column is also revealed when the store holds recheck marks, even if no loaded
        // line has a change text.
        if (m_view->isColumnHidden(ItemRow::Change) && anyRecheckMarks(*m_ctx.db))
            showChangeColumn();
        // With no rows the range is 0 to -1 and nothing is measured.
        fitChangeColumn(0, m_model->rowCount() - 1);
    });
    updateTotals();
    if (panel)
        panel->hide();
    setEnabled(true);
}

// Without changes the store is not touched. The marks become the stored ones only after a
// successful save, so a failed save leaves them changed, stops the reload and is tried again next
// time.
bool ItemListPage::autoSaveStatus()
{
    const QList<CheckMark> marks = m_model->changedMarks();
    if (marks.isEmpty())
        return true;
    if (!guarded(*m_ctx.prompter, [&] { saveCheckMarks(*m_ctx.db, marks); }))
        return false;
    m_model->acceptStoredMarks();
    return true;
}

// -1 when no line is checked.
int ItemListPage::getURLIndex() const
{
    return m_model->firstCheckedRow();
}

void ItemListPage::refreshClick()
{
    if (panelVisible())
        return;
    refreshData(); // stores the marks first
}

// The box has already toggled when this runs; while the panel is up, showCounts sets it back to
// match the list.
void ItemListPage::selectClick(bool checked)
{
    if (panelVisible()) {
        showCounts(); // the box goes back to what the list says
        return;
    }
    m_model->setAllChecked(checked);
}

void ItemListPage::selectAllLines()
{
    m_view->selectAll();
}

void ItemListPage::checkAllLines(bool checked)
{
    m_model->setAllChecked(checked);
}

void ItemListPage::checkSelectedLines(bool checked)
{
    m_model->setChecked(selectedRows(), checked);
}

// The direction flips after every click whatever the column, so two clicks on one column sort
// ascending then descending, and a click on another column takes the direction that is next.
void ItemListPage::sortByColumn(int column)
{
    m_model->sortRows(column, m_sortDescending);
    m_view->header()->setSortIndicator(column, m_sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    m_view->header()->setSortIndicatorShown(true);
    m_sortDescending = !m_sortDescending;
}

// With several groups ticked only the first in the filter text is used; a lookup error is reported
// and stops here. The list reloads only when the opener returns true.
void ItemListPage::openCrawlerDialog()
{
    if (panelVisible())
        return;
    const QString text = m_group->text();
    if (text.isEmpty()) {
        m_ctx.prompter->showMessage(
            QString::fromUtf16(kCaption),
            u"使用搜索添加宝贝链接地址(URL)前,请先选择组.(如果选择多组,将以第一个组为准)"_s,
            Prompter::Icon::Warning);
        return;
    }
    // The text is not empty here, so splitText gives at least one name only if it keeps non-empty
    // parts, which the empty check above relies on.
    const QString first = splitText(text, u",").constFirst();
    std::int64_t groupId = 0;
    if (!guarded(*m_ctx.prompter, [&] { groupId = findGroupId(*m_ctx.db, first); }))
        return;
    if (m_crawlerOpener && m_crawlerOpener(groupId, u"搜索添加宝贝链接(URL)-"_s + first))
        refreshData();
}

void ItemListPage::newGroupClick()
{
    if (m_runActive)
        return;
    // Cancelling the question gives no value and nothing happens.
    const std::optional<QString> name = m_ctx.prompter->askText(u"新建组"_s, u"请输入新组名:"_s, QString());
    if (!name)
        return;
    guarded(*m_ctx.prompter, [&] {
        // The name createGroup returns is the one added to the combo; no value means nothing was
        // created.
        if (const std::optional<QString> stored = createGroup(*m_ctx.db, *m_ctx.prompter, *name))
            m_group->addName(*stored);
    });
}

// Renames the first ticked group only.
void ItemListPage::renameGroupClick()
{
    if (m_runActive)
        return;
    const QString text = m_group->text();
    if (text.isEmpty()) {
        m_ctx.prompter->showMessage(QString::fromUtf16(kCaption),
                                    u"请选择组.(如果选择多组,将以第一个组为准)"_s, Prompter::Icon::Warning);
        return;
    }
    const QString old = splitText(text, u",").constFirst();
    const std::optional<QString> entered =
        m_ctx.prompter->askText(u"修改组名:"_s + u'"' + old + u'"', u"请输入新组名:"_s, old);
    if (!entered)
        return;
    bool renamed = false;
    guarded(*m_ctx.prompter, [&] {
        renamed = renameGroup(*m_ctx.db, *m_ctx.prompter, old, *entered);
        if (!renamed)
            return;
        // The filter keeps its ticks: the renamed group stays ticked under its new name.
        QStringList ticked = m_group->checkedNames();
        for (QString& name : ticked) {
            if (name == old)
                name = entered->trimmed();
        }
        writeParameter(*m_ctx.db, Setting::GroupFilter, ticked.join(u','));
    });
    if (!renamed)
        return;
    // reloadGroups rebuilds the combo from the store and re-ticks from the parameter just written.
    reloadGroups();
    // The group column shows the new name.
    refreshData();
}

void ItemListPage::deleteGroupClick()
{
    if (m_runActive)
        return;
    bool deleted = false;
    // The whole filter text goes to deleteGroups, which does its own asking through the prompter.
    guarded(*m_ctx.prompter, [&] { deleted = deleteGroups(*m_ctx.db, *m_ctx.prompter, m_group->text()); });
    if (deleted) {
        reloadGroups();
        refreshData();
    }
}

// Keys are taken from the model before the store call, because the reload afterwards replaces the
// rows.
void ItemListPage::deleteLinesClick()
{
    if (m_runActive)
        return;
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        m_ctx.prompter->showMessage(QString::fromUtf16(kCaption), u"请选择要删除的项"_s,
                                    Prompter::Icon::Warning);
        // The focus goes back to the list so the Delete key works again.
        m_view->setFocus();
        return;
    }
    QList<std::int64_t> keys;
    for (const int row : rows)
        keys.append(m_model->row(row).key);
    bool deleted = false;
    guarded(*m_ctx.prompter, [&] {
        // The link of the topmost selected line goes along with the keys.
        deleted = deleteItemRows(*m_ctx.db, *m_ctx.prompter, keys, m_model->row(rows.constFirst()).url);
    });
    if (deleted)
        refreshData();
}

// Cells of the selected lines, top to bottom, joined by CRLF; an empty text at the top adds no
// leading separator, so texts "" and "b" give "b".
void ItemListPage::copyTextUrl(int cell)
{
    QString result;
    for (const int row : selectedRows()) {
        const QString& text = m_model->row(row).cell(cell);
        if (result.isEmpty())
            result = text;
        else
            result += u"\r\n"_s + text;
    }
    if (!result.isEmpty())
        QApplication::clipboard()->setText(result);
}

void ItemListPage::exportClick()
{
    // Falls back to the home folder when no folder callback is set, it gives nothing, or the path
    // is not a folder.
    QString folder = m_exportFolder ? m_exportFolder() : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString proposed =
        QDir(folder).filePath(u"宝贝链接_"_s + currentDateTime().toString(u"yyMMddHHmm"_s) + u".txt"_s);
    // The link lines (they can be pasted back), or the table for a spreadsheet.
    const std::optional<QString> path =
        m_ctx.prompter->askSaveFileName(u"另存为"_s, u"txt"_s, u"文本文件 (*.txt);;表格 (*.csv)"_s, proposed);
    if (!path)
        return;
    // Pointers into the model's rows, valid only until the next reset, so they are used at once.
    QList<const ItemRow*> rows;
    for (const int row : selectedRows())
        rows.append(&m_model->row(row));
    exportItemRows(*m_ctx.prompter, rows, *path);
}

void ItemListPage::openPageClick()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // Only the topmost selected line is opened.
    const QString link = m_model->row(rows.constFirst()).url;
    // Tolerant parsing accepts links with small faults, such as stray spaces.
    const QUrl url(link, QUrl::TolerantMode);
    // Item links are web pages; nothing else is handed to the desktop.
    if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s)) {
        message(u"不是网页地址,无法打开:"_s + link);
        return;
    }
    openExternally(*m_ctx.prompter, url,
                   u"无法打开网页地址:"_s + link + u"\r\n没有找到能打开网页的浏览器."_s);
}

void ItemListPage::message(const QString& text)
{
    m_ctx.prompter->showMessage(QString::fromUtf16(kCaption), text, Prompter::Icon::Warning);
}

void ItemListPage::moveClick()
{
    if (m_runActive)
        return;
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        m_ctx.prompter->showMessage(QString::fromUtf16(kCaption), u"请选择要移动到组的项"_s,
                                    Prompter::Icon::Warning);
        return;
    }
    QList<std::int64_t> keys;
    for (const int row : rows)
        keys.append(m_model->row(row).key);
    if (!m_moveDialog)
        m_moveDialog = new MoveToGroupDialog(*m_ctx.db, *m_ctx.prompter, window());
    if (m_moveDialog->moveRows(keys))
        refreshData();
}

void ItemListPage::setDefaultColumnWidths()
{
    // Set so that these widths are not taken for user drags.
    m_fittingTitle = true;
    for (int column = 0; column < ItemRow::ColumnCount; ++column)
        m_view->setColumnWidth(column, ItemListModel::columnWidth(column));
    // The status and the link show in full; the title takes what is left.
    m_view->setColumnWidth(ItemRow::Status, std::max({ItemListModel::columnWidth(ItemRow::Status),
                                                      cellWidth(m_view, RowStatus::notDownloaded(), true),
                                                      cellWidth(m_view, RowStatus::downloaded(), true),
                                                      cellWidth(m_view, RowStatus::downloading(), true)}));
    m_view->setColumnWidth(
        ItemRow::Url,
        std::max(ItemListModel::columnWidth(ItemRow::Url),
                 cellWidth(m_view, u"https://detail.tmall.com/item.htm?id=520000000000"_s, false)));
    m_fittingTitle = false;
    fitTitleColumn();
}

void ItemListPage::restoreColumnWidths()
{
    QList<int> widths;
    guarded(*m_ctx.prompter, [&] { widths = loadColumnWidths(*m_ctx.db); });
    if (widths.isEmpty())
        return;
    m_fittingTitle = true;
    // The title is skipped because fitTitleColumn always sets its width from the space left.
    for (int column = 0; column < ItemRow::ColumnCount; ++column) {
        // A column added since the widths were stored keeps its default width.
        if (column != ItemRow::Title && widths[column] >= 0)
            m_view->setColumnWidth(column, widths[column]);
    }
    m_fittingTitle = false;
    fitTitleColumn();
}

void ItemListPage::storeColumnWidths()
{
    // Only widths the user dragged are written; the flag clears after a successful write, so a
    // failed one is tried again.
    if (!m_widthsDragged)
        return;
    QList<int> widths;
    for (int column = 0; column < ItemRow::ColumnCount; ++column) {
        // A hidden column has no width of its own on screen.
        widths.append(m_view->isColumnHidden(column) ? ItemListModel::columnWidth(column)
                                                     : m_view->columnWidth(column));
    }
    if (guarded(*m_ctx.prompter, [&] { qm::storeColumnWidths(*m_ctx.db, widths); }))
        m_widthsDragged = false;
}

// Unhiding runs with m_fittingTitle set so it is not taken for a drag; the title then gives up the
// space.
void ItemListPage::showChangeColumn()
{
    if (!m_view->isColumnHidden(ItemRow::Change))
        return;
    m_fittingTitle = true;
    m_view->setColumnHidden(ItemRow::Change, false);
    m_fittingTitle = false;
    fitTitleColumn();
}

// "变化" is as wide as the longest text of the lines first..last ("涨价 99.00→109.00");
// the title gives way. The column only widens: the other lines' texts still fit.
void ItemListPage::fitChangeColumn(int first, int last)
{
    if (m_view->isColumnHidden(ItemRow::Change))
        return;
    // The set keeps each distinct text once, so each is measured once; the range is clipped to 0
    // through rowCount - 1.
    QSet<QString> texts;
    for (int row = std::max(first, 0); row <= last && row < m_model->rowCount(); ++row) {
        if (const QString& text = m_model->row(row).change; !text.isEmpty())
            texts.insert(text);
    }
    int needed = 0;
    for (const QString& text : std::as_const(texts))
        needed = std::max(needed, cellWidth(m_view, text, false));
    // Narrower texts never shrink the column.
    if (needed <= m_view->columnWidth(ItemRow::Change))
        return;
    m_fittingTitle = true;
    m_view->setColumnWidth(ItemRow::Change, needed);
    m_fittingTitle = false;
    fitTitleColumn();
}

// The title gets the viewport width less every visible other column, but no less than
// kNarrowestTitle: a viewport of 900 with 760 taken gives 140, so 200 is used and the list scrolls
// sideways.
void ItemListPage::fitTitleColumn()
{
    int others = 0;
    for (int column = 0; column < ItemRow::ColumnCount; ++column) {
        if (column != ItemRow::Title && !m_view->isColumnHidden(column))
            others += m_view->columnWidth(column);
    }
    const int free = m_view->viewport()->width() - others;
    // Setting the title width fires sectionResized too, which the flag makes it ignore.
    m_fittingTitle = true;
    m_view->setColumnWidth(ItemRow::Title, std::max(kNarrowestTitle, free));
    m_fittingTitle = false;
}

bool ItemListPage::eventFilter(QObject* watched, QEvent* event)
{
    // The label keeps a 24-pixel inset on every side of the viewport.
    if (watched == m_view->viewport() && event->type() == QEvent::Resize) {
        m_firstSteps->setGeometry(m_view->viewport()->rect().adjusted(24, 24, -24, -24));
        fitTitleColumn();
    }
    // The event is still passed on, so the viewport handles its own resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace qm
