/*
 * Fetches the tips text from the service after a short delay and stores a successful reply in the
 * data folder's tips file. Both a failed reply and a thrown exception end in finished() with the
 * first line of whatever file is there, so an earlier start's tips still show. fetchTips()
 * schedules request(), and the call's finished result goes to done(). An exception goes to the
 * error log, where appendErrorLog stamps each entry with the local date and time.
 */
#include "tips_feed.h"

#include "core/chinese_encoding.h"
#include "core/clock.h"
#include "core/request_headers.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTimer>

#include <exception>

using namespace Qt::StringLiterals;

namespace qm {

TipsFeed::TipsFeed(const QString& serverBase, const QString& dataFolder, QObject* parent)
    : QObject(parent)
    , m_serverBase(serverBase)
    , m_dataFolder(dataFolder)
{
}

QString TipsFeed::tipsFile() const
{
    return QDir(m_dataFolder).filePath(u"QMXTips.txt"_s);
}

QString TipsFeed::errorLog() const
{
    return QDir(m_dataFolder).filePath(u"Error.log"_s);
}

void TipsFeed::fetchTips()
{
    QTimer::singleShot(100, this, &TipsFeed::request);
}

void TipsFeed::request()
{
    try {
        // Made once and parented to the feed, so later fetches reuse the same client.
        if (!m_client)
            m_client = new HttpClient(this);
        HttpRequest request;
        request.address = m_serverBase + u"QMXTIPS.asp"_s;
        request.timeoutMs = 3000;
        request.headers = tipsHeaders();
        HttpCall* call = m_client->send(request);
        connect(call, &HttpCall::finished, this, [this](const HttpResult& result) {
            // A failed result passes an empty body, which done() does not write.
            done(result.ok(), result.ok() ? result->body : QByteArray());
        });
    } catch (const std::exception& error) {
        appendErrorLog(errorLog(), QString::fromUtf8(error.what()));
        emit finished(firstLine(tipsFile()));
    }
}

void TipsFeed::done(bool ok, const QByteArray& body)
{
    if (ok) {
        QSaveFile file(tipsFile());
        if (file.open(QIODevice::WriteOnly)) {
            file.write(body);
            // The stored file ends with a line break, which firstLine() strips again.
            file.write("\r\n");
            // The file is replaced only when the commit succeeds; otherwise the old tips stay.
            file.commit();
        }
    }
    emit finished(firstLine(tipsFile()));
}

QString TipsFeed::firstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 64 KiB of the first line.
    QByteArray line = file.readLine(64 * 1024);
    // Strips every trailing CR and LF, for example "tip\r\n" becomes "tip".
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(line);
    // Bytes that are not valid UTF-8 are decoded again through decodeGb18030.
    if (utf8.hasError())
        text = decodeGb18030(line);
    return text;
}

void appendErrorLog(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QDateTime now = currentDateTime();
    const QLocale locale;
    const QString line = locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                         locale.toString(now.time(), QLocale::LongFormat) + u" 异常错误:"_s + text +
                         u"\r\n"_s;
    file.write(line.toUtf8());
}

} // namespace qm
