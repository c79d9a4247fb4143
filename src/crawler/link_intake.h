#pragma once

// Link lines into TB_URL (the intake), and the checks of typed or pasted
// item links.

#include "crawler/result_parsers.h"
#include "crawler/shop_requests.h"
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
std::optional<ParsedLink> ParseLinkLine(const QString& line, LinkLayout layout);

struct IntakeResult
{
    qsizetype stored = 0;
    qsizetype duplicates = 0;
};

// Called before each line with (i, N), i from 1.
using IntakeProgress = std::function<void(qsizetype i, qsizetype n)>;

// Stores every line as a row of TB_URL in the group unless its item id is
// already in the list. Lines stored before a failure stay stored (DbError).
IntakeResult AddLinksToSource(Database& db, const QStringList& lines, LinkLayout layout, std::int64_t groupId,
                              const IntakeProgress& progress = {});

// "正在添加至下载源...(i/N)"
QString IntakeCaption(qsizetype i, qsizetype n);

// The message for an empty link list.
QString EmptyLinkListMessage(const ShopSites& sites);

// Reduces the query of every item address to its id ("使用自动校正宝贝地址").
QStringList AutoCorrectLinks(const QStringList& lines);

// "第 n 行:" + line + CR LF CR LF for every line that is not an item link;
// empty when every line is fine.
QString LinkErrors(const QStringList& lines, const ShopSites& sites);

// The message that lists the wrong lines.
QString WrongLinksMessage(const QString& errors, const ShopSites& sites);

} // namespace qm
