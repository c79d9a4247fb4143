#include "picture_fetcher.h"

#include "core/request_headers.h"
#include "core/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <cstdio>
#endif

using namespace Qt::StringLiterals;

namespace qm {

PictureChain::PictureChain(PictureKind kind, const PictureList& list, StopFlag stop, QObject* parent)
    : QObject(parent)
    , m_kind(kind)
    , m_list(list)
    , m_stop(std::move(stop))
    , m_slowTimer(new QTimer(this))
{
    m_slowTimer->setSingleShot(true);
    connect(m_slowTimer, &QTimer::timeout, this, [this] {
        if (m_call) {
            emit slow(SlowPicture{m_kind, m_index + 1, m_list.urls.size(), m_list.urls.value(m_index),
                                  (m_slowTimer->interval() + 999) / 1000});
        }
    });
}

PictureChain::~PictureChain()
{
    if (m_call)
        m_call->cancel();
}

void PictureChain::start()
{
    if (!m_client)
        m_client = new HttpClient(this);
    QTimer::singleShot(0, this, [this] {
        if (m_list.urls.isEmpty()) {
            // One report for an empty list, so that its progress is shown as (0/0).
            if (!m_stop->load())
                report(0, false);
            end();
            return;
        }
        next();
    });
}

void PictureChain::next()
{
    // Addresses that are not fetched at all are reported as failed pictures.
    for (;;) {
        if (m_index >= m_list.urls.size() || m_stop->load()) {
            end();
            return;
        }
        const QString address = fetchableAddress(m_list.urls.at(m_index));
        if (!address.isEmpty()) {
            HttpRequest request;
            request.address = address;
            request.timeoutMs = m_timeoutMs;
            request.deadlineMs = m_deadlineMs;
            request.followRedirects = true;
            request.headers = pictureHeaders();
            m_call = m_client->send(request);
            connect(m_call, &HttpCall::finished, this, &PictureChain::arrived);
            m_slowTimer->start(m_slowAfterMs);
            return;
        }
        ++m_index;
        QPointer<PictureChain> alive(this);
        report(m_index, true);
        if (!alive)
            return;
    }
}

void PictureChain::arrived(const HttpResult& result)
{
    m_call = nullptr;
    m_slowTimer->stop();
    // A failed fetch, or a body that is no picture (an error page), writes no
    // file; the picture being fetched when the stop came is still saved.
    const bool failed = !result || !isPictureData(result->body) ||
                        !savePicture(cleanPicturePath(m_list.files.value(m_index)), result->body);
    ++m_index;
    if (m_stop->load()) {
        end();
        return;
    }
    QPointer<PictureChain> alive(this);
    report(m_index, failed);
    if (alive)
        next();
}

void PictureChain::report(qsizetype index, bool failed)
{
    emit progress(PictureProgress{m_kind, index, m_list.urls.size(), failed});
}

void PictureChain::end()
{
    if (m_finished)
        return;
    m_finished = true;
    emit ended();
}

// A picture is replaced whole: written under a name of its own in the same
// folder, then renamed over the old file, so an ended program never leaves
// part of a picture. It is not synced to disk: a picture lost to a power cut
// is only a picture to fetch again (an item picture whose file is not a
// picture is fetched again), and a sync for every picture would cost more
// than its transfer.
bool savePicture(const QString& path, const QByteArray& bytes)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_WIN
    // QTemporaryFile keeps its file open after close(), and Windows moves no
    // open file: QSaveFile closes its own before it takes the picture's name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
#else
    QTemporaryFile file(path + u".XXXXXX"_s);
    if (!file.open())
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush())
        return false;
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    const bool moved =
        ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) == 0;
    if (moved)
        file.setAutoRemove(false);
    return moved;
#endif
}

QString fetchableAddress(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.startsWith(u"//"_s))
        return fetchableAddress(u"http:"_s + trimmed);
    const QUrl url(trimmed, QUrl::TolerantMode);
    return isWebAddress(url) ? trimmed : QString();
}

bool isPictureData(QByteArrayView bytes)
{
    return bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("\x89PNG\r\n\x1A\n") ||
           bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a") ||
           (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WEBP");
}

bool isPictureFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && isPictureData(file.read(16));
}

QString cleanPicturePath(const QString& path)
{
    const qsizetype slash = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString name = cleanFileName(path.mid(slash + 1));
    return name.isEmpty() ? QString() : path.left(slash + 1) + name;
}

} // namespace qm
