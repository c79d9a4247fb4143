/*
 * Builds the modal question asked before a download from a DownloadQuestion, and reads the checked
 * radio buttons back as a DownloadAnswer. The constructor adds the re-download row only when items
 * were packaged before, and the package row only when a package is named, keeping pointers to the
 * buttons that answer() later reads. ask() runs the dialog on the stack and returns an answer only
 * when it was accepted.
 */
#include "download_question_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <array>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Plain text format shows the question texts literally, so characters such as "<" in a name are
// never read as markup.
QLabel* wrappedLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// One row of choices, the first one taken; each is a radio button with a hint.
QList<QRadioButton*> choiceRow(QVBoxLayout* layout, QWidget* parent,
                               const QList<std::array<QString, 3>>& choices)
{
    // The group, parented to the dialog, makes the buttons of one row exclusive without disturbing
    // the other row's choice.
    auto* group = new QButtonGroup(parent);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 0, 0);
    QList<QRadioButton*> buttons;
    for (const auto& [name, text, hint] : choices) {
        auto* button = new QRadioButton(text, parent);
        button->setObjectName(name);
        button->setToolTip(hint);
        group->addButton(button);
        row->addWidget(button);
        buttons.append(button);
    }
    row->addStretch();
    // Needs at least one choice: constFirst on an empty list is undefined. Checking the first
    // button makes it the preselected answer.
    buttons.constFirst()->setChecked(true);
    layout->addLayout(row);
    return buttons;
}

} // namespace

DownloadQuestionDialog::DownloadQuestionDialog(const DownloadQuestion& question, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(u"downloadQuestion"_s);
    setWindowTitle(u"提示"_s);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* picture = new QLabel(this);
    picture->setObjectName(u"picture"_s);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* questions = new QVBoxLayout;
    questions->addWidget(wrappedLabel(question.headline(), u"headline"_s, this));
    // With no earlier packaged items the row is never built and m_again stays null, which answer()
    // reads as downloading again.
    if (question.packagedBefore > 0) {
        questions->addSpacing(8);
        questions->addWidget(wrappedLabel(question.packagedText(), u"packagedText"_s, this));
        const QList<QRadioButton*> row = choiceRow(
            questions, this,
            {{u"downloadAgain"_s, downloadAgainLabel(true) + u"(&R)"_s, u"这些宝贝再次下载,写入数据包"_s},
             {u"skipPackaged"_s, downloadAgainLabel(false) + u"(&S)"_s,
              u"这些宝贝不下载,仍勾选,备注中写明它们在哪个数据包中"_s}});
        m_again = row[0];
    }
    if (!question.package.isEmpty()) {
        questions->addSpacing(8);
        questions->addWidget(wrappedLabel(question.packageText(), u"packageText"_s, this));
        const QList<QRadioButton*> row = choiceRow(
            questions, this,
            {{u"appendFile"_s, packageChoiceLabel(DownloadAnswer::Package::Append) + u"(&A)"_s,
              u"将追加写入在此文件后面"_s},
             {u"overwriteFile"_s, packageChoiceLabel(DownloadAnswer::Package::Overwrite) + u"(&D)"_s,
              u"将覆盖写入此文件"_s},
             {u"newFile"_s, packageChoiceLabel(DownloadAnswer::Package::NewFile) + u"(&N)"_s,
              u"新建一个其他名称的文件: "_s + QDir::toNativeSeparators(question.newPackage)}});
        // Only the second and third buttons are kept: answer() reports Append by leaving the
        // package at DownloadAnswer's default when neither is checked.
        m_overwrite = row[1];
        m_newFile = row[2];
        // The name a new file gets, seen before it is chosen.
        questions->addWidget(
            wrappedLabel(u"新文件: "_s + QFileInfo(question.newPackage).fileName(), u"newFileName"_s, this));
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* start = buttons->addButton(u"开始下载(&Y)"_s, QDialogButtonBox::AcceptRole);
    start->setObjectName(u"startButton"_s);
    QPushButton* cancel = buttons->addButton(u"取消(&C)"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"cancelButton"_s);
    start->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addLayout(questions, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);
    // The dialog can't shrink below what its wrapped labels and rows need, while the minimum width
    // keeps the wrapping from becoming too narrow.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    setMinimumWidth(420);
    start->setFocus();
}

DownloadAnswer DownloadQuestionDialog::answer() const
{
    DownloadAnswer answer;
    // A null m_again means no row was shown, so everything is downloaded; otherwise the first
    // button of that row decides.
    answer.downloadAgain = !m_again || m_again->isChecked();
    if (m_overwrite && m_overwrite->isChecked())
        answer.package = DownloadAnswer::Package::Overwrite;
    else if (m_newFile && m_newFile->isChecked())
        answer.package = DownloadAnswer::Package::NewFile;
    return answer;
}

// The dialog lives on the stack, so answer() must be read before this returns; Esc, the close box
// and "取消" all give no value.
std::optional<DownloadAnswer> DownloadQuestionDialog::ask(const DownloadQuestion& question, QWidget* parent)
{
    DownloadQuestionDialog dialog(question, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.answer();
}

} // namespace qm
