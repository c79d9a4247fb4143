#pragma once

// Fetches one list of pictures of an item, one after another, saving each
// into its file and reporting every finished picture (PictureProgress). The
// three lists of an item run at the same time as three such chains on the
// event loop.

#include "core/http_client.h"
#include "download/picture_types.h"

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>

namespace qm {

// The stop flag of one item, shared by the run and the item's chains.
using StopFlag = std::shared_ptr<std::atomic_bool>;
inline StopFlag makeStopFlag()
{
    return std::make_shared<std::atomic_bool>(false);
}

class PictureChain : public QObject
{
    Q_OBJECT
public:
    PictureChain(PictureKind kind, const PictureList& list, StopFlag stop, QObject* parent = nullptr);
    // A fetch still under way is cancelled: the client may outlive the chain.
    ~PictureChain() override;

    // The client to fetch with, shared by the chains of a run so that the
    // connections to a picture host are kept and used again; set before
    // start(). Without one the chain makes its own.
    void setClient(HttpClient* client) { m_client = client; }

    // Starts fetching (the first report comes from the event loop, never from
    // inside this call).
    void start();
    bool isFinished() const { return m_finished; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // Longest time for one picture, data flowing or not (60 s by default); a
    // picture that takes longer counts as missing.
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }
    // A picture still coming after this long is told once (5 s by default).
    void setSlowAfterMs(int ms) { m_slowAfterMs = ms; }

signals:
    void progress(const qm::PictureProgress& report);
    void slow(const qm::SlowPicture& picture);
    // The chain has ended (after its last report, or stopped).
    void ended();

private:
    void next();
    void arrived(const HttpResult& result);
    void report(qsizetype index, bool failed);
    void end();

    PictureKind m_kind;
    PictureList m_list;
    StopFlag m_stop;
    QPointer<HttpClient> m_client;
    QPointer<HttpCall> m_call;
    QTimer* m_slowTimer;
    qsizetype m_index = 0;
    int m_slowAfterMs = 5000;
    int m_timeoutMs = 10000;
    int m_deadlineMs = 60000;
    bool m_finished = false;
};

// Saves bytes to the file (replacing it); false when that fails.
bool savePicture(const QString& path, const QByteArray& bytes);

// The address a picture is fetched from: an http or https address as it
// stands, a protocol-relative one ("//host/...") with "http:" before it.
// Empty for anything else (file, data, qrc, relative ...): never fetched.
QString fetchableAddress(const QString& address);

// True when the bytes begin like a JPEG, PNG, GIF or WebP picture: the kinds
// a description shows; anything else (an error page, SVG, BMP) is no picture.
bool isPictureData(QByteArrayView bytes);
// True when the file exists and begins like a picture.
bool isPictureFile(const QString& path);

// The target path with its file name cleaned (CleanFileName); the folders of
// the path are left as they are.
QString cleanPicturePath(const QString& path);

} // namespace qm
