#pragma once

// The large item the rules benchmarks work on: 50 SKUs, 7 item pictures and
// a description of over 100 KB (UTF-8) with 200 pictures, a few links and
// contact details.

#include "item/item.h"

#include <QString>

namespace qmbench {

inline qm::Item largeListingItem()
{
    using namespace Qt::StringLiterals;
    using namespace qm;
    Item item;
    item.numIid = u"4001234567"_s;
    item.title = u"正品 专柜 旧款 韩版雪纺连衣裙 包邮 夏季新款长裙 女装"_s;
    item.price = u"128.00"_s;
    item.num = u"500"_s;
    for (int i = 0; i < 50; ++i)
        item.skus.append(ItemSku{QString::number(40 + i * 5) + u".00"_s, u"10"_s,
                                 u"1627207:%1;20509:28314"_s.arg(28320 + i)});
    for (int i = 0; i < 7; ++i)
        item.pictures.append(ItemPicture{u"http://img.example.com/item/%1.jpg"_s.arg(i), QString::number(i)});
    QString d;
    for (int i = 0; i < 200; ++i) {
        d += u"<div class=\"section\" style=\"width:750px\"><img "
             u"src=\"http://img.example.com/desc/%1/TB1abc%2.jpg\" "
             u"alt=\"\" width=\"750\"></div>"_s.arg(i)
                 .arg(13912345678LL + i);
        d +=
            u"<p style=\"font-size:14px\">正品保证, 面料柔软舒适, 做工精细, 适合各种场合穿着. "
            u"尺码请参考下表, "
            u"如有疑问请联系客服. 原单品质, 专柜同款, 欢迎选购. 本店所有商品均为实物拍摄.</p>"
            u"<p>洗涤说明: 手洗或机洗轻柔模式, 水温不超过 30 度, 不可漂白, 平铺晾干, 低温熨烫. 如有色差请以实物为准.</p>"_s;
        if (i % 50 == 0)
            d += u"<a href=\"http://other.example.com/shop\">店铺首页</a> 咨询QQ:12345678 电话13912345678 "_s;
    }
    item.description = d;
    return item;
}

} // namespace qmbench
