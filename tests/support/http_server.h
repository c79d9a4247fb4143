#pragma once

// A real HTTP server on 127.0.0.1 for network tests. Routes answer exact
// paths; a handler sees the raw request target (path and query as sent).

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace qmtest {

struct SeenRequest
{
    std::string method;
    std::string target; // path and query exactly as sent
    std::string path;
    std::string body;
    std::multimap<std::string, std::string> headers;
    int remotePort = 0; // the client's side of the connection: one port, one connection

    std::string header(const std::string& name) const;
};

struct Reply
{
    int status = 200;
    std::string body;
    std::string contentType = "text/html";
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0;   // wait before answering
    bool held = false; // answered only once the server lets held replies go (releaseHeld)

    static Reply content(std::string body, int status = 200, std::string contentType = "text/html")
    {
        Reply r;
        r.status = status;
        r.body = std::move(body);
        r.contentType = std::move(contentType);
        return r;
    }
    static Reply redirect(const std::string& location, int status = 302)
    {
        Reply r;
        r.status = status;
        r.headers.emplace_back("Location", location);
        return r;
    }
    Reply& with(const std::string& name, const std::string& value)
    {
        headers.emplace_back(name, value);
        return *this;
    }
    Reply& after(int milliseconds)
    {
        delayMs = milliseconds;
        return *this;
    }
    // Keeps the answer back until the test calls releaseHeld(): a reply that
    // is surely still on its way, for as long as the test needs, without a clock.
    Reply& heldBack()
    {
        held = true;
        return *this;
    }
};

class HttpServer
{
public:
    using Handler = std::function<Reply(const SeenRequest&)>;

    HttpServer();
    ~HttpServer();

    // Answers GET/POST/HEAD of path with the handler.
    void on(const std::string& path, Handler handler);
    // Serves the given body for one exact request target (path + "?" + query);
    // any other query on that path gets 404.
    void serveTarget(const std::string& target, Reply reply);

    int port() const { return m_port; }
    QString base() const; // "http://127.0.0.1:PORT"
    std::vector<SeenRequest> requests() const;
    void clearRequests();
    // Lets the held replies go, those waiting now and any later one; the
    // server does so itself when it ends.
    void releaseHeld();

private:
    void dispatch(const httplib::Request& req, httplib::Response& res);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_releasedChanged;
    bool m_released = false;
    std::map<std::string, Handler> m_handlers;
    std::map<std::string, std::map<std::string, Reply>> m_targets; // path -> target -> reply
    std::vector<SeenRequest> m_requests;
};

// Reads a fixture file from tests/fixtures.
QByteArray readFixture(const QString& relativePath);

} // namespace qmtest
