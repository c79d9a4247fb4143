/*
 * Tests group and row management against a temporary store. Each action takes the database and a
 * ScriptedPrompter, which records every message shown and answers questions as set beforehand with
 * answerYes or answerNo. Results are read back as SQL counts over TB_Groups and TB_URL. Groups and
 * rows carry a list number in the Tag column, and the helpers use the main list unless given
 * another. Export writes GB18030 link lines, or a UTF-8 table for a .CSV path.
 */
#include "core/chinese_encoding.h"
#include "core/text_helpers.h"
#include "list/groups.h"
#include "list_fixture.h"
#include "scripted_prompter.h"

#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

class Groups : public ::testing::Test
{
protected:
    // Runs a query that yields one integer, such as a count or a key.
    std::int64_t count(const QString& sql) { return store.db.scalarInt(sql); }
    // Google Test builds a new fixture for each test, so each test starts from an empty store and
    // a prompter with nothing recorded.
    TempStore store;
    ScriptedPrompter prompter;
};

} // namespace

TEST_F(Groups, CreateTrimsAndRefuses)
{
    // The name is trimmed before it is stored and is returned trimmed.
    EXPECT_EQ(createGroup(store.db, prompter, u"  女装 "_s), std::optional<QString>(u"女装"_s));
    EXPECT_TRUE(prompter.shown().isEmpty()); // the new group is seen in the list, not told
    EXPECT_EQ(listGroups(store.db).constFirst().name, u"女装"_s);

    // Empty and blank names get an Information message, while a duplicate after trimming or a
    // comma gets a Warning. A comma is refused because deleteGroups takes names joined by commas,
    // where such a name could not be told apart.
    struct Case
    {
        QString name;
        QString message;
        Prompter::Icon icon;
    } refusals[] = {
        {u""_s, u"新建失败,组名不能为空."_s, Prompter::Icon::Information},
        {u"   "_s, u"新建失败,组名不能为空."_s, Prompter::Icon::Information},
        {u"女装"_s, u"\"女装\"该组已存在,请重新输入组名."_s, Prompter::Icon::Warning},
        {u" 女装"_s, u"\"女装\"该组已存在,请重新输入组名."_s, Prompter::Icon::Warning},
        {u"a,b"_s, groupCommaRefusal(), Prompter::Icon::Warning},
    };
    for (const Case& c : refusals) {
        EXPECT_FALSE(createGroup(store.db, prompter, c.name).has_value()) << c.name.toStdString();
        EXPECT_EQ(prompter.last().text, c.message);
        EXPECT_EQ(prompter.last().icon, c.icon);
    }
    // Only the first "女装" was stored; every refused case wrote nothing.
    EXPECT_EQ(count(u"select count(*) from TB_Groups"_s), 1);
    // Names are compared exactly: another case is another group.
    EXPECT_TRUE(createGroup(store.db, prompter, u"Abc"_s));
    EXPECT_TRUE(createGroup(store.db, prompter, u"abc"_s));
    // Quotes and SQL are only text.
    EXPECT_TRUE(createGroup(store.db, prompter, u"x'); drop table TB_URL; --"_s));
    EXPECT_EQ(count(u"select count(*) from TB_Groups"_s), 4);
}

TEST_F(Groups, NamesLongerThanTheFilterHoldsAreRefused)
{
    // kLongestGroupName characters are allowed; one more is refused with a Warning, and nothing is
    // stored.
    const QString longest(kLongestGroupName, u'长');
    const QString tooLong = longest + u"x"_s;
    EXPECT_FALSE(createGroup(store.db, prompter, tooLong).has_value());
    EXPECT_EQ(prompter.last().text, groupLengthRefusal());
    EXPECT_EQ(prompter.last().icon, Prompter::Icon::Warning);
    EXPECT_EQ(count(u"select count(*) from TB_Groups"_s), 0);
    // Trimmed first: blanks around a name of the longest length do not count.
    EXPECT_EQ(createGroup(store.db, prompter, u"  "_s + longest + u" "_s), std::optional<QString>(longest));

    addGroup(store.db, u"A"_s);
    EXPECT_FALSE(renameGroup(store.db, prompter, u"A"_s, tooLong));
    EXPECT_EQ(prompter.last().text, groupLengthRefusal());
    EXPECT_EQ(count(u"select count(*) from TB_Groups where GroupName='A'"_s), 1);
    // An emoji takes two of the characters the filter counts.
    EXPECT_FALSE(renameGroup(store.db, prompter, u"A"_s, QString(kLongestGroupName - 1, u'x') + u"😀"_s));
    EXPECT_TRUE(renameGroup(store.db, prompter, u"A"_s, QString(kLongestGroupName - 2, u'x') + u"😀"_s));
}

TEST_F(Groups, Rename)
{
    const std::int64_t a = addGroup(store.db, u"A"_s);
    addGroup(store.db, u"B"_s);
    // The third argument puts a second "A" into list 1, which shows that renaming reaches across
    // lists.
    addGroup(store.db, u"A"_s, 1);
    addRow(store.db, a, {u"1"_s, u"t"_s});

    // Each refusal leaves "A" unchanged: a name already taken, a blank name and a comma.
    EXPECT_FALSE(renameGroup(store.db, prompter, u"A"_s, u"B"_s));
    EXPECT_EQ(prompter.last().text, u"\"B\"该组已存在,请重新输入组名."_s);
    EXPECT_FALSE(renameGroup(store.db, prompter, u"A"_s, u" "_s));
    EXPECT_EQ(prompter.last().text, u"修改失败,组名不能为空."_s);
    EXPECT_FALSE(renameGroup(store.db, prompter, u"A"_s, u"C,D"_s));
    EXPECT_EQ(prompter.last().text, groupCommaRefusal());
    prompter.clear();
    // Renaming to the same name returns false and shows nothing at all.
    EXPECT_FALSE(renameGroup(store.db, prompter, u"A"_s, u"A"_s));
    EXPECT_TRUE(prompter.shown().isEmpty());

    EXPECT_TRUE(renameGroup(store.db, prompter, u"A"_s, u" C "_s));
    EXPECT_EQ(prompter.last().text, u"修改组名完成,请确认."_s);
    // Every group of that name is renamed, whatever its list; rows keep their key.
    EXPECT_EQ(count(u"select count(*) from TB_Groups where GroupName='C'"_s), 2);
    // The row's uGroup is still the key of the renamed group, so rows follow a group by key, not
    // by name.
    EXPECT_EQ(count(u"select uGroup from TB_URL"_s), a);
}

TEST_F(Groups, DeleteCheckedGroupsAndTheirRowsOfTheMainListOnly)
{
    const std::int64_t a = addGroup(store.db, u"A"_s);
    const std::int64_t b = addGroup(store.db, u"B"_s);
    const std::int64_t c = addGroup(store.db, u"C"_s);
    const std::int64_t otherA = addGroup(store.db, u"A"_s, 1);
    addRow(store.db, a, {u"1"_s, u"a"_s});
    addRow(store.db, b, {u"2"_s, u"b"_s});
    addRow(store.db, c, {u"3"_s, u"c"_s});
    addRow(store.db, otherA, {u"4"_s, u"other"_s}, 1);

    // An empty selection is refused without any question being asked.
    EXPECT_FALSE(deleteGroups(store.db, prompter, QString()));
    EXPECT_EQ(prompter.last().text, u"请选择组."_s);

    // The answer must be set before the call, because the prompter answers when the question is
    // asked.
    prompter.answerNo();
    EXPECT_FALSE(deleteGroups(store.db, prompter, u"A,B"_s));
    // The question names items, and lists the groups that go with their item counts.
    EXPECT_EQ(prompter.last().text,
              u"是否要删除所选组:\"A,B\"\r\n\r\n将删除以下 2 个组:\r\n    A (1 个宝贝)\r\n"
              u"    B (1 个宝贝)\r\n\r\n注意:删除组将会删除该组下所有宝贝,是否继续?"_s);
    EXPECT_EQ(prompter.last().icon, Prompter::Icon::Warning);
    // The question defaults to No because the answer deletes rows.
    EXPECT_TRUE(prompter.last().defaultNo);
    EXPECT_EQ(count(u"select count(*) from TB_Groups"_s), 4);

    prompter.answerYes();
    EXPECT_TRUE(deleteGroups(store.db, prompter, u"A,B"_s));
    EXPECT_EQ(prompter.last().text, u"删除组完成,请确认."_s);
    // A and B of the main list go together with their rows. The "A" of list 1 and its row stay.
    EXPECT_EQ(count(u"select count(*) from TB_Groups"_s), 2); // C and A of list 1
    EXPECT_EQ(count(u"select count(*) from TB_URL"_s), 2);    // c and other
    EXPECT_EQ(count(u"select count(*) from TB_Groups where Tag=1 and GroupName='A'"_s), 1);
}

TEST_F(Groups, DeleteLinesAsksWithTheRightText)
{
    const std::int64_t g = addGroup(store.db, u"G"_s);
    QList<std::int64_t> keys;
    for (int i = 0; i < 6; ++i)
        keys.append(addRow(store.db, g, {QString::number(i), u"t"_s}));

    // An empty key list is refused with a message and nothing is asked.
    EXPECT_FALSE(deleteItemRows(store.db, prompter, {}, QString()));
    EXPECT_EQ(prompter.last().text, u"请选择要删除的项"_s);

    prompter.answerYes();
    // With one key, the question quotes the text passed in, here a URL.
    EXPECT_TRUE(deleteItemRows(store.db, prompter, {keys[0]}, u"http://item.taobao.com/item.htm?id=0"_s));
    EXPECT_EQ(prompter.last().text, u"是否要删除: http://item.taobao.com/item.htm?id=0"_s);
    EXPECT_EQ(prompter.last().icon, Prompter::Icon::Question);
    EXPECT_TRUE(prompter.last().defaultNo);

    prompter.answerNo();
    // With several keys, the question gives only their count and ignores the text. Answering No
    // deletes nothing.
    EXPECT_FALSE(deleteItemRows(store.db, prompter, keys.mid(1), u"x"_s));
    EXPECT_EQ(prompter.last().text, u"是否要删除选中的 5 个项?"_s);
    EXPECT_EQ(count(u"select count(*) from TB_URL"_s), 5);
    prompter.answerYes();
    EXPECT_TRUE(deleteItemRows(store.db, prompter, keys.mid(1), u"x"_s));
    EXPECT_EQ(count(u"select count(*) from TB_URL"_s), 0);
}

TEST_F(Groups, MoveAsksAndMoves)
{
    const std::int64_t from = addGroup(store.db, u"From"_s);
    const std::int64_t to = addGroup(store.db, u"To"_s);
    const std::int64_t r1 = addRow(store.db, from, {u"1"_s, u"a"_s});
    const std::int64_t r2 = addRow(store.db, from, {u"2"_s, u"b"_s});

    prompter.answerNo();
    // The target is given as key and name. The name only appears in the question, and the key
    // decides where the rows go.
    EXPECT_FALSE(moveItemRows(store.db, prompter, {r1, r2}, {to, u"To"_s}));
    EXPECT_EQ(prompter.last().text, u"确定要将所选的 2 项移动到组\"To\" 吗?"_s);
    EXPECT_FALSE(prompter.last().defaultNo); // moving destroys nothing
    EXPECT_EQ(count(u"select count(*) from TB_URL where uGroup="_s + QString::number(to)), 0);

    prompter.answerYes();
    EXPECT_TRUE(moveItemRows(store.db, prompter, {r1, r2}, {to, u"To"_s}));
    EXPECT_EQ(prompter.last().text, u"完成移动到组,共移动 2 项，请确认."_s);
    EXPECT_EQ(count(u"select count(*) from TB_URL where uGroup="_s + QString::number(to)), 2);
}

TEST_F(Groups, ExportWritesLinkLinesInGb18030OrATable)
{
    // The .txt export writes url, title, sales and price separated by commas, with no quoting,
    // each line ending in CRLF. Status and remark are left out, and an empty row gives ",,,".
    QTemporaryDir dir;
    ItemRow row;
    row.status = u"已下载"_s;
    row.url = u"http://item.taobao.com/item.htm?id=9"_s;
    row.title = u"连衣裙,夏季\"新款\""_s;
    row.sales = u"12"_s;
    row.price = u"99.5"_s;
    row.numIid = u"9"_s;
    row.remark = u"完成-2013-03-01 14:05:09"_s;
    ItemRow empty;
    empty.status = u"未下载"_s;

    const QString path = dir.filePath(u"宝贝链接_1303011405.txt"_s);
    // Only the given rows are written, in the order given. The same completion message is shown
    // for every successful export.
    ASSERT_TRUE(exportItemRows(prompter, {&row, &empty}, path));
    EXPECT_EQ(prompter.last().text, u"完成另存，请确认."_s);
    // Every character of this row lies in GBK, where GB18030 uses the same bytes, so GBK bytes
    // serve as the expected output.
    const QByteArray expected = toGbk(u"http://item.taobao.com/item.htm?id=9,连衣裙,夏季\"新款\",12,99.5\r\n"
                                      u",,,\r\n"_s);
    EXPECT_EQ(fileBytes(path), expected);

    // The table: UTF-8 with its mark, a header row, quoted fields.
    const QString table = dir.filePath(u"宝贝链接.CSV"_s);
    // The table form is chosen by the .CSV path. It has a byte-order mark, a header row, status
    // and remark columns, and a field with a comma or quotes wrapped in quotes with inner quotes
    // doubled.
    EXPECT_TRUE(isTableExport(table));
    ASSERT_TRUE(exportItemRows(prompter, {&row}, table));
    EXPECT_EQ(fileBytes(table),
              QByteArray("\xEF\xBB\xBF") +
                  u"链接,标题,销量,页面价格,状态,备注\r\n"
                  u"http://item.taobao.com/item.htm?id=9,\"连衣裙,夏季\"\"新款\"\"\",12,99.5,"
                  u"已下载,完成-2013-03-01 14:05:09\r\n"_s.toUtf8());

    // No line selected: an empty file, and the completion message all the same.
    const QString none = dir.filePath(u"none.txt"_s);
    ASSERT_TRUE(exportItemRows(prompter, {}, none));
    EXPECT_TRUE(QFile::exists(none));
    EXPECT_EQ(fileBytes(none), QByteArray());

    // A path inside a missing folder cannot be written, so the export returns false and shows an
    // error caption.
    EXPECT_FALSE(exportItemRows(prompter, {&row}, dir.filePath(u"missing/x.txt"_s)));
    EXPECT_EQ(prompter.last().caption, u"错误"_s);

    // Characters outside GBK survive: the file reads back equal.
    ItemRow wide = row;
    // The emoji, the supplementary ideograph, '€' and '﹏' test characters beyond GBK's range,
    // which GB18030 still encodes.
    wide.title = u"夏装😀 𠀀 €5 ﹏"_s;
    const QString widePath = dir.filePath(u"wide.txt"_s);
    ASSERT_TRUE(exportItemRows(prompter, {&wide}, widePath));
    EXPECT_EQ(prompter.last().text, u"完成另存，请确认."_s);
    bool error = true;
    // The decoded file equals exportLine of the row plus CRLF, and the decoder reports no error.
    EXPECT_EQ(decodeGb18030(fileBytes(widePath), &error), exportLine(wide) + u"\r\n"_s);
    EXPECT_FALSE(error);
}
