#pragma once

// What the updater tests share: a test key pair, stand-in main programs that
// carry a version and record that they were started, a local update service,
// and a file host that breaks its transfers.

#include "fake_services/update_service.h"
#include "updater/update_signature.h"

#include <QByteArray>
#include <QDate>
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

// A runnable stand-in for the main program: a small program of this platform
// with the version in its marker, which appends "VERSION ARGS" to started.txt
// in its folder, padded with about paddingBytes of trailing data so that its
// transfer takes some steps.
QByteArray standInProgram(const QString& version, int paddingBytes = 0);

// A shell script that carries the version marker and records its starts as
// the stand-in does: signed, it is still no program of this platform.
QByteArray standInScript(const QString& version);

// base64 text of the detached signature of data with the test key.
std::string signatureText(const QByteArray& data, const QByteArray& secretKey = testKeys().secretKey);

// The day the fixture's releases are made.
QDate releaseDate();

// The release statement of data ("product=...\nversion=...\ndate=...\nsize=...\nsha256=...\n");
// an invalid date leaves the date line out, as statements made before it had.
QByteArray statementText(const QByteArray& data, const QString& version,
                         const QString& product = {}, // empty: Qmartex
                         const QDate& date = releaseDate());

// A release as the service publishes it: the version page, the file, its
// statement (with the version of the page unless statementVersion is given)
// and the statement's signature with the test key.
qm::fake::UpdateRelease signedRelease(const std::string& versionPage, const QByteArray& file,
                                      const QString& statementVersion = {});

// The same release with the statement replaced (and signed with the test key).
qm::fake::UpdateRelease withStatement(qm::fake::UpdateRelease release, const QByteArray& statement);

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
// stays silent (Stall). HEAD gets the headers only. The file's statement and
// its signature (address + ".release", ".release.sig") are served whole.
// Drip sends the headers of a body without a length that comes one byte every
// 100 ms and never ends.
class BrokenFileHost : public QObject
{
public:
    enum class Mode { Cut, Stall, Drip };
    BrokenFileHost(Mode mode, QByteArray body, QByteArray statement = {}, QByteArray signature = {});
    QString url() const; // address of the file
    int getCount() const { return m_gets; }

private:
    Mode m_mode;
    QByteArray m_body;
    QByteArray m_statement;
    QByteArray m_signature;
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
