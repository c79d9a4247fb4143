#pragma once

// A real HTTP server on 127.0.0.1 whose answers are streamed in chunks, for
// replies that are long, endless or slow.

#include <QString>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace qmtest {

class StreamServer
{
public:
    // Writes the piece at offset; false ends the reply.
    using Provider = std::function<bool(size_t offset, httplib::DataSink& sink)>;

    StreamServer();
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    // Answers path, to GET and POST alike, with a chunked body made by the
    // provider. A text type is sent gzip-compressed to a client that accepts it.
    void chunked(const std::string& path, Provider provider, const char* type = "application/octet-stream");
    // Answers path with a body of a declared length.
    void sized(const std::string& path, size_t length);

    QString url(const char* path) const;
    // Set while the server shuts down: a provider that waits should stop.
    const std::atomic_bool& stopping() const { return m_stopping; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic_bool m_stopping = false;
};

} // namespace qmtest
