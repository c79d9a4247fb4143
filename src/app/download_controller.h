#pragma once

// Plugs the download run into the main window: "开始下载", the progress
// panel and its "取消", the item list, the options, the package path, the
// file-conflict dialog and the debug memo.

#include "download/download_run.h"

#include <QObject>
#include <QPointer>

namespace qm {

class ItemListModel;
class ProgressPanel;
class MainWindow;
class ListingRulesControl;
struct ServiceSettings;

// The item list of the window as the run sees it: lines found by their key.
class ModelRunList : public RunList
{
public:
    explicit ModelRunList(ItemListModel* model)
        : m_model(model)
    {
    }

    std::optional<std::int64_t> firstChecked(const QSet<std::int64_t>& passed = {}) const override;
    int checkedCount() const override;
    QString cell(std::int64_t key, int column) const override;
    QList<QPair<QString, std::int64_t>> numIids() const override;
    void setStatus(std::int64_t key, const QString& text, int image) override;
    void setRemark(std::int64_t key, const QString& text) override;
    void setChecked(std::int64_t key, bool checked) override;
    bool isChecked(std::int64_t key) const override;
    void setTitle(std::int64_t key, const QString& title) override;
    void clearChange(std::int64_t key) override;

private:
    int rowOf(std::int64_t key) const;

    ItemListModel* m_model;
};

class PanelAdapter : public RunPanel
{
public:
    explicit PanelAdapter(ProgressPanel* panel)
        : m_panel(panel)
    {
    }

    bool isBusy() const override;
    void showWithCaption(const QString& caption) override;
    void setCaption(const QString& caption) override;
    void hide() override;

private:
    ProgressPanel* m_panel;
};

class DownloadController : public QObject
{
    Q_OBJECT
public:
    DownloadController(MainWindow* window, ServiceSettings* settings, Database* db);
    ~DownloadController() override;

    // The run, made at the first start (the relay address is known by then).
    DownloadRun* run();
    DownloadRun* existingRun() const { return m_run; }
    ListingRulesControl* listingRules() const { return m_rules; }

    // True from the start of a run until it ends or its panel is cancelled
    // (a run that rests on its panel after a failure is still active).
    bool runActive() const { return m_active; }
    // Stops the run as "取消" does.
    void cancelRun();

signals:
    void runActiveChanged(bool active);

private:
    void updateActive();

    MainWindow* m_window;
    ServiceSettings* m_settings;
    Database* m_db;
    ModelRunList m_list;
    PanelAdapter m_panel;
    ListingRulesControl* m_rules;
    QPointer<DownloadRun> m_run;
    bool m_active = false;
};

} // namespace qm
