#include "stream_server.h"

#include "fake_services/listening.h"

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace qmtest {

StreamServer::StreamServer()
{
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port > 0)
        m_thread = qmfake::startListening(m_server);
}

StreamServer::~StreamServer()
{
    m_stopping = true;
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

void StreamServer::chunked(const std::string& path, Provider provider, const char* type)
{
    const auto answer = [this, provider, type](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(type, [this, provider](size_t offset, httplib::DataSink& sink) {
            // Once stopping is set, each further chunk request returns false and ends the reply,
            // so an endless provider cannot hold the server's shutdown.
            return !m_stopping && provider(offset, sink);
        });
    };
    m_server.Get(path, answer);
    m_server.Post(path, answer);
}

void StreamServer::sized(const std::string& path, size_t length)
{
    // The body is length bytes of 'x' sent whole, with its length known in advance; only GET is
    // answered.
    m_server.Get(path, [length](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(length, 'x'), "application/octet-stream");
    });
}

QString StreamServer::url(const char* path) const
{
    // The path is appended as Latin-1 after the base address.
    return u"http://127.0.0.1:%1"_s.arg(m_port) + QString::fromLatin1(path);
}

} // namespace qmtest
