/*
 * Runs a local HTTP server for tests on its own listening thread and answers every request through
 * dispatch. Each request is first recorded. It is then answered by the handler registered for its
 * exact path, or else by the reply stored for its exact target, or else with a 404. Held replies
 * wait on a condition variable until releaseHeld. The destructor calls releaseHeld before
 * stopping, so no request thread is left blocked.
 */
#include "http_server.h"

#include <QFile>
#include <QString>

#include "fake_services/listening.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qmtest {

// Header names are matched case-insensitively, and the first match in multimap order wins; a
// missing header and an empty value both give an empty string.
std::string SeenRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return {};
}

// When binding fails the port is not positive and no listening thread starts, so the server
// answers nothing.
HttpServer::HttpServer()
    : m_server(std::make_unique<httplib::Server>())
{
    // The ".*" pattern sends every GET and POST path to the one dispatch, which does its own
    // exact-path routing.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    // One kept-alive connection serves up to 100 requests, so a test can see reuse through
    // SeenRequest::remotePort.
    m_server->set_keep_alive_max_count(100);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port > 0)
        m_thread = qmfake::startListening(*m_server);
}

HttpServer::~HttpServer()
{
    // Held replies are let go first, so that no request thread is still waiting on the condition
    // variable while the server stops and its thread is joined.
    releaseHeld();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void HttpServer::on(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // A later registration for the same path replaces the earlier handler.
    m_handlers[path] = std::move(handler);
}

void HttpServer::serveTarget(const std::string& target, Reply reply)
{
    // Replies are grouped by the part before '?': "/a?x=1" is stored under "/a" and then "/a?x=1",
    // and a target without '?' is its own path.
    const std::string path = target.substr(0, target.find('?'));
    std::lock_guard lock(m_mutex);
    m_targets[path][target] = std::move(reply);
}

QString HttpServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

std::vector<SeenRequest> HttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void HttpServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void HttpServer::releaseHeld()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag is never reset, so every held reply after this call is answered at once.
        m_released = true;
    }
    m_releasedChanged.notify_all();
}

void HttpServer::dispatch(const httplib::Request& req, httplib::Response& res)
{
    SeenRequest seen;
    seen.method = req.method;
    seen.target = req.target;
    seen.path = req.path;
    seen.remotePort = req.remote_port;
    seen.body = req.body;
    for (const auto& [key, value] : req.headers)
        seen.headers.emplace(key, value);

    Reply reply;
    bool found = false;
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        // Every request is recorded, including those that end in 404.
        m_requests.push_back(seen);
        // A handler for a path takes precedence over any target replies stored for that path.
        if (const auto h = m_handlers.find(req.path); h != m_handlers.end()) {
            handler = h->second;
        } else if (const auto path = m_targets.find(req.path); path != m_targets.end()) {
            if (const auto target = path->second.find(req.target); target != path->second.end()) {
                reply = target->second;
                found = true;
            }
        }
    }
    // The handler runs outside the mutex, so it may itself call on, serveTarget or requests
    // without deadlocking.
    if (handler) {
        reply = handler(seen);
        found = true;
    }
    if (!found) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    if (reply.held) {
        std::unique_lock lock(m_mutex);
        m_releasedChanged.wait(lock, [this] { return m_released; });
    }
    // The delay counts from release, not from arrival.
    if (reply.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    res.status = reply.status;
    for (const auto& [key, value] : reply.headers)
        res.set_header(key.c_str(), value);
    res.set_content(reply.body, reply.contentType.c_str());
}

QByteArray readFixture(const QString& relativePath)
{
    // The QM_FIXTURES variable overrides the folder built in; an unreadable or missing file gives
    // an empty array, the same as an empty file.
    QString root = qEnvironmentVariable("QM_FIXTURES");
    if (root.isEmpty())
        root = QString::fromUtf8(QM_FIXTURES_DIR);
    QFile file(root + QLatin1Char('/') + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace qmtest
