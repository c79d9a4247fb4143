#pragma once

#include <QTimer>
#include <QWidget>

namespace qm {

// A line of text that scrolls from right to left, one pixel per tick.
class MarqueeLabel : public QWidget
{
    Q_OBJECT
public:
    explicit MarqueeLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setScrollDelay(int milliseconds) { m_timer.setInterval(milliseconds); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void step();

    QString m_text;
    QTimer m_timer;
    int m_offset = 0;
};

} // namespace qm
