/*
 * Group and item-row operations on the TB_Groups and TB_URL tables, each talking to the user
 * through a Prompter. Refusals and results are shown as messages, and a yes/no question comes
 * before each delete or move. Names pass acceptName before an insert or a rename. Deletes and
 * moves run a prepared statement per name or key inside one db.transaction. Queries that bind
 * ListTag touch only the main list's groups, while groupNamesForFilter, findGroupId and
 * renameGroup ignore Tag. exportItemRows writes rows through QSaveFile, as a CSV table or as
 * GB18030 link lines depending on the file's extension.
 */
#include "groups.h"

#include "core/chinese_encoding.h"
#include "core/file_error.h"
#include "core/text_helpers.h"
#include "store/store.h"

#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr auto kCaption = u"提示";

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

bool groupExists(Database& db, const QString& name)
{
    // Limited to ListTag, so the same name in another list does not count as existing.
    return db.scalarInt(u"select count(*) from TB_Groups where GroupName=?1 and Tag=?2", name, ListTag) > 0;
}

// Checks a trimmed new name; shows the refusal and returns false when it cannot be used.
bool acceptName(Database& db, Prompter& prompter, const QString& name, const QString& emptyMessage)
{
    // The checks run in this order, and only the first failing one is shown.
    if (name.isEmpty()) {
        prompter.showMessage(QString::fromUtf16(kCaption), emptyMessage, Prompter::Icon::Information);
        return false;
    }
    // deleteGroups splits the group filter's text on ",", so a name holding a comma would be read
    // as two names.
    if (name.contains(u',')) {
        prompter.showMessage(QString::fromUtf16(kCaption), groupCommaRefusal(), Prompter::Icon::Warning);
        return false;
    }
    // The length is counted in UTF-16 code units.
    if (name.size() > kLongestGroupName) {
        prompter.showMessage(QString::fromUtf16(kCaption), groupLengthRefusal(), Prompter::Icon::Warning);
        return false;
    }
    if (groupExists(db, name)) {
        prompter.showMessage(QString::fromUtf16(kCaption), quoted(name) + u"该组已存在,请重新输入组名."_s,
                             Prompter::Icon::Warning);
        return false;
    }
    return true;
}

// Runs the statement once per key inside one transaction; the key is bound
// last, after the given leading values.
template<typename... Lead>
void forEachKey(Database& db, QStringView sql, const QList<std::int64_t>& keys, const Lead&... lead)
{
    // The statement is prepared once and reset before each new binding.
    db.transaction([&] {
        Statement st = db.prepare(sql);
        for (const std::int64_t key : keys) {
            st.reset();
            st.bindAll(lead..., key).run();
        }
    });
}

} // namespace

QString groupCommaRefusal()
{
    return u"组名不能包含逗号(,),请重新输入组名."_s;
}

QString groupLengthRefusal()
{
    return u"组名太长,最多 "_s + QString::number(kLongestGroupName) + u" 个字符,请重新输入组名."_s;
}

QStringList groupNamesForFilter(Database& db)
{
    QStringList names;
    Statement st = db.prepare(u"select GroupName from TB_Groups");
    while (st.step())
        names.append(st.text(0).trimmed());
    return names;
}

QList<GroupEntry> listGroups(Database& db)
{
    QList<GroupEntry> groups;
    Statement st = db.prepare(u"select Uniqid, GroupName from TB_Groups where Tag=?1");
    st.bind(1, ListTag);
    while (st.step())
        groups.append({st.integer(0), st.text(1)});
    return groups;
}

std::int64_t findGroupId(Database& db, const QString& name)
{
    Statement st = db.prepare(u"select Uniqid from TB_Groups where GroupName=?1");
    st.bind(1, name);
    // The first match in any list, or 0 when there is none.
    return st.step() ? st.integer(0) : 0;
}

std::optional<QString> createGroup(Database& db, Prompter& prompter, const QString& entered)
{
    const QString name = entered.trimmed();
    if (!acceptName(db, prompter, name, u"新建失败,组名不能为空."_s))
        return std::nullopt;
    // The new name shows in the group box and the group list: nothing more is told.
    db.run(u"insert into TB_Groups(GroupName,Tag) values(?1,?2)", name, ListTag);
    return name;
}

bool renameGroup(Database& db, Prompter& prompter, const QString& oldName, const QString& entered)
{
    const QString name = entered.trimmed();
    // An unchanged name returns false without a message; otherwise acceptName would refuse it as
    // an existing group. An empty name still goes on so that the empty-name message is shown.
    if (!name.isEmpty() && name == oldName)
        return false;
    if (!acceptName(db, prompter, name, u"修改失败,组名不能为空."_s))
        return false;
    // Matches GroupName alone, so same-named groups in every list are renamed.
    db.run(u"update TB_Groups set GroupName=?1 where GroupName=?2", name, oldName);
    prompter.showMessage(QString::fromUtf16(kCaption), u"修改组名完成,请确认."_s,
                         Prompter::Icon::Information);
    return true;
}

bool deleteGroups(Database& db, Prompter& prompter, const QString& boxText)
{
    if (boxText.isEmpty()) {
        prompter.showMessage(QString::fromUtf16(kCaption), u"请选择组."_s, Prompter::Icon::Warning);
        return false;
    }
    // The groups that will go, each with the number of its items.
    const QStringList names = boxText.split(u',');
    QString listed;
    {
        Statement items =
            db.prepare(u"select count(*) from TB_URL where uGroup in (select Uniqid from TB_Groups "
                       u"where Tag=?1 and GroupName=?2)");
        for (const QString& name : names) {
            items.reset();
            items.bindAll(ListTag, name);
            // A name that matches no group counts 0 items.
            const std::int64_t count = items.step() ? items.integer(0) : 0;
            listed += u"    "_s + name + u" ("_s + QString::number(count) + u" 个宝贝)\r\n"_s;
        }
    }
    const QString question = u"是否要删除所选组:"_s + quoted(boxText) + u"\r\n\r\n将删除以下 "_s +
                             QString::number(names.size()) + u" 个组:\r\n"_s + listed + u"\r\n"_s +
                             u"注意:删除组将会删除该组下所有宝贝,是否继续?"_s;
    if (!prompter.askYesNoDefaultNo(QString::fromUtf16(kCaption), question, Prompter::Icon::Warning))
        return false;
    db.transaction([&] {
        Statement rows = db.prepare(u"delete from TB_URL where uGroup in (select Uniqid from TB_Groups where "
                                    u"Tag=?1 and GroupName=?2)");
        Statement groups = db.prepare(u"delete from TB_Groups where Tag=?1 and GroupName=?2");
        // For each name the rows go first: their delete finds the group through TB_Groups, so
        // deleting the group first would leave its rows behind.
        for (const QString& name : names) {
            rows.reset();
            rows.bindAll(ListTag, name).run();
            groups.reset();
            groups.bindAll(ListTag, name).run();
        }
    });
    prompter.showMessage(QString::fromUtf16(kCaption), u"删除组完成,请确认."_s, Prompter::Icon::Information);
    return true;
}

bool deleteItemRows(Database& db, Prompter& prompter, const QList<std::int64_t>& keys,
                    const QString& firstLink)
{
    if (keys.isEmpty()) {
        prompter.showMessage(QString::fromUtf16(kCaption), u"请选择要删除的项"_s, Prompter::Icon::Warning);
        return false;
    }
    const QString question =
        keys.size() == 1 ? QString(u"是否要删除: "_s + firstLink)
                         : QString(u"是否要删除选中的 "_s + QString::number(keys.size()) + u" 个项?"_s);
    if (!prompter.askYesNoDefaultNo(QString::fromUtf16(kCaption), question, Prompter::Icon::Question))
        return false;
    forEachKey(db, u"delete from TB_URL where Uniqid=?1", keys);
    return true;
}

bool moveItemRows(Database& db, Prompter& prompter, const QList<std::int64_t>& keys, const GroupEntry& group)
{
    const QString count = QString::number(keys.size());
    const QString question = u"确定要将所选的 "_s + count + u" 项移动到组"_s + quoted(group.name) + u" 吗?"_s;
    // Unlike the delete questions, this one uses askYesNo rather than askYesNoDefaultNo.
    if (!prompter.askYesNo(QString::fromUtf16(kCaption), question, Prompter::Icon::Question))
        return false;
    // group.id is bound first as ?1, and each key follows as ?2.
    forEachKey(db, u"update TB_URL set uGroup=?1 where Uniqid=?2", keys, group.id);
    prompter.showMessage(QString::fromUtf16(kCaption), u"完成移动到组,共移动 "_s + count + u" 项，请确认."_s,
                         Prompter::Icon::Information);
    return true;
}

bool isTableExport(const QString& path)
{
    return path.endsWith(u".csv"_s, Qt::CaseInsensitive);
}

bool exportItemRows(Prompter& prompter, const QList<const ItemRow*>& rows, const QString& path)
{
    QByteArray bytes;
    if (isTableExport(path)) {
        // Spreadsheets take the byte-order mark as the sign of UTF-8.
        QString text = exportTableHeader() + u"\r\n"_s;
        for (const ItemRow* row : rows)
            text += exportTableLine(*row) + u"\r\n"_s;
        // The three bytes are the UTF-8 byte-order mark, placed before the text.
        bytes = "\xEF\xBB\xBF" + text.toUtf8();
    } else {
        QString text;
        for (const ItemRow* row : rows)
            text += exportLine(*row) + u"\r\n"_s;
        // GB18030 is GBK for every GBK character and holds every other one too.
        bytes = encodeGb18030(text);
    }
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so an open, short write or commit failure
    // leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        prompter.showMessage(u"错误"_s, u"另存失败,错误:"_s + path + u": "_s + fileErrorText(file),
                             Prompter::Icon::Error);
        return false;
    }
    prompter.showMessage(QString::fromUtf16(kCaption), u"完成另存，请确认."_s, Prompter::Icon::Information);
    return true;
}

} // namespace qm
