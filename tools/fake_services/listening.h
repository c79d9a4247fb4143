#pragma once

#include <httplib.h>

#include <chrono>
#include <thread>

namespace qmfake {

// Runs the bound server's accept loop on a thread of its own and returns once
// the loop runs. stop() does nothing before that, so a server stopped at once
// (a test that ends in its first line) would otherwise go on listening and
// the thread that waits for it would wait for good.
inline std::thread startListening(httplib::Server& server)
{
    std::thread thread([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread;
}

} // namespace qmfake
