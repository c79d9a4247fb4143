#pragma once

// Groups and the operations on rows of the item list, with the program's
// messages and questions. Shared by the main window and qmartex-cli.

#include "base/prompter.h"
#include "list/item_rows.h"
#include "store/database.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace qm {

struct GroupEntry
{
    std::int64_t id = 0;
    QString name;
};

// Every group of every list, names trimmed, in store order (the group filter).
QStringList groupNamesForFilter(Database& db);

// The groups of the main list with their keys, names as stored (the move dialog).
QList<GroupEntry> listGroups(Database& db);

// Key of the group with this name in any list, or 0.
std::int64_t findGroupId(Database& db, const QString& name);

// The longest group name: the group filter holds at most this many
// characters, so a longer name could never be checked there.
inline constexpr qsizetype kLongestGroupName = 255;

// "新建分组": the name is trimmed; empty names, names with ",", names longer
// than kLongestGroupName and existing names are refused with a message.
// Returns the stored name.
std::optional<QString> createGroup(Database& db, Prompter& prompter, const QString& entered);

// "修改组名": renames every group called oldName to the trimmed new name.
// Returns true when the rename was made.
bool renameGroup(Database& db, Prompter& prompter, const QString& oldName, const QString& entered);

// "删除分组": asks (No being the default answer), then deletes every named group of the main list and its
// rows. boxText is the group filter's text (names joined by ",").
bool deleteGroups(Database& db, Prompter& prompter, const QString& boxText);

// "删除选中项": asks (quoting the link of a single line; No being the default
// answer), then deletes the rows.
bool deleteItemRows(Database& db, Prompter& prompter, const QList<std::int64_t>& keys,
                    const QString& firstLink);

// "移动到组...": asks, moves the rows into the group and says so.
bool moveItemRows(Database& db, Prompter& prompter, const QList<std::int64_t>& keys, const GroupEntry& group);

// "选中项另存为...": a path ending in ".csv" (letter case ignored) gets the
// table (UTF-8 with a byte-order mark, a header row, quoted fields), any
// other the link lines of exportLine in GB18030 (byte for byte GBK for GBK
// text, and losing no other character). Lines end in CR LF. Says when it is
// done; returns false (after an error message) when the file cannot be written.
bool exportItemRows(Prompter& prompter, const QList<const ItemRow*>& rows, const QString& path);

// True when path gets the table export.
bool isTableExport(const QString& path);

// The message given when a group name contains ",".
QString groupCommaRefusal();
// The message given when a group name is longer than kLongestGroupName.
QString groupLengthRefusal();

} // namespace qm
