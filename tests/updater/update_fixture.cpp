#include "update_fixture.h"

#include "test_util.h"
#include "updater/program_swap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace Qt::StringLiterals;

namespace qmtest {

const qm::UpdateKeyPair& testKeys()
{
    static const qm::UpdateKeyPair keys = qm::makeUpdateKeyPair();
    return keys;
}

QString testPublicKey()
{
    return QString::fromLatin1(testKeys().publicKey.toBase64());
}

QByteArray standInProgram(const QString& version, int paddingBytes)
{
    QByteArray script = "#!/bin/sh\n# QMARTEX-PROGRAM-";
    script += "VERSION:" + version.toLatin1() + "\n";
    script += "echo \"" + version.toLatin1() + " $*\" >> \"$(dirname \"$0\")/started.txt\"\nexit 0\n";
    if (paddingBytes > 0) {
        QByteArray padding;
        padding.reserve(paddingBytes);
        while (padding.size() < paddingBytes)
            padding += "# padding so that the transfer takes several reads\n";
        script += padding;
    }
    return script;
}

std::string signatureText(const QByteArray& data, const QByteArray& secretKey)
{
    return qm::signUpdate(data, secretKey).toBase64().toStdString() + "\n";
}

ServiceHost::ServiceHost()
    : m_server(std::make_unique<httplib::Server>())
{
    m_server->set_logger([this](const httplib::Request& req, const httplib::Response&) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(
            {req.method, req.path, req.get_header_value("User-Agent"), req.get_header_value("Accept")});
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
}

ServiceHost::~ServiceHost()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void ServiceHost::start()
{
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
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
    return m_calls;
}

std::vector<std::string> ServiceHost::callLines() const
{
    std::vector<std::string> lines;
    for (const SeenCall& call : calls())
        lines.push_back(call.method + " " + call.path);
    return lines;
}

BrokenFileHost::BrokenFileHost(Mode mode, QByteArray body)
    : m_mode(mode)
    , m_body(std::move(body))
{
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                head->append(socket->readAll());
                if (!head->contains("\r\n\r\n"))
                    return;
                const bool isHead = head->startsWith("HEAD ");
                head->clear();
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                    QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n");
                if (isHead) {
                    socket->disconnectFromHost();
                    return;
                }
                ++m_gets;
                socket->write(m_body.left(m_body.size() / 2));
                if (m_mode == Mode::Cut)
                    socket->disconnectFromHost();
            });
        }
    });
}

QString BrokenFileHost::url() const
{
    return u"http://127.0.0.1:%1/Qmartex/Qmartex"_s.arg(m_server.serverPort());
}

ProgramFolder::ProgramFolder(const QString& installedVersion)
{
    original = standInProgram(installedVersion);
    QFile file(main());
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(original);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

QString ProgramFolder::main() const
{
    return qm::ProgramFiles::inFolder(dir.path()).main;
}

QStringList ProgramFolder::startedLines() const
{
    return QString::fromUtf8(fileBytes(dir.filePath(u"started.txt"_s))).split(u'\n', Qt::SkipEmptyParts);
}

::testing::AssertionResult ProgramFolder::oldProgramIntactAndRunnable() const
{
    if (fileBytes(main()) != original)
        return ::testing::AssertionFailure() << "the main program file changed";
    if (QFileInfo(qm::ProgramFiles::inFolder(dir.path()).temp).isFile())
        return ::testing::AssertionFailure() << "a temporary file was left behind";
    const qsizetype before = startedLines().size();
    QProcess process;
    process.start(main(), {u"--probe"_s});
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
