/*
 * Asks what to do with a package file that already exists and returns the answer as a FileChoice.
 * The constructor builds the buttons from one table and stores each under its choice's number,
 * which is how button() finds them. Every button goes through pick(), which records the choice and
 * accepts. choose() puts the path into the caption, presets Cancel and runs the dialog modally.
 */
#include "package_exists_dialog.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qm {

PackageExistsDialog::PackageExistsDialog(QWidget* parent)
    : QDialog(parent)
    , m_caption(new QLabel(u"文件已存在,请选择要做的操作？"_s, this))
{
    setObjectName(u"packageExistsDialog"_s);
    setWindowTitle(u"提示"_s);
    setFixedSize(443, 166);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    auto* picture = new QLabel(this);
    picture->setObjectName(u"picture"_s);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_caption->setObjectName(u"caption"_s);
    m_caption->setWordWrap(true);
    m_caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    struct Spec
    {
        const char16_t* name;
        const char16_t* caption;
        const char16_t* hint;
        FileChoice choice;
    };
    // The table order must match the FileChoice values, which the static_assert below checks,
    // because each button is stored at m_buttons[int(choice)]. Cancel has no tooltip, so its hint
    // is null.
    const Spec specs[4] = {
        {u"appendButton", u"追加(&A)", u"将追加写入在此文件后面", FileChoice::Append},
        {u"overwriteButton", u"覆盖(&D)", u"将覆盖写入此文件", FileChoice::Overwrite},
        {u"newFileButton", u"新文件(&N)", u"新建一个其他名称的文件", FileChoice::NewFile},
        {u"cancelButton", u"取消(&C)", nullptr, FileChoice::Cancel},
    };
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    static_assert(int(FileChoice::Append) == 0 && int(FileChoice::Overwrite) == 1 &&
                  int(FileChoice::NewFile) == 2 && int(FileChoice::Cancel) == 3);
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(QString::fromUtf16(specs[i].caption), this);
        button->setObjectName(QString::fromUtf16(specs[i].name));
        if (specs[i].hint)
            button->setToolTip(QString::fromUtf16(specs[i].hint));
        // No button becomes the default by taking focus, so Enter alone does not pick a choice.
        button->setAutoDefault(false);
        const FileChoice choice = specs[i].choice;
        // choice is captured by value, so each button reports its own table entry.
        connect(button, &QPushButton::clicked, this, [this, choice] { pick(choice); });
        buttons->addWidget(button);
        m_buttons[int(choice)] = button;
    }

    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addWidget(m_caption, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
}

QPushButton* PackageExistsDialog::button(FileChoice choice) const
{
    const int index = int(choice);
    // Any value outside 0..3 gives null rather than reading past the array.
    return index >= 0 && index < 4 ? m_buttons[index] : nullptr;
}

void PackageExistsDialog::pick(FileChoice choice)
{
    m_choice = choice;
    accept();
}

FileChoice PackageExistsDialog::choose(const QString& path)
{
    m_caption->setText(u'"' + QDir::toNativeSeparators(path) + u"\"文件已存在,请选择要做的操作？"_s);
    // The close box, Esc or anything else that ends the dialog without a button: cancel.
    m_choice = FileChoice::Cancel;
    // exec() blocks in a local event loop until pick() accepts or the dialog is closed. The reset
    // of m_choice just before it keeps an earlier call's answer from leaking into this one.
    exec();
    return m_choice;
}

} // namespace qm
