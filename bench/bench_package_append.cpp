// Appending one item's row onto a package of N rows, as a download run with
// "追加" does it: the package made ready (a torn row cut), the last row's item
// number read, the row written. Meant to be timed from outside, one process
// per append, so that CPU and peak memory are the whole process's:
//
//   bench_package_append make FILE ROWS   a package of ROWS rows (a quoted
//                                         description with line breaks and TABs)
//   bench_package_append append FILE      one append, as the run does it
//
//   farm-bench --vs 'bench_package_append append 1.csv' -- bench_package_append append 50000.csv

#include "package/package_writer.h"

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A row of version 5.5 (50 fields) with the item number and a description
// of about 2,000 characters that holds line breaks and TABs inside its quotes.
QString benchRow(const QString& itemId)
{
    QStringList fields;
    for (int i = 0; i < 50; ++i)
        fields.append(u"字段"_s + QString::number(i));
    QString description = u"\"<p>"_s;
    for (int i = 0; i < 60; ++i)
        description += u"宝贝描述第 %1 段,\t纯棉面料\r\n<img src=\"\"http://img/%1.jpg\"\">"_s.arg(i);
    fields[20] = description + u"</p>\""_s;
    fields[kItemIdColumn] = itemId;
    return fields.join(u"{[,]}"_s);
}

int make(const QString& path, int rows)
{
    QFile::remove(path);
    if (!writePackageRow({path, PackageMode::Replace, false, benchRow(u"600000000001"_s)}))
        return 1;
    if (rows <= 1)
        return 0;
    // The other rows as the bytes of the first one, appended in one go.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return 1;
    const QByteArray bytes = file.readAll();
    // The row begins with the line break after the header's three lines
    // (the description holds line breaks of its own).
    qsizetype rowStart = 0;
    for (int lines = 0; lines < 3; ++rowStart) {
        rowStart = bytes.indexOf(QByteArray("\r\0\n\0", 4), rowStart);
        if (rowStart < 0)
            return 1;
        if (rowStart % 2 == 0 && ++lines == 3)
            break;
    }
    const QByteArray row = bytes.sliced(rowStart);
    QByteArray block;
    for (int i = 1; i < rows; ++i) {
        block += row;
        if (block.size() > (8 << 20) || i + 1 == rows) {
            if (file.write(block) != block.size())
                return 1;
            block.clear();
        }
    }
    return 0;
}

int append(const QString& path)
{
    if (!preparePackageAppend(path, false))
        return 1;
    const QString last = lastRowItemId(path);
    if (last.isEmpty())
        return 1;
    return writePackageRow({path, PackageMode::Append, false, benchRow(u"600000000002"_s)}) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "make") == 0)
        return make(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "append") == 0)
        return append(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: bench_package_append make FILE ROWS | append FILE\n");
    return 2;
}
