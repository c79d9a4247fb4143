#pragma once

// Plugs the re-check into the main window: "复查价格库存" on the tool bar and
// in the list's context menu, the progress panel and its "取消", and the
// "变化" column of the item list.

#include "recheck/recheck_run.h"

#include <QObject>
#include <QPointer>

namespace qm {

class MainWindow;
struct ServiceSettings;

class RecheckController : public QObject
{
    Q_OBJECT
public:
    RecheckController(MainWindow* window, ServiceSettings* settings, Database* db);

    // Re-checks the selected lines, or every downloaded line shown.
    void start(bool selectedOnly);
    RecheckRun* run() const { return m_run; }

private:
    void ended(RecheckRun::Outcome outcome, const QString& message);

    MainWindow* m_window;
    ServiceSettings* m_settings;
    Database* m_db;
    QPointer<RecheckRun> m_run;
};

} // namespace qm
