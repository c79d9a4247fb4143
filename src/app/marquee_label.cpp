/*
 * Scrolls its text from right to left: the timer calls step, which moves the offset one pixel and
 * wraps it, and paintEvent draws the text at the width minus that offset. Showing and hiding start
 * and stop the timer, and empty text keeps it stopped.
 */
#include "marquee_label.h"

#include <QPainter>

namespace qm {

MarqueeLabel::MarqueeLabel(QWidget* parent)
    : QWidget(parent)
{
    // The default tick is 20 ms, so the text moves 50 pixels a second until setScrollDelay changes
    // it.
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &MarqueeLabel::step);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 128)); // navy
    setPalette(p);
}

void MarqueeLabel::setText(const QString& text)
{
    m_text = text;
    // Offset 0 puts the new text just beyond the right edge, so each new text starts out of sight.
    m_offset = 0;
    if (isVisible() && !m_text.isEmpty())
        m_timer.start();
    else if (m_text.isEmpty())
        m_timer.stop();
    update();
}

QSize MarqueeLabel::sizeHint() const
{
    return {200, fontMetrics().height() + 4};
}

void MarqueeLabel::step()
{
    const int textWidth = fontMetrics().horizontalAdvance(m_text);
    // Example: width 200 and text 100 wide give offsets 0 to 300; at 300 the text lies wholly past
    // the left edge, and the next tick wraps it back to 0.
    m_offset = m_offset + 1 > width() + textWidth ? 0 : m_offset + 1;
    update();
}

void MarqueeLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const int x = width() - m_offset;
    painter.drawText(QRect(x, 0, fontMetrics().horizontalAdvance(m_text) + 4, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

void MarqueeLabel::showEvent(QShowEvent* event)
{
    if (!m_text.isEmpty())
        m_timer.start();
    QWidget::showEvent(event);
}

void MarqueeLabel::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace qm
