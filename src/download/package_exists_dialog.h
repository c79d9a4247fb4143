#pragma once

#include "download/download_run.h"
#include "package/package_file.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace qm {

// The question about an existing package file: append, overwrite, a new
// file or cancel. Made once and reused; closing it by any other means than
// its buttons counts as cancel.
class PackageExistsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PackageExistsDialog(QWidget* parent = nullptr);

    // Shows the dialog for the file and waits for the choice.
    FileChoice choose(const QString& path);

    QLabel* captionLabel() const { return m_caption; }
    // The button that gives the choice.
    QPushButton* button(FileChoice choice) const;
    FileChoice choice() const { return m_choice; }

private:
    void pick(FileChoice choice);

    QLabel* m_caption;
    QPushButton* m_buttons[4]; // by FileChoice: append, overwrite, new file, cancel
    FileChoice m_choice = FileChoice::Cancel;
};

} // namespace qm
