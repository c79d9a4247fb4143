#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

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

#ifdef Q_OS_UNIX
// The user's runtime folder (owned by the user, closed to others), else the
// data folder: never the shared /tmp, where another user could listen first.
QString socketFolder(const QString& dataFolder)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime;
    return dataFolder;
}

// The file under the name is a socket of this user; nothing else is asked
// to come to the front (another user's listener would learn that Qmartex
// starts, and keep it from starting).
bool ownSocket(const QString& path, QString* why)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false; // nothing there: nobody to ask
    if (!S_ISSOCK(status.st_mode)) {
        *why = u"不是本机通信端口"_s;
        return false;
    }
    if (status.st_uid != ::getuid()) {
        *why = u"属于另一个用户(uid %1)"_s.arg(status.st_uid);
        return false;
    }
    return true;
}
#endif

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& dataFolder)
{
    const QString folder = QFileInfo(dataFolder).canonicalFilePath();
    QString canonical = folder;
#ifdef Q_OS_WIN
    // One folder has many spellings on Windows: the names are not case-sensitive.
    canonical = canonical.toLower();
    // Pipe names are seen by every user of the machine: each user has names of their own.
    canonical += u'\n' + qEnvironmentVariable("USERDOMAIN") + u'\\' + qEnvironmentVariable("USERNAME");
#endif
    const QByteArray digest =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    const QString name = u"qmartex-"_s + QString::fromLatin1(digest);
#ifdef Q_OS_UNIX
    return QDir(socketFolder(folder)).filePath(name);
#else
    return name;
#endif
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

    bool mayAsk = true;
#ifdef Q_OS_UNIX
    QString why;
    mayAsk = ownSocket(name, &why);
    if (!why.isEmpty())
        qDebug("%s", qUtf8Printable(u"本机通信端口 %1 %2, 不连接它; 本程序照常启动."_s.arg(name, why)));
#endif
    QLocalSocket socket;
    if (mayAsk)
        socket.connectToServer(name);
    if (mayAsk && socket.waitForConnected(kConnectMs)) {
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

    // Nobody answers: a socket file that is left belongs to a program that
    // died (or is not this user's, in the user's own folder).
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
