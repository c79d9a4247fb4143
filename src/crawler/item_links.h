#pragma once

// The item links that shop keepers copy today (secure and protocol-relative
// addresses, the phone and international item pages, the share texts of the
// phone apps) and the plain form the list keeps: "http://" + item host +
// "/item.htm?id=" + id.

#include "crawler/shop_requests.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace qm {

struct ItemLinkId
{
    QString id; // digits only
    bool tmall = false;
};

// The item a link points to, when the link is a known item page: the item
// pages of the two item hosts of the settings (http, https or "//", letter
// case ignored in scheme, host, path and the parameter name),
// "m.intl.taobao.com/detail/detail.html?id=", "h5.m.taobao.com/awp/core/detail.htm?id=",
// "detail.m.tmall.com/item.htm?id=", "chaoshi.detail.tmall.com/item.htm?id=",
// "detail.tmall.hk/item.htm?id=" (all three Tmall items),
// "market.m.taobao.com/app/…/h5-tb-detail/…?id=", "world.taobao.com/item/ID.htm"
// and "a.m.taobao.com/iID.htm". The id is the query parameter named exactly "id"
// ("?userid=55&id=7" is item 7), and it must be all digits.
std::optional<ItemLinkId> recognizeItemLink(QStringView link, const ShopSites& sites);

// "http://" + the item host of the kind + "/item.htm?id=" + id.
QString plainItemLink(const ItemLinkId& item, const ShopSites& sites);

// A short link of the phone apps (host m.tb.cn) that must be resolved first.
bool isShortLink(QStringView link);

// The value of the first query parameter named "id" (letter case ignored)
// of an address; empty when there is none.
QString idParameter(QStringView link);

// The address in a line and what the line's layout keeps after it.
struct LineLink
{
    QString link;
    QString tail;        // "" or "," + the rest of the line
    bool shared = false; // taken out of a share text
};

// A line that begins with an address ("http://", "https://" or "//", or a
// host name and path without a scheme, taken as "http://"): the text before
// its first comma, and the tail from that comma on. A share text
// ("【淘宝】…https://m.tb.cn/h.x?tk=… 「title」…"): the first http or https
// address in it, and "," + the title between 「 and 」 as tail (its commas
// become "，" so that the title stays whole). Nothing for other lines.
std::optional<LineLink> findLineLink(const QString& trimmedLine);

} // namespace qm
