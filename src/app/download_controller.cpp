/*
 * Connects the main window to the download run. ModelRunList maps the run's item keys onto rows of
 * the window's list model, and PanelAdapter forwards panel calls to the progress panel.
 * DownloadController links the window's start, listing-rules and cancel entries to a single
 * DownloadRun. That run is made on the first start from a RunContext of callbacks into the window,
 * so the package path, options and debug memo are read when the run asks, while the endpoint and
 * credentials are copied once. The run's state is mirrored in m_active and announced through
 * runActiveChanged only when it flips.
 */
#include "download_controller.h"

#include "app/main_window.h"
#include "base/service_settings.h"
#include "list/item_list_model.h"
#include "list/item_list_page.h"
#include "rules/listing_rules_control.h"
#include "store/item_snapshots.h"
#include "widgets/open_external.h"
#include "widgets/progress_panel.h"

#include <QCoreApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace qm {

// Linear search over the model's rows; returns -1 for a key that is not present.
int ModelRunList::rowOf(std::int64_t key) const
{
    const QList<ItemRow>& rows = m_model->rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].key == key)
            return int(i);
    }
    return -1;
}

// With no passed keys, the model's own first checked row answers. Otherwise the scan returns the
// first checked row, from the top, whose key is not in passed. Example: keys 5, 7 and 9 all
// checked with passed {5} gives 7.
std::optional<std::int64_t> ModelRunList::firstChecked(const QSet<std::int64_t>& passed) const
{
    if (passed.isEmpty()) {
        const int row = m_model->firstCheckedRow();
        return row < 0 ? std::nullopt : std::optional<std::int64_t>(m_model->row(row).key);
    }
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const ItemRow& row = m_model->row(i);
        if (row.checked && !passed.contains(row.key))
            return row.key;
    }
    return std::nullopt;
}

int ModelRunList::checkedCount() const
{
    return m_model->checkedCount();
}

QString ModelRunList::cell(std::int64_t key, int column) const
{
    const int row = rowOf(key);
    // An unknown key yields an empty string instead of a lookup at row -1.
    return row < 0 ? QString() : m_model->row(row).cell(column);
}

QList<QPair<QString, std::int64_t>> ModelRunList::numIids() const
{
    QList<QPair<QString, std::int64_t>> list;
    list.reserve(m_model->rows().size());
    // One pair per row in row order, with the numIid trimmed, so a numIid shared by two rows
    // appears twice.
    for (const ItemRow& row : m_model->rows())
        list.append({row.numIid.trimmed(), row.key});
    return list;
}

void ModelRunList::setStatus(std::int64_t key, const QString& text, int image)
{
    m_model->setStatus(rowOf(key), text, image);
}

void ModelRunList::setRemark(std::int64_t key, const QString& text)
{
    m_model->setRemark(rowOf(key), text);
}

void ModelRunList::setChecked(std::int64_t key, bool checked)
{
    m_model->setChecked({rowOf(key)}, checked);
}

bool ModelRunList::isChecked(std::int64_t key) const
{
    const int row = rowOf(key);
    return row >= 0 && m_model->row(row).checked;
}

void ModelRunList::setTitle(std::int64_t key, const QString& title)
{
    m_model->setTitle(rowOf(key), title);
}

void ModelRunList::clearChange(std::int64_t key)
{
    const int row = rowOf(key);
    // The change is cleared by the row's untrimmed numIid, not by its row index.
    if (row >= 0)
        m_model->setChange(m_model->row(row).numIid, QString(), int(ChangeTone::Normal));
}

// The check reads isHidden, not isVisible, so minimising the window to the tray does not make the
// panel look free.
bool PanelAdapter::isBusy() const
{
    // Hidden with its window in the tray, the panel still counts as shown.
    return !m_panel->isHidden();
}

void PanelAdapter::showWithCaption(const QString& caption)
{
    m_panel->clearCancel();
    m_panel->setCaption(caption);
    m_panel->placeCentred();
    m_panel->show();
    m_panel->raise();
}

void PanelAdapter::setCaption(const QString& caption)
{
    m_panel->setCaption(caption);
}

void PanelAdapter::hide()
{
    m_panel->hide();
}

DownloadController::DownloadController(MainWindow* window, ServiceSettings* settings, Database* db)
    : QObject(window)
    , m_window(window)
    , m_settings(settings)
    , m_db(db)
    , m_list(window->listPage()->model())
    , m_panel(window->progressPanel())
    , m_rules(new ListingRulesControl(
          db, &window->prompter(),
          {[settings] {
               // The rules control derives the relay addresses each time it asks for the endpoint,
               // unlike the run, which copies its endpoint once in run().
               settings->deriveRelayAddresses();
               return ItemRequester::Endpoint{settings->ApiRelayUrl, settings->ApiRelayReferer};
           },
           {settings->AppKey, settings->AppSecret, settings->CodeId},
           window->programVersion()},
          window))
{
    window->addOptionWidget(m_rules->switchWidget());
    // The preview shows the first selected line.
    window->setListingRulesHandler([this] {
        const QList<int> rows = m_window->listPage()->selectedRows();
        // With nothing selected, the dialog opens with an empty numIid.
        m_rules->openDialog(rows.isEmpty()
                                ? QString()
                                : m_window->listPage()->model()->row(rows.constFirst()).numIid.trimmed(),
                            m_window->options().clearLink);
    });
    window->setStartHandler([this] {
        // The first start makes the run; updateActive then reports it active if start left it
        // running.
        run()->start();
        updateActive();
    });
    connect(window->progressPanel(), &ProgressPanel::cancelClicked, this, &DownloadController::cancelRun);
}

void DownloadController::cancelRun()
{
    // Cancel is sent only to a running run. updateActive runs in every case, so a run that had
    // already stopped is reported inactive.
    if (m_run && m_run->isRunning())
        m_run->cancel();
    updateActive();
}

void DownloadController::updateActive()
{
    // A run never made counts as inactive; the QPointer also reads null once the run object is
    // destroyed.
    const bool active = m_run && m_run->isRunning();
    // The signal fires only on a change, so repeated calls with the same state are quiet.
    if (active == m_active)
        return;
    m_active = active;
    emit runActiveChanged(active);
}

DownloadController::~DownloadController() = default;

DownloadRun* DownloadController::run()
{
    if (m_run)
        return m_run;
    // Derived before the endpoint below is copied into the context as values.
    m_settings->deriveRelayAddresses();
    RunContext context;
    context.db = m_db;
    context.prompter = &m_window->prompter();
    context.list = &m_list;
    context.panel = &m_panel;
    context.packagePath = [this] { return m_window->saveFile(); };
    context.setPackagePath = [this](const QString& path) { m_window->setSaveFile(path); };
    context.options = [this] { return m_window->options(); };
    context.openFolder = [this](const QString& folder) {
        openExternally(m_window->prompter(), QUrl::fromLocalFile(folder),
                       u"无法打开文件位置:"_s + QDir::toNativeSeparators(folder) +
                           u"\r\n没有找到能打开文件夹的程序."_s);
    };
    context.openFile = [this](const QString& file) {
        openExternally(m_window->prompter(), QUrl::fromLocalFile(file),
                       u"无法打开报告:"_s + QDir::toNativeSeparators(file) +
                           u"\r\n没有找到能打开 CSV 文件的程序."_s);
    };
    context.debugVisible = [this] { return m_window->debugMemo()->isVisible(); };
    context.debug = [this](const QString& line) { m_window->debugMemo()->appendPlainText(line); };
    context.endpoint = {m_settings->ApiRelayUrl, m_settings->ApiRelayReferer};
    context.credentials = {m_settings->AppKey, m_settings->AppSecret, m_settings->CodeId};
    context.programVersion = m_window->programVersion();
    // The listing rules, read when a run starts: none while the option bar's switch is off.
    context.listingRules = [this] { return std::make_shared<const ListingRules>(m_rules->runRules()); };
    context.itemReceived = [this](const Item& item) { m_rules->rememberItem(item); };
    // The run is parented to this controller; later calls return it through the early exit at the
    // top.
    m_run = new DownloadRun(std::move(context), this);
    // The end message may come from inside a handler of the run: look at
    // the state once the run has settled.
    connect(m_run, &DownloadRun::runEnded, this,
            [this] { QTimer::singleShot(0, this, &DownloadController::updateActive); });
    return m_run;
}

} // namespace qm
