#pragma once

// The re-check: for every given item that has a snapshot, one signed item
// request, paced like a download run (a pause before each request), the
// answer compared with the snapshot and the change text stored at once, so
// that what was checked stays checked when the run is cancelled or stops.
// Logic without widgets: the window and qmartex-cli drive the same run.

#include "item/item_request.h"
#include "recheck/recheck_compare.h"
#include "store/database.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace qm {

struct RecheckContext
{
    Database* db = nullptr;
    ItemRequester::Endpoint endpoint;
    ItemCredentials credentials;
    QString programVersion;
    int requestTimeoutMs = 10000;
    int pauseMs = 200; // before each request
    // "正在复查...(12/300)" before each request.
    std::function<void(const QString& caption)> progress;
};

struct RecheckSummary
{
    int total = 0;   // items asked for (each item number once)
    int checked = 0; // items compared (changed, unchanged or failed)
    int changed = 0;
    int unchanged = 0;
    int failed = 0;     // the source could not be asked
    int notWritten = 0; // no snapshot: never written to a package since snapshots are kept
};

class RecheckRun : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Completed, // every item was looked at
        Stopped,   // a failure of the store stopped the run
        Cancelled,
    };

    explicit RecheckRun(RecheckContext context, QObject* parent = nullptr);

    // Re-checks the items in the given order (repeated numbers once).
    void start(const QStringList& numIids);
    void cancel();
    bool isRunning() const { return m_running; }
    const RecheckSummary& summary() const { return m_summary; }
    QTimer* pauseTimer() { return &m_timer; }

    static QString progressCaption(int number, int total);

signals:
    // An item was compared and its change text stored.
    void itemChecked(int number, int total, const QString& numIid, const qm::RecheckResult& result);
    void ended(qm::RecheckRun::Outcome outcome, const QString& message);

private:
    void next();
    void requestCurrent();
    void replied(const Item& item);
    void requestFailed(const RelayFailure& failure);
    void record(const RecheckResult& result);
    void finish(Outcome outcome, const QString& message);
    const ItemSnapshot& current() const { return m_snapshots.at(m_index); }

    RecheckContext m_ctx;
    ItemRequester* m_requester;
    QTimer m_timer;
    QStringList m_ids;
    qsizetype m_index = -1;
    QList<ItemSnapshot> m_snapshots; // the items that can be compared, in order
    RecheckSummary m_summary;
    bool m_running = false;
    bool m_waitingForReply = false;
};

} // namespace qm
