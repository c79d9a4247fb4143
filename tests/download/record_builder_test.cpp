/*
 * Tests how a relay reply for one item becomes a package record. The fixture text is parsed into
 * an Item, and buildRecord turns it into columns and a joined row using the fixture's
 * RecordOptions and BuildHooks. The hooks capture which picture workers start, with which URL and
 * file lists, and which remarks are shown. Each test changes options or hooks before building, and
 * gtest builds a new fixture for every test. The free-standing tests check description picture
 * naming and XML reference decoding on their own.
 */
#include "core/text_helpers.h"
#include "download/record_builder.h"
#include "http_server.h"
#include "item/relay_reply.h"
#include "package/record_columns.h"
#include "rules/listing_rules_item.h"
#include "rules/listing_rules_preview.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// Every address in the fixtures is built on this host, so expected URLs and picture names can be
// computed here the same way the builder sees them.
const QString kHost = u"127.0.0.1:9"_s;

// Reads a fixture from the replies folder as UTF-8 and replaces each {HOST} placeholder with
// kHost, so the reply and the test's expected addresses agree.
QString reply(const char* name)
{
    return QString::fromUtf8(readFixture(u"replies/"_s + QString::fromLatin1(name)))
        .replace(u"{HOST}"_s, kHost);
}

// Collects each call of the startWorker hook; kinds and lists stay index-aligned, one entry per
// started worker.
struct Started
{
    QList<PictureKind> kinds;
    QList<PictureList> lists;
};

class Builder : public ::testing::Test
{
protected:
    // Puts both picture folders in the temporary directory, the description folder being the item
    // folder plus _DESC. It routes the worker and remark hooks into started and remarks so each
    // test can inspect them after building.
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

    // The reply as the program takes it (judged, then read) and its record.
    BuiltRecord build(const QString& text) const
    {
        const Result<Item, RelayFailure> item = parseItemReply(text);
        // The streamed error is only evaluated when parsing fails; the build then goes on from a
        // default Item, so the failure is reported instead of crashing.
        EXPECT_TRUE(item.ok()) << item.error().toStdString();
        return buildRecord(item ? *item : Item{}, options, hooks);
    }

    // The form a localised description picture's src takes for a file of that name in the
    // description folder.
    QString ref(const QString& name) const { return localPictureReference(options.descPictureFolder, name); }
    // Absolute address on kHost for a fixture path, matching what the reply helper substitutes.
    QString url(const char* path) const { return u"http://"_s + kHost + QString::fromLatin1(path); }

    // Removed along with the fixture, so every test starts with empty picture folders.
    QTemporaryDir dir;
    RecordOptions options;
    BuildHooks hooks;
    Started started;
    QStringList remarks;
};

} // namespace

// Builds the full fixture in the 50-column layout and checks every column by name, then the
// workers and remarks the build triggers.
TEST_F(Builder, FullItemVersion55)
{
    const BuiltRecord r = build(reply("item_full.xml"));
    ASSERT_EQ(r.columns.size(), 50);
    // The row is exactly the columns joined with the {[,]} separator, in column order.
    EXPECT_EQ(r.row, r.columns.join(u"{[,]}"_s));
    const QString main = pictureFileName(url("/p/main.jpg"));
    const QString second = pictureFileName(url("/p/second.jpg"));
    const QString red = pictureFileName(url("/p/red.jpg"));
    // Names depend only on the address, so main.jpg, which appears several times in the reply,
    // gets the same file name each time.
    EXPECT_EQ(main.size(), 32);
    EXPECT_EQ(main, main.toLower());
    // Description pictures: the MD5 of the address and its extension.
    const QString descA = pictureFileName(url("/d/a/1.jpg")) + u".jpg"_s;
    const QString descB = pictureFileName(url("/d/b/1.jpg")) + u".jpg"_s;
    const QString desc2 = pictureFileName(url("/d/2.jpg?x=2")) + u".jpg"_s;
    const QString descBg = pictureFileName(url("/d/bg.gif")) + u".gif"_s;

    // Text columns are wrapped in double quotes, while numeric ones stay bare. In the description,
    // inner quotes are doubled (the empty alt becomes four quote marks), but the title keeps its
    // inner quotes as they are. Pictures with a usable name point at local copies; the upper-case
    // address, the directory address and the .. address stay remote. Links appear as spans. The
    // picture column lists five entries, matching the five marks of picture_status.
    const std::pair<const char16_t*, QString> expected[] = {
        {u"title", u"\"韩版 \"雪纺\" 连衣裙\""_s},
        {u"cid", u"50010850"_s},
        {u"seller_cids", u"\",123,456,\""_s},
        {u"stuff_status", u"2"_s},
        {u"location_state", u"\"浙江\""_s},
        {u"location_city", u"\"杭州\""_s},
        {u"item_type", u"2"_s},
        {u"price", u"128.00"_s},
        {u"auction_increment", u"0.50"_s},
        {u"num", u"100"_s},
        {u"valid_thru", u"14"_s},
        {u"freight_payer", u"2"_s},
        {u"post_fee", u"8.00"_s},
        {u"ems_fee", u"20.00"_s},
        {u"express_fee", u"10.00"_s},
        {u"has_invoice", u"0"_s},
        {u"has_warranty", u"1"_s},
        {u"approve_status", u"2"_s},
        {u"has_showcase", u"1"_s},
        {u"list_time", u"\"2013-02-01 10:00:00\""_s},
        {u"description", u"\"<p><img src=\""_s + ref(descA) + u"\" alt=\"\"\"\"><img src=\""_s + ref(descB) +
                             u"\"><img src=\"HTTP://"_s + kHost + u"/D/A/1.JPG\"><img src=\"http://"_s +
                             kHost + u"/d/dir/\"><img src=\""_s + ref(desc2) + u"\"><img src=\"http://"_s +
                             kHost +
                             u"/d/..\"><span>店铺</span><span>Y</span><span>z</span>"
                             u"<table background=\""_s +
                             ref(descBg) + u"\"> 5 说\"明</table></p>\""_s},
        {u"cateProps", u"\"20000:3275069;1627207:28320\""_s},
        {u"postage_id", u"0"_s},
        {u"has_discount", u"0"_s},
        {u"modified", u"\"2013-02-28 09:30:00\""_s},
        {u"upload_fail_msg", u""_s},
        {u"picture_status", u"1;1;1;1;1;"_s},
        {u"auction_point", u"5"_s},
        {u"picture", u"\""_s + main + u":1:0:|;"_s + second + u":1:2:|;"_s + main + u":1:3:|;"_s + red +
                         u":2:0:1627207:28320|;"_s + main + u":2:1:1627207:28341|;\""_s},
        {u"video", u"\"\""_s},
        {u"skuProps", u"\"128.00:40::1627207:28320;20509:28314;118.00:60::1627207:28341;20509:28315;\""_s},
        {u"inputPids", u"\"20000\""_s},
        {u"inputValues", u"\"品牌:自有\""_s},
        {u"outer_id", u"\"A'B-01\""_s},
        {u"propAlias", u"\"1627207:28320:酒红\""_s},
        {u"auto_fill", u"\"other\""_s},
        {u"num_id", u"\"520000000001\""_s},
        {u"local_cid", u"0"_s},
        {u"navigation_type", u""_s},
        {u"user_name", u"卖家小店"_s},
        {u"syncStatus", u"1"_s},
        {u"is_lighting_consigment", u"28"_s},
        {u"is_xinpin", u"220"_s},
        {u"foodparame", u""_s},
        {u"features", u"\"mall_id:1\""_s},
        {u"global_stock_type", u"2"_s},
        {u"sub_stock_type", u"2"_s},
        {u"item_size", u"0.1"_s},
        {u"item_weight", u"0.5"_s},
        {u"sell_promise", u"0"_s},
    };
    // The table must cover every column, so a column added to the layout fails here instead of
    // going unchecked.
    ASSERT_EQ(std::size(expected), 50u);
    // Names come from the 5.5 layout, so each expected value is also checked to sit under the
    // right column name; the failure message counts columns from one.
    const QList<RecordColumn> columns = recordColumns(false);
    for (qsizetype i = 0; i < 50; ++i) {
        EXPECT_EQ(QString::fromUtf16(columns[i].name), QString::fromUtf16(expected[i].first));
        EXPECT_EQ(r.columns[i], expected[i].second) << "column " << i + 1;
    }

    // Three workers in order: item (every url once per entry), property, description.
    ASSERT_EQ(started.kinds, (QList<PictureKind>{PictureKind::ItemPictures, PictureKind::PropertyPictures,
                                                 PictureKind::DescriptionPictures}));
    EXPECT_EQ(started.lists[0].urls,
              (QStringList{url("/p/main.jpg"), url("/p/second.jpg"), url("/p/main.jpg")}));
    // Item picture files sit in the item picture folder, named by picture name plus .tbi.
    EXPECT_EQ(started.lists[0].files.constFirst(), options.pictureFolder + u'/' + main + u".tbi"_s);
    // Property pictures follow the order of their entries in the picture column: red before main.
    EXPECT_EQ(started.lists[1].urls, (QStringList{url("/p/red.jpg"), url("/p/main.jpg")}));
    // Only description pictures that got a local name are fetched, each once; the ones left remote
    // in the description are absent.
    EXPECT_EQ(started.lists[2].urls,
              (QStringList{url("/d/a/1.jpg"), url("/d/b/1.jpg"), url("/d/2.jpg?x=2"), url("/d/bg.gif")}));
    EXPECT_EQ(
        started.lists[2].files,
        (QStringList{options.descPictureFolder + u'/' + descA, options.descPictureFolder + u'/' + descB,
                     options.descPictureFolder + u'/' + desc2, options.descPictureFolder + u'/' + descBg}));
    // The build creates the description folder itself, since SetUp only sets its path.
    EXPECT_TRUE(QFileInfo(options.descPictureFolder).isDir());
    // One remark per started worker, in the same order as the workers.
    EXPECT_EQ(remarks, (QStringList{u"正在创建下载属性图片1线程..."_s, u"正在创建下载属性图片2线程..."_s,
                                    u"正在创建下载描述图片线程..."_s}));
}

// Switches to the 58-column 5.6 layout, turns off localising and link clearing, and puts two item
// picture files in place beforehand.
TEST_F(Builder, Version56TailOptionsAndExistingItemPictures)
{
    options.version56 = true;
    options.descLocal = false;
    options.clearLink = false;
    QDir().mkpath(options.pictureFolder);
    QFile existing(options.pictureFolder + u'/' + pictureFileName(url("/p/main.jpg")) + u".tbi"_s);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // Starts with the JPEG signature bytes; this file counts as present, so main.jpg is not
    // fetched again.
    existing.write("\xFF\xD8\xFF\xE0 a JPEG");
    existing.close();
    // A file there that is no picture (an error page saved earlier) is fetched again.
    QFile notPicture(options.pictureFolder + u'/' + pictureFileName(url("/p/second.jpg")) + u".tbi"_s);
    ASSERT_TRUE(notPicture.open(QIODevice::WriteOnly));
    notPicture.write("<html>502 Bad Gateway</html>");
    notPicture.close();

    const BuiltRecord r = build(reply("item_full.xml"));
    ASSERT_EQ(r.columns.size(), 58);
    // From index 45 the 5.6 tail runs buyareatype through subtitle. It inserts buyareatype and
    // global_stock_country among the stock fields and appends six columns after sell_promise.
    EXPECT_EQ(r.columns.mid(45),
              (QStringList{u""_s, u"2"_s, u"中国"_s, u"2"_s, u"0.1"_s, u"0.5"_s, u"0"_s, u"7"_s,
                           u"\"<wapDesc/>\""_s, u"6901234567890"_s, u""_s, u"1"_s, u"\"显瘦\""_s}));
    // An item picture whose file is there is not fetched; its entries stay.
    EXPECT_EQ(started.lists[0].urls, QStringList{url("/p/second.jpg")});
    // Picture status still marks all five entries, including those of the skipped main.jpg.
    EXPECT_EQ(r.columns[26], u"1;1;1;1;1;"_s);
    EXPECT_EQ(started.lists[1].urls.size(), 2);
    // With localising off, no description worker starts; only the item and property workers run.
    EXPECT_EQ(started.kinds.size(), 2);
    // Without localising, pictures stay remote; without link removal links stay.
    EXPECT_TRUE(r.columns[20].contains(u"<img src=\"http://"_s + kHost + u"/d/a/1.jpg\""_s));
    EXPECT_TRUE(r.columns[20].contains(u"<a href=\"http://shop.example/x\">店铺</a>"_s));
}

// Runs a hand-made description through the build with and without localising. The description
// holds a lower-case anchor, an upper-case anchor around an image, an anchor without href and an
// &nbsp;.
TEST_F(Builder, LinksOfTheWrittenDescriptionBecomeSpansWithEveryTagClosed)
{
    Item item;
    item.numIid = u"1"_s;
    item.description = u"<div><p><a href=\"http://shop.example/x\" target=\"_blank\">进店看看</a></p>"
                       u"<A HREF=\"//shop.example/y\"><img src=\"http://"_s +
                       kHost + u"/d/1.jpg\"></A><p><a>z</a>&nbsp;好</p></div>"_s;
    for (const bool descLocal : {false, true}) {
        SCOPED_TRACE(descLocal ? "local pictures" : "remote pictures");
        options.descLocal = descLocal;
        const BuiltRecord r = buildRecord(item, options, hooks);
        // The column as the package has it: in quotes, its quotes doubled.
        const QString column = r.columns[20];
        ASSERT_TRUE(column.startsWith(u'"') && column.endsWith(u'"')) << column.toStdString();
        // Undoes the package quoting: strips the outer quotes and turns each doubled quote back
        // into one.
        const QString written = column.sliced(1, column.size() - 2).replace(u"\"\""_s, u"\""_s);
        // An empty result from unbalancedTags is what a description whose tags all pair up must
        // give, including the upper-case </A> around the image.
        EXPECT_EQ(unbalancedTags(written), QString()) << written.toStdString();
        EXPECT_TRUE(written.contains(u"<p><span>进店看看</span></p>"_s)) << written.toStdString();
        // The &nbsp; entity comes out as a plain space, and the bare anchor becomes a span too.
        EXPECT_TRUE(written.contains(u"<p><span>z</span> 好</p>"_s)) << written.toStdString();
        EXPECT_FALSE(written.contains(u"href"_s, Qt::CaseInsensitive)) << written.toStdString();
        EXPECT_FALSE(written.contains(u"shop.example"_s)) << written.toStdString();
    }
}

// The rules dialog and "qmartex-cli rules preview" show the description the package gets.
TEST_F(Builder, TheRulesPreviewShowsTheDescriptionTheRecordWrites)
{
    // Tries every combination of removeLinks and clearLink with contact removal on. Each time, the
    // preview's description entry must match the start of the description the record stored.
    Item item;
    item.numIid = u"1"_s;
    item.title = u"连衣裙"_s;
    item.price = u"10.00"_s;
    item.description = u"<p><a href=\"http://shop.example/x\">进店看看</a>&nbsp;QQ:12345678 好</p>"_s;
    options.descLocal = false;
    for (const bool removeLinks : {false, true}) {
        for (const bool clearLink : {false, true}) {
            SCOPED_TRACE(std::string(removeLinks ? "links removed, " : "links kept, ") +
                         (clearLink ? "links cleared" : "links not cleared"));
            ListingRules rules;
            rules.description.removeLinks = removeLinks;
            rules.description.removeContacts = true;
            options.clearLink = clearLink;
            // The rules run as a build transform, so the record and the preview apply the same
            // rules to the same item.
            options.transforms = {[&rules](Item& ruled) { applyListingRules(rules, ruled); }};
            const BuiltRecord r = buildRecord(item, options, hooks);
            const RulesPreview preview = previewListingRules(rules, item, clearLink);
            const auto shown =
                std::find_if(preview.values.cbegin(), preview.values.cend(),
                             [](const PreviewValue& v) { return v.name.startsWith(u"描述"_s); });
            ASSERT_NE(shown, preview.values.cend());
            // The preview shows at most kPreviewDescriptionChars characters, so it is compared
            // with that prefix of the record's description.
            EXPECT_EQ(shown->after, r.item.description.left(kPreviewDescriptionChars));
            EXPECT_EQ(unbalancedTags(shown->after), QString()) << shown->after.toStdString();
            // The contact number is removed in every combination.
            EXPECT_FALSE(shown->after.contains(u"12345678"_s));
        }
    }
}

TEST_F(Builder, PagePriceReplacesItemAndSkuPricesOnlyWhenItIsAPositiveNumber)
{
    // skuProps as the relay gives it; every rejected page price must leave this unchanged. In the
    // positive case each SKU's leading price becomes the page price instead.
    const QString relaySkus =
        u"\"128.00:40::1627207:28320;20509:28314;118.00:60::1627207:28341;20509:28315;\""_s;
    struct Case
    {
        const char* name;
        std::optional<QString> pagePrice; // the price cell of the item's line; none: no line
        QString price;
        QString skus;
        // Whether the record reports that no usable page price was found.
        bool missing;
    } cases[] = {
        {"positive", u"99.5"_s, u"99.5"_s,
         u"\"99.5:40::1627207:28320;20509:28314;99.5:60::1627207:28341;20509:28315;\""_s, false},
        {"zero", u"0"_s, u"128.00"_s, relaySkus, true},
        {"empty", u""_s, u"128.00"_s, relaySkus, true},
        {"text", u"现价"_s, u"128.00"_s, relaySkus, true},
        {"negative", u"-3"_s, u"128.00"_s, relaySkus, true},
        {"no line", std::nullopt, u"128.00"_s, relaySkus, true},
    };
    options.pagePrice = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the fixture's item id gets the case's price; any other id finds no line.
        hooks.pagePrice = [&c](const QString& id) -> std::optional<QString> {
            return id == u"520000000001"_s ? c.pagePrice : std::nullopt;
        };
        const BuiltRecord r = build(reply("item_full.xml"));
        EXPECT_EQ(r.columns[7], c.price);
        EXPECT_EQ(r.columns[30], c.skus);
        EXPECT_EQ(r.pagePriceMissing, c.missing);
    }
    // Without the option the page price is not asked for.
    options.pagePrice = false;
    // A hook that would give a positive price, so a changed column would show its value was used.
    hooks.pagePrice = [](const QString&) -> std::optional<QString> { return u"1"_s; };
    const BuiltRecord r = build(reply("item_full.xml"));
    EXPECT_EQ(r.columns[7], u"128.00"_s);
    EXPECT_FALSE(r.pagePriceMissing);
}

TEST_F(Builder, TransformsChangeTheItemBeforeItsColumns)
{
    options.pagePrice = true;
    hooks.pagePrice = [](const QString&) -> std::optional<QString> { return u"50"_s; };
    // Transforms see the page price already applied and run in their order.
    options.transforms = {[](Item& item) { item.price = item.price + u".00"_s; },
                          [](Item& item) { item.title = u"新 "_s + item.title; }};
    const BuiltRecord r = build(reply("item_full.xml"));
    // 50 comes from the page, then the first transform appends .00.
    EXPECT_EQ(r.columns[7], u"50.00"_s);
    EXPECT_EQ(r.columns[0], u"\"新 韩版 \"雪纺\" 连衣裙\""_s);
    // The returned item is the transformed one, without the package quotes.
    EXPECT_EQ(r.item.title, u"新 韩版 \"雪纺\" 连衣裙"_s);
}

// The transforms after the pictures see the description as it is written,
// its pictures pointing at their local copies, and what they change is written.
TEST_F(Builder, AfterPicturesTransformsSeeTheDescriptionAsWritten)
{
    // Captures the description as the after-pictures transform receives it.
    QString seen;
    options.afterPictures = {[&seen](Item& item) {
        seen = item.description;
        item.description += u"<p>尾</p>"_s;
    }};
    const BuiltRecord r = build(reply("item_full.xml"));
    ASSERT_FALSE(r.descriptionPictures.urls.isEmpty());
    // The first description picture appears through its local reference, not its remote address.
    EXPECT_TRUE(seen.contains(ref(QFileInfo(r.descriptionPictures.files.first()).fileName())))
        << seen.toStdString();
    EXPECT_FALSE(seen.contains(r.descriptionPictures.urls.first())) << seen.toStdString();
    // The appended paragraph lands at the end of the column, just before the closing quote.
    EXPECT_TRUE(r.columns[20].endsWith(u"<p>尾</p>\""_s)) << r.columns[20].toStdString();
}

TEST_F(Builder, EmptyAndUnterminatedRepliesGiveDefaults)
{
    // readItem of an empty string yields an item of defaults, and the record still has all 50
    // columns.
    BuiltRecord r = buildRecord(readItem(QString()), options, hooks);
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
    // All three workers still start, each with an empty list.
    EXPECT_EQ(started.lists.size(), 3);
    for (const PictureList& list : started.lists)
        EXPECT_TRUE(list.urls.isEmpty());

    // Clears the captured workers before the second build.
    started = {};
    // A reply cut off partway still yields the title it has. Picture (index 28) and skuProps
    // (index 30) come out as empty quoted text, and nothing is fetched.
    r = buildRecord(readItem(reply("item_unterminated.xml")), options, hooks);
    EXPECT_EQ(r.columns[0], u"\"半截\""_s);
    EXPECT_EQ(r.columns[28], u"\"\""_s);
    EXPECT_EQ(r.columns[30], u"\"\""_s);
    for (const PictureList& list : started.lists)
        EXPECT_TRUE(list.urls.isEmpty());
}

TEST_F(Builder, DiagnosticLinesNameEveryColumn)
{
    QStringList lines;
    // Every diagnostic line is captured in the order it is written.
    hooks.debug = [&](const QString& line) { lines.append(line); };
    build(reply("item_full.xml"));
    // There are three more lines than columns; one of them is the dashes at index 6. Values are
    // written raw, without package quotes, and names can differ from column names, as cnick for
    // user_name shows.
    ASSERT_EQ(lines.size(), 53);
    EXPECT_EQ(lines.constFirst(), u"ctitle:韩版 \"雪纺\" 连衣裙"_s);
    EXPECT_EQ(lines[6], u"---------"_s);
    // cprice sits at index 8 because the dashes push every later column one line down.
    EXPECT_EQ(lines[8], u"cprice:128.00"_s);
    EXPECT_EQ(lines.constLast(), u"csell_promise:0"_s);
    EXPECT_TRUE(lines.contains(u"couter_id:A'B-01"_s));
    EXPECT_TRUE(lines.contains(u"cnick:卖家小店"_s));
}

TEST(descriptionPictureName, TheMd5OfTheAddressAndItsExtension)
{
    struct Case
    {
        QString address;
        QString extension; // after the MD5 of the address; null: no name at all
    } cases[] = {
        {u"http://x/a/1.jpg"_s, u".jpg"_s},    {u"http://x/1.JPG?x=2.exe#y"_s, u".JPG"_s},
        {u"http://x/1.jpg#frag"_s, u".jpg"_s}, {u"http://x/noext"_s, u""_s},
        {u"http://x/a.b/c"_s, u""_s},          {u"http://x/a.toolongext"_s, u""_s},
        {u"http://x/a.j-g"_s, u""_s},          {u"http://x/a.图片"_s, u""_s},
        {u"local.png"_s, u".png"_s},           {u"http://x/..\\..\\win.ini"_s, u".ini"_s},
        {u"http://x/dir/"_s, QString()},       {u"http://x/.."_s, QString()},
        {u"http://x/."_s, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const QString name = descriptionPictureName(c.address);
        // A null expected extension means no name at all, as for a directory address, . and ..
        if (c.extension.isNull()) {
            EXPECT_EQ(name, QString());
            continue;
        }
        // Otherwise the name is the picture name plus the last path part's extension, case kept,
        // taken before any query or fragment. An overlong extension, one with a dash or non-ASCII
        // text, or a dot only in a directory part gives an empty extension.
        EXPECT_EQ(name, pictureFileName(c.address) + c.extension);
        // cleanFileName leaves each of these names unchanged, so none of them needs further
        // cleaning.
        EXPECT_EQ(cleanFileName(name), name);
    }
    // Two addresses with the same last part have two names; the same address one.
    EXPECT_NE(descriptionPictureName(u"http://x/a/1.jpg"_s), descriptionPictureName(u"http://x/b/1.jpg"_s));
    EXPECT_EQ(descriptionPictureName(u"http://x/a/1.jpg"_s), descriptionPictureName(u"http://x/a/1.jpg"_s));
}

TEST(decodeXmlText, ReferencesAndWhatIsLeftAlone)
{
    // The five named XML entities and decimal or hex character references are decoded in one pass.
    // Other named entities, bare or unterminated ampersands, and references to 0, surrogates,
    // values past U+10FFFF or malformed digits stay as written.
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
