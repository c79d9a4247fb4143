/*
 * Table model over a list of ItemRow for the item list, with each column's caption and width taken
 * from kColumns. setOneChecked, setRows and setAllChecked keep m_checkedCount in step with the
 * rows' checked flags, and checkedCountChanged follows every check change. Each row also keeps
 * storedChecked: changedMarks reports the checks that differ from it, and acceptStoredMarks makes
 * them equal again. The setters change one field and signal dataChanged for that row's cell.
 * sortRows reorders through sortItemRows and moves persistent indexes with their lines.
 */
#include "item_list_model.h"

#include "store/item_snapshots.h"
#include "widgets/pictures.h"

#include <QColor>

#include <iterator>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The columns of the list, in the order of ItemRow::Column: caption and
// default width. A new column is one more row here (and in kStoredColumnOrder).
struct ColumnInfo
{
    ItemRow::Column column;
    const char16_t* caption;
    int width;
};
constexpr ColumnInfo kColumns[] = {
    {ItemRow::Status, u"状态", 80},     {ItemRow::Url, u"宝贝链接地址(URL)", 300},
    {ItemRow::Title, u"宝贝名称", 360}, {ItemRow::Group, u"分组", 80},
    {ItemRow::Sales, u"总销量", 60},    {ItemRow::Price, u"页面价格", 60},
    {ItemRow::NumIid, u"numiid", 1},    {ItemRow::Remark, u"备注", 119},
    {ItemRow::Change, u"变化", 100},
};
// Together with columnsInOrder, this makes kColumns indexable by column number; a missing or
// misplaced entry stops compilation.
static_assert(std::size(kColumns) == ItemRow::ColumnCount);

constexpr bool columnsInOrder()
{
    for (int i = 0; i < ItemRow::ColumnCount; ++i) {
        if (kColumns[i].column != i)
            return false;
    }
    return true;
}
static_assert(columnsInOrder());

QString caption(int column)
{
    return QString::fromUtf16(kColumns[column].caption);
}

} // namespace

ItemListModel::ItemListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    // Three icons; data clamps row.image into 0..2 with qBound, so an image of 5 shows icon 2 and
    // -1 shows icon 0.
    for (int i = 0; i < 3; ++i)
        m_icons[i] = rowStateIcon(i);
}

int ItemListModel::columnWidth(int column)
{
    return kColumns[column].width;
}

int ItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ItemListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ItemRow::ColumnCount;
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ItemRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    // The tool tip repeats the cell text, so a cut-off cell can still be read whole.
    case Qt::ToolTipRole:
        return row.cell(index.column());
    case Qt::CheckStateRole:
        if (index.column() == ItemRow::Status)
            return row.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DecorationRole:
        if (index.column() == ItemRow::Status)
            return m_icons[qBound(0, row.image, 2)];
        return {};
    case Qt::BackgroundRole:
        return QColor::fromRgba(setFillColor(index.row()));
    case Qt::ForegroundRole:
        // Normal tone keeps the view's colour; Alarm is red, and any other tone is green.
        if (index.column() == ItemRow::Change && row.changeTone != int(ChangeTone::Normal))
            return row.changeTone == int(ChangeTone::Alarm) ? QColor(200, 0, 0) : QColor(0, 140, 0);
        return {};
    default:
        return {};
    }
}

bool ItemListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only the check of the status column can be edited.
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != ItemRow::Status)
        return false;
    setOneChecked(index.row(), value.toInt() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit checkedCountChanged(m_checkedCount);
    return true;
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ItemRow::ColumnCount)
        return caption(section);
    return {};
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == ItemRow::Status)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

void ItemListModel::setOneChecked(qsizetype row, bool checked)
{
    ItemRow& line = m_rows[row];
    // The count moves only on a real change, so setting the same state twice does not make it
    // drift.
    if (line.checked != checked)
        m_checkedCount += checked ? 1 : -1;
    line.checked = checked;
}

void ItemListModel::setRows(QList<ItemRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // The count is rebuilt from the new rows, since their checks come with them.
    m_checkedCount = 0;
    for (const ItemRow& row : std::as_const(m_rows))
        m_checkedCount += row.checked ? 1 : 0;
    endResetModel();
    emit checkedCountChanged(m_checkedCount);
}

void ItemListModel::clear()
{
    setRows({});
}

void ItemListModel::setAllChecked(bool checked)
{
    for (ItemRow& row : m_rows)
        row.checked = checked;
    // Every row now has the same state, so the count is set directly instead of being counted.
    m_checkedCount = checked ? int(m_rows.size()) : 0;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 0), {Qt::CheckStateRole});
    emit checkedCountChanged(m_checkedCount);
}

void ItemListModel::setChecked(const QList<int>& rows, bool checked)
{
    for (const int r : rows) {
        // Rows out of range are skipped; the count signal is sent once at the end, even when no
        // row was changed.
        if (r < 0 || r >= m_rows.size())
            continue;
        setOneChecked(r, checked);
        emit dataChanged(index(r, 0), index(r, 0), {Qt::CheckStateRole});
    }
    emit checkedCountChanged(m_checkedCount);
}

void ItemListModel::setStatus(int row, const QString& text, int image)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].status = text;
    m_rows[row].image = image;
    // The whole status cell is signalled, because both its text and its icon change.
    emit dataChanged(index(row, 0), index(row, 0));
}

void ItemListModel::setRemark(int row, const QString& text)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].remark = text;
    emit dataChanged(index(row, ItemRow::Remark), index(row, ItemRow::Remark));
}

void ItemListModel::setChange(const QString& numIid, const QString& text, int tone)
{
    // Every row with this numIid gets the text, not only the first.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].numIid != numIid)
            continue;
        m_rows[i].change = text;
        m_rows[i].changeTone = tone;
        emit dataChanged(index(int(i), ItemRow::Change), index(int(i), ItemRow::Change));
    }
}

void ItemListModel::setTitle(int row, const QString& text)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].title = text;
    emit dataChanged(index(row, ItemRow::Title), index(row, ItemRow::Title));
}

QList<CheckMark> ItemListModel::changedMarks() const
{
    QList<CheckMark> marks;
    for (const ItemRow& row : m_rows) {
        if (row.checked != row.storedChecked)
            marks.append({row.key, row.checked});
    }
    return marks;
}

void ItemListModel::acceptStoredMarks()
{
    for (ItemRow& row : m_rows)
        row.storedChecked = row.checked;
}

int ItemListModel::firstCheckedRow() const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].checked)
            return int(i);
    }
    return -1;
}

int ItemListModel::checkedCount() const
{
    return m_checkedCount;
}

void ItemListModel::sortRows(int column, bool descending)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<qsizetype> order = sortItemRows(m_rows, column, descending);
    // Selections and other persistent indexes follow their lines.
    const QModelIndexList before = persistentIndexList();
    if (!before.isEmpty()) {
        // order[i] is the old row now at place i; this inverts it. With order {2,0,1}, newPosition
        // becomes {1,2,0}, so an index on old row 0 moves to row 1.
        std::vector<int> newPosition(order.size());
        for (size_t i = 0; i < order.size(); ++i)
            newPosition[size_t(order[i])] = int(i);
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& old : before)
            after.append(index(newPosition[size_t(old.row())], old.column()));
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace qm
