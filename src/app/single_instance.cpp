#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// What a second program sends before it ends.
constexpr char kRaise[] = "raise\n";
// What the first program answers once it has read the request.
constexpr char kRaised[] = "ok\n";
// Waits for a program that is alive; one that hangs longer counts as gone.
constexpr int kConnectMs = 3000;
constexpr int kStartLockMs = 10000;

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& dataFolder)
{
    QString canonical = QFileInfo(dataFolder).canonicalFilePath();
#ifdef Q_OS_WIN
    // One folder has many spellings on Windows: the names are not case-sensitive.
    canonical = canonical.toLower();
#endif
    const QByteArray digest =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return u"qmartex-"_s + QString::fromLatin1(digest);
}

Result<SingleInstance::Claim> SingleInstance::claim(const QString& dataFolder)
{
    if (!QFileInfo(dataFolder).isDir())
        return Failure{u"数据文件夹不存在:"_s + QDir::toNativeSeparators(dataFolder)};
    const QString name = serverName(dataFolder);
    // Two programs started at the same moment take their turns here, so that
    // only one of them makes the socket. A lock left by a dead program is
    // taken over by QLockFile.
    QLockFile startLock(QDir(dataFolder).filePath(u".qmartex-start.lock"_s));
    if (!startLock.tryLock(kStartLockMs))
        return Failure{u"另一个 Qmartex 正在启动, 请稍后再试. 数据文件夹:"_s +
                       QDir::toNativeSeparators(dataFolder)};

    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(kConnectMs)) {
        socket.write(kRaise);
        socket.waitForBytesWritten(kConnectMs);
        // Ending before the first program has read the line may lose it (a
        // Windows pipe is dropped with what is in it): wait for its answer.
        socket.waitForReadyRead(kConnectMs);
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(kConnectMs);
        return Claim::HandedOver;
    }

    // Nobody answers: a socket file that is left belongs to a program that died.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        const QString reason = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return Failure{u"无法建立本机通信端口 "_s + name + u": "_s + reason};
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Claim::First;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Only the one known request is acted on; anything else is dropped.
        const auto readRequests = [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine(64) == kRaise) {
                    socket->write(kRaised);
                    socket->flush();
                    emit raiseRequested();
                }
            }
            if (socket->bytesAvailable() > 64)
                socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequests);
        // A second program writes its line and ends at once: on Windows the
        // line may have arrived before this, or come with the end of the pipe.
        connect(socket, &QLocalSocket::disconnected, this, [socket, readRequests] {
            readRequests();
            socket->deleteLater();
        });
        readRequests();
    }
}

} // namespace qm
