// The item list without windows: groups, filtered listing, check marks,
// moving, deleting and exporting rows. Same statements and messages as the
// main window.

#include "cli_context.h"

#include "core/text_file.h"
#include "core/text_helpers.h"
#include "list/groups.h"
#include "list/item_rows.h"
#include "store/list_lines.h"
#include "store/store.h"

#include <QFile>
#include <QJsonObject>
#include <QSet>
#include <QStringEncoder>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace qm::cli {

// The filter bar as options. Returns false (after a message) on a bad value.
bool readFilter(const Args& args, ListFilter* filter)
{
    filter->groupText = args.values(u"--group"_s).join(u',');
    const QString status = args.value(u"--status"_s, u"all"_s);
    if (status == u"all"_s)
        filter->status = StatusFilter::All;
    else if (status == u"done"_s)
        filter->status = StatusFilter::Done;
    else if (status == u"todo"_s)
        filter->status = StatusFilter::Todo;
    else {
        err() << u"--status 只能是 all、done 或 todo"_s << Qt::endl;
        return false;
    }
    filter->keyword = args.value(u"--keyword"_s);
    if (args.options.contains(u"--keywords-file"_s)) {
        const Result<TextFileContent> words = readTextFile(args.value(u"--keywords-file"_s));
        if (!words) {
            err() << u"无法读取关键字文件 "_s << args.value(u"--keywords-file"_s) << u": "_s << words.error()
                  << Qt::endl;
            return false;
        }
        filter->mode = KeywordMode::List;
        filter->listLines = splitLines(words->text);
    }
    return true;
}

// The keys as numbers, each taken once, in the order first given.
std::optional<QList<std::int64_t>> readKeys(const QStringList& texts)
{
    QList<std::int64_t> keys;
    QSet<std::int64_t> seen;
    for (const QString& text : texts) {
        bool ok = false;
        const qlonglong key = text.toLongLong(&ok);
        if (!ok || key <= 0) {
            err() << u"不是有效的行号: "_s << text << Qt::endl;
            return std::nullopt;
        }
        if (!seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    }
    return keys;
}

// The keys that name a row of the list; every other key is refused with a
// message (and makes the command end with a failure).
QList<std::int64_t> existingKeys(Context& ctx, Database& db, const QList<std::int64_t>& keys)
{
    QList<std::int64_t> found;
    for (const std::int64_t key : keys) {
        if (!isListLine(db, key)) {
            err() << u"没有这一行: "_s << key << Qt::endl;
            ctx.prompter.refusals++;
            continue;
        }
        found.append(key);
    }
    return found;
}

namespace {

// A list row with named fields.
QJsonObject listRowObject(const ItemRow& row)
{
    return QJsonObject{
        {u"key"_s, qint64(row.key)},
        {u"status"_s, row.status},
        {u"downloaded"_s, row.image == 1},
        {u"checked"_s, row.checked},
        {u"url"_s, row.url},
        {u"title"_s, row.title},
        {u"sales"_s, row.sales.toLongLong()},
        {u"price"_s, row.price},
        {u"numIid"_s, row.numIid},
        {u"remark"_s, row.remark},
    };
}

int result(const Context& ctx, bool done)
{
    return done && ctx.prompter.refusals == 0 ? Ok : Failed;
}

} // namespace

int cmdGroups(Context& ctx, const Args& args)
{
    const bool json = args.has(u"--json"_s);
    const QStringList& p = args.positional;
    const QString action = p.value(0, u"list"_s);
    const bool valid = (action == u"list"_s && p.size() <= 1) || (action == u"add"_s && p.size() == 2) ||
                       (action == u"rename"_s && p.size() == 3) || (action == u"delete"_s && p.size() >= 2);
    if (!valid)
        return ctx.usageError();
    return ctx.onStore([&](Database& db) {
        bool done = false;
        if (action == u"list"_s) {
            for (const GroupEntry& group : listGroups(db)) {
                if (json)
                    out() << jsonLine(QJsonObject{{u"id"_s, qint64(group.id)}, {u"name"_s, group.name}})
                          << Qt::endl;
                else
                    out() << group.id << u'\t' << group.name << Qt::endl;
            }
            done = true;
        } else if (action == u"add"_s) {
            done = createGroup(db, ctx.prompter, p[1]).has_value();
        } else if (action == u"rename"_s) {
            if (findGroupId(db, p[1]) == 0)
                ctx.prompter.showMessage(u"提示"_s, u"组\""_s + p[1] + u"\"不存在."_s,
                                         Prompter::Icon::Warning);
            else
                done = renameGroup(db, ctx.prompter, p[1], p[2]);
        } else {
            done = deleteGroups(db, ctx.prompter, p.mid(1).join(u','));
        }
        return result(ctx, done);
    });
}

int cmdList(Context& ctx, const Args& args)
{
    ListFilter filter;
    if (!readFilter(args, &filter))
        return Usage;
    const bool onlyChecked = args.has(u"--checked"_s);
    const bool json = args.has(u"--json"_s);
    // The rows go out as they are read, never held as a whole list, in
    // UTF-8 blocks written straight to standard output. A listing reads the
    // store once from start to end: a small page cache does as well as the
    // large one the store keeps for the window.
    out().flush();
    constexpr qsizetype kBlockSize = 1 << 16;
    QByteArray block;
    block.reserve(2 * kBlockSize);
    QStringEncoder utf8(QStringEncoder::Utf8);
    const auto flushBlock = [&] {
        std::fwrite(block.constData(), 1, size_t(block.size()), stdout);
        block.resize(0); // keeps the buffer
    };
    // Encodes into the block itself, without a text of its own per cell.
    const auto add = [&](const QString& text) {
        const qsizetype used = block.size();
        block.resize(used + utf8.requiredSpace(text.size()));
        char* end = utf8.appendToBuffer(block.data() + used, text);
        block.resize(end - block.constData());
    };
    // A cell of the TAB line: a TAB or line break inside would split the row.
    const auto addCell = [&](const QString& text) {
        if (!text.contains(u'\t') && !text.contains(u'\r') && !text.contains(u'\n')) {
            add(text);
            return;
        }
        QString cell = text;
        for (QChar& c : cell) {
            if (c == u'\t' || c == u'\r' || c == u'\n')
                c = u' ';
        }
        add(cell);
    };
    static constexpr ItemRow::Column kPrinted[] = {ItemRow::Status, ItemRow::Url,   ItemRow::Title,
                                                   ItemRow::Sales,  ItemRow::Price, ItemRow::NumIid,
                                                   ItemRow::Remark};
    const int status = ctx.onStore([&](Database& db) {
        db.exec(u"PRAGMA cache_size=-2048");
        forEachItemRow(db, filter, [&](const ItemRow& row) {
            if (onlyChecked && !row.checked)
                return true;
            if (json) {
                add(jsonLine(listRowObject(row)));
            } else {
                // One line per row: the seven cells of the first layout of the
                // list (the group column is not printed, so that scripts keep
                // their fields), the key and the check mark (1 or 0).
                for (const ItemRow::Column column : kPrinted) {
                    addCell(row.cell(column));
                    block += '\t';
                }
                block += QByteArray::number(qint64(row.key));
                block += row.checked ? "\t1" : "\t0";
            }
            block += '\n';
            if (block.size() >= kBlockSize)
                flushBlock();
            return true;
        });
        return Ok;
    });
    flushBlock();
    std::fflush(stdout);
    return status;
}

int cmdCheck(Context& ctx, const Args& args, bool checked)
{
    const bool all = args.has(u"--all"_s);
    if (all == !args.positional.isEmpty())
        return ctx.usageError();
    ListFilter filter;
    if (!readFilter(args, &filter))
        return Usage;
    const std::optional<QList<std::int64_t>> keys = readKeys(args.positional);
    if (!keys)
        return Usage;
    return ctx.onStore([&](Database& db) {
        QList<ItemRow> rows;
        if (all) {
            rows = loadItemRows(db, filter);
        } else {
            for (const std::int64_t key : existingKeys(ctx, db, *keys)) {
                ItemRow row;
                row.key = key;
                rows.append(row);
            }
        }
        for (ItemRow& row : rows)
            row.checked = checked;
        saveCheckMarks(db, rows);
        out() << (checked ? u"已勾选 "_s : u"已取消勾选 "_s) << rows.size() << u" 项"_s << Qt::endl;
        return result(ctx, true);
    });
}

int cmdMove(Context& ctx, const Args& args)
{
    const std::optional<QList<std::int64_t>> keys = readKeys(args.positional);
    if (!keys)
        return Usage;
    return ctx.onStore([&](Database& db) {
        const QString name = args.value(u"--to"_s);
        for (const GroupEntry& group : listGroups(db)) {
            if (group.name == name) {
                const QList<std::int64_t> found = existingKeys(ctx, db, *keys);
                const bool moved = !found.isEmpty() && moveItemRows(db, ctx.prompter, found, group);
                return result(ctx, moved);
            }
        }
        ctx.prompter.showMessage(u"提示"_s, u"请选择组."_s, Prompter::Icon::Warning);
        return result(ctx, false);
    });
}

int cmdDelete(Context& ctx, const Args& args)
{
    const std::optional<QList<std::int64_t>> keys = readKeys(args.positional);
    if (!keys)
        return Usage;
    return ctx.onStore([&](Database& db) {
        if (keys->isEmpty()) // "请选择要删除的项"
            return result(ctx, deleteItemRows(db, ctx.prompter, {}, QString()));
        const QList<std::int64_t> found = existingKeys(ctx, db, *keys);
        if (found.isEmpty())
            return result(ctx, false);
        const QString firstLink = lineLink(db, found.constFirst()).value_or(QString()).trimmed();
        return result(ctx, deleteItemRows(db, ctx.prompter, found, firstLink));
    });
}

int cmdExport(Context& ctx, const Args& args)
{
    ListFilter filter;
    if (!readFilter(args, &filter))
        return Usage;
    return ctx.onStore([&](Database& db) {
        const QList<ItemRow> rows = loadItemRows(db, filter);
        QList<const ItemRow*> pointers;
        for (const ItemRow& row : rows)
            pointers.append(&row);
        return result(ctx, exportItemRows(ctx.prompter, pointers, args.positional.constFirst()));
    });
}

} // namespace qm::cli
