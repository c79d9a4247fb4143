#include "item_rows.h"

#include "core/text_helpers.h"
#include "store/item_snapshots.h"
#include "store/store.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace qm {

QString RowStatus::notDownloaded()
{
    static const QString text = u"未下载"_s;
    return text;
}

QString RowStatus::downloaded()
{
    static const QString text = u"已下载"_s;
    return text;
}

QString RowStatus::downloading()
{
    static const QString text = u"下载中"_s;
    return text;
}

const QString& ItemRow::cell(int column) const
{
    switch (column) {
    case Status:
        return status;
    case Url:
        return url;
    case Title:
        return title;
    case Group:
        return group;
    case Sales:
        return sales;
    case Price:
        return price;
    case NumIid:
        return numIid;
    case Change:
        return change;
    default:
        return remark;
    }
}

QString& ItemRow::cell(int column)
{
    return const_cast<QString&>(static_cast<const ItemRow*>(this)->cell(column));
}

QString priceText(Money price)
{
    return price.toString(Money::Form::Trimmed);
}

QString priceText(double value)
{
    if (const std::optional<Money> price = Money::fromDouble(value))
        return priceText(*price);
    // Beyond what Money holds (only a store written by other means): the number as it is.
    return QString::number(value, 'f', 0);
}

void appendPriceText(QByteArray& out, double value)
{
    const std::optional<Money> price = Money::fromDouble(value);
    if (!price) {
        out += priceText(value).toLatin1();
        return;
    }
    // As Money::Form::Trimmed writes it, without a QString between.
    const std::int64_t cents = price->cents();
    const std::uint64_t magnitude = cents < 0 ? 0 - std::uint64_t(cents) : std::uint64_t(cents);
    if (cents < 0)
        out += '-';
    char digits[24];
    char* const end = digits + sizeof digits;
    char* at = end;
    for (std::uint64_t rest = magnitude / 100;;) {
        *--at = char('0' + rest % 10);
        rest /= 10;
        if (rest == 0)
            break;
    }
    out.append(at, end - at);
    const auto fraction = int(magnitude % 100);
    if (fraction != 0) {
        out += '.';
        out += char('0' + fraction / 10);
        if (fraction % 10 != 0)
            out += char('0' + fraction % 10);
    }
}

namespace {

// The where clause of the list statement and its values in order.
struct Where
{
    QString sql;
    QStringList values;
    bool usesKeywordTable = false;
};

// The engine refuses LIKE patterns beyond 50,000 bytes. A keyword that long
// cannot occur in any stored address or title, so it simply matches nothing.
constexpr qsizetype kLongestPattern = 49990;

bool matchable(const QString& pattern)
{
    return pattern.size() * 3 <= kLongestPattern || pattern.toUtf8().size() <= kLongestPattern;
}

// The keyword with the LIKE wildcards and the escape character escaped.
QString escapeLike(const QString& keyword)
{
    QString escaped;
    escaped.reserve(keyword.size() + 8);
    for (const QChar c : keyword) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

Where buildWhere(const ListFilter& filter)
{
    Where w;
    w.sql = u" where uGroup in (select Uniqid from TB_Groups where 1=1"_s;
    if (!filter.groupText.isEmpty()) {
        const QStringList names = filter.groupText.split(u',');
        if (names.size() > 900)
            throw DbError(u"选择的组太多"_s);
        QStringList marks;
        for (const QString& name : names) {
            marks.append(u"?"_s);
            w.values.append(name);
        }
        w.sql += u" and GroupName in ("_s + marks.join(u',') + u")"_s;
    }
    w.sql += u" and Tag="_s + QString::number(ListTag) + u")"_s;

    if (filter.mode == KeywordMode::Keyword) {
        const QString pattern = filter.keyword.isEmpty() ? QString() : containsPattern(filter.keyword);
        if (!pattern.isEmpty() && !matchable(pattern)) {
            w.sql += u" and 1=0"_s;
        } else if (!pattern.isEmpty()) {
            w.sql += u" and (detail_url like ? escape '\\' or title like ? escape '\\')"_s;
            w.values.append(pattern);
            w.values.append(pattern);
        }
    } else if (!filter.listLines.isEmpty()) {
        // Every non-empty line is a title keyword; a list of empty lines matches nothing.
        w.sql += u" and exists (select 1 from temp.qm_list_words k"
                 u" where TB_URL.title like '%' || k.word || '%' escape '\\')"_s;
        w.usesKeywordTable = true;
    }

    if (filter.status == StatusFilter::Done)
        w.sql += u" and IsDownload=1"_s;
    else if (filter.status == StatusFilter::Todo)
        w.sql += u" and IsDownload=0"_s;
    if (filter.changedOnly) {
        // A line whose re-check failed has something to look at too.
        w.sql += u" and CheckState in ("_s + QString::number(int(RecheckState::Changed)) + u',' +
                 QString::number(int(RecheckState::Failed)) + u')';
    }
    return w;
}

void fillKeywordTable(Database& db, const QStringList& lines)
{
    db.exec(u"create temp table if not exists qm_list_words(word text)");
    db.transaction([&] {
        db.exec(u"delete from temp.qm_list_words");
        Statement insert = db.prepare(u"insert into temp.qm_list_words(word) values(?1)");
        for (const QString& line : lines) {
            if (line.isEmpty())
                continue;
            const QString word = escapeLike(line);
            if (!matchable(u'%' + word + u'%'))
                continue;
            insert.reset();
            insert.bind(1, word).run();
        }
    });
}

Statement prepareWith(Database& db, const QString& sql, const QStringList& values)
{
    Statement st = db.prepare(sql);
    int index = 0;
    for (const QString& value : values)
        st.bind(++index, value);
    return st;
}

} // namespace

bool anyRecheckMarks(Database& db)
{
    return db.scalarInt(u"select exists(select 1 from TB_ItemSnapshots where CheckText is not null)") != 0;
}

QString containsPattern(const QString& keyword)
{
    return u'%' + escapeLike(keyword) + u'%';
}

namespace {

// The statement of the list's rows: the columns both readers take, in this order.
Statement listStatement(Database& db, const Where& where)
{
    return prepareWith(db,
                       u"select Uniqid, detail_url, title, SaleNum, SalePrice, IsDownload, bcheck, remark,"
                       u" (select GroupName from TB_Groups g where g.Uniqid=TB_URL.uGroup),"
                       u" CheckText, CheckTone from TB_URL"_s +
                           where.sql,
                       where.values);
}

// The length of the UTF-8 sequence a lead byte begins (1 for a stray byte).
int sequenceLength(unsigned char lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// The code point of a whole sequence of valid UTF-8.
char32_t codePoint(QByteArrayView sequence)
{
    const auto lead = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1)
        return lead;
    char32_t value = lead & (0x7F >> sequence.size());
    for (qsizetype i = 1; i < sequence.size(); ++i)
        value = (value << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    return value;
}

// A text cell as UTF-8, trimmed; text that is no valid UTF-8 is decoded as
// Statement::text() decodes it, into the given buffer.
QByteArrayView cellBytes(const Statement& rows, int column, QByteArray& buffer)
{
    const QByteArrayView bytes = rows.utf8(column);
    if (bytes.isValidUtf8())
        return trimmedUtf8(bytes);
    buffer = QString::fromUtf8(bytes).trimmed().toUtf8();
    return buffer;
}

} // namespace

QByteArrayView trimmedUtf8(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        const int length = sequenceLength(static_cast<unsigned char>(text[begin]));
        if (begin + length > end || !QChar::isSpace(codePoint(text.sliced(begin, length))))
            break;
        begin += length;
    }
    while (end > begin) {
        qsizetype start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        if (sequenceLength(static_cast<unsigned char>(text[start])) != end - start ||
            !QChar::isSpace(codePoint(text.sliced(start, end - start))))
            break;
        end = start;
    }
    return text.sliced(begin, end - begin);
}

qsizetype forEachItemRowBytes(Database& db, const ListFilter& filter, const RowBytesVisitor& visit)
{
    const Where where = buildWhere(filter);
    if (where.usesKeywordTable)
        fillKeywordTable(db, filter.listLines);
    Statement rows = listStatement(db, where);
    QByteArray buffers[5];
    ItemRowBytes row;
    qsizetype visited = 0;
    while (rows.step()) {
        row.key = rows.integer(0);
        QByteArrayView url = rows.utf8(1);
        if (!url.isValidUtf8())
            url = buffers[0] = QString::fromUtf8(url).toUtf8();
        row.url = trimmedUtf8(url);
        // As textBetween(url, "id=", ""): everything after the first "id=".
        const qsizetype id = url.indexOf("id=");
        row.numIid = id < 0 ? QByteArrayView() : url.sliced(id + 3);
        row.title = cellBytes(rows, 2, buffers[1]);
        row.sales = rows.integer(3);
        row.price = rows.real(4);
        row.downloaded = rows.integer(5) != 0;
        row.checked = rows.integer(6) != 0;
        row.remark = cellBytes(rows, 7, buffers[2]);
        row.group = cellBytes(rows, 8, buffers[3]);
        const QByteArrayView change = rows.utf8(9);
        row.change =
            change.isValidUtf8() ? change : QByteArrayView(buffers[4] = QString::fromUtf8(change).toUtf8());
        ++visited;
        if (!visit(row))
            break;
    }
    return visited;
}

qsizetype forEachItemRow(Database& db, const ListFilter& filter, const RowVisitor& visit, qsizetype* total)
{
    const Where where = buildWhere(filter);
    if (where.usesKeywordTable)
        fillKeywordTable(db, filter.listLines);

    if (total) {
        *total = 0;
        Statement count = prepareWith(db, u"select count(*) from TB_URL"_s + where.sql, where.values);
        if (count.step())
            *total = count.integer(0);
    }

    Statement rows = listStatement(db, where);
    const QString notDownloaded = RowStatus::notDownloaded();
    const QString downloaded = RowStatus::downloaded();
    QHash<QByteArray, QString> changeTexts;
    qsizetype visited = 0;
    // One row value, refilled for every row.
    ItemRow row;
    while (rows.step()) {
        row.key = rows.integer(0);
        const QString url = rows.text(1);
        row.url = url.trimmed();
        row.title = rows.text(2).trimmed();
        row.sales = QString::number(rows.integer(3));
        row.price = priceText(rows.real(4));
        row.numIid = textBetween(url, u"id=", u"");
        const bool isDownloaded = rows.integer(5) != 0;
        row.status = isDownloaded ? downloaded : notDownloaded;
        row.image = isDownloaded ? 1 : 0;
        row.checked = rows.integer(6) != 0;
        row.storedChecked = row.checked;
        row.remark = rows.text(7).trimmed();
        row.group = rows.text(8).trimmed();
        // The change text of the item's last re-check; the lines share a few
        // texts ("无变化", "售罄"), each decoded once.
        const QByteArrayView changeBytes = rows.utf8(9);
        if (changeBytes.isEmpty()) {
            row.change.clear();
        } else {
            auto text =
                changeTexts.constFind(QByteArray::fromRawData(changeBytes.data(), changeBytes.size()));
            if (text == changeTexts.cend())
                text = changeTexts.insert(changeBytes.toByteArray(), QString::fromUtf8(changeBytes));
            row.change = *text;
        }
        row.changeTone = int(rows.integer(10) == int(ChangeTone::Alarm)  ? ChangeTone::Alarm
                             : rows.integer(10) == int(ChangeTone::Good) ? ChangeTone::Good
                                                                         : ChangeTone::Normal);
        ++visited;
        if (!visit(row))
            break;
    }
    return visited;
}

QList<ItemRow> loadItemRows(Database& db, const ListFilter& filter, const LoadProgress& progress)
{
    qsizetype total = 0;
    QList<ItemRow> result;
    bool first = true;
    forEachItemRow(
        db, filter,
        [&](const ItemRow& row) {
            if (first) {
                result.reserve(total);
                first = false;
            }
            // Report every 256 rows rather than once per row: the caption moves,
            // the window stays responsive and cancel is seen at once, without
            // slowing the load down.
            if (progress && (result.size() & 0xFF) == 0) {
                if (!progress(result.size() + 1, std::max(total, result.size() + 1)))
                    return false;
            }
            result.append(row);
            return true;
        },
        &total);
    if (progress)
        progress(result.size(), std::max(total, result.size()));
    return result;
}

std::int64_t countListRows(Database& db)
{
    return db.scalarInt(u"select count(*) from TB_URL where tag=?1", ListTag);
}

QString totalsText(std::int64_t all, qsizetype shown, qsizetype checked)
{
    QString text =
        u" 共 "_s + QString::number(all) + u" 项  ,  当前显示"_s + QString::number(shown) + u" 项"_s;
    if (shown > 0)
        text += u"  ,  已勾选 "_s + QString::number(checked) + u" 项"_s;
    return text;
}

void saveCheckMarks(Database& db, const QList<ItemRow>& rows)
{
    QList<CheckMark> marks;
    marks.reserve(rows.size());
    for (const ItemRow& row : rows)
        marks.append({row.key, row.checked});
    saveCheckMarks(db, marks);
}

void saveCheckMarks(Database& db, const QList<CheckMark>& marks)
{
    if (marks.isEmpty())
        return;
    db.transaction([&] {
        // Rows whose stored mark already matches are not rewritten.
        Statement update = db.prepare(u"update TB_URL set bcheck=?1 where Uniqid=?2 and bcheck is not ?1");
        for (const CheckMark& mark : marks) {
            update.reset();
            update.bind(1, mark.checked ? 1 : 0).bind(2, mark.key).run();
        }
    });
}

namespace {

// A cell as the sort sees it. Numbers are rounded (halves to even) and
// compared as texts of at least ten digits; below 10^10 that is the order of
// the values, so only larger ones need their text. Other cells compare in
// Chinese order without regard to case, through a collation key made once
// per sort.
struct SortKey
{
    std::optional<QCollatorSortKey> text;
    qint64 value = 0;
    bool isNumber = false;
    bool failed = false;
};

const QCollator& listCollator()
{
    // Made once: opening the Chinese collation is the slow part of a first sort.
    static const QCollator collator = [] {
        QCollator c(QLocale(QLocale::Chinese, QLocale::China));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        return c;
    }();
    return collator;
}

// The value of a number text (digits with at most one point, as
// IsNumberText accepts them) rounded to an integer, halves to even, read
// digit by digit: the same value as converting and rounding, many times
// faster than a conversion to double.
SortKey numberKey(const QString& text)
{
    SortKey key;
    key.isNumber = isNumberText(text);
    if (!key.isNumber)
        return key;
    constexpr qint64 limit = 9200000000000000000LL; // values from here on do not convert
    const qsizetype point = text.indexOf(u'.');
    const qsizetype integerEnd = point < 0 ? text.size() : point;
    qint64 value = 0;
    for (qsizetype i = 0; i < integerEnd; ++i) {
        const int digit = text[i].unicode() - u'0';
        if (value > (limit - digit) / 10) {
            key.failed = true;
            return key;
        }
        value = value * 10 + digit;
    }
    if (point >= 0 && point + 1 < text.size()) {
        const QChar first = text[point + 1];
        bool roundUp = first > u'5';
        if (first == u'5') {
            bool more = false;
            for (qsizetype i = point + 2; i < text.size() && !more; ++i)
                more = text[i] != u'0';
            roundUp = more || (value % 2 == 1); // a half goes to the even neighbour
        }
        if (roundUp)
            ++value;
    }
    key.failed = value >= limit;
    key.value = key.failed ? 0 : value;
    return key;
}

QString tenDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 10, 10, QLatin1Char('0'));
}

int compareKeys(const SortKey& a, const SortKey& b)
{
    if (a.isNumber && b.isNumber) {
        if (a.failed || b.failed)
            return 0; // a value that does not convert makes the two lines equal
        constexpr qint64 tenDigitLimit = 10000000000LL;
        if (a.value < tenDigitLimit && b.value < tenDigitLimit)
            return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
        return tenDigits(a.value).compare(tenDigits(b.value));
    }
    return a.text->compare(*b.text);
}

} // namespace

void prepareListSort()
{
    listCollator().sortKey(u"中"_s);
}

int compareListItems(const ItemRow& a, const ItemRow& b, int column)
{
    const QCollator& collator = listCollator();
    SortKey x = numberKey(a.cell(column));
    SortKey y = numberKey(b.cell(column));
    x.text = collator.sortKey(a.cell(column));
    y.text = collator.sortKey(b.cell(column));
    return compareKeys(x, y);
}

std::vector<qsizetype> sortItemRows(QList<ItemRow>& rows, int column, bool descending)
{
    std::vector<qsizetype> order(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        order[i] = i;
    if (column < 0 || column >= ItemRow::ColumnCount || rows.size() < 2)
        return order;
    std::vector<SortKey> keys;
    keys.reserve(rows.size());
    bool allNumbers = true;
    for (const ItemRow& row : rows) {
        keys.push_back(numberKey(row.cell(column)));
        allNumbers = allNumbers && keys.back().isNumber;
    }
    // Text keys are needed as soon as one cell is not a number.
    if (!allNumbers) {
        const QCollator& collator = listCollator();
        for (qsizetype i = 0; i < rows.size(); ++i)
            keys[size_t(i)].text = collator.sortKey(rows[i].cell(column));
    }
    // A merge sort: it stays within bounds even though mixing numbers and
    // texts in one column makes the comparison intransitive.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        const int c = compareKeys(keys[size_t(x)], keys[size_t(y)]);
        return descending ? c > 0 : c < 0;
    });
    QList<ItemRow> sorted;
    sorted.reserve(rows.size());
    for (const qsizetype i : order)
        sorted.append(std::move(rows[i]));
    rows = std::move(sorted);
    return order;
}

std::uint32_t setFillColor(qsizetype i)
{
    static constexpr std::uint32_t colours[6] = {0xFFF0FFF0, 0xFFFFFFF0, 0xFFFFF0F0,
                                                 0xFFF0FFFF, 0xFFF0F0FF, 0xFFFFF0FF};
    return colours[i % 6];
}

namespace {

// A cell on one line: a line break inside it would start another line.
QString oneLine(const QString& text)
{
    QString line = text;
    line.replace(u"\r\n"_s, u" "_s).replace(u'\r', u' ').replace(u'\n', u' ');
    return line;
}

} // namespace

QString exportLine(const ItemRow& row)
{
    return oneLine(row.url) + u',' + oneLine(row.title) + u',' + row.sales + u',' + row.price;
}

const QList<ExportColumn>& exportTableColumns()
{
    static const QList<ExportColumn> columns = {
        {u"链接"_s, ItemRow::Url},       {u"标题"_s, ItemRow::Title},  {u"销量"_s, ItemRow::Sales},
        {u"页面价格"_s, ItemRow::Price}, {u"状态"_s, ItemRow::Status}, {u"备注"_s, ItemRow::Remark},
    };
    return columns;
}

QString exportTableHeader()
{
    QStringList fields;
    for (const ExportColumn& column : exportTableColumns())
        fields.append(spreadsheetField(column.header));
    return fields.join(u',');
}

QString exportTableLine(const ItemRow& row)
{
    QStringList fields;
    for (const ExportColumn& column : exportTableColumns())
        fields.append(spreadsheetField(row.cell(column.cell)));
    return fields.join(u',');
}

QList<int> loadColumnWidths(Database& db)
{
    const QString stored = readParameter(db, Setting::ColumnWidths);
    if (stored.isEmpty())
        return {};
    const QStringList parts = stored.split(u',');
    if (parts.size() < kFirstStoredColumnCount || parts.size() > ItemRow::ColumnCount)
        return {};
    QList<int> widths(ItemRow::ColumnCount, -1);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const int width = parts[i].toInt(&ok);
        if (!ok || width < 0 || width > 10000)
            return {};
        widths[kStoredColumnOrder[i]] = width;
    }
    return widths;
}

void storeColumnWidths(Database& db, const QList<int>& widths)
{
    QStringList parts;
    for (const ItemRow::Column column : kStoredColumnOrder)
        parts.append(QString::number(widths.value(column)));
    writeParameter(db, Setting::ColumnWidths, parts.join(u','));
}

} // namespace qm
