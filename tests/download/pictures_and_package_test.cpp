/*
 * Tests PictureChain, which fetches a list of picture addresses into paired file paths and reports
 * progress, and writePackageRow, which writes package rows as UTF-16LE text. The chain tests serve
 * replies per path from a local HttpServer, start a chain, and record each progress signal as a
 * short string while waiting for the chain to finish. They then check which files exist and what
 * bytes they hold. The package tests write a row with Replace and read the file back through
 * readUtf16 to check the byte-order mark, the three header lines and the row. They then append a
 * row and check the errors for a missing folder and for appending to a missing file.
 */
#include "core/text_helpers.h"
#include "download/picture_fetcher.h"
#include "http_server.h"
#include "package/package_writer.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// The first bytes of a GIF: enough for a body to count as a picture.
const std::string kGif = std::string("GIF89a\x01\x00\x01\x00", 10) + "AAAA";

// Returns the progress reports in the order they were emitted, or an incomplete list if the chain
// is not finished within 20 seconds. onReport sees each report as it arrives, so a caller can set
// the stop flag part way through a run.
QStringList runChain(PictureKind kind, const PictureList& list, StopFlag stop, int timeoutMs = 10000,
                     const std::function<void(const QString&)>& onReport = {})
{
    QStringList reports;
    PictureChain chain(kind, list, stop);
    chain.setTimeoutMs(timeoutMs);
    // The lambda captures reports by reference, which is valid because the chain that emits the
    // signal is destroyed at the end of this function.
    QObject::connect(&chain, &PictureChain::progress, [&](const PictureProgress& p) {
        // "kind:done:count:failed", short to compare
        const QString r = u"%1:%2:%3:%4"_s.arg(int(p.kind)).arg(p.done).arg(p.count).arg(p.failed ? 1 : 0);
        reports.append(r);
        if (onReport)
            onReport(r);
    });
    chain.start();
    // Nothing may be reported during start itself. Reports arrive only once waitUntil runs the
    // event loop, so a report emitted synchronously by start would fail this check.
    EXPECT_TRUE(reports.isEmpty()); // reports come from the event loop
    EXPECT_TRUE(waitUntil([&] { return chain.isFinished(); }, 20000));
    return reports;
}

} // namespace

// Chains given one client (as a run gives the chains of all its items) fetch
// over the connections that client keeps; without one, each chain opens its own.
TEST(PictureChain, ChainsOfOneClientUseItsConnectionsAgain)
{
    HttpServer host;
    host.on("/p.gif", [](const SeenRequest&) { return Reply::content(kGif, 200, "image/gif"); });
    QTemporaryDir dir;
    PictureList list;
    // Both entries use the same address but go to different files (p0.gif and p1.gif), so each
    // chain makes two requests.
    for (int i = 0; i < 2; ++i) {
        list.urls.append(host.base() + u"/p.gif"_s);
        list.files.append(dir.filePath(u"p%1.gif"_s.arg(i)));
    }
    // Four items one after another, one chain each: the connections the server saw.
    const auto connections = [&](HttpClient* client) {
        host.clearRequests();
        for (int item = 0; item < 4; ++item) {
            // A new stop flag for each chain means no chain can be stopped by an earlier one.
            PictureChain chain(PictureKind::ItemPictures, list, makeStopFlag());
            chain.setClient(client);
            chain.start();
            EXPECT_TRUE(waitUntil([&] { return chain.isFinished(); }, 20000));
        }
        std::set<int> ports;
        for (const SeenRequest& seen : host.requests())
            ports.insert(seen.remotePort);
        EXPECT_EQ(host.requests().size(), 8u);
        return ports.size();
    };
    HttpClient shared;
    // The server ends a connection after a few requests of its own accord.
    EXPECT_LE(connections(&shared), 2u);
    // Without a client each chain opens its own connection, and both of its pictures travel over
    // it: 4 chains give 4 ports.
    EXPECT_EQ(connections(nullptr), 4u);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(u"p1.gif"_s)));
}

TEST(PictureChain, ReportsEveryPictureAndWritesNoFileForAFailure)
{
    HttpServer host;
    host.on("/a.jpg", [](const SeenRequest&) { return Reply::content(kGif, 200, "image/gif"); });
    host.on("/missing.jpg", [](const SeenRequest&) { return Reply::content("no", 404); });
    host.on("/moved.jpg", [](const SeenRequest&) { return Reply::redirect("/a.jpg"); });
    // The reply arrives after 1500 ms, but runChain is given a 500 ms timeout, so this picture
    // fails.
    host.on("/slow.jpg", [](const SeenRequest&) { return Reply::content("late").after(1500); });
    QTemporaryDir dir;
    // The file is given content beforehand so the test can show that a successful download
    // overwrites it.
    const QString existing = dir.filePath(u"old.tbi"_s);
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous content");
    }
    PictureList list;
    list.urls = {host.base() + u"/a.jpg"_s, host.base() + u"/missing.jpg"_s, host.base() + u"/moved.jpg"_s,
                 host.base() + u"/slow.jpg"_s, host.base() + u"/a.jpg"_s};
    list.files = {existing, dir.filePath(u"missing.tbi"_s), dir.filePath(u"m?o\"ved|.jpg "_s),
                  dir.filePath(u"slow.tbi"_s), dir.filePath(u"nofolder/x.tbi"_s)};
    const QStringList reports = runChain(PictureKind::PropertyPictures, list, makeStopFlag(), 500);
    // Trace: a.jpg gives done 1, not failed; the 404 gives 2, failed; the redirect is followed and
    // gives 3, not failed; the slow reply gives 4, failed; the missing folder gives 5, failed.
    // There is one report per picture, and done counts up whether a picture failed or not.
    EXPECT_EQ(reports, (QStringList{u"2:1:5:0"_s, u"2:2:5:1"_s, u"2:3:5:0"_s, u"2:4:5:1"_s, u"2:5:5:1"_s}));
    EXPECT_EQ(fileBytes(existing), QByteArray::fromStdString(kGif)); // replaced
    EXPECT_FALSE(QFile::exists(dir.filePath(u"missing.tbi"_s)));
    EXPECT_EQ(fileBytes(dir.filePath(u"moved.jpg"_s)),
              QByteArray::fromStdString(kGif)); // cleaned name, redirect followed
    EXPECT_FALSE(QFile::exists(dir.filePath(u"slow.tbi"_s)));
}

// Every reply claims image/jpeg and every address ends in .jpg, so only the body's bytes decide
// whether a file is saved.
TEST(PictureChain, OnlyJpegPngGifAndWebpContentIsSavedWhateverTheAddressAndType)
{
    struct Case
    {
        const char* what;
        std::string body;
        bool saved;
    };
    // Each binary body is built with an explicit length because it contains zero bytes, which the
    // std::string(const char*, n) constructor keeps.
    const Case cases[] = {
        {"JPEG", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), true},
        {"PNG", std::string("\x89PNG\r\n\x1A\n\x00\x00", 10), true},
        {"GIF", kGif, true},
        {"WebP", std::string("RIFF\x24\x00\x00\x00WEBPVP8 ", 16), true},
        {"an HTML page", "<!DOCTYPE html><html><body>登录</body></html>", false},
        {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\"><a href=\"http://other.com\"/></svg>", false},
        {"BMP", std::string("BM\x3A\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00", 14), false},
        {"a RIFF that is no WebP", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), false},
        {"an empty body", "", false},
    };
    HttpServer host;
    PictureList list;
    QTemporaryDir dir;
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = "/p" + std::to_string(index) + ".jpg";
        host.on(path,
                [body = c.body](const SeenRequest&) { return Reply::content(body, 200, "image/jpeg"); });
        list.urls.append(host.base() + QString::fromStdString(path));
        list.files.append(dir.filePath(u"%1.jpg"_s.arg(index)));
        ++index;
    }
    const QStringList reports = runChain(PictureKind::DescriptionPictures, list, makeStopFlag());
    // There is one report per case, in list order, so reports[i] belongs to cases[i].
    ASSERT_EQ(reports.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < reports.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // A report ending in ":0" means the failed flag was not set.
        EXPECT_EQ(reports[i].endsWith(u":0"_s), c.saved) << reports[i].toStdString();
        EXPECT_EQ(QFile::exists(list.files[i]), c.saved);
        if (c.saved) {
            EXPECT_EQ(fileBytes(list.files[i]), QByteArray::fromStdString(c.body));
        }
    }
}

TEST(PictureChain, EmptyListReportsOnceAndStopMeansSilence)
{
    // An empty list still produces exactly one report, with done and count both 0.
    EXPECT_EQ(runChain(PictureKind::DescriptionPictures, {}, makeStopFlag()), QStringList{u"3:0:0:0"_s});

    HttpServer host;
    host.on("/p.jpg", [](const SeenRequest&) { return Reply::content(kGif); });
    QTemporaryDir dir;
    PictureList list;
    for (int i = 0; i < 4; ++i) {
        list.urls.append(host.base() + u"/p.jpg"_s);
        list.files.append(dir.filePath(u"p%1.tbi"_s.arg(i)));
    }
    StopFlag stop = makeStopFlag();
    // The stop flag is set from inside the second report. No third or fourth report follows, and
    // the last file is never written.
    const QStringList reports = runChain(PictureKind::ItemPictures, list, stop, 10000, [&](const QString& r) {
        if (r == u"1:2:4:0"_s)
            stop->store(true);
    });
    EXPECT_EQ(reports, (QStringList{u"1:1:4:0"_s, u"1:2:4:0"_s}));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"p3.tbi"_s)));

    StopFlag stopped = makeStopFlag();
    stopped->store(true);
    // A flag that is already set silences even the single report an empty list would otherwise
    // give.
    EXPECT_EQ(runChain(PictureKind::ItemPictures, {}, stopped), QStringList());
}

namespace {

// Reads the whole file and sets *bom when it begins with the bytes FF FE, then decodes the rest as
// UTF-16LE. bom must not be null.
QString readUtf16(const QString& path, bool* bom)
{
    const QByteArray bytes = fileBytes(path);
    *bom = bytes.startsWith("\xFF\xFE");
    QStringDecoder decoder(QStringConverter::Utf16LE);
    return decoder.decode(bytes.mid(*bom ? 2 : 0));
}

} // namespace

TEST(PackageWriter, NewFileWithHeaderThenAppendedRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"淘宝助理数据包_1303011405.csv"_s);
    // The error starts out non-empty so the test can show that the call's error() overwrites it
    // with an empty string.
    QString error = u"stale"_s;
    error = writePackageRow(
                {path, PackageMode::Replace, false, wholeRow(u"\"a,b\"{[,]}1{[,]}\"line\r\nbreak\""_s)})
                .error();
    EXPECT_EQ(error, u""_s);
    bool bom = false;
    QString text = readUtf16(path, &bom);
    EXPECT_TRUE(bom);
    QStringList lines = text.split(u"\r\n"_s);
    // The header takes three pieces. The row's quoted CRLF splits it into two more, giving 5
    // pieces.
    ASSERT_EQ(lines.size(), 5); // three header lines, the row with its own line break
    EXPECT_EQ(lines[0], u"version 1.00"_s + QString(49, u'\t'));
    EXPECT_EQ(lines[1].count(u'\t'), 49);
    EXPECT_TRUE(lines[1].startsWith(u"title\tcid\tseller_cids\t"_s));
    EXPECT_TRUE(lines[1].endsWith(u"\titem_weight\tsell_promise"_s));
    EXPECT_TRUE(lines[2].startsWith(u"宝贝名称\t宝贝类目\t"_s));
    EXPECT_EQ(lines[2].count(u'\t'), 49);
    EXPECT_EQ(lines[3], u"\"a,b\"\t1\t\"line"_s);
    // The row has 2 tabs of its own before the break, and 47 follow after it: 49 in total, the
    // same as each header line.
    EXPECT_EQ(lines[4], u"break\""_s + QString(47, u'\t'));

    // Append adds no header. This row is not passed through wholeRow and comes out as "x\ty",
    // joined to the file by a CRLF with nothing after it.
    error = writePackageRow({path, PackageMode::Append, false, u"x{[,]}y"_s}).error();
    EXPECT_EQ(error, u""_s);
    text = readUtf16(path, &bom);
    EXPECT_TRUE(text.endsWith(u"break\""_s + QString(47, u'\t') +
                              u"\r\nx\ty"_s)); // no second header, nothing after the row
    EXPECT_EQ(text.count(u"version 1.00"_s), 1);
}

TEST(PackageWriter, Version56HeaderAndErrors)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.csv"_s);
    QString error;
    error = writePackageRow({path, PackageMode::Replace, true, u"r"_s}).error();
    bool bom = false;
    const QStringList lines = readUtf16(path, &bom).split(u"\r\n"_s);
    EXPECT_EQ(lines[0], u"version 1.00"_s + QString(57, u'\t'));
    EXPECT_EQ(lines[1].count(u'\t'), 57);
    EXPECT_TRUE(lines[1].contains(u"\tfeatures\tbuyareatype\tglobal_stock_type\tglobal_stock_country\t"_s));
    EXPECT_TRUE(lines[2].endsWith(u"\tsku 条形码\t7天退货\t宝贝卖点"_s));

    // Replace into a folder that does not exist returns an error.
    error = writePackageRow({dir.filePath(u"missing/p.csv"_s), PackageMode::Replace, false, u"r"_s}).error();
    EXPECT_FALSE(error.isEmpty());
    // Append to a file that does not exist returns an error and does not create the file.
    error = writePackageRow({dir.filePath(u"absent.csv"_s), PackageMode::Append, false, u"r"_s}).error();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(u"absent.csv"_s)));
}
