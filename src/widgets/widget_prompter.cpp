/*
 * Implements the Prompter with Qt widgets, all shown modally over m_owner. Texts judged long by
 * isLong go to runLongBox, a sized dialog that shows only shownPart of the text but copies all of
 * it; short texts use QMessageBox. ask() serves both yes/no questions and returns true only for
 * Yes, while the download, text and file name questions go to their own dialogs.
 */
#include "widget_prompter.h"

#include "download_question_dialog.h"
#include "file_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// None falls through to NoIcon, so a message box without an icon stays possible.
QMessageBox::Icon boxIcon(Prompter::Icon icon)
{
    switch (icon) {
    case Prompter::Icon::Information:
        return QMessageBox::Information;
    case Prompter::Icon::Warning:
        return QMessageBox::Warning;
    case Prompter::Icon::Question:
        return QMessageBox::Question;
    case Prompter::Icon::Error:
        return QMessageBox::Critical;
    case Prompter::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The style has no empty pixmap, so None shows the information picture in the custom boxes.
QStyle::StandardPixmap stylePixmap(Prompter::Icon icon)
{
    switch (icon) {
    case Prompter::Icon::Warning:
        return QStyle::SP_MessageBoxWarning;
    case Prompter::Icon::Question:
        return QStyle::SP_MessageBoxQuestion;
    case Prompter::Icon::Error:
        return QStyle::SP_MessageBoxCritical;
    case Prompter::Icon::Information:
    case Prompter::Icon::None:
        break;
    }
    return QStyle::SP_MessageBoxInformation;
}

// The part of a long text the box shows: at most kShownLines lines and
// kShownCharacters characters, followed by a note of what was left out.
QString shownPart(const QString& text)
{
    // The loop moves end just past each newline, counting lines, and stops at the line limit, the
    // character limit, or when no newline is left; a single long line is then cut at the character
    // limit.
    qsizetype end = 0;
    int lines = 0;
    while (end < text.size() && end < WidgetPrompter::kShownCharacters &&
           lines < WidgetPrompter::kShownLines) {
        const qsizetype next = text.indexOf(u'\n', end);
        if (next < 0) {
            end = text.size();
            break;
        }
        end = next + 1;
        ++lines;
    }
    end = std::min<qsizetype>(end, WidgetPrompter::kShownCharacters);
    // Text within both limits is returned unchanged, with no note.
    if (end >= text.size())
        return text;
    // The left-out part counts its newlines plus one: a tail "c" with no newline counts as one
    // line.
    const qsizetype leftLines = text.mid(end).count(u'\n') + 1;
    QString shown = text.left(end);
    if (!shown.endsWith(u'\n'))
        shown += u'\n';
    return shown + u"……(另有 "_s + QString::number(leftLines) + u" 行没有显示,点“复制全部”可复制全部内容)"_s;
}

// A message box for long texts: the icon, the text in a read-only edit that
// scrolls, "复制全部" and the answer buttons. Its height never exceeds
// two thirds of the screen.
int runLongBox(QWidget* owner, const QString& caption, const QString& text, Prompter::Icon icon,
               QDialogButtonBox::StandardButtons buttons, QDialogButtonBox::StandardButton defaultButton)
{
    QDialog box(owner);
    box.setObjectName(u"longMessageBox"_s);
    box.setWindowTitle(caption);
    box.setSizeGripEnabled(true);

    auto* iconLabel = new QLabel(&box);
    const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    iconLabel->setPixmap(box.style()->standardIcon(stylePixmap(icon), nullptr, &box).pixmap(side, side));
    iconLabel->setAlignment(Qt::AlignTop);

    auto* edit = new QPlainTextEdit(&box);
    edit->setObjectName(u"longMessageText"_s);
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setPlainText(shownPart(text));

    auto* buttonBox = new QDialogButtonBox(buttons, &box);
    QPushButton* copy = buttonBox->addButton(u"复制全部"_s, QDialogButtonBox::ActionRole);
    copy->setObjectName(u"copyAll"_s);
    // Without this, Enter in the dialog could trigger the copy button instead of the chosen
    // default.
    copy->setAutoDefault(false);
    // The lambda holds its own copy of the full text, not the shortened part shown in the edit.
    QObject::connect(copy, &QPushButton::clicked, &box, [text] { QApplication::clipboard()->setText(text); });
    int answer = QDialogButtonBox::NoButton;
    // Only standard buttons end the dialog; No rejects and any other accepts, while answer keeps
    // which one it was.
    QObject::connect(buttonBox, &QDialogButtonBox::clicked, &box, [&](QAbstractButton* button) {
        const QDialogButtonBox::StandardButton which = buttonBox->standardButton(button);
        if (which == QDialogButtonBox::NoButton)
            return; // "复制全部"
        answer = which;
        box.done(which == QDialogButtonBox::No ? QDialog::Rejected : QDialog::Accepted);
    });
    for (QAbstractButton* button : buttonBox->buttons()) {
        if (auto* push = qobject_cast<QPushButton*>(button))
            push->setDefault(buttonBox->standardButton(button) == defaultButton);
    }
    if (QPushButton* preferred = buttonBox->button(defaultButton))
        preferred->setFocus();

    auto* row = new QHBoxLayout;
    row->addWidget(iconLabel);
    row->addWidget(edit, 1);
    auto* layout = new QVBoxLayout(&box);
    layout->addLayout(row, 1);
    layout->addWidget(buttonBox);

    // As wide as a comfortable box, as tall as the text, bounded by the screen.
    const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QFontMetrics metrics(edit->font());
    // Capping the block count bounds the height sum for very long texts.
    const int textLines = int(std::min<qsizetype>(edit->document()->blockCount(), 400));
    const int width = std::min(720, available.width() * 9 / 10);
    const int wanted = textLines * metrics.lineSpacing() + 2 * side + 80;
    // Example: available height 900 bounds the box to 240…600; with 10 lines, 16 px spacing and a
    // 32 px icon the wish is 304, so the box is 304 tall.
    const int height = std::clamp(wanted, 240, std::max(240, available.height() * 2 / 3));
    box.setMaximumHeight(std::max(240, available.height() * 9 / 10));
    box.resize(width, height);

    box.exec();
    if (answer == QDialogButtonBox::NoButton) // closed by Escape or the title bar: the safe answer
        return buttons & QDialogButtonBox::No ? QDialogButtonBox::No : QDialogButtonBox::Ok;
    return answer;
}

} // namespace

bool WidgetPrompter::isLong(const QString& text)
{
    // Either test alone makes a text long: many characters on one line, or kLongLines newlines,
    // which is kLongLines + 1 lines.
    return text.size() > kLongCharacters || text.count(u'\n') >= kLongLines;
}

void WidgetPrompter::showMessage(const QString& caption, const QString& text, Icon icon)
{
    if (isLong(text)) {
        runLongBox(m_owner, caption, text, icon, QDialogButtonBox::Ok, QDialogButtonBox::Ok);
        return;
    }
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok, m_owner);
    box.exec();
}

void WidgetPrompter::showMessageWithCopy(const QString& caption, const QString& text, const QString& copyText,
                                         Icon icon)
{
    // This box is used whatever the text's length; Ok and Escape both close it, and neither copies
    // anything.
    QDialog box(m_owner);
    box.setObjectName(u"copyMessageBox"_s);
    box.setWindowTitle(caption);

    auto* iconLabel = new QLabel(&box);
    const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    iconLabel->setPixmap(box.style()->standardIcon(stylePixmap(icon), nullptr, &box).pixmap(side, side));
    iconLabel->setAlignment(Qt::AlignTop);
    auto* textLabel = new QLabel(text, &box);
    textLabel->setObjectName(u"copyMessageText"_s);
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setWordWrap(true);
    textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textLabel->setMinimumWidth(320);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QPushButton* copy = buttons->addButton(u"复制"_s, QDialogButtonBox::ActionRole);
    copy->setObjectName(u"copy"_s);
    copy->setAutoDefault(false);
    // The tooltip shows exactly what "复制" will put on the clipboard, which may differ from the
    // shown text.
    copy->setToolTip(copyText);
    QObject::connect(copy, &QPushButton::clicked, &box,
                     [copyText] { QApplication::clipboard()->setText(copyText); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) {
        ok->setDefault(true);
        ok->setFocus();
    }

    auto* row = new QHBoxLayout;
    row->addWidget(iconLabel);
    row->addWidget(textLabel, 1);
    auto* layout = new QVBoxLayout(&box);
    layout->addLayout(row, 1);
    layout->addWidget(buttons);
    box.exec();
}

// On both paths Escape and the close box answer No, so only an explicit Yes returns true.
bool WidgetPrompter::ask(const QString& caption, const QString& text, Icon icon, bool yesIsDefault)
{
    if (isLong(text)) {
        return runLongBox(m_owner, caption, text, icon, QDialogButtonBox::Yes | QDialogButtonBox::No,
                          yesIsDefault ? QDialogButtonBox::Yes : QDialogButtonBox::No) ==
               QDialogButtonBox::Yes;
    }
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, m_owner);
    box.setDefaultButton(yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool WidgetPrompter::askYesNo(const QString& caption, const QString& text, Icon icon)
{
    return ask(caption, text, icon, true);
}

bool WidgetPrompter::askYesNoDefaultNo(const QString& caption, const QString& text, Icon icon)
{
    return ask(caption, text, icon, false);
}

std::optional<DownloadAnswer> WidgetPrompter::askDownload(const DownloadQuestion& question)
{
    return DownloadQuestionDialog::ask(question, m_owner);
}

// ok is false only on cancel; an accepted empty field is returned as an empty string, not as no
// value.
std::optional<QString> WidgetPrompter::askText(const QString& caption, const QString& prompt,
                                               const QString& initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_owner, caption, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

// The owner is passed on so the save dialog is modal to this prompter's window.
std::optional<QString> WidgetPrompter::askSaveFileName(const QString& title, const QString& defaultSuffix,
                                                       const QString& filter, const QString& proposed)
{
    return chooseSaveFile(m_owner, title, defaultSuffix, filter, proposed);
}

} // namespace qm
