#include "stream_server.h"

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace qmtest {

StreamServer::StreamServer()
{
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() does nothing before the server runs: a test ended at once would
    // otherwise leave the thread listening and the destructor waiting on it.
    while (m_port > 0 && !m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StreamServer::~StreamServer()
{
    m_stopping = true;
    m_server.stop();
    m_thread.join();
}

void StreamServer::chunked(const std::string& path, Provider provider, const char* type)
{
    const auto answer = [this, provider, type](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(type, [this, provider](size_t offset, httplib::DataSink& sink) {
            return !m_stopping && provider(offset, sink);
        });
    };
    m_server.Get(path, answer);
    m_server.Post(path, answer);
}

void StreamServer::sized(const std::string& path, size_t length)
{
    m_server.Get(path, [length](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(length, 'x'), "application/octet-stream");
    });
}

QString StreamServer::url(const char* path) const
{
    return u"http://127.0.0.1:%1"_s.arg(m_port) + QString::fromLatin1(path);
}

} // namespace qmtest
