#pragma once

// The one seam through which the program talks to its user: message boxes,
// yes/no questions, input boxes and save dialogs. The windows get a
// widget-based implementation, qmartex-cli a terminal one and the tests a
// scripted one that records every text shown.

#include <QString>

#include <optional>

namespace qm {

class Prompter
{
public:
    enum class Icon { None, Information, Warning, Question, Error };

    virtual ~Prompter() = default;

    // A box with an OK button.
    virtual void showMessage(const QString& caption, const QString& text, Icon icon) = 0;

    // A box with Yes and No; true for Yes. Yes is the default answer.
    virtual bool askYesNo(const QString& caption, const QString& text, Icon icon) = 0;

    // The same box with No as the default answer (Enter, Escape, or nothing
    // typed at a terminal), for questions whose Yes destroys data. A seam
    // that has no default answer to choose asks as askYesNo does.
    virtual bool askYesNoDefaultNo(const QString& caption, const QString& text, Icon icon)
    {
        return askYesNo(caption, text, icon);
    }

    // A message about a path or an address the program could not hand to the
    // desktop (no program opens it): the box offers "复制" to put copyText on
    // the clipboard, so that the user can open it by hand. A seam without a
    // clipboard shows the message as showMessage does.
    virtual void showMessageWithCopy(const QString& caption, const QString& text, const QString& copyText,
                                     Icon icon)
    {
        (void)copyText;
        showMessage(caption, text, icon);
    }

    // An input box; nothing when cancelled.
    virtual std::optional<QString> askText(const QString& caption, const QString& prompt,
                                           const QString& initial) = 0;

    // A save dialog (filter in Qt's form, "csv 文件 (*.csv)"); nothing when cancelled.
    virtual std::optional<QString> askSaveFileName(const QString& title, const QString& defaultSuffix,
                                                   const QString& filter, const QString& proposed) = 0;
};

} // namespace qm
