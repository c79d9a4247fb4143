#pragma once

// One progress line for long work on a terminal: it is rewritten in place
// (count, total, rate, time left) and ends with a line break when the work
// ends. When the stream is not a terminal, the work prints the plain lines it
// always printed and the progress line writes nothing.

#include <QElapsedTimer>
#include <QString>
#include <QTextStream>

#include <functional>

namespace qm::cli {

class ProgressLine
{
public:
    // Milliseconds since some fixed start; tests pass their own clock.
    using Clock = std::function<qint64()>;

    // inPlace: the stream is a terminal of the given width in columns.
    ProgressLine(QTextStream& stream, bool inPlace, int width, Clock clock = {});
    ~ProgressLine();

    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // A progress line on standard error when it is a terminal.
    static ProgressLine forStandardError();

    bool inPlace() const { return m_inPlace; }

    // Shows done of total with the rate since the line was made and the time
    // left (total 0: unknown, shown as the count alone). Only in place.
    void update(qint64 done, qint64 total, const QString& label = {});

    // A text without figures in place of the line (a page caption). Only in place.
    void status(const QString& text);

    // A line that stays: printed above the progress line (in place) or as a
    // plain line.
    void line(const QString& text);

    // Ends the progress line with a line break (once; only in place): what is
    // written next starts on a line of its own. The next update() draws a new line.
    void finish();

    // Takes the progress line off the terminal (only in place), so that text
    // written to another stream of the same terminal starts at the left; the
    // next update() draws it again.
    void clear();

    // The text of the progress line for these figures, as update() shows it.
    QString render(qint64 done, qint64 total, const QString& label) const;

private:
    void draw(const QString& text);
    QString fitted(const QString& text) const;

    QTextStream& m_stream;
    bool m_inPlace = false;
    int m_width = 80;
    Clock m_clock;
    QElapsedTimer m_timer;
    qint64 m_startMs = 0; // when the work began
    QString m_shown;      // the text now on the line, empty when none
};

// "1:05" or "1:02:03" for a number of seconds.
QString durationText(qint64 seconds);

} // namespace qm::cli
