/*
 * Implements the floating progress frame: a wrapped caption, an indeterminate bar and a cancel
 * button wired to requestCancel. The panel starts hidden; callers show it, place it with
 * placeCentred or placeOverPage, and poll cancelRequested, clearing the flag themselves before new
 * work.
 */
#include "progress_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qm {

ProgressPanel::ProgressPanel(const QString& initialCaption, QWidget* parent)
    : QFrame(parent)
    , m_caption(new QLabel(initialCaption, this))
    , m_animation(new QProgressBar(this))
    , m_cancel(new QPushButton(u"取消"_s, this))
{
    setObjectName(u"processPanel"_s);
    m_caption->setObjectName(u"caption"_s);
    m_cancel->setObjectName(u"cancel"_s);
    // Auto-fill with a white window colour makes the panel opaque over whatever it floats on.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setFrameShape(QFrame::Box);
    setFixedSize(360, 110);

    m_caption->setWordWrap(true);
    m_animation->setRange(0, 0); // busy animation
    m_animation->setTextVisible(false);
    m_animation->setFixedHeight(12);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_animation);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &ProgressPanel::requestCancel);
    hide();
}

void ProgressPanel::setCaption(const QString& text)
{
    m_caption->setText(text);
}

QString ProgressPanel::caption() const
{
    return m_caption->text();
}

void ProgressPanel::requestCancel()
{
    // The flag stays raised until clearCancel; the panel hides before the signal so slots see it
    // gone.
    m_cancelRequested = true;
    hide();
    emit cancelClicked();
}

void ProgressPanel::placeCentred()
{
    if (!parentWidget())
        return;
    const double w = parentWidget()->width();
    const double h = parentWidget()->height();
    // Example: parent 800×600, panel 360×110 gives left 220 and top 300 - 110 - 10 = 180.
    move(int(std::lround(w / 2 - width() / 2.0)), int(std::lround(h / 2 - height() - 10)));
}

void ProgressPanel::placeOverPage(const QWidget* page)
{
    if (!parentWidget() || !page)
        return;
    // Qt's mapTo expects the parent widget among the page's ancestors; the origin then lets the
    // panel sit over a page nested anywhere inside it.
    const QPoint origin = page->mapTo(parentWidget(), QPoint(0, 0));
    const int top = int(std::lround(page->height() / 2.0)) + origin.y() - 20;
    const int left = int(std::lround(page->width() / 2.0 - width() / 2.0)) + origin.x();
    move(left, top);
}

} // namespace qm
