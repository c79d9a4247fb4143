#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qm {

// The white progress panel that floats over a window during long work: a
// caption, a busy animation and a "取消" button that raises the cancel flag.
class ProgressPanel : public QFrame
{
    Q_OBJECT
public:
    explicit ProgressPanel(const QString& initialCaption, QWidget* parent);

    void setCaption(const QString& text);
    QString caption() const;

    // The window's cancel flag (CancelRequested).
    bool cancelRequested() const { return m_cancelRequested; }
    void clearCancel() { m_cancelRequested = false; }
    void requestCancel();

    // Centres the panel in its parent: left = round(W/2 - w/2), top = round(H/2 - h - 10).
    void placeCentred();
    // Places the panel over a page: top = round(page height/2) + page top - 20,
    // left = round(page width/2 - panel width/2), relative to the page.
    void placeOverPage(const QWidget* page);

    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void cancelClicked();

private:
    QLabel* m_caption;
    QProgressBar* m_animation;
    QPushButton* m_cancel;
    bool m_cancelRequested = false;
};

} // namespace qm
