#pragma once

// The download run: every checked line of the list, one after another, from
// the signed item request through the record build and the pictures to the
// package row and the line marked as downloaded in the store.
//
// The run is logic without widgets. It reaches the list, the progress panel,
// the options and the user through the small interfaces below, so the main
// window and qmartex-cli drive the very same run. Before it starts, the user
// is asked once (Prompter::askDownload): the count, the items packaged before
// and the package file. Lines are held by their row key, never by position,
// so a sort or a line checked elsewhere during a run changes nothing about
// which row is marked, updated or priced.

#include "base/prompter.h"
#include "base/window_options.h"
#include "download/item_job.h"
#include "item/item_request.h"
#include "list/item_rows.h"
#include "package/package_file.h"
#include "package/run_lock.h"
#include "store/database.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

// The list a run works through.
class RunList
{
public:
    virtual ~RunList() = default;

    // Key of the first checked line in list order that is not among passed
    // (lines the run left checked on purpose), or nothing.
    virtual std::optional<std::int64_t> firstChecked(const QSet<std::int64_t>& passed = {}) const = 0;
    virtual int checkedCount() const = 0;
    // A cell of the line (ItemRow::Column); empty when the line is gone.
    virtual QString cell(std::int64_t key, int column) const = 0;
    // The numiid cell (trimmed) and the key of every line, in list order.
    virtual QList<QPair<QString, std::int64_t>> numIids() const = 0;

    virtual void setStatus(std::int64_t key, const QString& text, int image) = 0;
    virtual void setRemark(std::int64_t key, const QString& text) = 0;
    virtual void setChecked(std::int64_t key, bool checked) = 0;
    virtual bool isChecked(std::int64_t key) const = 0;
    virtual void setTitle(std::int64_t key, const QString& title) = 0;
    // The line's "变化" text is gone: the item was written again, its re-check starts anew.
    virtual void clearChange(std::int64_t key) = 0;
};

// Lines loaded from the store and kept in memory (the list of qmartex-cli):
// what the run changes on a line reaches the store through the run's own
// update statement.
class LoadedRunList : public RunList
{
public:
    explicit LoadedRunList(QList<ItemRow> rows)
        : m_rows(std::move(rows))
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

    const QList<ItemRow>& rows() const { return m_rows; }

private:
    ItemRow* find(std::int64_t key);
    const ItemRow* find(std::int64_t key) const;

    QList<ItemRow> m_rows;
};

// The progress panel of the window, or what stands for it.
class RunPanel
{
public:
    virtual ~RunPanel() = default;

    // True while a run or a list reload is under way.
    virtual bool isBusy() const = 0;
    virtual void showWithCaption(const QString& caption) = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual void hide() = 0;
};

// A panel that only remembers whether it is shown: for runs without a window.
class PlainRunPanel : public RunPanel
{
public:
    bool isBusy() const override { return m_shown; }
    void showWithCaption(const QString&) override { m_shown = true; }
    void setCaption(const QString&) override {}
    void hide() override { m_shown = false; }

private:
    bool m_shown = false;
};

struct RunContext
{
    Database* db = nullptr;
    Prompter* prompter = nullptr;
    RunList* list = nullptr;
    RunPanel* panel = nullptr;

    // The package path ("存放位置"); a new file name chosen at the start is set back.
    std::function<QString()> packagePath;
    std::function<void(const QString&)> setPackagePath;
    // The download options, read once when a run starts: the run keeps them
    // (the version of its rows, header and append check above all).
    std::function<WindowOptions()> options;
    // Opens the package folder after the last item; null: no question is
    // asked, the end is only told.
    std::function<void(const QString& folder)> openFolder;
    // Opens the package's report when the end question offers it; null: not offered.
    std::function<void(const QString& file)> openFile;
    // Diagnostic lines, only asked for while debugVisible() holds.
    std::function<bool()> debugVisible;
    std::function<void(const QString&)> debug;

    // The shop keeper's listing rules, read when a run starts; null or empty:
    // the items go in as they come.
    std::function<std::shared_ptr<const ListingRules>()> listingRules;
    // Each item as its reply gave it, before the page price and the rules.
    std::function<void(const Item&)> itemReceived;
    ItemRequester::Endpoint endpoint;
    ItemCredentials credentials;
    QString programVersion;
    int requestTimeoutMs = 10000;
    int pictureTimeoutMs = 10000;
};

// While it lives, the store keeps a small page cache, and the cache it had
// when it ends. Every item of a run adds pages to the store (its mark, what
// the source said) that the run does not read again; the large cache the
// window keeps for its list would hold them all, more memory with every item.
class StoreCacheLimit
{
public:
    StoreCacheLimit(Database& db, int kib);
    ~StoreCacheLimit();
    StoreCacheLimit(const StoreCacheLimit&) = delete;
    StoreCacheLimit& operator=(const StoreCacheLimit&) = delete;

private:
    Database& m_db;
    std::int64_t m_saved;
};

class DownloadRun : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Idle,       // no run
        Waiting,    // the timer runs before the next request
        Requesting, // the item request is on its way
        Pictures,   // the record is built, pictures are coming
        Resting,    // stopped on the panel after a failure, until "取消"
    };
    enum class Outcome {
        Completed, // every checked line written and marked
        Failed,    // an error reply, a transport failure, a failed write or update
        Cancelled, // "取消"
    };

    explicit DownloadRun(RunContext context, QObject* parent = nullptr);
    ~DownloadRun() override;

    // "开始下载": the start checks, the questions, then the run.
    void start();
    // "取消" of the progress panel.
    void cancel();

    State state() const { return m_state; }
    bool isRunning() const { return m_state != State::Idle; }
    int checkedTotal() const { return m_checkedTotal; }
    int currentNumber() const { return m_currentNumber; }
    // Items of the run written although Taobao will refuse their rows.
    int refusedCount() const { return m_itemsRefused; }
    std::optional<std::int64_t> currentKey() const { return m_current; }
    QTimer* sourceTimer() { return &m_timer; }

signals:
    // The request of an item goes out.
    void itemStarted(int number, int total, std::int64_t key, const QString& numIid);
    // An item is done: its row is in the package and the line is marked.
    // pictures counts the pictures fetched, missing those that failed.
    void itemWritten(int number, int total, std::int64_t key, const QString& numIid, int pictures,
                     int missing);
    // A picture of the item being fetched is still coming after a while.
    void pictureSlow(const QString& numIid, const qm::SlowPicture& picture);
    // The run is over (Failed also when it rests on the panel).
    void runEnded(qm::DownloadRun::Outcome outcome, const QString& message);

private:
    void sourceTimerTick();
    void replied(const Item& item);
    void requestFailed(const QString& message);
    void pictureReport(const QString& progress);
    void itemFinished(const ItemOutcome& outcome);
    void showWritten(std::int64_t key, const QString& numIid, const QString& remark);
    void lineWritten(std::int64_t key, const QString& numIid);
    void markLastRow(std::int64_t key, const QString& numIid);
    // The line is passed by this run with the reason, kept with the line.
    void passLine(std::int64_t key, const QString& remark);
    QString endText() const;
    ItemJobOptions jobOptions() const;
    int checkedWithoutPagePrice() const;
    // Checked lines whose items are in an earlier package: key → that package.
    QHash<std::int64_t, QString> checkedPackaged() const;
    void passPackaged(const QHash<std::int64_t, QString>& packaged);
    void next();
    void finishRun();
    void rest(const QString& message);
    void showFailureOnLine(const QString& message);
    void end(Outcome outcome, const QString& message);
    void stopItem();
    void setUpFolders(const QString& path);
    QString caption() const;
    QString itemId(std::int64_t key) const;
    std::optional<QString> pagePrice(const QString& numIid) const;
    // The question before the run: the count, the items packaged before, the package file.
    DownloadQuestion question(int checked, qsizetype packaged, const QString& path) const;
    bool chooseFile(QString& path, DownloadAnswer::Package package);

    RunContext m_ctx;
    ItemRequester* m_requester;
    // One client for the pictures of the whole run: the connections to the
    // picture host are kept alive and used again from item to item.
    HttpClient* m_pictureClient;
    QTimer m_timer;
    State m_state = State::Idle;

    bool m_cancelRequested = false;
    WindowOptions m_options; // as they were when the run started
    QString m_path;          // the package of the run
    std::optional<std::int64_t> m_current;
    int m_currentNumber = 0;
    int m_checkedTotal = 0;
    int m_writtenCount = 0;
    QList<QPair<QString, std::int64_t>> m_numIids;
    QPointer<ItemJob> m_job; // the item whose pictures are coming
    int m_pictures = 0;
    int m_missing = 0;
    int m_itemsWithMissing = 0;
    int m_itemsWithoutPagePrice = 0;
    int m_itemsRefused = 0; // written, but Taobao will refuse them
    int m_itemsSkipped = 0;
    // Lines whose items were in a package already and that the user chose to
    // download again: the last row of the package does not stand for them.
    QSet<std::int64_t> m_again;
    // The numiid of the last row of the package when the run started with an
    // existing file: an item written just before a crash is marked, not fetched again.
    QString m_lastRowNumIid;
    // Held from the start of a run to its end: one run per data folder.
    std::unique_ptr<RunLock> m_lock;
    // Held as long as the lock: the store's page cache kept small.
    std::unique_ptr<StoreCacheLimit> m_cacheLimit;
    // Lines the rules left checked.
    QSet<std::int64_t> m_passed;
    std::shared_ptr<const ListingRules> m_rules; // read when the run starts
    std::unique_ptr<RunReport> m_report;         // the report of this run's package
};

} // namespace qm
