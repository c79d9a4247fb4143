#pragma once

// The request headers of every kind of request the programs send, in one
// place: the shop result pages, the short links of share texts, the item
// relay, the pictures, the tips page and the update service.

#include <QByteArray>
#include <QList>
#include <QPair>

namespace qm {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

namespace request_headers {

// What the blocking page client sends: shop pages, pictures, tips and update.
inline HttpHeaders pageClient()
{
    return {{"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}, {"Accept", "text/html, */*"}};
}

} // namespace request_headers

// Result pages of a shop search.
inline HttpHeaders shopPageHeaders()
{
    return request_headers::pageClient();
}

// Short links of the phone apps' share texts: they answer a phone browser
// with the redirect to the item.
inline HttpHeaders shortLinkHeaders()
{
    return {{"User-Agent", "Mozilla/5.0 (Linux; Android 12) AppleWebKit/537.36 (KHTML, like Gecko) "
                           "Chrome/110.0 Mobile Safari/537.36"},
            {"Accept", "text/html, */*"}};
}

// The signed item request posted to the relay, with the relay's referer.
inline HttpHeaders itemRelayHeaders(const QByteArray& referer)
{
    return {
        {"Referer", referer},
        {"User-Agent", "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0; SLCC2; .NET CLR "
                       "2.0.50727; .NET CLR "
                       "3.5.30729; .NET CLR 3.0.30729; Media Center PC 6.0; .NET4.0C; Tablet PC 2.0)"},
        {"Content-Type", "application/x-www-form-urlencoded"},
    };
}

// Item, property and description pictures.
inline HttpHeaders pictureHeaders()
{
    return request_headers::pageClient();
}

// The tips page.
inline HttpHeaders tipsHeaders()
{
    return request_headers::pageClient();
}

// The version page, the program file and its signature of the update service.
inline HttpHeaders updateHeaders()
{
    return request_headers::pageClient();
}

} // namespace qm
