/*
 * Builds what the updater tests share: one key pair per test program, copies of a prebuilt
 * executable with a version stamped into its marker, signed release statements, and two local HTTP
 * servers. ServiceHost runs a cpp-httplib server on its own thread and logs each request under a
 * mutex, so tests can compare the call sequence afterwards. BrokenFileHost answers on the Qt event
 * loop. It ends or stretches the file transfer but serves the statement and the signature whole.
 * ProgramFolder writes an installed program into a temporary folder and can later check that it is
 * unchanged and still starts.
 */
#include "update_fixture.h"

#include "test_util.h"
#include "updater/program_swap.h"
#include "updater/release_statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace Qt::StringLiterals;

namespace qmtest {

const qm::UpdateKeyPair& testKeys()
{
    // Function-local static: it is generated on first use and then shared, so every signature and
    // every configured public key in one test run belong to the same pair.
    static const qm::UpdateKeyPair keys = qm::makeUpdateKeyPair();
    return keys;
}

QString testPublicKey()
{
    return QString::fromLatin1(testKeys().publicKey.toBase64());
}

QByteArray standInProgram(const QString& version, int paddingBytes)
{
    // Read from disk once; each call then patches its own copy.
    static const QByteArray built = fileBytes(QString::fromUtf8(QM_STAND_IN_PROGRAM));
    QByteArray program = built;
    QByteArray marker("QMARTEX-PROGRAM-");
    marker += "VERSION:";
    const qsizetype at = program.indexOf(marker);
    // This is a non-fatal expectation, so the test goes on, but an empty array is returned and
    // later comparisons fail visibly.
    EXPECT_GE(at, 0) << "the stand-in program carries no marker";
    if (at < 0)
        return {};
    // The marker's array holds 64 bytes: the version, a line feed, zeros.
    const qsizetype from = at + marker.size();
    const QByteArray stamp = version.toLatin1() + '\n';
    for (qsizetype i = from; i < at + 64; ++i)
        program[i] = i - from < stamp.size() ? stamp[i - from] : '\0';
    if (paddingBytes > 0) {
        QByteArray padding;
        padding.reserve(paddingBytes);
        // Whole lines are added until the target is reached, so the padding can overshoot by up to
        // one line: 100 requested bytes give two 51-byte lines, 102 bytes.
        while (padding.size() < paddingBytes)
            padding += "# padding so that the transfer takes several reads\n";
        program += padding;
    }
    return program;
}

QByteArray standInScript(const QString& version)
{
    QByteArray script = "#!/bin/sh\n# QMARTEX-PROGRAM-";
    script += "VERSION:" + version.toLatin1() + "\n";
    script += "echo \"" + version.toLatin1() + " $*\" >> \"$(dirname \"$0\")/started.txt\"\nexit 0\n";
    return script;
}

std::string signatureText(const QByteArray& data, const QByteArray& secretKey)
{
    // Base64 of the detached signature plus a trailing line feed, in the form served as a
    // signature file.
    return qm::signUpdate(data, secretKey).toBase64().toStdString() + "\n";
}

QDate releaseDate()
{
    return QDate(2026, 3, 1);
}

QByteArray statementText(const QByteArray& data, const QString& version, const QString& product,
                         const QDate& date)
{
    // An unparsable version fails the current test but still yields a statement, built on a
    // default VersionNumber.
    const std::optional<qm::VersionNumber> parsed = qm::parseVersion(version);
    EXPECT_TRUE(parsed.has_value()) << version.toStdString();
    // An empty product falls back to qm::releaseProductName().
    return qm::ReleaseStatement::describe(product.isEmpty() ? qm::releaseProductName() : product,
                                          parsed.value_or(qm::VersionNumber{}), date, data)
        .toText();
}

qm::fake::UpdateRelease signedRelease(const std::string& versionPage, const QByteArray& file,
                                      const QString& statementVersion)
{
    const QString version =
        statementVersion.isEmpty() ? QString::fromStdString(versionPage).trimmed() : statementVersion;
    qm::fake::UpdateRelease release{versionPage, file.toStdString(), {}, {}};
    // Statement and signature stay empty, as for an error page served as the version page; the
    // file is still published.
    if (!qm::parseVersion(version))
        return release; // a page that is no version: nothing to state
    return withStatement(release, statementText(file, version));
}

qm::fake::UpdateRelease withStatement(qm::fake::UpdateRelease release, const QByteArray& statement)
{
    // The release is taken by value, so the caller's copy keeps its old statement. The new
    // signature always uses the default test secret key.
    release.statement = statement.toStdString();
    release.statementSignature = signatureText(statement);
    return release;
}

ServiceHost::ServiceHost()
    : m_server(std::make_unique<httplib::Server>())
{
    // Recorded before the answer goes out: whoever has seen the answer also
    // sees the call.
    m_server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        // The handler runs on server worker threads while tests read calls() from the main thread,
        // hence the lock.
        std::lock_guard lock(m_mutex);
        m_calls.push_back(
            {req.method, req.path, req.get_header_value("User-Agent"), req.get_header_value("Accept")});
        // Unhandled lets the request go on to the registered routes; this handler only logs.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Binding in the constructor fixes the port, so base() is valid and routes can be added before
    // start().
    m_port = m_server->bind_to_any_port("127.0.0.1");
}

ServiceHost::~ServiceHost()
{
    // stop() makes listen_after_bind return, so the join below does not wait on a running server.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void ServiceHost::start()
{
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Polls for up to 500 × 5 ms = 2.5 s; if the server is still not running by then, start()
    // returns anyway.
    for (int i = 0; i < 500 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

QString ServiceHost::base() const
{
    return u"http://127.0.0.1:%1"_s.arg(m_port);
}

std::vector<SeenCall> ServiceHost::calls() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can iterate while new requests are being logged.
    return m_calls;
}

std::vector<std::string> ServiceHost::callLines() const
{
    std::vector<std::string> lines;
    for (const SeenCall& call : calls())
        lines.push_back(call.method + " " + call.path);
    return lines;
}

BrokenFileHost::BrokenFileHost(Mode mode, QByteArray body, QByteArray statement, QByteArray signature)
    : m_mode(mode)
    , m_body(std::move(body))
    , m_statement(std::move(statement))
    , m_signature(std::move(signature))
{
    // Listens on any free localhost port; url() reads that port back.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // Parented to the host, so each socket is deleted with the host at the latest.
            socket->setParent(this);
            // Shared with the socket's lambda, the buffer collects partial reads until the blank
            // line that ends the request headers arrives.
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                head->append(socket->readAll());
                if (!head->contains("\r\n\r\n"))
                    return;
                const bool isHead = head->startsWith("HEAD ");
                // The path is the second space-separated token of the request line, e.g.
                // "/Qmartex/Qmartex.release" from "GET /Qmartex/Qmartex.release HTTP/1.1".
                const QByteArray path = head->split(' ').value(1);
                // Cleared so that a further request on the same socket is parsed from scratch.
                head->clear();
                const auto whole = [socket](const QByteArray& body) {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                };
                // ".release.sig" does not end in ".release", so these two checks never both match
                // and their order does not matter.
                if (path.endsWith(".release")) {
                    whole(m_statement);
                    return;
                }
                if (path.endsWith(".release.sig")) {
                    whole(m_signature);
                    return;
                }
                // Drip counts every file request, HEAD included. Its timer is a child of the
                // socket, so the one-byte writes end when the socket is destroyed.
                if (m_mode == Mode::Drip) {
                    ++m_gets;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
                    auto* drip = new QTimer(socket);
                    connect(drip, &QTimer::timeout, socket, [socket] { socket->write("1"); });
                    drip->start(100);
                    return;
                }
                // Announces the full length even though at most half of the body follows.
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                    QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n");
                if (isHead) {
                    socket->disconnectFromHost();
                    return;
                }
                ++m_gets;
                // Integer half, so a 5-byte body sends 2 bytes. Stall leaves the connection open
                // after this, and the client waits for a rest that never comes.
                socket->write(m_body.left(m_body.size() / 2));
                if (m_mode == Mode::Cut)
                    socket->disconnectFromHost();
            });
        }
    });
}

QString BrokenFileHost::url() const
{
    // Appending ".release" or ".release.sig" to this address reaches the whole-body branches
    // above.
    return u"http://127.0.0.1:%1/Qmartex/Qmartex"_s.arg(m_server.serverPort());
}

ProgramFolder::ProgramFolder(const QString& installedVersion)
{
    // Kept so that oldProgramIntactAndRunnable can compare the file byte for byte.
    original = standInProgram(installedVersion);
    QFile file(main());
    // Non-fatal: a failed open lets the test continue with a missing or empty program.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(original);
    file.close();
    // The owner may read, write and run the file, the group may read and run it, and others get
    // nothing.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

QString ProgramFolder::main() const
{
    // Resolved with qm::ProgramFiles, which also names the temp and backup files that the tests
    // check.
    return qm::ProgramFiles::inFolder(dir.path()).main;
}

QStringList ProgramFolder::startedLines() const
{
    // Each start appends one line; empty lines are dropped, so a missing file gives an empty list.
    return QString::fromUtf8(fileBytes(dir.filePath(u"started.txt"_s))).split(u'\n', Qt::SkipEmptyParts);
}

::testing::AssertionResult ProgramFolder::oldProgramIntactAndRunnable() const
{
    if (fileBytes(main()) != original)
        return ::testing::AssertionFailure() << "the main program file changed";
    // A temp file left beside the main program counts as a failure too.
    if (QFileInfo(qm::ProgramFiles::inFolder(dir.path()).temp).isFile())
        return ::testing::AssertionFailure() << "a temporary file was left behind";
    // The probe run adds a line of its own, so afterwards the count must have grown by exactly
    // one. Every caller of this check therefore sees one more started line.
    const qsizetype before = startedLines().size();
    QProcess process;
    process.start(main(), {u"--probe"_s});
    // Waits up to 20 s; a timeout, a crash or a non-zero exit code fails the check.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return ::testing::AssertionFailure()
               << "the main program does not run: " << process.errorString().toStdString();
    const QStringList lines = startedLines();
    if (lines.size() != before + 1 || !lines.last().endsWith(u"--probe"_s))
        return ::testing::AssertionFailure() << "the main program did not record its start";
    return ::testing::AssertionSuccess();
}

} // namespace qmtest
