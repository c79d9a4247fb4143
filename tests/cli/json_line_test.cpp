/*
 * Checks that JsonLineWriter, chained field by field into a byte array and closed with end(),
 * gives the same bytes as QJsonDocument's compact output for the same object. It also checks that
 * a writer with no fields gives an empty object.
 */
#include "json_line.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

using namespace qm::cli;
using namespace Qt::StringLiterals;

// The writer gives the bytes QJsonDocument's compact form gives, for texts
// with everything a JSON string must escape and text beyond ASCII.
TEST(JsonLineWriter, WritesWhatQJsonDocumentWrites)
{
    const QString texts[] = {
        u""_s,
        u"plain"_s,
        u"引号\"与\\反斜杠"_s,
        u"\t\r\n\b\f"_s,
        QString(QChar(u'\x01')) + QChar(u'\x1f') + u"x"_s + QChar(u'\x7f'),
        u"红裙 😀 /slash"_s,
    };
    const qint64 numbers[] = {0, -1, 42, 520000000000LL, std::numeric_limits<qint64>::min() + 1};
    for (const QString& text : texts) {
        for (const qint64 number : numbers) {
            // The "before " prefix shows that the writer appends after what the array already
            // holds rather than replacing it.
            QByteArray written = "before ";
            JsonLineWriter(written)
                .text("b", text)
                .boolean("c", true)
                .number("d", number)
                .boolean("e", false)
                .end();
            const QJsonObject object{{u"b"_s, text}, {u"c"_s, true}, {u"d"_s, number}, {u"e"_s, false}};
            EXPECT_EQ(written, "before " + QJsonDocument(object).toJson(QJsonDocument::Compact))
                << text.toStdString();
        }
    }
    // With no fields written, end() alone must still close a complete object.
    QByteArray empty;
    JsonLineWriter(empty).end();
    EXPECT_EQ(empty, "{}");
}
