#pragma once

// One item from its reply to its record and its pictures, the same for the
// download run and `qmartex-cli item`: the record is built (its picture lists
// start as the build reaches them), the lists are fetched at the same time,
// and finished() comes once the record is built and every list it started
// has ended. Which lists are still out is known by their kind.

#include "core/result.h"
#include "download/picture_fetcher.h"
#include "download/record_builder.h"
#include "item/item.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

namespace qm {

class ItemDownload : public QObject
{
    Q_OBJECT
public:
    // hooks.startWorker is the download's own; the other hooks are the caller's.
    ItemDownload(RecordOptions options, BuildHooks hooks, int pictureTimeoutMs, QObject* parent = nullptr);

    // The client the picture lists fetch with (see PictureChain::setClient).
    void setPictureClient(HttpClient* client) { m_pictureClient = client; }

    // Builds the record and starts the pictures.
    void start(const Item& item);

    // Stops the pictures: no report and no finished() comes any more; the
    // picture being fetched is still saved.
    void stop();
    // Stops, and deletes the download once its lists have ended.
    void abandon();

    const BuiltRecord& record() const { return m_record; }
    bool isFinished() const { return m_finished; }
    int pictures() const { return m_pictures; } // pictures through, failed ones included
    int missing() const { return m_missing; }   // pictures that failed
    // "属性图片1(1/3) 属性图片2(0/0) 描述图片(2/5)": the lists reported so far.
    QString progressText() const;

signals:
    void progress(const qm::PictureProgress& report);
    // A picture of the item is still coming after a while.
    void slowPicture(const qm::SlowPicture& picture);
    void finished();

private:
    void startList(PictureKind kind, const PictureList& list);
    void reported(const PictureProgress& report);
    void listEnded(PictureKind kind);
    void finishIfDone();

    RecordOptions m_options;
    BuildHooks m_hooks;
    int m_pictureTimeoutMs;
    QPointer<HttpClient> m_pictureClient;
    StopFlag m_stop;
    BuiltRecord m_record;
    QSet<PictureKind> m_outstanding; // started lists that have not ended
    QString m_progress[3];
    bool m_built = false;
    bool m_finished = false;
    bool m_abandoned = false;
    int m_pictures = 0;
    int m_missing = 0;
};

} // namespace qm
