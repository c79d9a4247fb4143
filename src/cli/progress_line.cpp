/*
 * Draws a progress line on a terminal by rewriting it in place with "\r" and the
 * erase-to-end-of-line sequence ESC[K, and prints lasting lines above it. m_shown holds the text
 * now on screen: draw() sets it, and finish() and clear() empty it, so they act only when
 * something is shown. When not in place, update() and status() write nothing and line() prints
 * plain lines. The rate and the time left are measured from the clock reading taken at
 * construction.
 */
#include "progress_line.h"

#include "cli_context.h"
#include "console.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace qm::cli {

namespace {

// Columns a character takes on a terminal: Chinese and other wide
// characters take two.
int columnsOf(QChar c)
{
    const char16_t u = c.unicode();
    // Checks UTF-16 units one at a time, so a character outside the BMP counts as two units of one
    // column each.
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
                   (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
                   (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6)
               ? 2
               : 1;
}

} // namespace

QString durationText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    // Minutes get a leading zero only when there are hours: 65 s gives "1:05", 3723 s gives
    // "1:02:03".
    const QString mmss = QString::number(m).rightJustified(h > 0 ? 2 : 1, u'0') + u':' +
                         QString::number(s).rightJustified(2, u'0');
    return h > 0 ? QString::number(h) + u':' + mmss : mmss;
}

ProgressLine::ProgressLine(QTextStream& stream, bool inPlace, int width, Clock clock)
    : m_stream(stream)
    , m_inPlace(inPlace)
    , m_width(std::max(width, 20))
    , m_clock(std::move(clock))
{
    if (!m_clock) {
        m_timer.start();
        // The default clock reads m_timer through the captured this, so it belongs to this object
        // alone.
        m_clock = [this] { return m_timer.elapsed(); };
    }
    m_startMs = m_clock();
}

ProgressLine::~ProgressLine()
{
    finish();
}

ProgressLine ProgressLine::forStandardError()
{
    const bool terminal = standardErrorIsTerminal();
    return ProgressLine(err(), terminal, terminal ? terminalColumns() : 80);
}

QString ProgressLine::render(qint64 done, qint64 total, const QString& label) const
{
    QString text = u'[' + QString::number(done);
    if (total > 0)
        text += u'/' + QString::number(total);
    text += u']';
    if (!label.isEmpty())
        text += u' ' + label;
    const qint64 elapsedMs = m_clock() - m_startMs;
    const qint64 progressed = done;
    // The rate is shown only after a second and some progress. Example: 30 done in 60000 ms is 0.5
    // per second, shown as "30.0/分"; with a total of 90, the 60 left take 120 s, shown as "2:00".
    if (elapsedMs >= 1000 && progressed > 0) {
        const double perSecond = double(progressed) * 1000.0 / double(elapsedMs);
        if (perSecond >= 1.0)
            text += u" %1/秒"_s.arg(perSecond, 0, 'f', 1);
        else if (perSecond * 60.0 >= 1.0)
            text += u" %1/分"_s.arg(perSecond * 60.0, 0, 'f', 1);
        else
            text += u" %1/时"_s.arg(perSecond * 3600.0, 0, 'f', 1);
        if (total > done)
            text += u" 剩余 "_s + durationText(std::llround(double(total - done) / perSecond));
    }
    return text;
}

void ProgressLine::update(qint64 done, qint64 total, const QString& label)
{
    if (!m_inPlace)
        return;
    draw(render(done, total, label));
}

void ProgressLine::status(const QString& text)
{
    if (m_inPlace)
        draw(text);
}

void ProgressLine::line(const QString& text)
{
    if (!m_inPlace) {
        m_stream << text << Qt::endl;
        return;
    }
    // Clear the progress line, print the line, then show the progress again.
    m_stream << u"\r\x1b[K"_s << text << u'\n';
    if (!m_shown.isEmpty())
        m_stream << m_shown;
    m_stream.flush();
}

void ProgressLine::finish()
{
    if (!m_inPlace || m_shown.isEmpty())
        return;
    m_stream << u'\n';
    // The progress stays on screen and m_shown becomes empty, so a second finish(), or the
    // destructor, writes nothing.
    m_stream.flush();
    m_shown.clear();
}

void ProgressLine::clear()
{
    if (!m_inPlace || m_shown.isEmpty())
        return;
    m_stream << u"\r\x1b[K"_s;
    m_stream.flush();
    m_shown.clear();
}

void ProgressLine::draw(const QString& text)
{
    m_shown = fitted(text);
    // Back to the start of the line, the new text, the rest of the old one cleared.
    m_stream << u'\r' << m_shown << u"\x1b[K"_s;
    m_stream.flush();
}

QString ProgressLine::fitted(const QString& text) const
{
    // A line longer than the terminal would wrap, and "\r" would no longer
    // reach its start: cut it one column short of the width.
    int columns = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        columns += columnsOf(text[i]);
        // Cuts before the character that would reach the last column. With width 20 at most 19
        // columns are kept, and a wide character that would take columns 19 and 20 is dropped
        // whole.
        if (columns > m_width - 1)
            return text.left(i);
    }
    return text;
}

} // namespace qm::cli
