/*
 * Builds the requests of a shop search: kind captions and the Tmall test, item-page prefixes from
 * the configured hosts, normalisation of a typed shop address, and the address and query of the
 * first and later result pages. The address from normalizeShopAddress is what searchPageAddress
 * expects, and the query builders take a keyword the caller has already encoded. The kinds differ
 * in their fixed query fields and in the page parameter name, pageNum or pageNo.
 */
#include "shop_requests.h"

#include "core/text_helpers.h"

using namespace Qt::StringLiterals;

namespace qm {

QString shopTypeCaption(ShopType type)
{
    switch (type) {
    case ShopType::TaobaoShop:
        return u"普通C店"_s;
    case ShopType::TaobaoShopOld:
        return u"旧版C店"_s;
    case ShopType::TmallShop:
        return u"天猫商城"_s;
    case ShopType::TaobaoShopNew:
        return u"普通C店(新版旺铺)"_s;
    case ShopType::TmallShopNew:
        return u"天猫商城(旺铺)"_s;
    }
    // Reached only for a value outside the enum, such as an int cast to ShopType.
    return {};
}

bool isTmall(ShopType type)
{
    return type == ShopType::TmallShop || type == ShopType::TmallShopNew;
}

QString ShopSites::taobaoItemPrefix() const
{
    return u"http://"_s + taobaoItemHost + u"/item.htm?id="_s;
}

QString ShopSites::tmallItemPrefix() const
{
    return u"http://"_s + tmallItemHost + u"/item.htm?id="_s;
}

namespace {

// The text before the first occurrence of domain followed by the domain,
// when at least one character stands before it; else empty.
QString cutAfterDomain(const QString& address, const QString& domain)
{
    // Without this check an empty domain would match at position 0 of any address.
    if (domain.isEmpty())
        return {};
    const qsizetype at = address.indexOf(domain);
    if (at <= 0)
        return {};
    return address.left(at) + domain;
}

} // namespace

ShopAddress normalizeShopAddress(const QString& typed, ShopType type, const ShopSites& sites)
{
    ShopAddress result;
    QString a = typed.toLower();
    // Taken from the lowered text and rebuilt after the cut: if textBetween yields "-12", category
    // becomes "/category-12.htm", so the search stays in that category.
    QString category = textBetween(a, u".com/category", u".htm");
    if (!category.isEmpty())
        category = u"/category"_s + category + u".htm"_s;

    // The Taobao domain is tried first; the Tmall domain only when that finds nothing.
    QString cut = cutAfterDomain(a, sites.taobaoDomain);
    if (cut.isEmpty())
        cut = cutAfterDomain(a, sites.tmallDomain);
    // Neither domain found: address stays empty and domainMissing tells this case apart from a
    // failed kind check.
    if (cut.isEmpty()) {
        result.message = u"请确认淘宝店铺地址是否正确．"_s;
        result.domainMissing = true;
        return result;
    }
    a = cut + category;

    // The cut address must contain the domain of the chosen kind: the Tmall domain for both Tmall
    // kinds, the Taobao domain for the other three.
    if (isTmall(type)) {
        if (sites.tmallDomain.isEmpty() || !a.contains(sites.tmallDomain))
            result.message =
                u"请输入正确的天猫商城店铺地址.(格式 http://xxxx."_s + sites.tmallDomain + u")"_s;
    } else if (sites.taobaoDomain.isEmpty() || !a.contains(sites.taobaoDomain)) {
        result.message = u"请输入正确的淘宝C店店铺地址."_s;
    }
    // The normalised address goes back into the field even when the kind is wrong.
    result.address = a;
    return result;
}

QString searchPageAddress(const QString& address, ShopType type)
{
    // A category address already names its result page, so no suffix is added.
    if (address.contains(u".com/category"_s))
        return address;
    return address + (type == ShopType::TaobaoShopOld ? u"/?"_s : u"/search.htm"_s);
}

QString searchPostData(const QString& encodedKeyword, ShopType type)
{
    const QString& k = encodedKeyword;
    switch (type) {
    case ShopType::TaobaoShopOld:
        // Only old shops send "null" for an empty keyword; the other kinds send it empty.
        return u"pageNum=1&catId=null&categoryName=null&encodeCategoriesName=y&price1=&price2=&searchWord="_s +
               (k.isEmpty() ? u"null"_s : k) + u"&order=null&queryType=all&browseType=list"_s;
    case ShopType::TmallShopNew:
        return u"orderType=hotsell_desc&viewType=grid&keyword="_s + k + u"&lowPrice=&highPrice="_s;
    case ShopType::TaobaoShop:
    case ShopType::TmallShop:
    case ShopType::TaobaoShopNew:
        break;
    }
    // The shared first-page query of TaobaoShop, TmallShop and TaobaoShopNew.
    return u"orderType=_hotsell&viewType=grid&baobei_type=&keyword="_s + k + u"&price1=&price2="_s;
}

QString searchPostDataForPage(const QString& encodedKeyword, ShopType type, int pageNo)
{
    const QString& k = encodedKeyword;
    const QString p = QString::number(pageNo);
    switch (type) {
    // Ordinary and Tmall shops number pages with pageNum. The new kinds use pageNo: TaobaoShopNew
    // with keyword "abc" and page 2 gives
    // "search=y&keyword=abc&viewType=grid&orderType=_hotsell&pageNo=2".
    case ShopType::TaobaoShop:
    case ShopType::TmallShop:
        return u"search=y&keyword="_s + k + u"&viewType=grid&orderType=_hotsell&pageNum="_s + p;
    case ShopType::TaobaoShopOld:
        return u"pageNum="_s + p +
               u"&catId=null&categoryName=null&encodeCategoriesName=y&price1=&price2=&searchWord="_s +
               (k.isEmpty() ? u"null"_s : k) + u"&order=null&queryType=all&browseType=list"_s;
    case ShopType::TaobaoShopNew:
        return u"search=y&keyword="_s + k + u"&viewType=grid&orderType=_hotsell&pageNo="_s + p;
    case ShopType::TmallShopNew:
        return u"search=y&orderType=hotsell_desc&viewType=grid&keyword="_s + k + u"&pageNo="_s + p +
               u"&tsearch=y#anchor"_s;
    }
    // Empty for a value outside the enum.
    return {};
}

} // namespace qm
