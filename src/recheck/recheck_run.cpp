/*
 * Checks items one after another, each item's path running next, then the pause timer,
 * requestCurrent, the requester's answer (replied or requestFailed), then record, and back to
 * next. start removes repeated and blank numbers and defers the loading of snapshots to the event
 * loop. finish clears m_running and m_waitingForReply before it emits ended. Each handler returns
 * at once while either flag is false, so an answer that arrives after a cancel or a stop is
 * dropped.
 */
#include "recheck_run.h"

#include "core/clock.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The reason of the item request's failure, on one line.
QString oneLine(QString reason)
{
    return reason.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').trimmed();
}

} // namespace

RecheckRun::RecheckRun(RecheckContext context, QObject* parent)
    : QObject(parent)
    , m_ctx(std::move(context))
    , m_requester(new ItemRequester(m_ctx.endpoint, m_ctx.credentials, m_ctx.programVersion, this))
{
    m_requester->setTimeoutMs(m_ctx.requestTimeoutMs);
    m_timer.setObjectName(u"recheckPause"_s);
    m_timer.setInterval(m_ctx.pauseMs);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RecheckRun::requestCurrent);
    connect(m_requester, &ItemRequester::replied, this, &RecheckRun::replied);
    connect(m_requester, &ItemRequester::failed, this, &RecheckRun::requestFailed);
}

QString RecheckRun::progressCaption(int number, int total)
{
    return u"正在复查...("_s + QString::number(number) + u'/' + QString::number(total) + u')';
}

// A call while a run is going is ignored. For example, " 1", "1", "" and "2" become the two ids
// "1" and "2", and total becomes 2.
void RecheckRun::start(const QStringList& numIids)
{
    if (m_running)
        return;
    m_ids.clear();
    QSet<QString> seen;
    for (const QString& id : numIids) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !seen.contains(trimmed)) {
            seen.insert(trimmed);
            m_ids.append(trimmed);
        }
    }
    m_summary = {};
    m_summary.total = int(m_ids.size());
    m_snapshots.clear();
    m_index = -1;
    m_running = true;
    m_waitingForReply = false;
    // Started from the event loop, so that a caller connects before anything ends.
    QTimer::singleShot(0, this, [this] {
        // A cancel may come before this deferred call runs. A store error while loading stops the
        // whole run. Ids without a snapshot count as notWritten and are never requested.
        if (!m_running)
            return;
        // Only items written to a package since snapshots are kept can be compared.
        for (const QString& id : std::as_const(m_ids)) {
            auto snapshot = loadSnapshot(*m_ctx.db, id);
            if (!snapshot) {
                finish(Outcome::Stopped, snapshot.error());
                return;
            }
            if (snapshot->has_value())
                m_snapshots.append(std::move(**snapshot));
            else
                ++m_summary.notWritten;
        }
        next();
    });
}

void RecheckRun::cancel()
{
    if (!m_running)
        return;
    m_timer.stop();
    m_requester->cancel();
    finish(Outcome::Cancelled, u"复查已取消"_s);
}

// m_index starts at -1, so the first call moves to 0. Progress counts over the snapshots, not over
// total, and the pause timer runs before every request, the first one included.
void RecheckRun::next()
{
    if (++m_index >= m_snapshots.size()) {
        finish(Outcome::Completed, {});
        return;
    }
    if (m_ctx.progress)
        m_ctx.progress(progressCaption(int(m_index) + 1, int(m_snapshots.size())));
    m_timer.start();
}

void RecheckRun::requestCurrent()
{
    if (!m_running)
        return;
    m_waitingForReply = true;
    m_requester->requestItem(current().numIid);
}

void RecheckRun::replied(const Item& item)
{
    if (!m_running || !m_waitingForReply)
        return;
    m_waitingForReply = false;
    record(compareWithSnapshot(current(), snapshotOf(item, current().package, currentDateTime())));
}

// An item the source says is gone is marked removed, with an Alarm tone. Every other failure is
// marked failed, with its reason on one line.
void RecheckRun::requestFailed(const RelayFailure& failure)
{
    if (!m_running || !m_waitingForReply)
        return;
    m_waitingForReply = false;
    if (failure.kind == RelayFailure::Kind::ItemGone)
        record(removedResult(current()));
    else
        record(failedResult(oneLine(failure.reason)));
}

// The check time is set here, not by the comparison. When saving the mark fails, the run stops and
// the item is not counted. A slot connected to itemChecked may cancel the run, so next is called
// only while it still runs.
void RecheckRun::record(const RecheckResult& result)
{
    RecheckMark mark = result.mark;
    mark.checkedAt = currentDateTime();
    if (const Result<> saved = saveRecheckMark(*m_ctx.db, current().numIid, mark); !saved) {
        finish(Outcome::Stopped, saved.error());
        return;
    }
    ++m_summary.checked;
    switch (mark.state) {
    case RecheckState::Changed:
        ++m_summary.changed;
        break;
    case RecheckState::Unchanged:
        ++m_summary.unchanged;
        break;
    case RecheckState::Failed:
        ++m_summary.failed;
        break;
    }
    emit itemChecked(int(m_index) + 1, int(m_snapshots.size()), current().numIid, result);
    if (m_running)
        next();
}

void RecheckRun::finish(Outcome outcome, const QString& message)
{
    m_running = false;
    m_waitingForReply = false;
    emit ended(outcome, message);
}

} // namespace qm
