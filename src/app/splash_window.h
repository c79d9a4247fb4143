#pragma once

#include <QTimer>
#include <QWidget>

namespace qm {

// The borderless start picture with "Loading..." near its lower left corner.
// One second after it shows, timeout() asks for the main window.
class SplashWindow : public QWidget
{
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);

signals:
    void timeout();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTimer m_timer;
};

} // namespace qm
