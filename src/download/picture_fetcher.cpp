#include "picture_fetcher.h"

#include "text/text_helpers.h"

#include <QSaveFile>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace qm {

PictureChain::PictureChain(PictureKind kind, const PictureList& list, StopFlag stop, QObject* parent)
    : QObject(parent)
    , m_kind(kind)
    , m_list(list)
    , m_stop(std::move(stop))
    , m_client(new HttpClient(this))
{
}

void PictureChain::start()
{
    QTimer::singleShot(0, this, [this] {
        if (m_list.urls.isEmpty()) {
            // One report for an empty list: the run counts it as a finished chain.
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
    if (m_index >= m_list.urls.size() || m_stop->load()) {
        end();
        return;
    }
    HttpRequest request;
    request.address = m_list.urls.at(m_index);
    request.timeoutMs = m_timeoutMs;
    request.followRedirects = true;
    m_call = m_client->send(request);
    connect(m_call, &HttpCall::finished, this, &PictureChain::arrived);
}

void PictureChain::arrived(const HttpResult& result)
{
    m_call = nullptr;
    // A failed fetch writes no file; the picture being fetched when the stop
    // came is still saved.
    const bool failed = !result.ok || !SavePicture(CleanFileName(m_list.files.value(m_index)), result.body);
    ++m_index;
    if (m_stop->load()) {
        end();
        return;
    }
    report(m_index, failed);
    next();
}

void PictureChain::report(qsizetype index, bool failed)
{
    emit progress(QString::number(int(m_kind)) + u':' + QString::number(index) + u':' +
                  QString::number(m_list.urls.size()) + u':' + (failed ? u'1' : u'0'));
}

void PictureChain::end()
{
    if (m_finished)
        return;
    m_finished = true;
    emit ended();
}

bool SavePicture(const QString& path, const QByteArray& bytes)
{
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

} // namespace qm
