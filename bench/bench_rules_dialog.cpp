// The "铺货规则" dialog on a large item (50 SKUs, a description of about
// 100 KB with 200 pictures): the time from a keystroke in a field to the
// preview showing it, the pause after the last keystroke included, and the
// time the window is busy redrawing the preview. Runs offscreen.

#include "download/listing_rules_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace qm;

namespace {

Item largeItem()
{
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
             u"src=\"http://img.example.com/desc/%1/TB1abc.jpg\" "
             u"alt=\"\" width=\"750\"></div>"_s.arg(i);
        d += u"<p style=\"font-size:14px\">正品保证, 面料柔软舒适, 做工精细, 适合各种场合穿着. "
             u"尺码请参考下表, "
             u"如有疑问请联系客服. 原单品质, 专柜同款, 欢迎选购. 本店所有商品均为实物拍摄.</p>"_s;
        if (i % 50 == 0)
            d += u"<a href=\"http://other.example.com/shop\">店铺首页</a> 咨询QQ:12345678 电话13912345678 "_s;
    }
    item.description = d;
    return item;
}

ListingRules someRules()
{
    ListingRules rules;
    rules.price.bands = {PriceBand{0, 5000, 15000, 500}, PriceBand{5000, 20000, 13000, 0},
                         PriceBand{20000, std::nullopt, 12000, 0}};
    rules.price.cents = CentsMode::NinetyNine;
    rules.title.banned = {u"正品"_s, u"专柜"_s, u"原单"_s};
    rules.description.removeLinks = true;
    rules.description.removeContacts = true;
    rules.shop.quantity = 200;
    return rules;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.value(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ListingRulesDialog dialog(someRules());
    dialog.setPreviewItem(largeItem());
    dialog.show();
    auto* prefix = dialog.findChild<QLineEdit*>(u"titlePrefix"_s);

    QList<double> toPreview;
    QList<double> busy;
    QElapsedTimer clock;
    qint64 started = 0;
    QEventLoop wait;
    bool typing = false;
    QObject::connect(&dialog, &ListingRulesDialog::previewUpdated, [&] {
        if (!typing)
            return;
        typing = false;
        toPreview.append(double(clock.nsecsElapsed() - started) / 1e6);
        wait.quit();
    });
    for (int i = 0; i < 60; ++i) {
        clock.start();
        started = clock.nsecsElapsed();
        typing = true;
        QTest::keyClick(prefix, Qt::Key_A);
        wait.exec();
        // The busy part alone: the form read, the rules applied, the text set.
        QElapsedTimer redraw;
        redraw.start();
        dialog.setPreviewItem(largeItem());
        busy.append(double(redraw.nsecsElapsed()) / 1e6);
    }
    std::printf("keystroke to preview: median %.1f ms, worst %.1f ms (pause after typing: %d ms)\n",
                median(toPreview), *std::max_element(toPreview.begin(), toPreview.end()),
                ListingRulesDialog::kPreviewDelayMs);
    std::printf("preview redraw (window busy): median %.2f ms, worst %.2f ms\n", median(busy),
                *std::max_element(busy.begin(), busy.end()));
    return 0;
}
