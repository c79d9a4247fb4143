#pragma once

// Link lines into the item list (the intake), and the checks and corrections
// of typed or pasted item links.

#include "crawler/result_parsers.h"
#include "crawler/shop_requests.h"
#include "crawler/short_links.h"
#include "store/database.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace qm {

// One link line taken apart.
struct ParsedLink
{
    QString id;
    QString link;
    QString title;
    QString sales = QStringLiteral("0"); // full layout only
    QString price = QStringLiteral("0");
};

// Nothing for a blank line.
std::optional<ParsedLink> parseLinkLine(const QString& line, LinkLayout layout);

struct IntakeResult
{
    qsizetype stored = 0;     // rows added
    qsizetype duplicates = 0; // lines skipped: the item is already in the list
    qsizetype processed = 0;  // lines gone through, blank lines included
    qsizetype total = 0;      // lines handed in
    bool cancelled = false;
    QString error; // a failing statement; the rows counted in stored stay stored
};

// Called before each line with (i, N), i from 1; returning false stops the
// intake before line i (the lines before it stay stored).
using IntakeProgress = std::function<bool(qsizetype i, qsizetype n)>;

// Called when the intake lets the write lock go for a moment, with the time
// in milliseconds the pause should last: the window runs its event loop that
// long. Without one the intake goes straight on with its next batch.
using IntakePause = std::function<void(int ms)>;

// Stores every line as a line of the list in the group unless its item id is
// already in the list. The lines go in batches, each batch one transaction
// of at most a few hundred milliseconds, with the pause (when given) every
// second: another program can write between them, and the write-ahead log is
// checkpointed as the intake goes. A failing statement undoes its batch only.
IntakeResult addLinksToSource(Database& db, const QStringList& lines, LinkLayout layout, std::int64_t groupId,
                              const IntakeProgress& progress = {}, const IntakePause& pause = {});

// The sales count of a line that passed the numeric test, as toDouble() reads it.
double salesCount(QStringView text);

// "正在添加至下载源...(i/N)"
QString intakeCaption(qsizetype i, qsizetype n);

// What an intake did, for the user: rows added, lines skipped as already in
// the list, and after a cancel the lines not added.
QString intakeSummary(const IntakeResult& result);

// The message for an empty link list.
QString emptyLinkListMessage(const ShopSites& sites);

// The short links (m.tb.cn) that the lines hold, each once: the correction
// needs them resolved first.
QStringList shortLinksIn(const QStringList& lines);

// "使用自动校正宝贝地址": a line whose address is a known item page (see
// RecognizeItemLink), also inside a share text or behind a resolved short
// link, becomes the plain item link followed by the rest of its line. Any
// other address has its query reduced to the "id" parameter. Lines without
// an address and short links without an answer stay as they are.
QStringList autoCorrectLinks(const QStringList& lines, const ShopSites& sites,
                             const ShortLinkAnswers& answers = {});

// The lines of a link list sorted for the intake.
struct LinkLineCheck
{
    QStringList good; // item links (with their layout's fields), in order
    // "第 n 行:" + line + CR LF CR LF for every line that holds an address
    // but no item link; n counts every line from 1, blank lines included.
    QString wrong;
    qsizetype wrongCount = 0;
    // The same for short links that could not be resolved, each with its reason.
    QString unresolved;
    qsizetype unresolvedCount = 0;
    // Lines without any address, such as the second line of a share text
    // ("点击链接直接打开 或者 淘宝搜索直接打开"): left out and counted.
    qsizetype ignored = 0;

    bool hasProblems() const { return wrongCount > 0 || unresolvedCount > 0; }
};

LinkLineCheck checkLinkLines(const QStringList& lines, const ShopSites& sites,
                             const ShortLinkAnswers& answers = {});

// The refusal when no line can be added: the wrong lines under the format
// they must have, the unresolved short links under "短链接无法解析".
QString wrongLinksMessage(const LinkLineCheck& check, const ShopSites& sites);

// The question when some lines are fine: "N 行格式不正确(见下), 是否添加其余
// M 行?" with the lists of wrong lines and unresolved short links below.
QString partialLinksQuestion(const LinkLineCheck& check);

// What the intake did, with the lines left out for holding no address.
QString intakeSummary(const IntakeResult& result, qsizetype ignored);

} // namespace qm
