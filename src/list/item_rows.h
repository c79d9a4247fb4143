#pragma once

// The item list as data: one ItemRow per row of TB_URL, the filters of the
// filter bar, loading, sorting and storing check marks. No widgets here.

#include "core/money.h"
#include "store/database.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

namespace qm {

// Status texts and images of the first column.
struct RowStatus
{
    static QString notDownloaded(); // "未下载", image 0
    static QString downloaded();    // "已下载", image 1
    static QString downloading();   // "下载中", image 2
};

// One line of the item list: status text and image, check mark, the cells of
// the columns and the row key.
struct ItemRow
{
    enum Column {
        Status = 0,
        Url = 1,
        Title = 2,
        Group = 3, // the name of the line's group
        Sales = 4,
        Price = 5,
        NumIid = 6,
        Remark = 7,
        Change = 8, // what the last re-check found ("变化")
        ColumnCount = 9
    };

    QString status;
    int image = 0;
    bool checked = false;
    QString url;
    QString title;
    QString group;
    QString sales;
    QString price;
    QString numIid;
    QString remark;
    QString change;       // the last re-check's change text
    int changeTone = 0;   // ChangeTone of the text
    std::int64_t key = 0; // Uniqid
    // The mark as the store held it when the line was loaded or last stored:
    // only marks that differ from it were changed in the window.
    bool storedChecked = false;

    const QString& cell(int column) const;
    QString& cell(int column);
};

enum class StatusFilter { All, Done, Todo };
enum class KeywordMode { Keyword, List };

struct ListFilter
{
    QString groupText; // checked group names joined by "," (empty: every group)
    StatusFilter status = StatusFilter::All;
    KeywordMode mode = KeywordMode::Keyword;
    QString keyword;          // mode Keyword; not trimmed
    QStringList listLines;    // mode List: the lines of the keyword list, empty lines included
    bool changedOnly = false; // "只显示有变化的": lines whose last re-check found a change
};

// Called while rows are read: (rows read so far, rows in all). Returning
// false stops the load; the rows read so far are kept.
using LoadProgress = std::function<bool(qsizetype done, qsizetype total)>;

// Whether any item has the text of a re-check.
bool anyRecheckMarks(Database& db);

// Called with each row read; returning false stops the reading. The row is
// valid only during the call.
using RowVisitor = std::function<bool(const ItemRow& row)>;

// Reads the rows of the list that pass the filter one at a time, in the order
// the store returns them, without holding them. Counts them first when total
// is given. Returns the number of rows visited.
qsizetype forEachItemRow(Database& db, const ListFilter& filter, const RowVisitor& visit,
                         qsizetype* total = nullptr);

// A line of the list as the store returns it, for writers of UTF-8 text that
// need no ItemRow: the texts as ItemRow holds them (trimmed the same way),
// as UTF-8 bytes valid only during the call.
struct ItemRowBytes
{
    std::int64_t key = 0;
    QByteArrayView url;
    QByteArrayView title;
    QByteArrayView group;
    QByteArrayView remark;
    QByteArrayView change;
    QByteArrayView numIid; // what follows "id=" in the stored address
    std::int64_t sales = 0;
    double price = 0; // the stored page price; priceText() is the cell
    bool downloaded = false;
    bool checked = false;
};
using RowBytesVisitor = std::function<bool(const ItemRowBytes& row)>;
// forEachItemRow without a QString per cell: the same rows in the same order.
qsizetype forEachItemRowBytes(Database& db, const ListFilter& filter, const RowBytesVisitor& visit);

// The text without the white space QString::trimmed() takes off either end,
// on UTF-8 bytes.
QByteArrayView trimmedUtf8(QByteArrayView text);

// Reads the rows of the list that pass the filter, in the order the store
// returns them.
QList<ItemRow> loadItemRows(Database& db, const ListFilter& filter, const LoadProgress& progress = {});

// Number of rows of the list, whatever the filters (the first figure of the totals).
std::int64_t countListRows(Database& db);

// " 共 " + all + " 项  ,  当前显示" + shown + " 项", and while lines are
// shown "  ,  已勾选 " + checked + " 项".
QString totalsText(std::int64_t all, qsizetype shown, qsizetype checked = 0);

// Stores the check mark of every given row (rows not given keep theirs).
void saveCheckMarks(Database& db, const QList<ItemRow>& rows);

struct CheckMark
{
    std::int64_t key = 0;
    bool checked = false;
};

// Stores the given marks in one transaction.
void saveCheckMarks(Database& db, const QList<CheckMark>& marks);

// A keyword as a LIKE pattern that finds it anywhere, as literal text: "%"
// and "_" in it match only themselves (escape character "\\").
QString containsPattern(const QString& keyword);

// Comparison of two lines for a column, ascending: both texts numbers ->
// rounded (halves to even) and compared as ten-digit texts; otherwise the
// texts in Chinese (zh_CN, pinyin) order without regard to case. Returns <0,
// 0 or >0.
int compareListItems(const ItemRow& a, const ItemRow& b, int column);

// Opens the Chinese collation the sort uses, so that the first click on a
// column header does not wait for it.
void prepareListSort();

// Sorts the rows by the column (stable, so equal lines keep their order).
// Returns the old position of each line in its new order.
std::vector<qsizetype> sortItemRows(QList<ItemRow>& rows, int column, bool descending);

// Background colour of line i (by position), as 0xAARRGGBB.
std::uint32_t setFillColor(qsizetype i);

// The line of the list export: link, title, sales and page price joined by
// ",", the line a link list takes back (the title may hold commas: the
// intake reads sales and price from the end). Line breaks become blanks.
QString exportLine(const ItemRow& row);

// The table export: one column of the file, its header and the cell it shows.
struct ExportColumn
{
    QString header;
    ItemRow::Column cell;
};
// 链接, 标题, 销量, 页面价格, 状态, 备注.
const QList<ExportColumn>& exportTableColumns();
// The header row and the row of a line, fields quoted when they hold a
// comma, a quote or a line break (quotes doubled).
QString exportTableHeader();
QString exportTableLine(const ItemRow& row);

// A price as the list shows it: 12.5, 10, 0.
QString priceText(Money price);
// The stored page price (yuan, the REAL column SalePrice) as the list shows
// it: rounded to the cent, 12.5, 10, 0.
QString priceText(double value);
// The same text appended to UTF-8 output.
void appendPriceText(QByteArray& out, double value);

// The columns in the order their widths are stored. A column added later
// goes at the end, so widths stored before it was there still fit.
inline constexpr ItemRow::Column kStoredColumnOrder[] = {
    ItemRow::Status, ItemRow::Url,    ItemRow::Title, ItemRow::Sales,  ItemRow::Price,
    ItemRow::NumIid, ItemRow::Remark, ItemRow::Group, ItemRow::Change,
};
static_assert(std::size(kStoredColumnOrder) == ItemRow::ColumnCount);
// Widths stored before the last columns were added hold this many numbers.
inline constexpr qsizetype kFirstStoredColumnCount = 7;

// The widths of the list's columns as the user left them (settings row
// Setting::ColumnWidths, numbers joined by "," in kStoredColumnOrder),
// indexed by column; -1 for a column whose width was not stored yet. Empty
// when none were stored or the stored text does not fit the columns.
QList<int> loadColumnWidths(Database& db);
void storeColumnWidths(Database& db, const QList<int>& widths);

} // namespace qm
