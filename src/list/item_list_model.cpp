#include "item_list_model.h"

#include "store/item_snapshots.h"
#include "widgets/pictures.h"

#include <QColor>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QString& caption(int column)
{
    static const QString captions[ItemRow::ColumnCount] = {
        u"状态"_s, u"宝贝链接地址(URL)"_s, u"宝贝名称"_s, u"总销量"_s, u"页面价格"_s, u"numiid"_s, QString(),
        u"变化"_s,
    };
    return captions[column];
}

} // namespace

ItemListModel::ItemListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    for (int i = 0; i < 3; ++i)
        m_icons[i] = rowStateIcon(i);
}

int ItemListModel::columnWidth(int column)
{
    static constexpr int widths[ItemRow::ColumnCount] = {80, 300, 360, 60, 60, 1, 119, 100};
    return widths[column];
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
        if (index.column() == ItemRow::Change && row.changeTone != int(ChangeTone::Normal))
            return row.changeTone == int(ChangeTone::Alarm) ? QColor(200, 0, 0) : QColor(0, 140, 0);
        return {};
    default:
        return {};
    }
}

bool ItemListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != ItemRow::Status)
        return false;
    m_rows[index.row()].checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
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

void ItemListModel::setRows(QList<ItemRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ItemListModel::clear()
{
    setRows({});
}

void ItemListModel::setAllChecked(bool checked)
{
    for (ItemRow& row : m_rows)
        row.checked = checked;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 0), {Qt::CheckStateRole});
}

void ItemListModel::setChecked(const QList<int>& rows, bool checked)
{
    for (const int r : rows) {
        if (r < 0 || r >= m_rows.size())
            continue;
        m_rows[r].checked = checked;
        emit dataChanged(index(r, 0), index(r, 0), {Qt::CheckStateRole});
    }
}

void ItemListModel::setStatus(int row, const QString& text, int image)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].status = text;
    m_rows[row].image = image;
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
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].numIid != numIid)
            continue;
        m_rows[i].change = text;
        m_rows[i].changeTone = tone;
        emit dataChanged(index(int(i), ItemRow::Change), index(int(i), ItemRow::Change));
    }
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
    int n = 0;
    for (const ItemRow& row : m_rows)
        n += row.checked ? 1 : 0;
    return n;
}

void ItemListModel::sortRows(int column, bool descending)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<qsizetype> order = sortItemRows(m_rows, column, descending);
    // Selections and other persistent indexes follow their lines.
    const QModelIndexList before = persistentIndexList();
    if (!before.isEmpty()) {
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
