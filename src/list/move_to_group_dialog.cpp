/*
 * Shows a modal dialog that moves rows of the main list into a chosen group. moveRows stores the
 * row keys and runs exec. Each time the dialog is shown, it reloads the group box from the
 * database, so groups added since the last showing appear. OK passes the keys and the selected
 * group to moveItemRows, and the dialog closes only when that reports the rows moved.
 */
#include "move_to_group_dialog.h"

#include "base/guarded.h"
#include "list/groups.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qm {

MoveToGroupDialog::MoveToGroupDialog(Database& db, Prompter& prompter, QWidget* parent)
    : QDialog(parent)
    , m_db(db)
    , m_prompter(prompter)
    , m_group(new QComboBox(this))
    , m_ok(new QPushButton(u"确定"_s, this))
    , m_cancel(new QPushButton(u"取消"_s, this))
{
    setObjectName(u"moveToGroupDialog"_s);
    setWindowTitle(u"移动到组..."_s);
    setFixedSize(330, 157);
    m_group->setObjectName(u"group"_s);
    m_ok->setObjectName(u"ok"_s);
    m_cancel->setObjectName(u"cancelMove"_s);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"请选择组:"_s, this));
    layout->addWidget(m_group);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &MoveToGroupDialog::okClick);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool MoveToGroupDialog::moveRows(const QList<std::int64_t>& keys)
{
    // Stored before exec, because okClick reads the keys while the dialog is still running.
    m_keys = keys;
    return exec() == QDialog::Accepted;
}

void MoveToGroupDialog::showEvent(QShowEvent* event)
{
    m_group->clear();
    for (const GroupEntry& group : listGroups(m_db))
        m_group->addItem(group.name, QVariant::fromValue<qlonglong>(group.id));
    if (m_group->count() > 0)
        m_group->setCurrentIndex(0);
    QDialog::showEvent(event);
}

void MoveToGroupDialog::okClick()
{
    // The index is -1 only when the box is empty, since showEvent selects the first group whenever
    // there is one.
    if (m_group->currentIndex() < 0) {
        m_prompter.showMessage(u"提示"_s, u"请选择组."_s, Prompter::Icon::Warning);
        return;
    }
    const GroupEntry group{m_group->currentData().toLongLong(), m_group->currentText()};
    bool moved = false;
    // moved stays false unless moveItemRows returns true, and then the dialog stays open for
    // another choice.
    guarded(m_prompter, [&] { moved = moveItemRows(m_db, m_prompter, m_keys, group); });
    if (moved)
        accept();
}

} // namespace qm
