#include "link_intake.h"

#include "core/money.h"
#include "core/text_helpers.h"
#include "crawler/item_links.h"
#include "store/list_lines.h"

#include <QElapsedTimer>
#include <QSet>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// A batch ends after this many lines or this much time, whichever comes first.
constexpr qsizetype kBatchLines = 2000;
constexpr qint64 kBatchMs = 200;
// After holding the write lock this long in all, the intake lets it go for a
// moment longer than another program's busy wait sleeps between its tries
// (at most 100 ms), where the caller can pause.
constexpr qint64 kYieldAfterMs = 1000;
constexpr int kYieldMs = 120;

} // namespace

std::optional<ParsedLink> parseLinkLine(const QString& line, LinkLayout layout)
{
    const QString s = line.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    ParsedLink p;
    const qsizetype comma = s.indexOf(u',');
    if (comma < 0) {
        p.id = textBetween(s, u"id=", u"");
        p.link = s;
        return p;
    }
    p.link = s.first(comma);
    p.id = textBetween(s, u"id=", u",");
    const QString rest = s.sliced(comma + 1);
    p.title = rest;
    if (layout == LinkLayout::Short)
        return p;
    // The line is read from both ends: sales and price are the last two
    // fields when both are numbers, and the title is everything between, so
    // a title may hold commas of its own.
    const qsizetype priceComma = rest.lastIndexOf(u',');
    const qsizetype salesComma = priceComma <= 0 ? -1 : rest.lastIndexOf(u',', priceComma - 1);
    if (salesComma < 0)
        return p;
    const QString sales = rest.sliced(salesComma + 1, priceComma - salesComma - 1);
    const QString price = rest.sliced(priceComma + 1);
    if (!isNumberText(sales) || !isNumberText(price))
        return p;
    p.title = rest.first(salesComma);
    p.sales = sales;
    p.price = price;
    return p;
}

QString intakeCaption(qsizetype i, qsizetype n)
{
    return u"正在添加至下载源...("_s + QString::number(i) + u'/' + QString::number(n) + u')';
}

QString intakeSummary(const IntakeResult& result)
{
    QString text = u"已添加 "_s + QString::number(result.stored) + u" 项, 已存在 "_s +
                   QString::number(result.duplicates) + u" 项(已跳过)"_s;
    if (result.cancelled)
        text = u"已取消添加: "_s + text + u", 余下 "_s + QString::number(result.total - result.processed) +
               u" 行未添加"_s;
    return text + u'.';
}

double salesCount(QStringView text)
{
    // Whole numbers of up to 15 digits are exact in a double.
    if (text.size() <= 15) {
        std::int64_t value = 0;
        bool whole = true;
        for (const QChar c : text) {
            if (c < u'0' || c > u'9') {
                whole = false;
                break;
            }
            value = value * 10 + (c.unicode() - u'0');
        }
        if (whole)
            return double(value);
    }
    return text.toDouble();
}

IntakeResult addLinksToSource(Database& db, const QStringList& lines, LinkLayout layout, std::int64_t groupId,
                              const IntakeProgress& progress, const IntakePause& pause)
{
    IntakeResult result;
    const qsizetype n = lines.size();
    result.total = n;
    std::optional<ListLineWriter> writer;
    try {
        writer.emplace(db);
    } catch (const DbError& error) {
        result.error = error.message();
        return result;
    }
    qsizetype i = 0;
    qint64 heldMs = 0; // write lock held since the last pause
    while (i < n && !result.cancelled) {
        if (pause && heldMs >= kYieldAfterMs) {
            pause(kYieldMs);
            heldMs = 0;
        }
        qsizetype stored = 0;
        qsizetype duplicates = 0;
        const qsizetype batchStart = i;
        QElapsedTimer batchTime;
        batchTime.start();
        try {
            writer->begin();
            for (; i < n && i - batchStart < kBatchLines && batchTime.elapsed() < kBatchMs; ++i) {
                if (progress && !progress(i + 1, n)) {
                    result.cancelled = true;
                    break;
                }
                const std::optional<ParsedLink> p = parseLinkLine(lines[i], layout);
                if (!p)
                    continue;
                // Sales and price passed the numeric test or are "0" (always
                // in the short layout); a price beyond what Money holds is none.
                const NewListLine line{p->id, p->link, p->title, salesCount(p->sales),
                                       Money::parseAmount(p->price).value_or(Money())};
                if (!writer->add(groupId, line)) {
                    ++duplicates;
                    continue;
                }
                ++stored;
            }
            writer->commit();
            heldMs += batchTime.elapsed();
        } catch (const DbError& error) {
            writer->rollback();
            result.error = error.message();
            result.processed = batchStart;
            return result;
        }
        result.stored += stored;
        result.duplicates += duplicates;
        result.processed = i;
    }
    return result;
}

QString emptyLinkListMessage(const ShopSites& sites)
{
    return u"请输入淘宝的宝贝链接地址.格式如:http://"_s + sites.taobaoItemHost +
           u"/item.htm?id=数字或 http://"_s + sites.tmallItemHost +
           u"/item.htm?id=数字\r\n(提示:可添加多个宝贝链接地址,一行一个宝贝链接地址)"_s;
}

QStringList shortLinksIn(const QStringList& lines)
{
    QStringList links;
    QSet<QString> seen;
    for (const QString& line : lines) {
        const std::optional<LineLink> found = findLineLink(line.trimmed());
        if (found && isShortLink(found->link) && !seen.contains(found->link)) {
            seen.insert(found->link);
            links.append(found->link);
        }
    }
    return links;
}

namespace {

// The correction of an address that is not a known item page: the query is
// reduced to its "id" parameter; unchanged without "?" or without that parameter.
std::optional<QString> reducedQuery(const QString& link)
{
    const qsizetype mark = link.indexOf(u'?');
    if (mark <= 0)
        return std::nullopt;
    const QString id = idParameter(link);
    if (id.isEmpty())
        return std::nullopt;
    return link.first(mark) + u"?id="_s + id;
}

std::optional<QString> correctedLine(const QString& s, const ShopSites& sites,
                                     const ShortLinkAnswers& answers)
{
    const std::optional<LineLink> found = findLineLink(s);
    if (!found) {
        // Not an address: only the query is reduced, as for any address.
        const qsizetype comma = s.indexOf(u',');
        const QString link = comma < 0 ? s : s.first(comma);
        const std::optional<QString> reduced = reducedQuery(link);
        if (!reduced)
            return std::nullopt;
        return *reduced + (comma < 0 ? QString() : s.sliced(comma));
    }
    QString link = found->link;
    if (isShortLink(link)) {
        const auto it = answers.constFind(link);
        if (it == answers.constEnd() || it->link.isEmpty())
            return std::nullopt; // no answer: the line stays and is reported
        link = it->link;
    }
    if (const std::optional<ItemLinkId> item = recognizeItemLink(link, sites))
        return plainItemLink(*item, sites) + found->tail;
    if (found->shared)
        return std::nullopt;
    const std::optional<QString> reduced = reducedQuery(link);
    if (!reduced)
        return std::nullopt;
    return *reduced + found->tail;
}

} // namespace

QStringList autoCorrectLinks(const QStringList& lines, const ShopSites& sites,
                             const ShortLinkAnswers& answers)
{
    QStringList corrected;
    corrected.reserve(lines.size());
    for (const QString& line : lines) {
        const std::optional<QString> fixed = correctedLine(line.trimmed(), sites, answers);
        // A line that stays as it is shares its text with the given one.
        corrected.append(fixed && *fixed != line ? *fixed : line);
    }
    return corrected;
}

namespace {

// True when the line holds an address of some kind, item page or not.
bool holdsAddress(const QString& s)
{
    return findLineLink(s).has_value() || s.contains(u"://"_s);
}

// An item link as the list keeps it, optionally followed by "," + fields.
bool isPlainItemLine(const QString& s, const ShopSites& sites)
{
    QStringView rest;
    if (const QString taobao = sites.taobaoItemPrefix(); s.startsWith(taobao, Qt::CaseInsensitive))
        rest = QStringView(s).sliced(taobao.size());
    else if (const QString tmall = sites.tmallItemPrefix(); s.startsWith(tmall, Qt::CaseInsensitive))
        rest = QStringView(s).sliced(tmall.size());
    else
        return false;
    if (const qsizetype comma = rest.indexOf(u','); comma >= 0)
        rest = rest.first(comma);
    return isNumberText(rest);
}

QString lineHeading(qsizetype n, const QString& s)
{
    return u"第 "_s + QString::number(n) + u" 行:"_s + s + u"\r\n"_s;
}

QString problemLists(const LinkLineCheck& check, const QString& wrongHeading)
{
    QString text;
    if (check.wrongCount > 0)
        text += wrongHeading + check.wrong;
    if (check.unresolvedCount > 0)
        text += u"短链接无法解析:\r\n\r\n"_s + check.unresolved;
    return text;
}

} // namespace

LinkLineCheck checkLinkLines(const QStringList& lines, const ShopSites& sites,
                             const ShortLinkAnswers& answers)
{
    LinkLineCheck check;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString s = lines[i].trimmed();
        if (s.isEmpty())
            continue;
        if (isPlainItemLine(s, sites)) {
            check.good.append(s);
            continue;
        }
        if (!holdsAddress(s)) {
            ++check.ignored;
            continue;
        }
        const std::optional<LineLink> found = findLineLink(s);
        const auto answer = found ? answers.constFind(found->link) : answers.constEnd();
        if (answer != answers.constEnd() && !answer->error.isEmpty()) {
            check.unresolved += lineHeading(i + 1, s) + u'(' + answer->error + u")\r\n\r\n"_s;
            ++check.unresolvedCount;
        } else {
            check.wrong += lineHeading(i + 1, s) + u"\r\n"_s;
            ++check.wrongCount;
        }
    }
    return check;
}

QString wrongLinksMessage(const LinkLineCheck& check, const ShopSites& sites)
{
    return problemLists(check, u"以下淘宝宝贝链接地址格式不正确,请重新输入.格式如: http://"_s +
                                   sites.taobaoItemHost + u"/item.htm?id=数字\r\n或 http://"_s +
                                   sites.tmallItemHost + u"/item.htm?id=数字\r\n\r\n"_s);
}

QString partialLinksQuestion(const LinkLineCheck& check)
{
    QStringList counts;
    if (check.wrongCount > 0)
        counts.append(QString::number(check.wrongCount) + u" 行格式不正确"_s);
    if (check.unresolvedCount > 0)
        counts.append(QString::number(check.unresolvedCount) + u" 行短链接无法解析"_s);
    return counts.join(u", "_s) + u"(见下), 是否添加其余 "_s + QString::number(check.good.size()) +
           u" 行?\r\n\r\n"_s + problemLists(check, u"格式不正确:\r\n\r\n"_s);
}

QString intakeSummary(const IntakeResult& result, qsizetype ignored)
{
    QString text = intakeSummary(result);
    if (ignored > 0)
        text += u"\r\n另有 "_s + QString::number(ignored) + u" 行没有链接(如分享文字的说明行),已忽略."_s;
    return text;
}

} // namespace qm
