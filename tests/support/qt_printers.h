/*
 * GoogleTest printers for QString, QStringList and QByteArray, so failed assertions show text as
 * UTF-8 strings and bytes as hex.
 */
#pragma once

// Readable GoogleTest output for Qt values.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

inline void printTo(const QString& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}

inline void printTo(const QStringList& value, std::ostream* os)
{
    *os << '[';
    for (qsizetype i = 0; i < value.size(); ++i)
        *os << (i ? ", \"" : "\"") << value[i].toStdString() << '"';
    *os << ']';
}

inline void printTo(const QByteArray& value, std::ostream* os)
{
    *os << "bytes(" << value.toHex(' ').toStdString() << ')';
}
