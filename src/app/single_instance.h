#pragma once

#include "core/result.h"

#include <QObject>
#include <QString>

class QLocalServer;

namespace qm {

// One Qmartex per data folder. The first program started on a folder
// listens on a local socket whose name comes from the folder's canonical
// path; a second one started on the same folder finds it, asks it to come
// to the front and ends. The socket of a program that died is taken over.
//
// The socket lies in the user's own runtime folder ($XDG_RUNTIME_DIR, else
// the data folder), never in a folder that others can write, and only its
// owner may connect. A socket file under the name that belongs to another
// user is never asked: the program starts as the first one. On Windows it is
// a named pipe whose name includes the user.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        First,      // this program serves the folder
        HandedOver, // another program serves it and has been asked to come to the front
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket name for a data folder (which must exist): on Unix the full
    // path of the socket file.
    static QString serverName(const QString& dataFolder);

    // Looks for a program on the folder; when there is none, becomes it.
    // A failure (the socket can be neither reached nor made) is told in Chinese.
    Result<Claim> claim(const QString& dataFolder);

signals:
    // Another program was started on the same folder.
    void raiseRequested();

private:
    void acceptConnections();

    QLocalServer* m_server = nullptr;
};

} // namespace qm
