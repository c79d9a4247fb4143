#pragma once

// The one seam through which the program talks to its user: message boxes,
// yes/no questions, input boxes and save dialogs. The windows get a
// widget-based implementation, qmartex-cli a terminal one and the tests a
// scripted one that records every text shown.

#include <QString>

#include <optional>

namespace qm {

// The one question before a download run ("开始下载"): the count of checked
// items, what to do with those written to a package before, and what to do
// with the package file when it exists already. Each choice is asked only
// when it applies.
struct DownloadQuestion
{
    int count = 0;          // the checked lines
    QString notes;          // lines under the question (the page-price warning); may be empty
    int packagedBefore = 0; // of the checked, items in an earlier package: 重新下载 or 跳过
    QString package;        // the package file when it exists: 追加, 覆盖 or 新文件; empty: not asked
    QString newPackage;     // the file 新文件 makes

    // "是否开始下载勾选的 N 个宝贝?" and the notes under it.
    QString headline() const;
    // "其中 M 个宝贝已经在以前的数据包中:", empty when none is.
    QString packagedText() const;
    // "\"FILE\"文件已存在,请选择要做的操作:", empty when the file is new.
    QString packageText() const;
    // The whole question in lines, as a terminal or a record shows it.
    QString text() const;
};

// The answer to it (cancel is no answer at all).
struct DownloadAnswer
{
    enum class Package { Append, Overwrite, NewFile };

    bool downloadAgain = true; // 重新下载 the items packaged before; false: 跳过
    Package package = Package::Append;

    friend bool operator==(const DownloadAnswer&, const DownloadAnswer&) = default;
};

// The words of the choices, the same in every seam.
QString downloadAgainLabel(bool again);              // "重新下载" / "跳过"
QString packageChoiceLabel(DownloadAnswer::Package); // "追加" / "覆盖" / "新文件"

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

    // The question before a download run, in one box; nothing when cancelled.
    virtual std::optional<DownloadAnswer> askDownload(const DownloadQuestion& question) = 0;

    // An input box; nothing when cancelled.
    virtual std::optional<QString> askText(const QString& caption, const QString& prompt,
                                           const QString& initial) = 0;

    // A save dialog (filter in Qt's form, "csv 文件 (*.csv)"); nothing when cancelled.
    virtual std::optional<QString> askSaveFileName(const QString& title, const QString& defaultSuffix,
                                                   const QString& filter, const QString& proposed) = 0;
};

} // namespace qm
