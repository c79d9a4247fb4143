#pragma once

#include "base/prompter.h"

#include <QPointer>
#include <QWidget>

namespace qm {

// The dialog seam for the windows: real message boxes, input boxes and save
// dialogs owned by the given window. Long texts (many lines or many
// characters) come in a box of bounded size whose text scrolls, so that no
// message is taller than the screen and a huge one does not stall the window.
class WidgetPrompter : public Prompter
{
public:
    explicit WidgetPrompter(QWidget* owner = nullptr)
        : m_owner(owner)
    {
    }
    void setOwner(QWidget* owner) { m_owner = owner; }

    void showMessage(const QString& caption, const QString& text, Icon icon) override;
    // The message with "复制" and "确定"; "复制" leaves the box open.
    void showMessageWithCopy(const QString& caption, const QString& text, const QString& copyText,
                             Icon icon) override;
    bool askYesNo(const QString& caption, const QString& text, Icon icon) override;
    bool askYesNoDefaultNo(const QString& caption, const QString& text, Icon icon) override;
    // The download question in a dialog of its own (DownloadQuestionDialog).
    std::optional<DownloadAnswer> askDownload(const DownloadQuestion& question) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt,
                                   const QString& initial) override;
    // The dialog starts in the folder of the proposed name when it has one.
    std::optional<QString> askSaveFileName(const QString& title, const QString& defaultSuffix,
                                           const QString& filter, const QString& proposed) override;

    // A text longer than this many lines or characters is shown in the
    // scrolling box.
    static constexpr int kLongLines = 20;
    static constexpr int kLongCharacters = 1500;
    // The scrolling box shows at most this many lines and characters, and
    // says how many lines it left out; "复制全部" copies the whole text.
    static constexpr int kShownLines = 2000;
    static constexpr int kShownCharacters = 200000;

    static bool isLong(const QString& text);

private:
    bool ask(const QString& caption, const QString& text, Icon icon, bool yesIsDefault);

    QPointer<QWidget> m_owner;
};

} // namespace qm
