#include "fake_services.h"

#include <QCryptographicHash>
#include <QFile>

#include "fake_services/listening.h"
#include "fake_services/update_service.h"

#include <httplib.h>

#include <chrono>
#include <map>

namespace qmfake {

namespace {

// PNG bytes served for every picture that is neither failed nor missing; the length is taken from
// the literal, not from a terminator, because the bytes contain zeros.
const char kPicture[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00"
    "\x00\x04\x08\x02\x00\x00\x00\x26\x93\x09\x29\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c"
    "\x63\xf8\x1f\xc0\x00\x47\x0c\xc4\x71\x00\x30\xa2\x14\xf1\x5d\xe3\xc4\xd8\x00\x00\x00"
    "\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The number after "name=" in a query, or 1.
int pageNumber(const std::string& target, const char* name)
{
    // The key is searched with find, so the first "name=" in the target is the one read.
    const std::string key = std::string(name) + "=";
    const size_t at = target.find(key);
    if (at == std::string::npos)
        return 1;
    // atoi reads the leading digits after "=", e.g. "pageNo=3&x=1" gives 3; no digits, zero or a
    // negative gives 1 on the next line.
    const int n = std::atoi(target.c_str() + at + key.size());
    return n > 0 ? n : 1;
}

std::string xmlError(const char* code, const char* msg, const char* subCode, const std::string& subMsg)
{
    // The arguments are joined in as given, with no XML escaping; relay sends the result with the
    // XML content type.
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><code>") + code +
           "</code><msg>" + msg + "</msg><sub_code>" + subCode + "</sub_code><sub_msg>" + subMsg +
           "</sub_msg></error_response>";
}

bool allDigits(const std::string& text)
{
    // Accepts 1 to 20 ASCII digits; the empty string is rejected, so a missing num_iid fails the
    // same check as a malformed one.
    return !text.empty() && text.size() <= 20 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

QByteArray demoPicture()
{
    // sizeof counts the literal's terminating NUL, so one byte is dropped; an explicit length
    // keeps the embedded zero bytes that a C-string constructor would stop at.
    return QByteArray(kPicture, sizeof kPicture - 1);
}

FakeServices::FakeServices(FakeServicesOptions options)
    : m_options(std::move(options))
    , m_server(std::make_unique<httplib::Server>())
    , m_tmallServer(std::make_unique<httplib::Server>())
{
    // QM_FIXTURES_DIR is a macro supplied to the build; it is used only when the caller gave no
    // folder.
    if (m_options.fixturesDir.isEmpty())
        m_options.fixturesDir = QStringLiteral(QM_FIXTURES_DIR);
    m_server->set_keep_alive_max_count(1000);
    // As a real web server does: small answers go out at once, not after the
    // client's delayed acknowledgement of the headers.
    m_server->set_tcp_nodelay(true);
    // The route patterns are regular expressions matched against the whole path, so "/" serves
    // only the root and the dot in "search.htm" is escaped.
    m_server->Get("/search\\.htm", [this](const auto& req, auto& res) { shopPage(req, res, false); });
    m_server->Get("/", [this](const auto& req, auto& res) { shopPage(req, res, false); });
    // The second server carries only the shop routes; every other route exists on the main server
    // alone.
    m_tmallServer->set_tcp_nodelay(true);
    m_tmallServer->Get("/search\\.htm", [this](const auto& req, auto& res) { shopPage(req, res, true); });
    m_tmallServer->Get("/", [this](const auto& req, auto& res) { shopPage(req, res, true); });
    m_server->Post("/openapi/getdata\\.aspx", [this](const auto& req, auto& res) { relay(req, res); });
    m_server->Get("/(img|prop|desc)/.*", [this](const auto& req, auto& res) { picture(req, res); });
    m_server->Get("/QMXTIPS\\.asp", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("欢迎使用 Quillmart 演示服务: 店铺、宝贝和图片都来自本机的演示服务.",
                        "text/plain; charset=utf-8");
    });
    m_server->Get("/help\\.htm", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><head><meta charset=\"utf-8\"><title>帮助</title></head><body>"
            "<h1>Quillmart 演示</h1><p>新建分组, 在分组筛选中勾选它, 点\"搜索添加对方店铺宝贝\","
            "店铺地址填 http://127.0.0.1:端口 (普通C店) 或 http://127.0.0.1:端口+1 (天猫商城).</p>"
            "</body></html>",
            "text/html; charset=utf-8");
    });
    // The update routes are added to the main server, so they share its port and the host written
    // in settingsText().
    if (!m_options.updateDir.isEmpty())
        qm::fake::addUpdateService(*m_server, std::filesystem::path(m_options.updateDir.toStdString()));
}

FakeServices::~FakeServices()
{
    stop();
}

bool FakeServices::listen(int port)
{
    // Cleared so that Drop handlers wait again after an earlier stop().
    m_stopping = false;
    if (port == 0) {
        // With port 0 each server picks its own free port, so the second port need not be the
        // first plus one; the second is bound only when the first succeeded.
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_tmallPort = m_port > 0 ? m_tmallServer->bind_to_any_port("127.0.0.1") : -1;
    } else {
        m_port = m_server->bind_to_port("127.0.0.1", port) ? port : -1;
        // With a fixed port, e.g. 8080, the second server must get 8081 exactly; failure on either
        // gives -1 there.
        m_tmallPort = m_port > 0 && m_tmallServer->bind_to_port("127.0.0.1", port + 1) ? port + 1 : -1;
    }
    // Returns before any thread starts, so on failure the thread members stay unjoinable and
    // stop() skips the joins.
    if (m_port <= 0 || m_tmallPort <= 0)
        return false;
    m_thread = startListening(*m_server);
    m_tmallThread = startListening(*m_tmallServer);
    return true;
}

void FakeServices::stop()
{
    // Set first so that any Drop handler leaves its wait loop; the servers' handlers must finish
    // before the threads can be joined.
    m_stopping = true;
    m_server->stop();
    m_tmallServer->stop();
    // Threads are joined only when listen() started them; stop() may run more than once, since the
    // destructor calls it again.
    if (m_thread.joinable())
        m_thread.join();
    if (m_tmallThread.joinable())
        m_tmallThread.join();
}

QString FakeServices::base() const
{
    // Before listen() this holds port 0, and after a failed bind -1.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString FakeServices::settingsText() const
{
    const QString host = QStringLiteral("127.0.0.1:%1").arg(m_port);
    // %1 appears several times and each occurrence receives the host; arg(host, key, secret) fills
    // %1 to %3 in one pass and the later arg(m_tmallPort) fills %4, the lowest number left.
    return QStringLiteral("ServerBase=http://%1/\n"
                          "ServiceHost=%1\n"
                          "AppKey=%2\n"
                          "AppSecret=%3\n"
                          "CodeId=demo\n"
                          "TaobaoItemHost=item.taobao.com\n"
                          "TmallItemHost=detail.tmall.com\n"
                          "TaobaoDomain=%1\n"
                          "TmallDomain=127.0.0.1:%4\n"
                          "HelpUrl=http://%1/help.htm\n"
                          "HomePageUrl=http://%1/help.htm\n"
                          "ContactEmail=demo@example.com\n"
                          "ContactQQ=10001\n"
                          "UpdateVersionUrl=http://%1/Qmartex/versioninfo.asp\n"
                          "UpdateFileUrl=http://%1/Qmartex/Qmartex\n")
               .arg(host, m_options.appKey, m_options.appSecret)
               .arg(m_tmallPort) +
           (m_options.updatePublicKey.isEmpty()
                ? QString()
                : QStringLiteral("UpdatePublicKey=%1\n").arg(m_options.updatePublicKey));
}

void FakeServices::setItemBehaviour(const QString& numIid, ItemBehaviour behaviour)
{
    std::lock_guard lock(m_mutex);
    // No erase: setting Normal again is how an item returns to the usual answer.
    m_behaviour[numIid] = behaviour;
}

void FakeServices::setItemReply(const QString& numIid, const QByteArray& reply)
{
    std::lock_guard lock(m_mutex);
    // An empty reply removes the entry, so relay falls back to itemReply() or the folder's file.
    if (reply.isEmpty())
        m_replies.erase(numIid);
    else
        m_replies[numIid] = reply;
}

void FakeServices::failPicturesContaining(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    // A set, so adding the same text twice has no extra effect; there is no way to remove a rule.
    m_failingPictures.insert(text);
}

void FakeServices::delayPicturesContaining(const std::string& text, int ms)
{
    std::lock_guard lock(m_mutex);
    // The same text given again replaces its delay; picture() takes the largest delay among all
    // matching rules.
    m_slowPictures[text] = ms;
}

void FakeServices::shopPage(const httplib::Request& req, httplib::Response& res, bool tmallServer)
{
    const std::string& t = req.target;
    // A request on the main server also counts as a shop on the second server when its Host header
    // begins with "127.1:".
    const bool tmall = tmallServer || req.get_header_value("Host").rfind("127.1:", 0) == 0;
    std::string page;
    if (tmall) {
        // For the second server, "hotsell_desc" or "tsearch=y" selects the newer page family paged
        // by pageNo; anything else uses the older family paged by pageNum.
        if (contains(t, "hotsell_desc") || contains(t, "tsearch=y"))
            page = "tmallnew_p" + std::to_string(pageNumber(t, "pageNo"));
        else
            page = "tmall_p" + std::to_string(pageNumber(t, "pageNum"));
    } else if (req.path == "/" && contains(t, "catId=")) {
        // The root path without catId matches no branch and leaves page empty, which leads to the
        // 404 below.
        page = "old_p" + std::to_string(pageNumber(t, "pageNum"));
    } else if (req.path == "/search.htm") {
        // Paging parameters are checked before the keyword, so a keyword search that already
        // carries pageNum= gets the older family.
        if (contains(t, "pageNo="))
            page = "taobaonew_p" + std::to_string(pageNumber(t, "pageNo"));
        else if (contains(t, "pageNum="))
            page = "taobao_p" + std::to_string(pageNumber(t, "pageNum"));
        else if (contains(t, "keyword=%D0%C2%B0%E6")) // "新版" in GBK
            page = "taobaonew_p1";
        else
            page = "taobao_p1";
    }
    const auto pageFile = [this](const std::string& name) -> QString {
        return m_options.fixturesDir + QStringLiteral("/pages/") + QString::fromStdString(name) +
               QStringLiteral(".html");
    };
    // A page past the last is answered with the last page.
    if (const size_t at = page.rfind("_p"); at != std::string::npos) {
        // Counts down until a file exists, e.g. "taobao_p5" with only pages 1 to 3 on disk becomes
        // "taobao_p3"; it never goes below 1, so a missing p1 file still gives 404.
        for (int n = std::atoi(page.c_str() + at + 2); n > 1 && !QFile::exists(pageFile(page)); --n)
            page = page.substr(0, at + 2) + std::to_string(n - 1);
    }
    QFile file(pageFile(page));
    // An empty page name is checked as well, since pageFile("") names "pages/.html", which the
    // open could in principle find.
    if (page.empty() || !file.open(QIODevice::ReadOnly)) {
        res.status = 404;
        res.set_content("<html><body>404 Not Found</body></html>", "text/html");
        return;
    }
    const QByteArray body = file.readAll();
    res.set_content(body.constData(), size_t(body.size()), "text/html");
}

bool FakeServices::signatureValid(const std::string& body, std::string* appKey) const
{
    // The gateway's rule: every parameter but the signature and the relay's
    // own two, ordered by name, each name followed by its value, the secret
    // before and after, MD5 in upper-case hexadecimal.
    std::map<std::string, std::string> signedParams;
    std::string sign;
    size_t from = 0;
    // The <= also parses a final empty piece after a trailing "&"; pieces without "=" are skipped,
    // and values are used exactly as sent, without URL decoding.
    while (from <= body.size()) {
        size_t end = body.find('&', from);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(from, end - from);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos) {
            const std::string key = pair.substr(0, eq);
            const std::string value = pair.substr(eq + 1);
            // A duplicate key keeps its last value, because the map entry is overwritten.
            if (key == "sign")
                sign = value;
            else if (key != "codeid" && key != "qmversion")
                signedParams[key] = value;
        }
        from = end + 1;
    }
    *appKey = signedParams["app_key"];
    // Example: secret "s" with app_key=k and method=m gives MD5 of "sapp_keykmethodms", written as
    // upper-case hex and compared exactly with sign.
    std::string text = m_options.appSecret.toStdString();
    for (const auto& [key, value] : signedParams)
        text += key + value;
    text += m_options.appSecret.toStdString();
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toUpper();
    return !sign.empty() && sign == digest.toStdString();
}

void FakeServices::relay(const httplib::Request& req, httplib::Response& res)
{
    // Every relay request is counted, failed ones included, before the optional delay.
    ++m_relayRequests;
    if (const int delay = m_replyDelayMs; delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::string appKey;
    const bool signedRight = signatureValid(req.body, &appKey);
    const auto param = [&](const std::string& key) {
        const std::string lead = key + "=";
        size_t at = req.body.rfind("&" + lead);
        // A key at the very start of the body takes precedence; otherwise the last "&key="
        // occurrence is used, and the +1 skips its "&".
        at = req.body.rfind(lead, 0) == 0 ? 0 : (at == std::string::npos ? at : at + 1);
        if (at == std::string::npos)
            return std::string();
        const size_t end = req.body.find('&', at);
        return req.body.substr(at + lead.size(),
                               end == std::string::npos ? std::string::npos : end - at - lead.size());
    };
    const std::string numIid = param("num_iid");
    std::string reply;
    // The checks run in a fixed order: app key, signature, method, item number. Only a request
    // with the right key can count as a bad signature.
    if (appKey != m_options.appKey.toStdString()) {
        reply = xmlError("29", "Invalid app Key", "isv.appkey-not-exists", "应用的AppKey不存在");
    } else if (!signedRight) {
        ++m_badSignatures;
        reply = xmlError("25", "Invalid signature", "isv.invalid-signature", "签名错误");
    } else if (param("method") != "taobao.item.get") {
        reply = xmlError("22", "Invalid method", "isv.invalid-method", "不支持的方法");
    } else if (!allDigits(numIid)) {
        reply = xmlError("41", "Invalid arguments:num_iid", "isv.invalid-parameter:num_iid", "宝贝ID不正确");
    } else {
        ItemBehaviour behaviour = ItemBehaviour::Normal;
        {
            std::lock_guard lock(m_mutex);
            if (const auto it = m_behaviour.find(QString::fromStdString(numIid)); it != m_behaviour.end())
                behaviour = it->second;
        }
        // The number is all digits here: it names a file of the folder and nothing else.
        const QString byHand = m_options.itemRepliesDir.isEmpty()
                                   ? QString()
                                   : m_options.itemRepliesDir + u'/' + QString::fromStdString(numIid);
        // Marker files in the folder override any behaviour set through setItemBehaviour():
        // ".gone" is checked before ".502".
        if (!byHand.isEmpty() && QFile::exists(byHand + QStringLiteral(".gone")))
            behaviour = ItemBehaviour::ErrorReply;
        else if (!byHand.isEmpty() && QFile::exists(byHand + QStringLiteral(".502")))
            behaviour = ItemBehaviour::BadGateway;
        switch (behaviour) {
        case ItemBehaviour::ErrorReply:
            reply = xmlError("530", "Remote service error", "isv.item-get-service-error:ITEM_NOT_FOUND",
                             "宝贝" + numIid + "不存在");
            break;
        case ItemBehaviour::BadGateway:
            res.status = 502;
            res.set_content("<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad "
                            "Gateway</h1></body></html>",
                            "text/html");
            return;
        case ItemBehaviour::Drop:
            // No answer in any reasonable time: the client gives up first.
            // The server ends its connections only once their handlers are
            // done: stop() ends this wait, not the server's own state.
            for (int i = 0; i < 600 && !m_stopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            res.status = 504;
            return;
        case ItemBehaviour::Normal: {
            const QString id = QString::fromStdString(numIid);
            QByteArray set;
            {
                std::lock_guard lock(m_mutex);
                // The copy is made under the lock; the file read and XML building below happen
                // outside it.
                if (const auto it = m_replies.find(id); it != m_replies.end())
                    set = it->second;
            }
            // A readable N.xml in the folder replaces even a reply set with setItemReply(); an
            // empty file leaves set empty, which falls back to itemReply().
            if (QFile file(byHand + QStringLiteral(".xml"));
                !byHand.isEmpty() && file.open(QIODevice::ReadOnly))
                set = file.readAll();
            reply = (set.isEmpty() ? itemReply(id) : set).toStdString();
            break;
        }
        }
    }
    res.set_content(reply, "text/xml; charset=utf-8");
}

QByteArray FakeServices::itemReply(const QString& numIid) const
{
    const QString b = base();
    const QString id = numIid;
    QString itemImgs;
    // A count of zero or less leaves the list empty.
    for (int k = 0; k < m_options.itemPictures; ++k)
        itemImgs += QStringLiteral(
                        "<item_img><id>%1</id><url>%2/img/%3_%1.jpg</url><position>%1</position></item_img>")
                        .arg(k)
                        .arg(b, id);
    QString propImgs;
    for (int k = 0; k < m_options.propertyPictures; ++k)
        propImgs += QStringLiteral("<prop_img><id>%1</id><url>%2/prop/%3_%1.jpg</url><position>%1</position>"
                                   "<properties>1627207:2834%1</properties></prop_img>")
                        .arg(k)
                        .arg(b, id);
    QString desc =
        QStringLiteral("&lt;p&gt;演示宝贝 %1 的描述: 韩版 &amp;quot;雪纺&amp;quot; 连衣裙.&lt;/p&gt;")
            .arg(id);
    for (int k = 0; k < m_options.descPictures; ++k)
        desc += QStringLiteral(
                    "&lt;p&gt;&lt;img src=&quot;%1/desc/%2_%3.jpg&quot; alt=&quot;&quot; /&gt;&lt;/p&gt;")
                    .arg(b, id)
                    .arg(k);
    desc += QStringLiteral(
        "&lt;p&gt;&lt;a href=&quot;http://shop.example.com/&quot;&gt;进店看看&lt;/a&gt;&lt;/p&gt;");
    const QString skus = QStringLiteral(
        "<skus list=\"true\"><sku><price>99.00</price><properties>1627207:28340;20509:28314</properties>"
        "<quantity>10</quantity></sku><sku><price>109.00</price><properties>1627207:28341;20509:28315</"
        "properties>"
        "<quantity>5</quantity></sku></skus>");
    // The five values are substituted in one multi-argument arg() call, so a "%" inside the
    // description or lists is not read as a marker.
    const QString xml =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>"
            "<approve_status>onsale</approve_status><auction_point>0</auction_point>"
            "<auto_fill>no_mark</auto_fill><cid>50010850</cid><desc>%1</desc>"
            "<ems_fee>20.00</ems_fee><express_fee>10.00</express_fee><features></features>"
            "<freight_payer>buyer</freight_payer><has_discount>false</has_discount>"
            "<has_invoice>false</has_invoice><has_showcase>false</has_showcase>"
            "<has_warranty>true</has_warranty><increment>0.00</increment><input_pids></input_pids>"
            "<input_str></input_str><item_imgs list=\"true\">%2</item_imgs>"
            "<list_time>2013-03-01 14:05:09</list_time><location><city>杭州</city><state>浙江</state>"
            "</location><modified>2013-03-01 14:05:09</modified><nick>演示小店</nick>"
            "<num>15</num><num_iid>%3</num_iid><outer_id></outer_id><post_fee>8.00</post_fee>"
            "<postage_id>0</postage_id><price>99.00</price><prop_imgs list=\"true\">%4</prop_imgs>"
            "<property_alias></property_alias><props>20000:3275069;1627207:28340</props>"
            "<props_name>20000:3275069:品牌:演示;13021751:%3:货号:QM-%3;1627207:28340:颜色:黑色</props_name>"
            "<seller_cids>,1001,</seller_cids><sell_promise>true</sell_promise>%5"
            "<stuff_status>new</stuff_status><sub_stock>0</sub_stock>"
            "<title>演示宝贝%3 韩版雪纺连衣裙</title><type>fixed</type><valid_thru>7</valid_thru>"
            "</item></item_get_response>")
            .arg(desc, itemImgs, id, propImgs, skus);
    return xml.toUtf8();
}

void FakeServices::picture(const httplib::Request& req, httplib::Response& res)
{
    ++m_pictureRequests;
    // The largest of the global delay and every matching rule is used; the lock is released before
    // sleeping so other handlers are not held up.
    int delay = m_pictureDelayMs;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [part, ms] : m_slowPictures) {
            if (contains(req.path, part.c_str()))
                delay = std::max(delay, ms);
        }
    }
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    {
        std::lock_guard lock(m_mutex);
        // The failure check comes after the delay, so a picture that fails and is slow still waits
        // before its 404.
        for (const std::string& part : m_failingPictures) {
            if (contains(req.path, part.c_str())) {
                res.status = 404;
                res.set_content("<html><body>404 Not Found</body></html>", "text/html");
                return;
            }
        }
    }
    const QByteArray png = demoPicture();
    res.set_content(png.constData(), size_t(png.size()), "image/png");
}

} // namespace qmfake
