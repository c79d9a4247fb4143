/*
 * Builds a fixed-size 469×309 frameless dialog with these parts: a picture label that fills the
 * box, four white text lines laid over it, a close button in the top-right corner and a Ctrl+W
 * shortcut. The dialog's own event filter watches the picture and every line, so a mouse release
 * over any of them accepts the dialog.
 */
#include "about_box.h"

#include "base/service_settings.h"
#include "widgets/pictures.h"

#include <QEvent>
#include <QLabel>
#include <QShortcut>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qm {

AboutBox::AboutBox(const QString& version, const ServiceSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(u"aboutBox"_s);
    // The size must be fixed first: the picture is requested at size() and the label is given
    // rect(), and both read this size.
    setFixedSize(469, 309);
    auto* picture = new QLabel(this);
    picture->setObjectName(u"picture"_s);
    picture->setPixmap(aboutPicture(size()));
    picture->setGeometry(rect());
    picture->installEventFilter(this);

    addLine(u"version"_s, u"版本："_s + version, 190);
    addLine(u"homePage"_s, u"网址:"_s + settings.HomePageUrl, 220);
    addLine(u"email"_s, u"邮箱:"_s + settings.ContactEmail, 245);
    addLine(u"qq"_s, u"腾讯QQ:"_s + settings.ContactQQ, 270);

    // A frameless box has no title bar: this button is its close box.
    auto* close = new QToolButton(this);
    close->setObjectName(u"close"_s);
    close->setText(u"×"_s);
    close->setToolTip(u"关闭"_s);
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(u"QToolButton { color: white; font-size: 16px; font-weight: bold; border: none; }"
                         u"QToolButton:hover { background-color: rgba(255,255,255,60); }"_s);
    // With the width of 469 the 26-pixel button spans x 439 to 465. That leaves a 4-pixel gap to
    // the right edge, the same as its top gap.
    close->setGeometry(width() - 30, 4, 26, 26);
    connect(close, &QToolButton::clicked, this, &QDialog::accept);

    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeKey, &QShortcut::activated, this, &QDialog::accept);
}

QLabel* AboutBox::addLine(const QString& objectName, const QString& text, int y)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(objectName);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(p);
    // Each line is 469 − 80 = 389 wide and 22 high. The callers' y values 190, 220, 245 and 270
    // are at least 25 apart, so the lines never overlap.
    label->setGeometry(40, y, width() - 80, 22);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);
    return label;
}

bool AboutBox::eventFilter(QObject* watched, QEvent* event)
{
    // Only mouse releases end the dialog. The close button is not watched, so its own clicked
    // signal is what accepts it.
    if (event->type() == QEvent::MouseButtonRelease) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qm
