// The item list without windows: groups, filtered listing, check marks,
// moving, deleting and exporting rows. Same statements and messages as the
// main window.

#include "cli_context.h"
#include "json_line.h"

#include "core/text_file.h"
#include "core/text_helpers.h"
#include "list/groups.h"
#include "list/item_rows.h"
#include "store/list_lines.h"
#include "store/store.h"

#include <QFile>
#include <QJsonObject>
#include <QSet>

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

// The status cell of a line, as UTF-8.
struct StatusTexts
{
    QByteArray downloaded = RowStatus::downloaded().toUtf8();
    QByteArray notDownloaded = RowStatus::notDownloaded().toUtf8();
};

// A cell of the TAB line: a TAB or line break inside would split the row.
void addCell(QByteArray& out, QByteArrayView text)
{
    const qsizetype from = out.size();
    out.append(text);
    for (qsizetype i = from; i < out.size(); ++i) {
        char& c = out[i];
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
}

// One line per row: the seven cells of the first layout of the list (the
// group column is not printed, so that scripts keep their fields), the key
// and the check mark (1 or 0).
void addTextRow(QByteArray& out, const ItemRowBytes& row, const StatusTexts& status)
{
    out.append(row.downloaded ? status.downloaded : status.notDownloaded);
    out += '\t';
    addCell(out, row.url);
    out += '\t';
    addCell(out, row.title);
    out += '\t';
    out += QByteArray::number(row.sales);
    out += '\t';
    appendPriceText(out, row.price);
    out += '\t';
    addCell(out, row.numIid);
    out += '\t';
    addCell(out, row.remark);
    out += '\t';
    out += QByteArray::number(qint64(row.key));
    out += row.checked ? "\t1" : "\t0";
}

// A list row with named fields, in the order of their names (the order the
// first JSON lines had).
void addJsonRow(QByteArray& out, const ItemRowBytes& row, const StatusTexts& status, QByteArray& price)
{
    price.resize(0);
    appendPriceText(price, row.price);
    JsonLineWriter(out)
        .text("change", row.change)
        .boolean("checked", row.checked)
        .boolean("downloaded", row.downloaded)
        .text("group", row.group)
        .number("key", row.key)
        .text("numIid", row.numIid)
        .text("price", price)
        .text("remark", row.remark)
        .number("sales", row.sales)
        .text("status", row.downloaded ? status.downloaded : status.notDownloaded)
        .text("title", row.title)
        .text("url", row.url)
        .end();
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
    // The rows go out as they are read, never held as a whole list, straight
    // from the store's UTF-8 into blocks written to standard output. A
    // listing reads the store once from start to end: a small page cache
    // does as well as the large one the store keeps for the window.
    out().flush();
    constexpr qsizetype kBlockSize = 1 << 16;
    QByteArray block;
    block.reserve(2 * kBlockSize);
    const auto flushBlock = [&] {
        std::fwrite(block.constData(), 1, size_t(block.size()), stdout);
        block.resize(0); // keeps the buffer
    };
    const StatusTexts status;
    QByteArray price;
    const int ended = ctx.onStore([&](Database& db) {
        db.exec(u"PRAGMA cache_size=-2048");
        forEachItemRowBytes(db, filter, [&](const ItemRowBytes& row) {
            if (onlyChecked && !row.checked)
                return true;
            if (json)
                addJsonRow(block, row, status, price);
            else
                addTextRow(block, row, status);
            block += '\n';
            if (block.size() >= kBlockSize)
                flushBlock();
            return true;
        });
        return Ok;
    });
    flushBlock();
    std::fflush(stdout);
    return ended;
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
