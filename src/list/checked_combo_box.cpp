/*
 * A combo box whose drop-down rows carry check boxes: rows 0 and 1 are the check-all and
 * uncheck-all actions, and the names follow from kFirstName on. m_order holds the checked names in
 * the order they were checked, and text() joins them. applyCheck keeps the model's check states
 * and m_order in step. setNameChecked, checkAll and uncheckAll add the repaint and the
 * checkedTextChanged signal on top of it. The event filters on the pop-up view and its viewport
 * turn a click, or Space, Return or Enter, into activateRow instead of the combo box's own
 * selection. paintEvent draws the joined text in place of a current item.
 */
#include "checked_combo_box.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

using namespace Qt::StringLiterals;

namespace qm {

CheckedComboBox::CheckedComboBox(QWidget* parent)
    : QComboBox(parent)
    , m_model(new QStandardItemModel(this))
{
    setModel(m_model);
    clearNames();
    // The viewport gets the mouse events of the drop-down, and the view itself gets its key
    // events; both filters are needed for eventFilter.
    view()->viewport()->installEventFilter(this);
    view()->installEventFilter(this);
    // Painting shortens a long text, so the tool tip always follows the full joined text.
    connect(this, &CheckedComboBox::checkedTextChanged, this, &QWidget::setToolTip);
}

void CheckedComboBox::clearNames()
{
    m_model->clear();
    m_order.clear();
    for (const QString& action : {u"全选"_s, u"取消全选"_s}) {
        auto* item = new QStandardItem(action);
        // Action rows are enabled only: they get no check box and no CheckStateRole value.
        item->setFlags(Qt::ItemIsEnabled);
        m_model->appendRow(item);
    }
    // No row is current; the shown text comes from m_order in paintEvent, not from a selected row.
    setCurrentIndex(-1);
    setToolTip(QString());
    update();
}

void CheckedComboBox::addName(const QString& name)
{
    auto* item = new QStandardItem(name);
    item->setToolTip(name); // long names are shortened in the drop-down
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setData(Qt::Unchecked, Qt::CheckStateRole);
    m_model->appendRow(item);
    update();
}

QStringList CheckedComboBox::names() const
{
    QStringList result;
    for (int row = kFirstName; row < m_model->rowCount(); ++row)
        result.append(m_model->item(row)->text());
    return result;
}

bool CheckedComboBox::isNameChecked(int i) const
{
    const QStandardItem* item = m_model->item(i + kFirstName);
    return item && item->data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

bool CheckedComboBox::applyCheck(int i, bool checked)
{
    QStandardItem* item = m_model->item(i + kFirstName);
    // An index past the names gives false; a request for the state the entry already has gives
    // true and changes nothing.
    if (!item || isNameChecked(i) == checked)
        return item != nullptr;
    const QString name = item->text();
    if (checked) {
        // The comma counts: with text "ab,c" (4 characters), checking "xyz" gives 4 + 1 + 3 = 8,
        // and this is checked against kMaxTextLength before anything changes.
        const qsizetype grown = m_order.isEmpty() ? name.size() : text().size() + 1 + name.size();
        if (grown > kMaxTextLength)
            return false;
        m_order.append(name);
    } else {
        // The order keeps one place per checked entry; entries with equal
        // names share their text, so remove one occurrence.
        m_order.removeOne(name);
    }
    item->setData(checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    return true;
}

bool CheckedComboBox::setNameChecked(int i, bool checked)
{
    // The state is read before applyCheck changes it, so that the repaint and the signal happen
    // only for a real change.
    const bool wasChecked = isNameChecked(i);
    if (!applyCheck(i, checked))
        return false;
    if (wasChecked != checked) {
        update();
        emit checkedTextChanged(text());
    }
    return true;
}

bool CheckedComboBox::checkName(const QString& name)
{
    for (int row = kFirstName; row < m_model->rowCount(); ++row) {
        // Only the first equal entry is tried, and a check refused for length is reported as
        // false.
        if (m_model->item(row)->text() == name)
            return setNameChecked(row - kFirstName, true);
    }
    return false;
}

void CheckedComboBox::checkAll()
{
    // A refused check is skipped silently, so a shorter name after it may still fit; the signal is
    // sent once, even when nothing changed.
    for (int i = 0; i + kFirstName < m_model->rowCount(); ++i)
        applyCheck(i, true);
    update();
    emit checkedTextChanged(text());
}

void CheckedComboBox::uncheckAll()
{
    for (int i = 0; i + kFirstName < m_model->rowCount(); ++i)
        applyCheck(i, false);
    update();
    emit checkedTextChanged(text());
}

void CheckedComboBox::activateRow(int row)
{
    // A row of -1 (no current index) matches none of the branches and does nothing.
    if (row == 0)
        checkAll();
    else if (row == 1)
        uncheckAll();
    else if (row >= kFirstName)
        setNameChecked(row - kFirstName, !isNameChecked(row - kFirstName));
}

void CheckedComboBox::showPopup()
{
    // A press left over from an earlier opening must not pair with the first release in this one.
    m_pressedRow = -1;
    QComboBox::showPopup();
}

bool CheckedComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // A click in the drop-down (press and release on one entry) toggles that
    // entry and keeps the drop-down open.
    if (watched == view()->viewport()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = view()->indexAt(mouse->position().toPoint());
            // A double click counts as a press; any other button, or a press outside the rows,
            // clears the pressed row.
            m_pressedRow = mouse->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
            return false;
        }
        if (type == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = view()->indexAt(mouse->position().toPoint());
            const int pressed = m_pressedRow;
            m_pressedRow = -1;
            if (mouse->button() == Qt::LeftButton && index.isValid() && index.row() == pressed)
                activateRow(index.row());
            // The release is always consumed, so the combo box never picks the row and does not
            // close the drop-down.
            return true;
        }
    }
    if (watched == view() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // With no current row the row is -1, which activateRow ignores.
            activateRow(view()->currentIndex().row());
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void CheckedComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // A long text is shortened with "…"; the tool tip holds all of it.
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The text is shortened to the width of the edit field the style reports.
    option.currentText = fontMetrics().elidedText(text(), Qt::ElideRight, field.width());
    // The icon is cleared so no row's icon is drawn beside the joined text.
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace qm
