#pragma once

// The tips shown in the main window's marquee: fetched from the service
// once per start into a local file whose first line is shown.

#include "core/http_client.h"

#include <QObject>
#include <QString>

namespace qm {

class TipsFeed : public QObject
{
    Q_OBJECT
public:
    TipsFeed(const QString& serverBase, const QString& dataFolder, QObject* parent = nullptr);

    // Waits 100 ms, then GETs ServerBase + "QMXTIPS.asp" (read time-out 3000 ms).
    // On success the body + CR LF replaces the tips file. Request and file
    // failures are silent. finished() brings the first line of the tips file.
    void fetchTips();

    QString tipsFile() const;
    QString errorLog() const;

    // First line of a text file (UTF-8, else GBK), or empty.
    static QString firstLine(const QString& path);

signals:
    void finished(const QString& firstLine);

private:
    void request();
    void done(bool ok, const QByteArray& body);

    QString m_serverBase;
    QString m_dataFolder;
    HttpClient* m_client = nullptr;
};

// Appends "date time 异常错误:" + text as one line to the error log,
// creating the file when missing.
void appendErrorLog(const QString& path, const QString& text);

} // namespace qm
