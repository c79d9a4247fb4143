#include "download/record_builder.h"
#include "http_server.h"
#include "text/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

const QString kHost = u"127.0.0.1:9"_s;

QString reply(const char* name)
{
    return QString::fromUtf8(readFixture(u"replies/"_s + QString::fromLatin1(name)))
        .replace(u"{HOST}"_s, kHost);
}

struct Started
{
    QList<PictureKind> kinds;
    QList<PictureList> lists;
};

class Builder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        options.pictureFolder = dir.filePath(u"包_1303011405"_s);
        options.descPictureFolder = options.pictureFolder + u"_DESC"_s;
        hooks.startWorker = [this](PictureKind kind, const PictureList& list) {
            started.kinds.append(kind);
            started.lists.append(list);
        };
        hooks.remark = [this](const QString& text) { remarks.append(text); };
    }

    QString ref(const QString& name) const { return u"file://"_s + options.descPictureFolder + u'/' + name; }
    QString url(const char* path) const { return u"http://"_s + kHost + QString::fromLatin1(path); }

    QTemporaryDir dir;
    RecordOptions options;
    BuildHooks hooks;
    Started started;
    QStringList remarks;
};

} // namespace

TEST_F(Builder, FullItemVersion55)
{
    const BuiltRecord r = processXmlSource(reply("item_full.xml"), options, hooks);
    ASSERT_FALSE(r.cancelled);
    EXPECT_EQ(r.initialDoneCount, 0);
    ASSERT_EQ(r.columns.size(), 50);
    EXPECT_EQ(r.row, r.columns.join(u"{[,]}"_s));
    const QString main = pictureName(url("/p/main.jpg"));
    const QString second = pictureName(url("/p/second.jpg"));
    const QString red = pictureName(url("/p/red.jpg"));
    EXPECT_EQ(main.size(), 32);
    EXPECT_EQ(main, main.toLower());

    const QStringList expected = {
        u"\"韩版 \"雪纺\" 连衣裙\""_s,
        u"50010850"_s,
        u"\",123,456,\""_s,
        u"2"_s,
        u"\"浙江\""_s,
        u"\"杭州\""_s,
        u"2"_s,
        u"128.00"_s,
        u"0.50"_s,
        u"100"_s,
        u"14"_s,
        u"2"_s,
        u"8.00"_s,
        u"20.00"_s,
        u"10.00"_s,
        u"0"_s,
        u"1"_s,
        u"2"_s,
        u"1"_s,
        u"\"2013-02-01 10:00:00\""_s,
        u"\"<p><img src=\""_s + ref(u"1.jpg"_s) + u"\" alt=\"\"\"\"><img src=\""_s + ref(u"1.jpg"_s) +
            u"\"><img src=\"HTTP://"_s + kHost + u"/D/A/1.JPG\"><img src=\"http://"_s + kHost +
            u"/d/dir/\"><img src=\""_s + ref(u"2.jpgx=2"_s) + u"\"><img src=\"http://"_s + kHost +
            u"/d/..\"><div href=\"http://shop.example/x\">店铺</div><div HREF=\"y\">Y</div>z</div>"
            u"<table background=\""_s +
            ref(u"bg.gif"_s) + u"\"> 5 说\"明</table></p>\""_s,
        u"\"20000:3275069;1627207:28320\""_s,
        u"0"_s,
        u"0"_s,
        u"\"2013-02-28 09:30:00\""_s,
        u""_s,
        u"1;1;1;1;1;"_s,
        u"5"_s,
        u"\""_s + main + u":1:0:|;"_s + second + u":1:2:|;"_s + main + u":1:3:|;"_s + red +
            u":2:0:1627207:28320|;"_s + main + u":2:1:1627207:28341|;\""_s,
        u"\"\""_s,
        u"\"128.00:40::1627207:28320;20509:28314;118.00:60::1627207:28341;20509:28315;\""_s,
        u"\"20000\""_s,
        u"\"品牌:自有\""_s,
        u"\"A'B-01\""_s,
        u"\"1627207:28320:酒红\""_s,
        u"\"other\""_s,
        u"\"520000000001\""_s,
        u"0"_s,
        u""_s,
        u"卖家小店"_s,
        u"1"_s,
        u"28"_s,
        u"220"_s,
        u""_s,
        u"\"mall_id:1\""_s,
        u"2"_s,
        u"2"_s,
        u"0.1"_s,
        u"0.5"_s,
        u"0"_s,
    };
    ASSERT_EQ(expected.size(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(r.columns[i], expected[i]) << "column " << i + 1;

    // Three workers in order: item (every url once per entry), property, description.
    ASSERT_EQ(started.kinds, (QList<PictureKind>{PictureKind::ItemPictures, PictureKind::PropertyPictures,
                                                 PictureKind::DescriptionPictures}));
    EXPECT_EQ(started.lists[0].urls,
              (QStringList{url("/p/main.jpg"), url("/p/second.jpg"), url("/p/main.jpg")}));
    EXPECT_EQ(started.lists[0].files.constFirst(), options.pictureFolder + u'/' + main + u".tbi"_s);
    EXPECT_EQ(started.lists[1].urls, (QStringList{url("/p/red.jpg"), url("/p/main.jpg")}));
    EXPECT_EQ(started.lists[2].urls,
              (QStringList{url("/d/a/1.jpg"), url("/d/b/1.jpg"), url("/d/2.jpg?x=2"), url("/d/bg.gif")}));
    EXPECT_EQ(
        started.lists[2].files,
        (QStringList{options.descPictureFolder + u"/1.jpg"_s, options.descPictureFolder + u"/1.jpg"_s,
                     options.descPictureFolder + u"/2.jpgx=2"_s, options.descPictureFolder + u"/bg.gif"_s}));
    EXPECT_TRUE(QFileInfo(options.descPictureFolder).isDir());
    EXPECT_EQ(remarks, (QStringList{u"正在下载中...(解析XML)"_s, u"正在创建下载属性图片1线程..."_s,
                                    u"正在创建下载属性图片2线程..."_s, u"正在创建下载描述图片线程..."_s}));
}

TEST_F(Builder, Version56TailOptionsAndExistingItemPictures)
{
    options.version56 = true;
    options.descLocal = false;
    options.clearLink = false;
    QDir().mkpath(options.pictureFolder);
    QFile existing(options.pictureFolder + u'/' + pictureName(url("/p/main.jpg")) + u".tbi"_s);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("\xFF\xD8\xFF\xE0 a JPEG");
    existing.close();
    // A file there that is no picture (an error page saved earlier) is fetched again.
    QFile notPicture(options.pictureFolder + u'/' + pictureName(url("/p/second.jpg")) + u".tbi"_s);
    ASSERT_TRUE(notPicture.open(QIODevice::WriteOnly));
    notPicture.write("<html>502 Bad Gateway</html>");
    notPicture.close();

    const BuiltRecord r = processXmlSource(reply("item_full.xml"), options, hooks);
    EXPECT_EQ(r.initialDoneCount, 1);
    ASSERT_EQ(r.columns.size(), 58);
    EXPECT_EQ(r.columns.mid(45),
              (QStringList{u""_s, u"2"_s, u"中国"_s, u"2"_s, u"0.1"_s, u"0.5"_s, u"0"_s, u"7"_s,
                           u"\"<wapDesc/>\""_s, u"6901234567890"_s, u""_s, u"1"_s, u"\"显瘦\""_s}));
    // An item picture whose file is there is not fetched; its entries stay.
    EXPECT_EQ(started.lists[0].urls, QStringList{url("/p/second.jpg")});
    EXPECT_EQ(r.columns[26], u"1;1;1;1;1;"_s);
    EXPECT_EQ(started.lists[1].urls.size(), 2);
    EXPECT_EQ(started.kinds.size(), 2);
    // Without localising, pictures stay remote; without link removal links stay.
    EXPECT_TRUE(r.columns[20].contains(u"<img src=\"http://"_s + kHost + u"/d/a/1.jpg\""_s));
    EXPECT_TRUE(r.columns[20].contains(u"<a href=\"http://shop.example/x\">店铺</a>"_s));
}

TEST_F(Builder, PagePriceReplacesItemAndSkuPrices)
{
    options.pagePrice = true;
    hooks.pagePrice = [](const QString& id) -> std::optional<QString> {
        return id == u"520000000001"_s ? std::optional<QString>(u"99.5"_s) : std::nullopt;
    };
    BuiltRecord r = processXmlSource(reply("item_full.xml"), options, hooks);
    EXPECT_EQ(r.columns[7], u"99.5"_s);
    EXPECT_EQ(r.columns[30], u"\"99.5:40::1627207:28320;20509:28314;99.5:60::1627207:28341;20509:28315;\""_s);

    hooks.pagePrice = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    r = processXmlSource(reply("item_full.xml"), options, hooks);
    EXPECT_EQ(r.columns[7], u"128.00"_s);
    EXPECT_EQ(r.columns[30],
              u"\"128.00:40::1627207:28320;20509:28314;128.00:60::1627207:28341;20509:28315;\""_s);
}

TEST_F(Builder, EmptyAndUnterminatedRepliesGiveDefaults)
{
    BuiltRecord r = processXmlSource(QString(), options, hooks);
    ASSERT_EQ(r.columns.size(), 50);
    EXPECT_EQ(r.columns[0], u"\"\""_s);
    EXPECT_EQ(r.columns[3], u"1"_s);      // stuff_status
    EXPECT_EQ(r.columns[6], u"1"_s);      // item_type
    EXPECT_EQ(r.columns[8], u"0"_s);      // increment
    EXPECT_EQ(r.columns[11], u"1"_s);     // freight_payer
    EXPECT_EQ(r.columns[15], u"1"_s);     // has_invoice missing
    EXPECT_EQ(r.columns[35], u"\"0\""_s); // auto_fill empty
    EXPECT_EQ(r.columns[45], u"1704753246"_s);
    EXPECT_EQ(r.columns[46], u"1"_s);
    EXPECT_EQ(started.lists.size(), 3);
    for (const PictureList& list : started.lists)
        EXPECT_TRUE(list.urls.isEmpty());

    started = {};
    r = processXmlSource(reply("item_unterminated.xml"), options, hooks);
    EXPECT_EQ(r.columns[0], u"\"半截\""_s);
    EXPECT_EQ(r.columns[28], u"\"\""_s);
    EXPECT_EQ(r.columns[30], u"\"\""_s);
    for (const PictureList& list : started.lists)
        EXPECT_TRUE(list.urls.isEmpty());
}

TEST_F(Builder, CancelStopsTheBuildWhereItLooksAtTheFlag)
{
    bool cancel = false;
    hooks.cancelRequested = [&] { return cancel; };
    hooks.remark = [&](const QString& text) {
        if (text == u"正在创建下载属性图片2线程..."_s)
            cancel = true;
    };
    BuiltRecord r = processXmlSource(reply("item_full.xml"), options, hooks);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.row.isEmpty());
    // The property worker still starts, with what was gathered: nothing.
    ASSERT_EQ(started.kinds, (QList<PictureKind>{PictureKind::ItemPictures, PictureKind::PropertyPictures}));
    EXPECT_EQ(started.lists[0].urls.size(), 3);
    EXPECT_TRUE(started.lists[1].urls.isEmpty());

    started = {};
    cancel = true;
    r = processXmlSource(reply("item_full.xml"), options, hooks);
    EXPECT_TRUE(r.cancelled);
    ASSERT_EQ(started.kinds, QList<PictureKind>{PictureKind::ItemPictures});
    EXPECT_TRUE(started.lists[0].urls.isEmpty());
}

TEST_F(Builder, DiagnosticLinesNameEveryColumn)
{
    QStringList lines;
    hooks.debug = [&](const QString& line) { lines.append(line); };
    processXmlSource(reply("item_full.xml"), options, hooks);
    ASSERT_EQ(lines.size(), 53);
    EXPECT_EQ(lines.constFirst(), u"ctitle:韩版 \"雪纺\" 连衣裙"_s);
    EXPECT_EQ(lines[6], u"---------"_s);
    EXPECT_EQ(lines[8], u"cprice:128.00"_s);
    EXPECT_EQ(lines.constLast(), u"csell_promise:0"_s);
    EXPECT_TRUE(lines.contains(u"couter_id:A'B-01"_s));
    EXPECT_TRUE(lines.contains(u"cnick:卖家小店"_s));
}

TEST(descriptionPictureName, NamesCannotLeaveTheirFolder)
{
    struct Case
    {
        QString address;
        QString name;
    } cases[] = {
        {u"http://x/a/1.jpg"_s, u"1.jpg"_s},
        {u"http://x/dir/"_s, u""_s},
        {u"http://x/1.jpg?x=2"_s, u"1.jpgx=2"_s},
        {u"http://x/.."_s, u""_s},
        {u"http://x/."_s, u""_s},
        {u"http://x/..\\..\\win.ini"_s, u"win.ini"_s},
        {u"http://x/C:evil.jpg"_s, u"Cevil.jpg"_s},
        {u"local.png"_s, u"local.png"_s},
        {u"http://x/ \"a\"|b.jpg "_s, u"ab.jpg"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(descriptionPictureName(c.address), c.name) << c.address.toStdString();
}

TEST(descriptionPictureName, LongNamesAreShortenedAndStayApart)
{
    const QString a = QString(300, u'a') + u".jpg"_s;
    const QString b = QString(300, u'a') + u"b.jpg"_s;
    const QString nameA = descriptionPictureName(u"http://x/"_s + a);
    const QString nameB = descriptionPictureName(u"http://x/"_s + b);
    EXPECT_LE(nameA.toUtf8().size(), kMaxPictureNameBytes);
    EXPECT_TRUE(nameA.endsWith(u".jpg"_s));
    EXPECT_NE(nameA, nameB);
    // Chinese names are counted in UTF-8 bytes; no character is cut in half.
    const QString chinese = descriptionPictureName(u"http://x/"_s + QString(100, u'图') + u"😀.png"_s);
    EXPECT_LE(chinese.toUtf8().size(), kMaxPictureNameBytes);
    EXPECT_TRUE(chinese.endsWith(u".png"_s));
    EXPECT_EQ(cleanFileName(chinese), chinese);
    EXPECT_FALSE(chinese.toUtf8().contains("\xEF\xBF\xBD")); // no replacement character
    const QString emoji = descriptionPictureName(u"http://x/"_s + QString(u"😀"_s).repeated(60));
    EXPECT_LE(emoji.toUtf8().size(), kMaxPictureNameBytes);
    EXPECT_EQ(QString::fromUtf8(emoji.toUtf8()), emoji);
    // A name that fits stays as it is.
    const QString fits = QString(196, u'c') + u".gif"_s;
    EXPECT_EQ(descriptionPictureName(u"http://x/"_s + fits), fits);
}

TEST(decodeXmlText, ReferencesAndWhatIsLeftAlone)
{
    struct Case
    {
        QString text;
        QString decoded;
    } cases[] = {
        {u"A&amp;B &lt;i&gt; &quot;q&quot; &apos;s&apos;"_s, u"A&B <i> \"q\" 's'"_s},
        {u"&#20013;&#x6587;&#X41;&#9;"_s, u"中文A\t"_s},
        {u"&#x1F600;"_s, u"😀"_s},
        {u"&amp;lt; &amp;amp;"_s, u"&lt; &amp;"_s}, // one level only
        {u"&nbsp; &copy; & &; &#; &#x; &#0; &#xD800; &#x110000; &#12a; &#99999999999;"_s,
         u"&nbsp; &copy; & &; &#; &#x; &#0; &#xD800; &#x110000; &#12a; &#99999999999;"_s},
        {u"no references"_s, u"no references"_s},
        {u"&amp"_s, u"&amp"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeXmlText(c.text), c.decoded) << c.text.toStdString();
}
