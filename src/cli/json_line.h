#pragma once
// One JSON object written straight into a UTF-8 buffer, in the compact form
// QJsonDocument writes (strings escaped the same way), without a QJsonObject
// or a text of its own per field. The fields go out in the order given.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace qm::cli {

class JsonLineWriter
{
public:
    // Appends to the buffer; the object begins with the first field.
    explicit JsonLineWriter(QByteArray& out)
        : m_out(out)
    {
    }

    // The key is plain ASCII that needs no escaping; the value valid UTF-8.
    JsonLineWriter& text(const char* key, QByteArrayView utf8);
    JsonLineWriter& text(const char* key, QStringView value);
    JsonLineWriter& number(const char* key, qint64 value);
    JsonLineWriter& boolean(const char* key, bool value);
    // Closes the object ("{}" when no field was written).
    void end();

private:
    void key(const char* name);

    QByteArray& m_out;
    bool m_open = false;
};

// Appends the text as a JSON string, quotes included.
void appendJsonString(QByteArray& out, QByteArrayView utf8);

} // namespace qm::cli
