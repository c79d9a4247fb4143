/*
 * Draws the program's pictures at run time with QPainter, so no image files are needed. The splash
 * and About pictures share banner(), which scales all its text to the requested height; the icons
 * are drawn at several sizes and gathered in one QIcon.
 */
#include "pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Text sizes and bands follow the height: for 400×300 the title is 50 px in the band from y 60 to
// 135, and the subtitle 18 px from y 135 to 172.
QPixmap banner(const QSize& size, const QColor& top, const QColor& bottom, const QString& subtitle)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillRect(pixmap.rect(), gradient);
    p.setPen(QColor(255, 255, 255, 60));
    // Each stripe rises at 45° from (x, height) to (x + height, 0); starting at -height lets the
    // first stripe end in the top-left corner, so the whole width is covered.
    for (int x = -size.height(); x < size.width(); x += 24)
        p.drawLine(x, size.height(), x + size.height(), 0);
    QFont title = p.font();
    title.setPixelSize(size.height() / 6);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(0, size.height() / 5, size.width(), size.height() / 4), Qt::AlignCenter, u"Quillmart"_s);
    QFont small = p.font();
    small.setPixelSize(size.height() / 16);
    small.setBold(false);
    p.setFont(small);
    p.drawText(QRect(0, size.height() / 5 + size.height() / 4, size.width(), size.height() / 8),
               Qt::AlignCenter, subtitle);
    return pixmap;
}

} // namespace

QIcon appIcon()
{
    QIcon icon;
    // Each size is drawn separately rather than scaled, so the letter stays sharp; at 64 the font
    // is 42 px and the corner radius 12.8.
    for (const int side : {16, 32, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the antialiased edge inside the pixmap.
        path.addRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), side / 5.0, side / 5.0);
        p.fillPath(path, QColor(48, 93, 184));
        QFont font = p.font();
        font.setPixelSize(side * 2 / 3);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(pixmap.rect(), Qt::AlignCenter, u"Q"_s);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap splashPicture(const QSize& size)
{
    return banner(size, QColor(48, 93, 184), QColor(22, 44, 96), u"淘宝助理数据包生成工具"_s);
}

QPixmap aboutPicture(const QSize& size)
{
    return banner(size, QColor(70, 130, 180), QColor(30, 60, 110), u"关于"_s);
}

QIcon rowStateIcon(int image)
{
    static const QColor colours[3] = {QColor(150, 150, 150), QColor(40, 160, 60), QColor(230, 140, 20)};
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Values out of range are clamped: -1 gives the first colour and 7 the third, so any int gives
    // a valid picture.
    p.setBrush(colours[qBound(0, image, 2)]);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(3, 3, 10, 10));
    return QIcon(pixmap);
}

QIcon minimizeToTrayIcon()
{
    QIcon icon;
    for (const int side : {16, 24, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // All coordinates are on a 16-unit grid scaled by u; at 32 px u is 2, so the frame starts
        // at (3, 3) and is 20 by 16.
        const qreal u = side / 16.0;
        // The window: a frame with a blue title bar.
        const QRectF frame(1.5 * u, 1.5 * u, 10 * u, 8 * u);
        p.setPen(QPen(QColor(48, 93, 184), u));
        p.setBrush(Qt::white);
        p.drawRect(frame);
        p.fillRect(QRectF(frame.left(), frame.top(), frame.width(), 2 * u), QColor(48, 93, 184));
        // The arrow down to the tray in the corner.
        QPainterPath arrow;
        arrow.moveTo(10 * u, 8 * u);
        arrow.lineTo(15 * u, 8 * u);
        arrow.lineTo(12.5 * u, 11.5 * u);
        arrow.closeSubpath();
        p.fillPath(arrow, QColor(40, 160, 60));
        // The shaft meets the arrow head at 8 units and overlaps it slightly, so no gap shows
        // between them.
        p.fillRect(QRectF(11.5 * u, 5 * u, 2 * u, 3.2 * u), QColor(40, 160, 60));
        // The tray.
        p.fillRect(QRectF(8 * u, 13 * u, 7.5 * u, 2 * u), QColor(120, 120, 120));
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace qm
