// Hostile replies through a local relay: one item goes through the request
// and the item job (record, pictures, package row, mark), then the
// package is read back with the lenient rule and the picture folders are
// listed.

#include "download/item_job.h"
#include "download/picture_fetcher.h"
#include "download/record_builder.h"
#include "http_server.h"
#include "item/item_request.h"
#include "item/relay_reply.h"
#include "package/package_writer.h"
#include "test_util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// The exact bytes every picture route serves; the last loop of the first test compares each saved
// picture file with them, so anything else saved (an HTML page, a local file's content) fails.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF picture";
// An HTML page served with status 200 at picture addresses; the job must not keep it as a picture,
// so cases that use it expect failed pictures and no saved files.
const std::string kPage = "<html><head><title>404</title></head><body>not here</body></html>";

// Collects what one call to download() produced; the signal handlers there fill it while the event
// loop runs.
struct Downloaded
{
    // Set by whichever ends the run first, the job's finished signal or the requester's failed
    // signal; waitUntil polls it.
    bool done = false;
    QString failure;    // the failed download's message
    QString writeError; // the package writer's error
    // The job's outcome; it stays default-built when the relay fails, because the job never
    // starts.
    ItemOutcome outcome;
    QStringList progress; // the picture lists as they went
    // Read back after the wait even when the download failed, so failure cases see what, if
    // anything, reached the disk.
    PackageContent package;

    // The job's count of pictures it could not save, taken from outcome.missing.
    int failedPictures() const { return outcome.missing; }
};

// One item through the whole download, as every download takes it: the
// request, then the item job on a real store.
Downloaded download(const QString& relay, const QString& package, bool version56 = false)
{
    Downloaded out;
    // A new store for each call; the two-item test still reaches one package through two calls,
    // each with its own store and job.
    TempStore store;
    ItemJobOptions options;
    options.packagePath = package;
    options.version56 = version56;
    RunReport report(package);
    ItemJob job(store.db, options, report);
    ItemRequester requester({relay, u"http://relay.example"_s}, {u"key"_s, u"secret"_s, u"code"_s},
                            u"1.0.0.1"_s);
    QObject::connect(&job, &ItemJob::progress, [&](const QString& text) { out.progress.append(text); });
    // Finishing always sets done; writeError is filled only for a WriteFailed outcome, which is
    // why the tests assert it stays empty.
    QObject::connect(&job, &ItemJob::finished, [&](const ItemOutcome& outcome) {
        out.outcome = outcome;
        if (outcome.kind == ItemOutcome::Kind::WriteFailed)
            out.writeError = outcome.message;
        out.done = true;
    });
    // A relay failure ends the run before the job starts, so no package or picture folder is made;
    // the first test checks that the temporary folder stays empty.
    QObject::connect(&requester, &ItemRequester::failed, [&](const RelayFailure& failure) {
        out.failure = failure.message;
        out.done = true;
    });
    // The job starts only from a reply the requester accepted, with no second argument.
    QObject::connect(&requester, &ItemRequester::replied,
                     [&](const Item& replied) { job.start(replied, std::nullopt); });
    // The id the reply must carry; the case "a reply for another item" swaps num_iid to
    // 520000000999 to trip the mismatch check.
    requester.requestItem(u"520000000001"_s);
    // Waits up to 60 seconds; on timeout the expectation fails, but the package is still read and
    // returned.
    EXPECT_TRUE(waitUntil([&] { return out.done; }, 60000));
    out.package = readPackage(package);
    return out;
}

// Builds a relay reply with title, nick and desc spliced in unescaped, so cases can inject raw
// references and control characters; two addresses give positions 0 and 1.
QString itemReply(const QString& title, const QString& nick, const QStringList& itemUrls, const QString& desc)
{
    QString images;
    for (qsizetype i = 0; i < itemUrls.size(); ++i)
        images += u"<item_img><position>%1</position><url>%2</url></item_img>"_s.arg(i).arg(itemUrls[i]);
    return u"<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item><title>"_s + title +
           u"</title><nick>"_s + nick + u"</nick><num_iid>520000000001</num_iid><desc>"_s + desc +
           u"</desc><item_imgs list=\"true\">"_s + images + u"</item_imgs></item></item_get_response>"_s;
}

// Builds an escaped img tag for the desc text, for example img("a") yields &lt;img
// src=&quot;a&quot;&gt;, which reads as an img tag with src "a" once the XML is parsed.
QString img(const QString& src)
{
    return u"&lt;img src=&quot;"_s + src + u"&quot;&gt;"_s;
}

// File names only, hidden ones included, sorted so comparisons do not depend on the order the
// directory lists them in.
QStringList filesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// A 300-character path part; the case expects the picture under whatever name
// descriptionPictureName gives its address.
const QString kLongStem = QString(300, u'n');

// "{PIC:address}" stands for the name of the description picture of that
// address ("{HOST}" in it for the picture host).
QString withNames(QString text, const QString& host)
{
    // Each pass replaces one placeholder and searches again from the same spot, since the inserted
    // name can be shorter or longer than the placeholder.
    for (qsizetype at = text.indexOf(u"{PIC:"_s); at >= 0; at = text.indexOf(u"{PIC:"_s, at)) {
        // Skips the five characters of "{PIC:".
        qsizetype end = at + 5;
        // Counts nested braces so a "{HOST}" inside the address is kept; for "{PIC:x{HOST}y}"
        // depth goes 1, 2, 1, 0 and end stops one past the last brace.
        for (int depth = 1; depth > 0 && end < text.size(); ++end)
            depth += text[end] == u'{' ? 1 : text[end] == u'}' ? -1 : 0;
        // The address lies between "{PIC:" and the closing brace, hence the length end - at - 6:
        // five for the opening, one for the closing brace.
        const QString address = text.mid(at + 5, end - at - 6).replace(u"{HOST}"_s, host);
        text.replace(at, end - at, descriptionPictureName(address));
    }
    return text;
}

// One hostile reply and what the download must produce from it: either a failure message or a row
// with saved pictures.
struct Case
{
    const char* name;
    QString reply; // "{HOST}" stands for the picture host
    // The status the relay answers with, 200 unless a case sets it.
    int status = 200;
    QString failure;            // a failed download: the start of its message; else a row
    QMap<int, QString> columns; // index -> value read back; "{DESC}" stands for the description folder
    QStringList itemUrls;       // the item pictures saved, by address
    QStringList descFiles;      // the description pictures saved
    // Expected value of outcome.missing.
    int failedPictures = 0;
};

} // namespace

TEST(HostileReplies, NoLocalFileIsPulledInAndNoBadReplyBecomesARow)
{
    // One server serves pictures and the relay for every case; only the /relay reply changes per
    // case.
    HttpServer server;
    const QString host = u"127.0.0.1:%1"_s.arg(server.port());
    for (const char* path : {"/p/ok.jpg", "/d/rel.png", "/d/ok.gif"})
        server.on(path, [](const SeenRequest&) { return Reply::content(kJpeg, 200, "image/jpeg"); });
    for (const char* path : {"/p/page.jpg", "/d/page.gif"})
        server.on(path, [](const SeenRequest&) { return Reply::content(kPage, 200, "text/html"); });
    // Only the address with a real "&" between its parameters has the picture.
    server.on("/d/q.jpg", [](const SeenRequest& r) {
        // Compares the whole target, so only the address with a decoded "&" between parameters
        // gets the picture; a literal "&amp;b=2" would get 404.
        return r.target == "/d/q.jpg?a=1&b=2" ? Reply::content(kJpeg, 200, "image/jpeg")
                                              : Reply::content("no", 404);
    });
    server.on("/d/" + kLongStem.toStdString() + ".jpg",
              [](const SeenRequest&) { return Reply::content(kJpeg, 200, "image/jpeg"); });
    const QString page502 = QString::fromUtf8(readFixture(u"replies/relay_502.html"_s));
    // Also the source of the truncated case, which cuts it just before the picture list.
    const QString full =
        itemReply(u"标题"_s, u"店"_s, {u"http://{HOST}/p/ok.jpg"_s}, img(u"http://{HOST}/d/ok.gif"_s));

    // In "NUL and other control characters", control characters and references to them are dropped
    // except TAB, while "x&amp;#1;y" decodes once to "x&#1;y" and no further. In "TAB and CR LF",
    // the nick turns each TAB, CR and LF into a space, so "卖\t家\r\n店&#9;铺" becomes "卖 家  店 铺" with
    // two spaces for CR LF, while the title keeps them.
    const Case cases[] = {
        {.name = "502 page answered with 200",
         .reply = page502,
         .failure = u"下载失败.\r\n错误原因: 回复不是宝贝数据(502 Bad Gateway)"_s},
        {.name = "502 status", .reply = page502, .status = 502, .failure = u"下载失败.\r\n错误原因: "_s},
        {.name = "truncated reply",
         .reply = full.left(full.indexOf(u"<item_imgs"_s)),
         .failure = u"下载失败.\r\n错误原因: 回复不完整(宝贝数据被截断)"_s},
        {.name = "empty reply", .reply = QString(), .failure = u"下载失败.\r\n错误原因: 回复为空"_s},
        {.name = "file: item picture",
         .reply =
             itemReply(u"t"_s, u"n"_s, {u"file:///etc/hostname"_s, u"http://{HOST}/p/ok.jpg"_s}, QString()),
         .itemUrls = {u"http://{HOST}/p/ok.jpg"_s},
         .failedPictures = 1},
        {.name = "file:, data: and qrc: description pictures",
         .reply =
             itemReply(u"t"_s, u"n"_s, {},
                       img(u"file:///etc/hostname"_s) + img(u"data:image/gif;base64,R0lGODlhAQABAAAAACw="_s) +
                           img(u"qrc:/icons/x.png"_s)),
         .columns = {{20, u"<img src=\"{DESC}/{PIC:file:///etc/hostname}\">"
                          u"<img src=\"{DESC}/{PIC:data:image/gif;base64,R0lGODlhAQABAAAAACw=}\">"
                          u"<img src=\"{DESC}/{PIC:qrc:/icons/x.png}\">"_s}},
         .failedPictures = 3},
        {.name = "protocol-relative addresses",
         .reply = itemReply(u"t"_s, u"n"_s, {u"//{HOST}/p/ok.jpg"_s}, img(u"//{HOST}/d/rel.png"_s)),
         .columns = {{20, u"<img src=\"{DESC}/{PIC://{HOST}/d/rel.png}\">"_s}},
         .itemUrls = {u"//{HOST}/p/ok.jpg"_s},
         .descFiles = {u"{PIC://{HOST}/d/rel.png}"_s}},
        {.name = "an HTML page answered for pictures",
         .reply =
             itemReply(u"t"_s, u"n"_s, {u"http://{HOST}/p/page.jpg"_s}, img(u"http://{HOST}/d/page.gif"_s)),
         .failedPictures = 2},
        {.name = "&amp; in a description address",
         .reply = itemReply(u"t"_s, u"n"_s, {}, img(u"http://{HOST}/d/q.jpg?a=1&amp;b=2"_s)),
         .columns = {{20, u"<img src=\"{DESC}/{PIC:http://{HOST}/d/q.jpg?a=1&b=2}\">"_s}},
         .descFiles = {u"{PIC:http://{HOST}/d/q.jpg?a=1&b=2}"_s}},
        {.name = "one-letter address",
         .reply = itemReply(u"t"_s, u"n"_s, {}, u"&lt;p&gt;a banana&lt;/p&gt;"_s + img(u"a"_s) + u" a"_s),
         .columns = {{20, u"<p>a banana</p><img src=\"{DESC}/{PIC:a}\"> a"_s}},
         .failedPictures = 1},
        {.name = "300-character picture name",
         .reply = itemReply(u"t"_s, u"n"_s, {}, img(u"http://{HOST}/d/"_s + kLongStem + u".jpg"_s)),
         .columns = {{20, u"<img src=\"{DESC}/{PIC:http://{HOST}/d/"_s + kLongStem + u".jpg}\">"_s}},
         .descFiles = {u"{PIC:http://{HOST}/d/"_s + kLongStem + u".jpg}"_s}},
        {.name = "character references in title and nick",
         .reply = itemReply(u"韩版 &quot;雪纺&quot; A&amp;B &#x4E2D;&#25991; &apos;x&apos; &nbsp;"_s,
                            u"卖家&lt;小店&gt;&amp;Co"_s, {}, QString()),
         .columns = {{0, u"韩版 \"雪纺\" A&B 中文 'x' &nbsp;"_s}, {39, u"卖家<小店>&Co"_s}}},
        {.name = "NUL and other control characters in title and nick, as characters and references",
         .reply = itemReply(u"标"_s + QChar(0) + u"题"_s + QChar(1) + u"a&#0;b&#x1F;c&#127;d&#9;e"_s +
                                QChar(0x7F) + QChar(0x85) + u"f"_s,
                            u"卖"_s + QChar(0x1B) + u"家&#x0b;"_s, {}, u"x&amp;#1;y"_s),
         .columns = {{0, u"标题abcd\tef"_s}, {39, u"卖家"_s}, {20, u"x&#1;y"_s}}},
        {.name = "a reply for another item",
         .reply = itemReply(u"t"_s, u"n"_s, {}, QString())
                      .replace(u"<num_iid>520000000001</num_iid>"_s, u"<num_iid>520000000999</num_iid>"_s),
         .failure = u"下载失败.\r\n错误原因: 回复的宝贝ID\"520000000999\"不是所请求的宝贝\"520000000001\""_s},
        {.name = "TAB and CR LF in title and nick",
         .reply = itemReply(u"标题\t说\"\t好\r\n下一行\""_s, u"卖\t家\r\n店&#9;铺"_s, {}, u"\"&quot;"_s),
         .columns = {{0, u"标题\t说\"\t好\r\n下一行\""_s}, {39, u"卖 家  店 铺"_s}, {20, u"\"\""_s}}},
    };

    // The local file's bytes, so the last loop can prove no saved file took them in.
    const QByteArray hostname = fileBytes(u"/etc/hostname"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString reply = c.reply;
        reply.replace(u"{HOST}"_s, host);
        const int status = c.status;
        // Registers this case's relay reply; reply and status are captured by value because the
        // handler is stored in the server past this pass.
        server.on("/relay", [reply, status](const SeenRequest&) {
            return Reply::content(reply.toStdString(), status, "text/xml; charset=utf-8");
        });
        // A fresh folder per case, so one case's files cannot satisfy another's checks.
        QTemporaryDir dir;
        const QString package = dir.filePath(u"淘宝助理数据包_1303011405.csv"_s);
        // The picture folder is the package path without ".csv"; description pictures go to the
        // same path with "_DESC" added.
        const QString pictures = dir.filePath(u"淘宝助理数据包_1303011405"_s);
        const Downloaded out = download(server.base() + u"/relay"_s, package);

        // A failed download must leave nothing behind: no package, no picture folders, no report.
        if (!c.failure.isEmpty()) {
            EXPECT_TRUE(out.failure.startsWith(c.failure)) << out.failure.toStdString();
            EXPECT_FALSE(QFile::exists(package));
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
            continue;
        }
        ASSERT_EQ(out.failure, u""_s);
        ASSERT_EQ(out.writeError, u""_s);
        ASSERT_TRUE(out.package.ok) << out.package.error.toStdString();
        ASSERT_EQ(out.package.rows.size(), 1);
        const QStringList& row = out.package.rows.constFirst();
        // Columns the cases check: 36 the item id, 20 the description, 0 the title, 39 the nick.
        ASSERT_EQ(row.size(), 50);
        EXPECT_EQ(row[36], u"520000000001"_s);
        // The folder with its separator ("\\" on Windows).
        const QString descRef = localPictureReference(pictures + u"_DESC"_s, QString());
        for (auto it = c.columns.begin(); it != c.columns.end(); ++it)
            EXPECT_EQ(row[it.key()], withNames(QString(it.value()).replace(u"{DESC}/"_s, descRef), host))
                << "column " << it.key();

        QStringList itemFiles;
        // Item pictures are stored under pictureFileName of their address with ".tbi" added.
        for (const QString& url : c.itemUrls)
            itemFiles.append(pictureFileName(QString(url).replace(u"{HOST}"_s, host)) + u".tbi"_s);
        itemFiles.sort();
        EXPECT_EQ(filesIn(pictures), itemFiles);
        QStringList descFiles;
        for (const QString& file : c.descFiles)
            descFiles.append(withNames(file, host));
        descFiles.sort();
        EXPECT_EQ(filesIn(pictures + u"_DESC"_s), descFiles);
        // The progress lines go into the failure message to show which pictures failed.
        EXPECT_EQ(out.failedPictures(), c.failedPictures) << out.progress.join(u' ').toStdString();

        // Nothing saved holds anything but a picture, least of all a local file.
        QDirIterator files(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            // The package and its run report are the only files that are not pictures.
            if (file == package || file == packageReportPath(package))
                continue;
            EXPECT_EQ(fileBytes(file), QByteArray::fromStdString(kJpeg)) << file.toStdString();
            EXPECT_NE(fileBytes(file), hostname);
        }
    }
}

// The file name is cleaned, not the folders: a package named "包?.csv" keeps
// its pictures in "包?", where the description points.
TEST(HostileReplies, PictureFoldersKeepThePackageName)
{
#ifndef Q_OS_UNIX
    // Windows cannot hold a question mark in a file name, so the test runs only on Unix.
    GTEST_SKIP() << "a question mark cannot stand in a Windows file name";
#else
    HttpServer server;
    const QString host = u"127.0.0.1:%1"_s.arg(server.port());
    server.on("/p/ok.jpg", [](const SeenRequest&) { return Reply::content(kJpeg, 200, "image/jpeg"); });
    server.on("/d/x.jpg", [](const SeenRequest&) { return Reply::content(kJpeg, 200, "image/jpeg"); });
    const QString reply = itemReply(u"t"_s, u"n"_s, {u"http://"_s + host + u"/p/ok.jpg"_s},
                                    img(u"http://"_s + host + u"/d/x.jpg?v=\"1\""_s));
    server.on("/relay",
              [reply](const SeenRequest&) { return Reply::content(reply.toStdString(), 200, "text/xml"); });
    QTemporaryDir dir;
    const QString package = dir.filePath(u"包?.csv"_s);
    const Downloaded out = download(server.base() + u"/relay"_s, package);
    ASSERT_EQ(out.writeError, u""_s);
    EXPECT_EQ(out.failedPictures(), 0) << out.progress.join(u' ').toStdString();
    EXPECT_EQ(filesIn(dir.filePath(u"包?"_s)),
              QStringList{pictureFileName(u"http://"_s + host + u"/p/ok.jpg"_s) + u".tbi"_s});
    // The description picture keeps a ".jpg" ending even though its address ends in a query with
    // quotes, while the item picture gets ".tbi".
    const QString descName = pictureFileName(u"http://"_s + host + u"/d/x.jpg?v=\"1\""_s) + u".jpg"_s;
    EXPECT_EQ(filesIn(dir.filePath(u"包?_DESC"_s)), QStringList{descName});
    // No folder under a cleaned name such as "包" may appear; the pictures live in folders named
    // after the package as given.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"包"_s)));
    ASSERT_EQ(out.package.rows.size(), 1);
    // The description must point into the "包?_DESC" folder, where the picture was actually saved.
    EXPECT_EQ(out.package.rows[0][20],
              u"<img src=\""_s + localPictureReference(dir.filePath(u"包?_DESC"_s), descName) + u"\">"_s);
#endif
}

// Two items in one package whose description pictures have the same last
// path part: each description shows its own picture.
TEST(HostileReplies, DescriptionPicturesWithOneFileNameKeepTheirOwnBytes)
{
    HttpServer server;
    const QString host = u"127.0.0.1:%1"_s.arg(server.port());
    server.on("/a/1.jpg",
              [](const SeenRequest&) { return Reply::content(kJpeg + " of item A", 200, "image/jpeg"); });
    server.on("/b/1.jpg",
              [](const SeenRequest&) { return Reply::content(kJpeg + " of item B", 200, "image/jpeg"); });
    QTemporaryDir dir;
    const QString package = dir.filePath(u"淘宝助理数据包_1303011405.csv"_s);
    // Two downloads append rows to the same package, each with a description picture whose last
    // path part is "1.jpg".
    for (const char* path : {"/a/1.jpg", "/b/1.jpg"}) {
        const QString reply =
            itemReply(u"t"_s, u"n"_s, {}, img(u"http://"_s + host + QString::fromLatin1(path)));
        // Swaps the relay reply before each download.
        server.on("/relay", [reply](const SeenRequest&) {
            return Reply::content(reply.toStdString(), 200, "text/xml");
        });
        ASSERT_EQ(download(server.base() + u"/relay"_s, package).writeError, u""_s);
    }
    const PackageContent content = readPackage(package);
    ASSERT_EQ(content.rows.size(), 2);
    // file:///folder/name.jpg, on Windows file:///C:\folder\name.jpg
    const QString prefix = u"<img src=\"file://"_s + (QDir::separator() == u'/' ? u""_s : u"/"_s);
    QList<QByteArray> shown;
    for (const QStringList& row : content.rows) {
        const QString& description = row[20];
        ASSERT_TRUE(description.startsWith(prefix)) << description.toStdString();
        // Strips the prefix and the closing quote and bracket to get the local path, then reads
        // the picture it points to.
        shown.append(fileBytes(description.mid(prefix.size()).chopped(2))); // without "\">"
    }
    EXPECT_EQ(shown[0], QByteArray::fromStdString(kJpeg + " of item A"));
    EXPECT_EQ(shown[1], QByteArray::fromStdString(kJpeg + " of item B"));
    // Both pictures are kept as separate files even though their addresses end in the same name.
    EXPECT_EQ(filesIn(dir.filePath(u"淘宝助理数据包_1303011405_DESC"_s)).size(), 2);
}
