/*
 * Shows a fixed 467×307 borderless splash picture centred on the primary screen, with a white
 * loading label. Each show starts a one-second single-shot timer; its timeout hides the window and
 * emits timeout().
 */
#include "splash_window.h"

#include "widgets/pictures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace qm {

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(u"splashWindow"_s);
    setWindowTitle(u"Quillmart"_s);
    setFixedSize(467, 307);
    auto* picture = new QLabel(this);
    picture->setPixmap(splashPicture(size()));
    picture->setGeometry(rect());
    auto* loading = new QLabel(u"正在加载..."_s, this);
    loading->setObjectName(u"loading"_s);
    QPalette p = loading->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    loading->setPalette(p);
    loading->adjustSize();
    // adjustSize() runs first so that height() is the text's height, which keeps the label's lower
    // edge 10 px above the window's.
    loading->move(12, height() - loading->height() - 10);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_timer.setSingleShot(true);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_timer.stop();
        hide();
        emit timeout();
    });
}

void SplashWindow::showEvent(QShowEvent* event)
{
    // Runs on every show, so showing the window again restarts the full second.
    m_timer.start();
    QWidget::showEvent(event);
}

} // namespace qm
