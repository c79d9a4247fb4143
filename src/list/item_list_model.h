#pragma once

#include "list/item_rows.h"

#include <QAbstractTableModel>
#include <QIcon>

namespace qm {

// The item list as a table model: one ItemRow per line, a check box in the
// first column, row images for the three states and colours by position.
class ItemListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ItemListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces every line in one reset.
    void setRows(QList<ItemRow> rows);
    void clear();
    const QList<ItemRow>& rows() const { return m_rows; }
    const ItemRow& row(int i) const { return m_rows.at(i); }

    void setAllChecked(bool checked);
    void setChecked(const QList<int>& rows, bool checked);
    void setStatus(int row, const QString& text, int image);
    void setRemark(int row, const QString& text);
    void setTitle(int row, const QString& text);
    // The change text (and its ChangeTone) of every line of the item.
    void setChange(const QString& numIid, const QString& text, int tone);

    // The marks changed in the window (through this model) since the lines
    // were loaded or last stored; marks changed back count as unchanged.
    QList<CheckMark> changedMarks() const;
    // The changed marks have been stored: they become the stored ones.
    void acceptStoredMarks();

    // Position of the first checked line, or -1 (GetURLIndex).
    int firstCheckedRow() const;
    int checkedCount() const;

    // Sorts every line by the column; colours follow the new positions.
    void sortRows(int column, bool descending);

    static int columnWidth(int column);

signals:
    // After every change of check marks and every reload.
    void checkedCountChanged(int count);

private:
    void setOneChecked(qsizetype row, bool checked);

    QList<ItemRow> m_rows;
    QIcon m_icons[3];
    int m_checkedCount = 0;
};

} // namespace qm
