#pragma once

// What the updater tests share: a test key pair, stand-in main programs that
// carry a version and record that they were started, a local update service,
// and a file host that breaks its transfers.

#include "fake_services/update_service.h"
#include "updater/update_signature.h"

#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace qmtest {

// One key pair for the whole test program.
const qm::UpdateKeyPair& testKeys();
QString testPublicKey(); // base64

// A runnable stand-in for the main program: a shell script with the version
// marker that appends "VERSION ARGS" to started.txt in its folder, padded to
// about paddingBytes so that its transfer takes some steps.
QByteArray standInProgram(const QString& version, int paddingBytes = 0);

// base64 text of the detached signature of data with the test key.
std::string signatureText(const QByteArray& data, const QByteArray& secretKey = testKeys().secretKey);

struct SeenCall
{
    std::string method;
    std::string path;
    std::string userAgent;
    std::string accept;
};

// A cpp-httplib server on 127.0.0.1: add routes first, then start().
class ServiceHost
{
public:
    ServiceHost();
    ~ServiceHost();
    httplib::Server& server() { return *m_server; }
    void start();
    QString base() const;
    std::vector<SeenCall> calls() const;
    std::vector<std::string> callLines() const; // "METHOD path"

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<SeenCall> m_calls;
};

// Serves one file whose transfer breaks: the headers announce the whole
// length, then half the body comes and the connection is closed (Cut) or
// stays silent (Stall). HEAD gets the headers only.
class BrokenFileHost : public QObject
{
public:
    enum class Mode { Cut, Stall };
    BrokenFileHost(Mode mode, QByteArray body);
    QString url() const; // address of the file
    int getCount() const { return m_gets; }

private:
    Mode m_mode;
    QByteArray m_body;
    QTcpServer m_server;
    int m_gets = 0;
};

// A programs folder with a stand-in main program of the given version.
struct ProgramFolder
{
    explicit ProgramFolder(const QString& installedVersion);
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    QString main() const;
    QByteArray original; // the installed file's bytes
    QStringList startedLines() const;
    // The main program file is the original one, and it runs.
    ::testing::AssertionResult oldProgramIntactAndRunnable() const;
};

} // namespace qmtest
