#pragma once

// A stand-in for the outside world on 127.0.0.1: the result pages of the
// five kinds of shop (from the project's fixture pages), the signed item
// relay with its XML replies, a picture host and the tips page. The
// end-to-end tests and the demo use it, so the whole job can be seen
// without a shop account.
//
// Shops: Taobao shops answer on 127.0.0.1:PORT, Tmall shops on a port of
// their own (PORT+1 when PORT is given, tmallPort()), and also on 127.1:PORT
// when a client sends that Host header. The ordinary shop and the shop with
// the new look ask the same first page; the keyword "新版" picks the new
// look. A page past a shop's last is answered with its last page, as the
// shops do.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace qmfake {

struct FakeServicesOptions
{
    QString fixturesDir; // holds pages/ (the shop result pages); empty: the project's tests/fixtures
    QString appKey = QStringLiteral("demo-key");
    QString appSecret = QStringLiteral("demo-secret");
    int itemPictures = 3;     // item pictures per item
    int propertyPictures = 2; // property pictures per item
    int descPictures = 2;     // pictures in each description
    QString updateDir;        // a release folder served as the update service (empty: none)
    QString updatePublicKey;  // its key, for the settings lines
    // Answers changed by hand while the stand-in runs (empty: none): the
    // relay answers item N with the file N.xml of this folder when there is
    // one, as not found when N.gone exists, with a 502 when N.502 exists.
    QString itemRepliesDir;
};

// How the relay answers one item.
enum class ItemBehaviour {
    Normal,
    ErrorReply, // an <error_response> of the platform
    BadGateway, // a 502 HTML page
    Drop,       // the connection is closed without an answer
};

class FakeServices
{
public:
    explicit FakeServices(FakeServicesOptions options = {});
    ~FakeServices();

    // Binds 127.0.0.1:port and the Tmall shops' 127.0.0.1:port+1 (0: any
    // free ports) and serves on threads of their own. False when a port
    // cannot be bound.
    bool listen(int port = 0);
    void stop();
    int port() const { return m_port; }
    int tmallPort() const { return m_tmallPort; }
    QString base() const; // "http://127.0.0.1:PORT"

    // The lines of a settings file that point the program at this stand-in.
    QString settingsText() const;

    // Switches for tests, safe to call while serving.
    void setItemBehaviour(const QString& numIid, ItemBehaviour behaviour);
    // The relay answers the item with this reply from now on (empty: the usual one).
    void setItemReply(const QString& numIid, const QByteArray& reply);
    void setReplyDelayMs(int ms) { m_replyDelayMs = ms; }
    void setPictureDelayMs(int ms) { m_pictureDelayMs = ms; }
    // Pictures whose address path contains the text answer 404.
    void failPicturesContaining(const std::string& text);
    // Pictures whose address path contains the text answer after ms.
    void delayPicturesContaining(const std::string& text, int ms);
    // Extra routes (for example the update service) on the same server.
    httplib::Server& server() { return *m_server; }

    int relayRequests() const { return m_relayRequests; }
    int pictureRequests() const { return m_pictureRequests; }
    int badSignatures() const { return m_badSignatures; }

    // The XML reply of the relay for an item (what a normal answer holds).
    QByteArray itemReply(const QString& numIid) const;

private:
    void shopPage(const httplib::Request& req, httplib::Response& res, bool tmallServer);
    void relay(const httplib::Request& req, httplib::Response& res);
    void picture(const httplib::Request& req, httplib::Response& res);
    bool signatureValid(const std::string& body, std::string* appKey) const;

    FakeServicesOptions m_options;
    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<httplib::Server> m_tmallServer;
    std::thread m_thread;
    std::thread m_tmallThread;
    int m_port = 0;
    int m_tmallPort = 0;
    std::mutex m_mutex;
    std::map<QString, ItemBehaviour> m_behaviour;
    std::map<QString, QByteArray> m_replies;
    std::set<std::string> m_failingPictures;
    std::map<std::string, int> m_slowPictures;
    std::atomic_int m_replyDelayMs{0};
    std::atomic_int m_pictureDelayMs{0};
    std::atomic_int m_relayRequests{0};
    std::atomic_int m_pictureRequests{0};
    std::atomic_int m_badSignatures{0};
    std::atomic_bool m_stopping{false};
};

// A small PNG picture, as the picture host serves it.
QByteArray demoPicture();

} // namespace qmfake
