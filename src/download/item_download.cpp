/*
 * Runs one item's record build and fetches its picture lists at the same time. The build calls the
 * startWorker hook for each list it reaches. Each list becomes a PictureChain that shares the
 * download's stop flag, and its kind stays in m_outstanding until the chain ends. finished() is
 * emitted once, after the build has returned and every started list has ended, and only if the
 * download was not stopped.
 */
#include "item_download.h"

#include "base/window_options.h"
#include "core/text_helpers.h"
#include "package/package_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm {

ItemDownload::ItemDownload(RecordOptions options, BuildHooks hooks, int pictureTimeoutMs, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_hooks(std::move(hooks))
    , m_pictureTimeoutMs(pictureTimeoutMs)
    , m_stop(makeStopFlag())
{
    // This replaces any startWorker the caller set, so every list the build starts becomes a chain
    // owned by this download.
    m_hooks.startWorker = [this](PictureKind kind, const PictureList& list) { startList(kind, list); };
}

void ItemDownload::start(const Item& item)
{
    m_record = buildRecord(item, m_options, m_hooks);
    // The flag is set only after the build returns, so a chain that ends during the build cannot
    // finish the download early; if no list was started, finished() comes here.
    m_built = true;
    finishIfDone();
}

void ItemDownload::startList(PictureKind kind, const PictureList& list)
{
    auto* chain = new PictureChain(kind, list, m_stop, this);
    chain->setTimeoutMs(m_pictureTimeoutMs);
    chain->setClient(m_pictureClient);
    m_outstanding.insert(kind);
    connect(chain, &PictureChain::progress, this, &ItemDownload::reported);
    connect(chain, &PictureChain::slow, this, &ItemDownload::slowPicture);
    connect(chain, &PictureChain::ended, this, [this, chain, kind] {
        // The chain is still inside its own signal, so it is deleted later rather than at once.
        chain->deleteLater();
        listEnded(kind);
    });
    chain->start();
}

void ItemDownload::reported(const PictureProgress& report)
{
    if (m_stop->load())
        return;
    static const QString names[3] = {u"属性图片1"_s, u"属性图片2"_s, u"描述图片"_s};
    // Kinds run from 1 to 3; for example, kind 3 gives index 2, the third name.
    const int index = int(report.kind) - 1;
    m_progress[index] =
        names[index] + u'(' + QString::number(report.done) + u'/' + QString::number(report.count) + u')';
    // A report with done at 0 counts no picture.
    if (report.done > 0) {
        ++m_pictures;
        if (report.failed)
            ++m_missing;
    }
    emit progress(report);
}

void ItemDownload::listEnded(PictureKind kind)
{
    m_outstanding.remove(kind);
    // Once abandoned, the last list to end deletes the download.
    if (m_abandoned) {
        if (m_outstanding.isEmpty())
            deleteLater();
        return;
    }
    finishIfDone();
}

void ItemDownload::finishIfDone()
{
    if (m_built && !m_finished && m_outstanding.isEmpty() && !m_stop->load()) {
        m_finished = true;
        emit finished();
    }
}

void ItemDownload::stop()
{
    m_stop->store(true);
}

void ItemDownload::abandon()
{
    stop();
    // Drops every connection from this object, so no further progress or finished() reaches
    // anyone.
    disconnect(this, nullptr, nullptr, nullptr);
    m_abandoned = true;
    if (m_outstanding.isEmpty())
        deleteLater();
}

QString ItemDownload::progressText() const
{
    return m_progress[0] + u' ' + m_progress[1] + u' ' + m_progress[2];
}

} // namespace qm
