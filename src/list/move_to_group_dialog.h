#pragma once

#include "base/prompter.h"
#include "store/database.h"

#include <QDialog>
#include <QList>

#include <cstdint>

class QComboBox;
class QPushButton;

namespace qm {

// "移动到组...": picks a group of the main list and moves the given rows into it.
class MoveToGroupDialog : public QDialog
{
    Q_OBJECT
public:
    MoveToGroupDialog(Database& db, Prompter& prompter, QWidget* parent = nullptr);

    // Shows the dialog modally for the rows; true when they were moved (OK).
    bool moveRows(const QList<std::int64_t>& keys);

    QComboBox* groupBox() const { return m_group; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void okClick();

    Database& m_db;
    Prompter& m_prompter;
    QComboBox* m_group;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QList<std::int64_t> m_keys;
};

} // namespace qm
