#pragma once

#include <QDialog>

class QLabel;

namespace qm {

struct ServiceSettings;

// The borderless About box: picture, version and the three contact lines.
// A click on any of them, its close button (top right) or Ctrl+W closes it.
class AboutBox : public QDialog
{
    Q_OBJECT
public:
    AboutBox(const QString& version, const ServiceSettings& settings, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* addLine(const QString& objectName, const QString& text, int y);
};

} // namespace qm
