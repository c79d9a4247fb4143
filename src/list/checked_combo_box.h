#pragma once

#include <QComboBox>
#include <QStringList>

class QStandardItemModel;

namespace qm {

// A drop-down list of names with a check box each, plus the entries "全选"
// and "取消全选". Its text is the checked names joined by "," in the order
// they were checked, at most 255 characters: a check that would make it
// longer is refused.
class CheckedComboBox : public QComboBox
{
    Q_OBJECT
public:
    static constexpr int kMaxTextLength = 255;

    explicit CheckedComboBox(QWidget* parent = nullptr);

    // Removes every entry; the text becomes empty (no change is signalled).
    void clearNames();
    // Adds an unchecked entry at the end; the checks of the others stay.
    void addName(const QString& name);
    QStringList names() const;

    QString text() const { return m_order.join(u','); }
    QStringList checkedNames() const { return m_order; }

    // Checks or unchecks entry i (0-based among the names). Returns false
    // when a check is refused because the text would grow too long.
    bool setNameChecked(int i, bool checked);
    bool isNameChecked(int i) const;
    // Checks the first entry whose text equals name exactly.
    bool checkName(const QString& name);
    void checkAll();
    void uncheckAll();

    void showPopup() override;

signals:
    // Every check or uncheck, with the new text.
    void checkedTextChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kFirstName = 2; // rows 0 and 1 are "全选" and "取消全选"
    bool applyCheck(int i, bool checked);
    void activateRow(int row);

    QStandardItemModel* m_model;
    QStringList m_order;
    // The row a button went down on inside the open drop-down, or -1. Only
    // a release on that same row toggles it: the release of the click that
    // opened the drop-down changes nothing.
    int m_pressedRow = -1;
};

} // namespace qm
