#pragma once

#include "base/prompter.h"

#include <QPointer>
#include <QWidget>

namespace qm {

// The dialog seam for the windows: real message boxes, input boxes and save
// dialogs owned by the given window.
class WidgetPrompter : public Prompter
{
public:
    explicit WidgetPrompter(QWidget* owner = nullptr)
        : m_owner(owner)
    {
    }
    void setOwner(QWidget* owner) { m_owner = owner; }

    void showMessage(const QString& caption, const QString& text, Icon icon) override;
    bool askYesNo(const QString& caption, const QString& text, Icon icon) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt,
                                   const QString& initial) override;
    std::optional<QString> askSaveFileName(const QString& title, const QString& defaultSuffix,
                                           const QString& filter, const QString& proposed) override;

private:
    QPointer<QWidget> m_owner;
};

} // namespace qm
