#include "link_intake.h"

#include "store/store.h"
#include "text/text_helpers.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QString numberOrZero(const QString& text)
{
    return IsNumberText(text) ? text : u"0"_s;
}

} // namespace

std::optional<ParsedLink> ParseLinkLine(const QString& line, LinkLayout layout)
{
    const QString s = line.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    ParsedLink p;
    if (!s.contains(u',')) {
        p.id = TextBetween(s, u"id=", u"");
        p.link = s;
        return p;
    }
    p.id = TextBetween(s, u"id=", u",");
    p.link = TextBetween(s, u"", u",");
    if (layout == LinkLayout::Short) {
        p.title = TextBetween(s, u",", u"");
        return p;
    }
    p.title = TextBetween(s, u",", u",");
    if (p.title.isEmpty())
        p.title = TextBetween(s, u",", u"");
    const QString rest = TextBetween(s, QString(p.title + u','), u"");
    p.price = numberOrZero(TextBetween(rest, u",", u""));
    p.sales = numberOrZero(TextBetween(rest, u"", u","));
    return p;
}

QString IntakeCaption(qsizetype i, qsizetype n)
{
    return u"正在添加至下载源...("_s + QString::number(i) + u'/' + QString::number(n) + u')';
}

IntakeResult AddLinksToSource(Database& db, const QStringList& lines, LinkLayout layout, std::int64_t groupId,
                              const IntakeProgress& progress)
{
    IntakeResult result;
    Statement exists = db.prepare(u"select count(*) from TB_URL where num_iid=?1 and tag=?2");
    Statement insertFull =
        db.prepare(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice)"
                   u" values(?1,?2,?3,?4,?5,?6,?7)");
    Statement insertShort =
        db.prepare(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title) values(?1,?2,?3,?4,?5)");
    const qsizetype n = lines.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (progress)
            progress(i + 1, n);
        const std::optional<ParsedLink> p = ParseLinkLine(lines[i], layout);
        if (!p)
            continue;
        exists.reset();
        exists.bindAll(p->id, ListTag);
        if (exists.step() && exists.integer(0) != 0) {
            ++result.duplicates;
            continue;
        }
        if (layout == LinkLayout::Full) {
            insertFull.reset();
            // Sales and price passed the numeric test or are "0".
            insertFull
                .bindAll(ListTag, groupId, p->id, p->link, p->title, p->sales.toDouble(), p->price.toDouble())
                .run();
        } else {
            insertShort.reset();
            insertShort.bindAll(ListTag, groupId, p->id, p->link, p->title).run();
        }
        ++result.stored;
    }
    return result;
}

QString EmptyLinkListMessage(const ShopSites& sites)
{
    return u"请输入淘宝的宝贝链接地址.格式如:http://"_s + sites.taobaoItemHost +
           u"/item.htm?id=数字或 http://"_s + sites.tmallItemHost +
           u"/item.htm?id=数字\r\n(提示:可添加多个宝贝链接地址,一行一个宝贝链接地址)"_s;
}

QStringList AutoCorrectLinks(const QStringList& lines)
{
    QStringList corrected;
    corrected.reserve(lines.size());
    for (const QString& line : lines) {
        const QString s = line.trimmed();
        const QString head = TextBetween(s, u"", u"?");
        QString id = TextBetween(s, u"id=", u"&");
        if (id.isEmpty())
            id = TextBetween(s, u"id=", u",");
        if (id.isEmpty())
            id = TextBetween(s, u"id=", u"");
        if (head.isEmpty() || id.isEmpty()) {
            corrected.append(line);
            continue;
        }
        const QString newLink = head + u"?id="_s + id;
        QString oldLink = TextBetween(s, u"", u",");
        if (oldLink.isEmpty())
            oldLink = s;
        corrected.append(FastReplace(s, oldLink, newLink, ReplaceAll));
    }
    return corrected;
}

QString LinkErrors(const QStringList& lines, const ShopSites& sites)
{
    const QString taobao = sites.taobaoItemPrefix();
    const QString tmall = sites.tmallItemPrefix();
    QString errors;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString s = lines[n].trimmed();
        if (s.isEmpty())
            continue;
        QString rest;
        bool known = true;
        if (s.startsWith(taobao, Qt::CaseInsensitive))
            rest = s.mid(taobao.size());
        else if (s.startsWith(tmall, Qt::CaseInsensitive))
            rest = s.mid(tmall.size());
        else
            known = false;
        if (rest.contains(u','))
            rest = rest.left(rest.indexOf(u','));
        if (!known || !IsNumberText(rest))
            errors += u"第 "_s + QString::number(n + 1) + u" 行:"_s + s + u"\r\n\r\n"_s;
    }
    return errors;
}

QString WrongLinksMessage(const QString& errors, const ShopSites& sites)
{
    return u"以下淘宝宝贝链接地址格式不正确,请重新输入.格式如: http://"_s + sites.taobaoItemHost +
           u"/item.htm?id=数字\r\n或 http://"_s + sites.tmallItemHost + u"/item.htm?id=数字\"\r\n\r\n"_s +
           errors;
}

} // namespace qm
