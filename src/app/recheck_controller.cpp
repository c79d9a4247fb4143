/*
 * Plugs the re-check run into the main window. The constructor hands start to the tool bar and to
 * the list's context menu, and passes the progress panel's cancel to the running RecheckRun. start
 * collects item ids, builds a RecheckContext from the settings and store, and starts a new run
 * whose per-item results fill the list; ended hides the panel and reports a summary according to
 * the outcome.
 */
#include "recheck_controller.h"

#include "app/download_controller.h"
#include "app/main_window.h"
#include "base/service_settings.h"
#include "list/item_list_page.h"
#include "widgets/progress_panel.h"

using namespace Qt::StringLiterals;

namespace qm {

RecheckController::RecheckController(MainWindow* window, ServiceSettings* settings, Database* db)
    : QObject(window)
    , m_window(window)
    , m_settings(settings)
    , m_db(db)
{
    // The tool bar's button re-checks every downloaded line shown, never just the selection.
    window->setRecheckHandler([this] { start(false); });
    window->listPage()->setRecheckOpener([this](bool selectedOnly) { start(selectedOnly); });
    connect(window->progressPanel(), &ProgressPanel::cancelClicked, this, [this] {
        // The panel is shared, so its cancel reaches the run only while a re-check is running.
        if (m_run && m_run->isRunning())
            m_run->cancel();
    });
}

void RecheckController::start(bool selectedOnly)
{
    PanelAdapter panel(m_window->progressPanel());
    // A start is dropped silently while the shared panel is busy or a run is in progress, so at
    // most one run goes at a time.
    if (panel.isBusy() || (m_run && m_run->isRunning()))
        return;
    const ItemListModel* model = m_window->listPage()->model();
    QStringList ids;
    if (selectedOnly) {
        // Selected rows are taken as they are; the whole-list mode keeps only rows whose image is
        // 1, which the warning below calls downloaded.
        for (const int row : m_window->listPage()->selectedRows())
            ids.append(model->row(row).numIid);
    } else {
        for (const ItemRow& row : model->rows()) {
            if (row.image == 1)
                ids.append(row.numIid);
        }
    }
    // With no ids nothing starts; the warning names what is missing in the chosen mode.
    if (ids.isEmpty()) {
        m_window->prompter().showMessage(
            u"提示"_s, selectedOnly ? u"请选择要复查的宝贝."_s : u"列表中没有已下载的宝贝可复查."_s,
            Prompter::Icon::Warning);
        return;
    }

    // Called before ApiRelayUrl and ApiRelayReferer are read into the endpoint.
    m_settings->deriveRelayAddresses();
    RecheckContext context;
    context.db = m_db;
    context.endpoint = {m_settings->ApiRelayUrl, m_settings->ApiRelayReferer};
    context.credentials = {m_settings->AppKey, m_settings->AppSecret, m_settings->CodeId};
    context.programVersion = m_window->programVersion();
    context.progress = [this](const QString& caption) { m_window->progressPanel()->setCaption(caption); };
    // The run that has ended is deleted only here, so ended can still read its summary; with no
    // earlier run the pointer is null.
    delete m_run;
    m_run = new RecheckRun(std::move(context), this);
    connect(m_run, &RecheckRun::itemChecked, this,
            [this](int, int, const QString& numIid, const RecheckResult& result) {
                // Each result writes its mark text and tone into the line whose numIid matches.
                m_window->listPage()->model()->setChange(numIid, result.mark.text, int(result.mark.tone));
            });
    connect(m_run, &RecheckRun::ended, this, &RecheckController::ended);
    panel.showWithCaption(u"正在复查..."_s);
    m_run->start(ids);
}

void RecheckController::ended(RecheckRun::Outcome outcome, const QString& message)
{
    m_window->progressPanel()->hide();
    const RecheckSummary& s = m_run->summary();
    // Example: checked 10, changed 2, unchanged 7, failed 1 give "复查 10 项: 有变化 2 项, 无变化 7 项, 失败 1
    // 项.".
    QString text = u"复查 "_s + QString::number(s.checked) + u" 项: 有变化 "_s + QString::number(s.changed) +
                   u" 项, 无变化 "_s + QString::number(s.unchanged) + u" 项, 失败 "_s +
                   QString::number(s.failed) + u" 项."_s;
    // Lines with no download record are reported on a line of their own, and only when there is at
    // least one.
    if (s.notWritten > 0)
        text += u"\r\n另有 "_s + QString::number(s.notWritten) +
                u" 项没有下载记录(在此功能之前下载的宝贝),请重新下载后再复查."_s;
    switch (outcome) {
    case RecheckRun::Outcome::Completed:
        m_window->prompter().showMessage(u"提示"_s, u"复查完成."_s + u"\r\n"_s + text,
                                         Prompter::Icon::Information);
        break;
    case RecheckRun::Outcome::Stopped:
        m_window->prompter().showMessage(u"错误"_s, message + u"\r\n"_s + text, Prompter::Icon::Error);
        break;
    case RecheckRun::Outcome::Cancelled:
        // A cancelled run shows no message; the panel has already been hidden.
        break;
    }
}

} // namespace qm
