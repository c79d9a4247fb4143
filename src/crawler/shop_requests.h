#pragma once

// Shop kinds and the search-result requests of each: address checks, request
// addresses and the queries of the first and later pages.

#include <QString>

namespace qm {

enum class ShopType : int {
    TaobaoShop = 0,    // "普通C店"
    TaobaoShopOld = 1, // "旧版C店"
    TmallShop = 2,     // "天猫商城"
    TaobaoShopNew = 3, // "普通C店(新版旺铺)"
    TmallShopNew = 4,  // "天猫商城(旺铺)"
};

inline constexpr int kShopTypeCount = 5;
QString shopTypeCaption(ShopType type);
bool isTmall(ShopType type);

// Domains that mark shop addresses and hosts of item pages (from the settings).
struct ShopSites
{
    QString taobaoDomain;
    QString tmallDomain;
    QString taobaoItemHost;
    QString tmallItemHost;

    QString taobaoItemPrefix() const; // "http://" + item host + "/item.htm?id="
    QString tmallItemPrefix() const;
};

// The typed shop address made ready for a search: lower case, cut right
// after the shop domain, with the category part kept. On failure message
// holds the text to show and address is empty.
struct ShopAddress
{
    QString address;
    QString message;
    bool ok() const { return message.isEmpty(); }
    bool domainMissing = false; // "请确认淘宝店铺地址是否正确．" (the kind check failed otherwise)
};
ShopAddress normalizeShopAddress(const QString& typed, ShopType type, const ShopSites& sites);

// The request address of a shop address: a category page as it is, else
// address + "/?" (old shops) or address + "/search.htm".
QString searchPageAddress(const QString& address, ShopType type);

// Query of the first page, from the encoded keyword.
QString searchPostData(const QString& encodedKeyword, ShopType type);

// Query of page pageNo, from the encoded keyword.
QString searchPostDataForPage(const QString& encodedKeyword, ShopType type, int pageNo);

} // namespace qm
