#pragma once

#include "base/prompter.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;
class QRadioButton;

namespace qm {

// The one question before a download run ("开始下载"): the count of checked
// items, then, where they apply, 重新下载 or 跳过 for the items written to a
// package before, and 追加, 覆盖 or 新文件 for a package file that exists.
// "开始下载" answers, "取消", Esc and the close box cancel.
class DownloadQuestionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DownloadQuestionDialog(const DownloadQuestion& question, QWidget* parent = nullptr);

    // Shows the dialog and waits; nothing when cancelled.
    static std::optional<DownloadAnswer> ask(const DownloadQuestion& question, QWidget* parent);

    // The choices as they stand now.
    DownloadAnswer answer() const;

private:
    QRadioButton* m_again = nullptr;     // null when the question has no items packaged before
    QRadioButton* m_overwrite = nullptr; // the package choices: null when the file is new
    QRadioButton* m_newFile = nullptr;
};

} // namespace qm
