/*
 * Checks the item list end to end against a small temporary store. Rows are loaded through
 * filters, turned into the texts the list shows, counted, sorted, check-marked and exported. The
 * fixture seeds rows that must stay hidden next to rows that must show. Most tests compare only
 * the resulting titles, so one assertion pins both which rows appear and their order. The
 * byte-level reader and the UTF-8 helpers are held to the same output as the QString-based ones.
 */
#include "list/item_rows.h"
#include "list_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// Reduces the rows to their titles, so one comparison checks both membership and order.
QStringList titles(const QList<ItemRow>& rows)
{
    QStringList result;
    for (const ItemRow& row : rows)
        result.append(row.title);
    return result;
}

// Seeds five rows. Three are shown: two in the dress group and one in the shoes group. The fourth
// has group 0, and the fifth belongs to another list tag and sits in a group whose name matches
// the dress group.
class ListRows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dress = addGroup(store.db, u"女装"_s);
        shoes = addGroup(store.db, u"鞋"_s);
        other = addGroup(store.db, u"女装"_s, 1); // same name in another list
        addRow(store.db, dress, {u"1"_s, u"红色 连衣裙"_s, 5, 99.5});
        // Fields by position are id, title, sales, price and downloaded. This row is downloaded,
        // which the status and image checks below rely on.
        addRow(store.db, dress, {u"2"_s, u"O'Neil 衬衫"_s, 0, 10, true});
        // The only checked row. Its remark has blanks at both ends, which the loaded remark must
        // lose.
        addRow(store.db, shoes, {u"3"_s, u"运动鞋"_s, 7, 128, false, true, u"  完成-x  "_s});
        addRow(store.db, 0, {u"4"_s, u"无组"_s});            // group 0: never shown
        addRow(store.db, other, {u"5"_s, u"别的列表"_s}, 1); // another list
    }
    TempStore store;
    std::int64_t dress = 0, shoes = 0, other = 0;
};

} // namespace

TEST_F(ListRows, CellsAsTheListShowsThem)
{
    ListFilter filter;
    // A default filter has no group text, no keyword and no status limit. It still hides the
    // group-0 row and the row of the other list.
    const QList<ItemRow> rows = loadItemRows(store.db, filter);
    ASSERT_EQ(titles(rows), (QStringList{u"红色 连衣裙"_s, u"O'Neil 衬衫"_s, u"运动鞋"_s}));
    // Index 2 is the shoes row, the third of the shown rows in insertion order.
    const ItemRow& shoe = rows[2];
    EXPECT_EQ(shoe.status, u"未下载"_s);
    EXPECT_EQ(shoe.image, 0);
    EXPECT_TRUE(shoe.checked);
    EXPECT_EQ(shoe.url, u"http://item.taobao.com/item.htm?id=3"_s);
    EXPECT_EQ(shoe.sales, u"7"_s);
    // A stored price of 128.0 shows as "128", with no trailing ".0", while 99.5 keeps its
    // fraction.
    EXPECT_EQ(shoe.price, u"128"_s);
    EXPECT_EQ(shoe.numIid, u"3"_s);
    EXPECT_EQ(shoe.remark, u"完成-x"_s);
    EXPECT_EQ(shoe.group, u"鞋"_s);
    // cell() with a column index reaches the same text as the named field.
    EXPECT_EQ(rows[0].cell(ItemRow::Group), u"女装"_s);
    EXPECT_EQ(rows[0].price, u"99.5"_s);
    EXPECT_EQ(rows[1].status, u"已下载"_s);
    // The downloaded row gets image 1. In the total below, 4 is the three shown rows plus the
    // group-0 row. The tag-1 row is not counted.
    EXPECT_EQ(rows[1].image, 1);
    // The totals count every row of the list, shown or not.
    EXPECT_EQ(totalsText(countListRows(store.db), rows.size(), 1),
              u" 共 4 项  ,  当前显示3 项  ,  已勾选 1 项"_s);
    // Nothing shown: no checked figure.
    EXPECT_EQ(totalsText(4, 0, 0), u" 共 4 项  ,  当前显示0 项"_s);
}

// Each case runs a fresh load with one filter and expects the titles in table order.
TEST_F(ListRows, Filters)
{
    struct Case
    {
        const char* name;
        ListFilter filter;
        QStringList expected;
    };
    ListFilter twoGroups;
    // groupText holds comma-separated group names. Rows still come in table order, not in the
    // order the names are given.
    twoGroups.groupText = u"鞋,女装"_s;
    ListFilter oneGroup;
    oneGroup.groupText = u"鞋"_s;
    ListFilter quote;
    // A quote in the keyword has to match literally rather than end the SQL text.
    quote.keyword = u"O'Neil"_s;
    ListFilter byUrl;
    // "id=3" appears in no title, only in the link of row 3, so keyword search also covers the
    // link.
    byUrl.keyword = u"id=3"_s;
    ListFilter onlyEmptyLines;
    onlyEmptyLines.mode = KeywordMode::List;
    // In list mode, lines that are all empty match nothing. A list with no lines at all ignores
    // the keyword and shows every row.
    onlyEmptyLines.listLines = {u""_s, u""_s};
    ListFilter emptyList;
    emptyList.mode = KeywordMode::List;
    emptyList.keyword = u"ignored in list mode"_s;
    ListFilter lines;
    lines.mode = KeywordMode::List;
    // Any line may match. The empty middle line is skipped, and the shoes row still comes after
    // the dress row.
    lines.listLines = {u"运动"_s, u""_s, u"连衣"_s};
    ListFilter done;
    done.status = StatusFilter::Done;
    ListFilter todo;
    todo.status = StatusFilter::Todo;
    // Status and group combine. Of the two dress rows only row 1 is not downloaded.
    todo.groupText = u"女装"_s;
    ListFilter injection;
    // The text is searched for as-is, so it matches no row instead of widening the query.
    injection.keyword = u"%') or 1=1 --"_s;
    ListFilter unknownGroup;
    // An unknown group name gives no rows, not all rows.
    unknownGroup.groupText = u"没有的组"_s;
    ListFilter longKeyword;
    // 20000 characters plus a quote must load without error and simply match nothing.
    longKeyword.keyword = QString(20000, u'长') + u"'"_s;
    ListFilter longLines;
    longLines.mode = KeywordMode::List;
    // An over-long line does not stop the other line from matching.
    longLines.listLines = {QString(20000, u'长'), u"运动"_s};

    const Case cases[] = {
        {"two groups", twoGroups, {u"红色 连衣裙"_s, u"O'Neil 衬衫"_s, u"运动鞋"_s}},
        {"one group", oneGroup, {u"运动鞋"_s}},
        {"keyword with a quote", quote, {u"O'Neil 衬衫"_s}},
        {"keyword in the link", byUrl, {u"运动鞋"_s}},
        {"list of empty lines", onlyEmptyLines, {}},
        {"empty list", emptyList, {u"红色 连衣裙"_s, u"O'Neil 衬衫"_s, u"运动鞋"_s}},
        {"list lines", lines, {u"红色 连衣裙"_s, u"运动鞋"_s}},
        {"downloaded", done, {u"O'Neil 衬衫"_s}},
        {"not downloaded in a group", todo, {u"红色 连衣裙"_s}},
        {"SQL in a keyword", injection, {}},
        {"unknown group", unknownGroup, {}},
        {"very long keyword", longKeyword, {}},
        {"very long list line", longLines, {u"运动鞋"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(loadItemRows(store.db, c.filter)), c.expected) << c.name;
}

// LIKE wildcards and the escape character in keywords must match only themselves.
TEST_F(ListRows, KeywordsAreLiteralText)
{
    addRow(store.db, dress, {u"6"_s, u"100%纯棉 衬衫"_s});
    addRow(store.db, dress, {u"7"_s, u"a_b 款"_s});
    addRow(store.db, dress, {u"8"_s, u"C:\\路径"_s});
    struct Case
    {
        KeywordMode mode;
        QString keyword;
        QStringList expected;
    } cases[] = {
        {KeywordMode::Keyword, u"100%"_s, {u"100%纯棉 衬衫"_s}},
        {KeywordMode::Keyword, u"%"_s, {u"100%纯棉 衬衫"_s}},
        {KeywordMode::Keyword, u"a_b"_s, {u"a_b 款"_s}},
        {KeywordMode::Keyword, u"_"_s, {u"a_b 款"_s}},
        {KeywordMode::Keyword, u"\\"_s, {u"C:\\路径"_s}},
        {KeywordMode::Keyword, u"\\%"_s, {}},
        {KeywordMode::Keyword, u"O'Neil"_s, {u"O'Neil 衬衫"_s}},
        {KeywordMode::List, u"100%"_s, {u"100%纯棉 衬衫"_s}},
        {KeywordMode::List, u"_"_s, {u"a_b 款"_s}},
        {KeywordMode::List, u"%_%"_s, {}},
        {KeywordMode::List, u"\\"_s, {u"C:\\路径"_s}},
    };
    for (const Case& c : cases) {
        ListFilter filter;
        filter.mode = c.mode;
        if (c.mode == KeywordMode::Keyword)
            filter.keyword = c.keyword;
        else
            filter.listLines = {c.keyword};
        EXPECT_EQ(titles(loadItemRows(store.db, filter)), c.expected) << c.keyword.toStdString();
    }
    // containsPattern wraps the text in % and puts a backslash before each _, % and \. For example
    // "1_0%\" becomes "%1\_0\%\\%".
    EXPECT_EQ(containsPattern(u"1_0%\\"_s), u"%1\\_0\\%\\\\%"_s);
}

// The callback gets (rows read, total) and returning false stops the load. The rows read up to
// that point are returned.
TEST_F(ListRows, ProgressCanStopTheLoadKeepingWhatWasRead)
{
    for (int i = 0; i < 2000; ++i)
        addRow(store.db, dress, {QString::number(100 + i), u"t"_s + QString::number(i)});
    qsizetype reports = 0;
    qsizetype lastTotal = 0;
    const QList<ItemRow> all = loadItemRows(store.db, {}, [&](qsizetype, qsizetype total) {
        ++reports;
        lastTotal = total;
        return true;
    });
    // 2003 is the three fixture rows plus the 2000 added.
    EXPECT_EQ(all.size(), 2003);
    EXPECT_EQ(lastTotal, 2003);
    EXPECT_GE(reports, 2);
    const QList<ItemRow> stopped =
        loadItemRows(store.db, {}, [](qsizetype done, qsizetype) { return done < 300; });
    EXPECT_EQ(stopped.size(), 512);
}

// saveCheckMarks writes each given row's mark, and a reload reads it back.
TEST_F(ListRows, CheckMarksRoundTrip)
{
    QList<ItemRow> rows = loadItemRows(store.db, {});
    rows[0].checked = true;
    rows[2].checked = false;
    saveCheckMarks(store.db, rows);
    const QList<ItemRow> again = loadItemRows(store.db, {});
    EXPECT_TRUE(again[0].checked);
    EXPECT_FALSE(again[1].checked);
    EXPECT_FALSE(again[2].checked);
    // Rows not in the list keep their stored mark.
    store.db.run(u"update TB_URL set bcheck=1 where num_iid='4'");
    saveCheckMarks(store.db, again);
    EXPECT_EQ(store.db.scalarInt(u"select bcheck from TB_URL where num_iid='4'"), 1);
    // An empty list is accepted and changes nothing.
    saveCheckMarks(store.db, QList<ItemRow>{});
    // Loaded lines remember the mark they were loaded with.
    EXPECT_TRUE(again[0].storedChecked);
    EXPECT_FALSE(again[2].storedChecked);

    // Marks by key: only the given rows change.
    saveCheckMarks(store.db, QList<CheckMark>{{again[1].key, true}, {again[0].key, false}});
    const QList<ItemRow> third = loadItemRows(store.db, {});
    EXPECT_FALSE(third[0].checked);
    EXPECT_TRUE(third[1].checked);
    EXPECT_FALSE(third[2].checked);
}

// Widths round-trip in display order but are stored in a different order.
TEST_F(ListRows, ColumnWidthsRoundTripAndBadTextsAreIgnored)
{
    EXPECT_TRUE(loadColumnWidths(store.db).isEmpty());
    // By column: status, link, title, group, sales, price, id, remark, change.
    const QList<int> widths = {90, 340, 200, 75, 60, 70, 1, 119, 100};
    // Display order puts group fourth and change last. The stored text moves group (75) after
    // remark (119).
    storeColumnWidths(store.db, widths);
    EXPECT_EQ(loadColumnWidths(store.db), widths);
    // Stored with the group and change columns last, so that older texts stay a prefix.
    EXPECT_EQ(readParameter(store.db, Setting::ColumnWidths), u"90,340,200,60,70,1,119,75,100"_s);
    // A second store replaces the single parameter row rather than adding one.
    storeColumnWidths(store.db, {95, 300, 200, 80, 60, 70, 1, 120, 100});
    EXPECT_EQ(loadColumnWidths(store.db).constFirst(), 95);
    EXPECT_EQ(store.db.scalarInt(u"select count(*) from _Parameter where NM=?1", int(Setting::ColumnWidths)),
              1);
    // Widths stored before the group column: kept, the later columns not stored yet.
    writeParameter(store.db, Setting::ColumnWidths, u"91,341,201,61,71,1,118"_s);
    // Seven stored values fill every column but group and change, which get -1.
    EXPECT_EQ(loadColumnWidths(store.db), (QList<int>{91, 341, 201, -1, 61, 71, 1, 118, -1}));
    // Widths stored before the change column: the change column keeps its default.
    writeParameter(store.db, Setting::ColumnWidths, u"91,341,201,61,71,1,118,82"_s);
    // An eighth value is read as the group width. Change stays -1.
    EXPECT_EQ(loadColumnWidths(store.db), (QList<int>{91, 341, 201, 82, 61, 71, 1, 118, -1}));
    for (const QString& bad :
         {u"1,2,3"_s, u"a,b,c,d,e,f,g"_s, u"1,2,3,4,5,6,-7"_s, u"1,2,3,4,5,6,7,8,9,10"_s}) {
        writeParameter(store.db, Setting::ColumnWidths, bad);
        EXPECT_TRUE(loadColumnWidths(store.db).isEmpty()) << bad.toStdString();
    }
}

namespace {

// Builds a row with one cell set by column index, through the reference cell() returns.
ItemRow rowWith(int column, const QString& text)
{
    ItemRow row;
    row.cell(column) = text;
    return row;
}

// Sorts rows built from the texts and reads that column back, so sort order can be compared as
// strings.
QStringList sortedColumn(QStringList texts, int column, bool descending)
{
    QList<ItemRow> rows;
    for (const QString& t : texts)
        rows.append(rowWith(column, t));
    sortItemRows(rows, column, descending);
    QStringList result;
    for (const ItemRow& r : rows)
        result.append(r.cell(column));
    return result;
}

} // namespace

// Numbers are rounded half to even before comparing. Thus 12.5 and 12 are equal, 13.5 and 14 are
// equal, and 9.9 ties with 10.
TEST(compareListItems, NumbersRoundHalfToEvenAndCompareAsTenDigitTexts)
{
    const int price = ItemRow::Price;
    EXPECT_EQ(compareListItems(rowWith(price, u"9.9"_s), rowWith(price, u"10"_s), price), 0);
    EXPECT_LT(compareListItems(rowWith(price, u"10"_s), rowWith(price, u"100"_s), price), 0);
    EXPECT_EQ(compareListItems(rowWith(price, u"12.5"_s), rowWith(price, u"12"_s), price), 0);
    EXPECT_EQ(compareListItems(rowWith(price, u"13.5"_s), rowWith(price, u"14"_s), price), 0);
    const char* const same[][2] = {{"0.5", "0"},  {"1.5", "2"},  {"2.5", "2"},
                                   {"2.50", "2"}, {"2.51", "3"}, {"2.4999", "2"},
                                   {"007", "7"},  {"0.05", "0"}, {"99.5", "100"}};
    for (const auto& pair : same)
        EXPECT_EQ(compareListItems(rowWith(price, QString::fromLatin1(pair[0])),
                                   rowWith(price, QString::fromLatin1(pair[1])), price),
                  0)
            << pair[0];
    // 2.5 rounds to 2 but 2.51 rounds to 3, so they differ.
    EXPECT_LT(compareListItems(rowWith(price, u"2.5"_s), rowWith(price, u"2.51"_s), price), 0);
    // From ten digits on the texts decide: 9999999999 comes after 10000000000.
    EXPECT_GT(compareListItems(rowWith(price, u"9999999999"_s), rowWith(price, u"10000000000"_s), price), 0);
    // A value too large to convert makes the lines equal.
    EXPECT_EQ(compareListItems(rowWith(price, u"99999999999999999999999"_s), rowWith(price, u"1"_s), price),
              0);
    // Everything below depends on the system's locale sort keys.
    if (underWine())
        GTEST_SKIP() << "texts compare by the zh-CN sort keys of the system, which wine lacks";
    // Text against a number compares as text: "9" after "100" byte-wise.
    EXPECT_GT(compareListItems(rowWith(price, u"abc"_s), rowWith(price, u"100"_s), price), 0);
    EXPECT_GT(compareListItems(rowWith(price, u"9"_s), rowWith(price, u"100x"_s), price), 0);
    // Case is ignored for Latin letters.
    EXPECT_EQ(compareListItems(rowWith(ItemRow::Title, u"Abc"_s), rowWith(ItemRow::Title, u"aBC"_s),
                               ItemRow::Title),
              0);
}

// Each order is checked ascending from a reversed copy, then descending from itself.
TEST(sortItemRows, ChineseTextsComeInPinyinOrderAndLatinLettersIgnoreCase)
{
    if (underWine())
        GTEST_SKIP() << "the pinyin order comes from the zh-CN sort keys of the system, which wine lacks";
    // Each row: texts in the order an ascending sort must give them.
    const QStringList orders[] = {
        {u"阿"_s, u"爱"_s, u"中"_s},
        {u"啊"_s, u"爱"_s, u"中"_s},
        {u"北京"_s, u"成都"_s, u"上海"_s, u"张家界"_s, u"中国"_s},
        {u"白色 衬衫"_s, u"红色 连衣裙"_s, u"运动鞋"_s},
        {u"apple"_s, u"Banana"_s, u"cherry"_s, u"Date"_s},
        {u"连衣裙 A款"_s, u"连衣裙 b款"_s, u"连衣裙 C款"_s},
    };
    for (const QStringList& order : orders) {
        QStringList shuffled = order;
        std::reverse(shuffled.begin(), shuffled.end());
        EXPECT_EQ(sortedColumn(shuffled, ItemRow::Title, false), order) << order.join(u' ').toStdString();
        QStringList descending = order;
        std::reverse(descending.begin(), descending.end());
        EXPECT_EQ(sortedColumn(order, ItemRow::Title, true), descending) << order.join(u' ').toStdString();
    }
    // The four titles that came out 中 啊 爱 阿 in code-point order.
    const QStringList sorted = sortedColumn({u"中"_s, u"啊"_s, u"爱"_s, u"阿"_s}, ItemRow::Title, false);
    // Only the last two places are pinned by this check.
    EXPECT_EQ(sorted.mid(2), (QStringList{u"爱"_s, u"中"_s}));
    // Case is ignored: equal lines keep their order in both directions.
    EXPECT_EQ(sortedColumn({u"abc"_s, u"ABC"_s, u"Abc"_s}, ItemRow::Title, false),
              (QStringList{u"abc"_s, u"ABC"_s, u"Abc"_s}));
    EXPECT_GT(
        compareListItems(rowWith(ItemRow::Title, u"中"_s), rowWith(ItemRow::Title, u"啊"_s), ItemRow::Title),
        0);
}

TEST(sortItemRows, DirectionAndStability)
{
    // Ascending, 9.9 and 10 tie as 10 and stay in input order ahead of 100.
    EXPECT_EQ(sortedColumn({u"100"_s, u"9.9"_s, u"10"_s}, ItemRow::Price, false),
              (QStringList{u"9.9"_s, u"10"_s, u"100"_s}));
    // Descending, 100 comes first, and the tied 9.9 and 10 keep their input order.
    EXPECT_EQ(sortedColumn({u"9.9"_s, u"100"_s, u"10"_s}, ItemRow::Price, true),
              (QStringList{u"100"_s, u"9.9"_s, u"10"_s}));
    EXPECT_EQ(sortedColumn({u"b"_s, u"A"_s, u"c"_s}, ItemRow::NumIid, false),
              (QStringList{u"A"_s, u"b"_s, u"c"_s}));
    // Mixed texts and numbers never break the sort.
    QStringList mixed;
    for (int i = 0; i < 500; ++i)
        mixed.append(i % 3 ? QString::number(i * 7 % 101) : u"x"_s + QString::number(i));
    EXPECT_EQ(sortedColumn(mixed, ItemRow::Sales, true).size(), 500);
}

TEST(ItemRowsText, ExportLineColoursAndPrices)
{
    ItemRow row;
    row.status = u"未下载"_s;
    row.url = u"http://x/item.htm?id=1"_s;
    row.title = u"标题,带逗号"_s;
    row.sales = u"3"_s;
    row.price = u"9.9"_s;
    row.numIid = u"1"_s;
    row.remark = u"完成, \"好\""_s;
    // The link line: link, title (commas kept), sales, price; line breaks become blanks.
    EXPECT_EQ(exportLine(row), u"http://x/item.htm?id=1,标题,带逗号,3,9.9"_s);
    ItemRow broken = row;
    broken.title = u"两\r\n行\n标题"_s;
    // "\r\n" becomes a single blank, as does a bare "\n".
    EXPECT_EQ(exportLine(broken), u"http://x/item.htm?id=1,两 行 标题,3,9.9"_s);
    // The table: fixed columns, fields quoted when they hold a comma, quote or line break.
    EXPECT_EQ(exportTableHeader(), u"链接,标题,销量,页面价格,状态,备注"_s);
    EXPECT_EQ(exportTableLine(row),
              u"http://x/item.htm?id=1,\"标题,带逗号\",3,9.9,未下载,\"完成, \"\"好\"\"\""_s);
    // Inside a quoted table field, line breaks are kept as they are.
    EXPECT_EQ(exportTableLine(broken).section(u',', 1, 1), u"\"两\r\n行\n标题\""_s);
    // A title a spreadsheet would run as a formula is written as text.
    ItemRow formula = row;
    formula.title = u"=HYPERLINK(\"http://x\")"_s;
    // A title starting with "=" gets a leading apostrophe. It is quoted here only because it holds
    // quotes, which are doubled.
    EXPECT_EQ(exportTableLine(formula).section(u',', 1, 1), u"\"'=HYPERLINK(\"\"http://x\"\")\""_s);
    formula.title = u"-2+3"_s;
    // A leading "-" also gets the apostrophe. There is no comma or quote, so there are no
    // surrounding quotes.
    EXPECT_EQ(exportTableLine(formula).section(u',', 1, 1), u"'-2+3"_s);
    EXPECT_EQ(setFillColor(0), 0xFFF0FFF0u);
    EXPECT_EQ(setFillColor(5), 0xFFFFF0FFu);
    // Index 6 gives the colour of index 0.
    EXPECT_EQ(setFillColor(6), setFillColor(0));
    EXPECT_EQ(priceText(0), u"0"_s);
    EXPECT_EQ(priceText(12.5), u"12.5"_s);
    EXPECT_EQ(priceText(128.0), u"128"_s);
}

// The UTF-8 reader gives the cells the ItemRow reader gives, on lines with
// white space of all kinds at the ends and text that is no valid UTF-8.
TEST_F(ListRows, BytesReaderGivesTheCellsOfTheRowReader)
{
    // Full-width, no-break and em spaces at the ends must be trimmed by both readers alike.
    addRow(store.db, shoes, {u"6"_s, u"\u3000 全角空格 \u00A0"_s, 1, 0.125, true, false, u"\t备注\u2003"_s});
    // Covers an emoji (a surrogate pair in QString) and a negative price.
    addRow(store.db, dress, {u"7"_s, u" 😀 表情 "_s, 2, -3.5});
    const std::int64_t broken = addRow(store.db, dress, {u"8"_s, u"x"_s});
    // Overwrites the title with bytes that are not valid UTF-8, set directly through SQL.
    store.db.run(u"update TB_URL set title=cast(x'20ff41c3' as text) where Uniqid=?1", broken);
    // Gives row 1 a change text, so the change column is compared too.
    store.db.run(u"update TB_URL set CheckText='涨价 1→2' where num_iid='1'");
    QList<ItemRow> expected;
    forEachItemRow(store.db, ListFilter(), [&](const ItemRow& row) {
        expected.append(row);
        return true;
    });
    QList<QStringList> got;
    // The byte reader hands over raw UTF-8 fields and plain numbers. They are turned into the same
    // eleven texts the row reader gives.
    forEachItemRowBytes(store.db, ListFilter(), [&](const ItemRowBytes& row) {
        QByteArray price;
        appendPriceText(price, row.price);
        got.append({QString::number(row.key), QString::fromUtf8(row.url), QString::fromUtf8(row.title),
                    QString::fromUtf8(row.group), QString::number(row.sales), QString::fromUtf8(price),
                    QString::fromUtf8(row.numIid), QString::fromUtf8(row.remark),
                    QString::fromUtf8(row.change), row.downloaded ? u"1"_s : u"0"_s,
                    row.checked ? u"1"_s : u"0"_s});
        return true;
    });
    ASSERT_EQ(got.size(), expected.size());
    // Six rows: the three shown fixture rows plus the three added.
    ASSERT_EQ(got.size(), 6);
    for (qsizetype i = 0; i < got.size(); ++i) {
        const ItemRow& row = expected[i];
        EXPECT_EQ(got[i], (QStringList{QString::number(row.key), row.url, row.title, row.group, row.sales,
                                       row.price, row.numIid, row.remark, row.change,
                                       row.image == 1 ? u"1"_s : u"0"_s, row.checked ? u"1"_s : u"0"_s}))
            << i;
    }
    // Rows come by insertion, so index 3 is row 6, with its wide blanks trimmed away.
    EXPECT_EQ(expected[3].title, u"全角空格"_s);
    EXPECT_EQ(expected[0].change, u"涨价 1→2"_s);
}

// Each case is compared with QString::trimmed, which also treats U+0085 and U+2029 as white space.
// The hex bytes are printed on failure.
TEST(ItemRowsText, TrimmedUtf8TakesOffWhatQStringTakesOff)
{
    const QString cases[] = {
        u""_s,
        u"   "_s,
        u"a"_s,
        u" a b "_s,
        u"\t\r\n中文\n"_s,
        u"\u3000中\u3000"_s,
        u"\u00A0x\u2029"_s,
        u"😀"_s,
        u" 😀 "_s,
        u"\u2003\u3000"_s,
        u"é\u0085"_s,
    };
    for (const QString& text : cases) {
        const QByteArray bytes = text.toUtf8();
        EXPECT_EQ(QString::fromUtf8(trimmedUtf8(bytes)), text.trimmed()) << bytes.toHex().toStdString();
    }
}

// Includes values that round awkwardly in binary (0.135, 123456789.015), tiny and huge magnitudes,
// and negatives. The byte formatter must match priceText exactly for all of them.
TEST(ItemRowsText, PriceBytesAreThePriceText)
{
    const double prices[] = {0,    12.5, 128.0, 0.125, 0.135,         99.99,
                             1e-9, -3.5, -0.01, 1e15,  123456789.015, 7.1};
    for (const double price : prices) {
        QByteArray bytes = "x";
        appendPriceText(bytes, price);
        EXPECT_EQ(bytes, "x" + priceText(price).toUtf8()) << price;
    }
}
