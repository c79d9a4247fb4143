#pragma once

// The item list as data: one ItemRow per row of TB_URL, the filters of the
// filter bar, loading, sorting and storing check marks. No widgets here.

#include "store/database.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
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
// the seven columns and the row key.
struct ItemRow
{
    enum Column {
        Status = 0,
        Url = 1,
        Title = 2,
        Sales = 3,
        Price = 4,
        NumIid = 5,
        Remark = 6,
        Change = 7, // what the last re-check found ("变化")
        ColumnCount = 8
    };

    QString status;
    int image = 0;
    bool checked = false;
    QString url;
    QString title;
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

// Reads the rows of the list that pass the filter, in the order the store
// returns them.
QList<ItemRow> loadItemRows(Database& db, const ListFilter& filter, const LoadProgress& progress = {});

// Number of rows of the list, whatever the filters (the first figure of the totals).
std::int64_t countListRows(Database& db);

// " 共 " + all + " 项  ,  当前显示" + shown + " 项"
QString totalsText(std::int64_t all, qsizetype shown);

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

// The line for the export file: status and cells 1 to 6 joined by ",".
QString exportLine(const ItemRow& row);

// A price as the list shows it: 12.5, 10, 0.
QString priceText(double value);

// The widths of the list's columns as the user left them (settings row
// Setting::ColumnWidths, numbers joined by ","); empty when none were stored
// or the stored text does not fit the columns (a list stored before the
// "变化" column existed names the columns before it).
QList<int> loadColumnWidths(Database& db);
void storeColumnWidths(Database& db, const QList<int>& widths);

} // namespace qm
