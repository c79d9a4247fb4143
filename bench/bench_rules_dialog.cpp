// The "铺货规则" dialog on a large item (50 SKUs, a description of about
// 100 KB with 200 pictures): the time from a keystroke in a field to the
// preview showing it, the pause after the last keystroke included, and the
// time the window is busy redrawing the preview. Runs on the display it is
// given (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM), offscreen without one.

#include "large_item.h"

#include "rules/listing_rules_dialog.h"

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

ListingRules someRules()
{
    ListingRules rules;
    rules.price.bands = {PriceBand{Money::fromYuan(0), Money::fromYuan(50), 15000, Money::fromYuan(5)},
                         PriceBand{Money::fromYuan(50), Money::fromYuan(200), 13000, Money()},
                         PriceBand{Money::fromYuan(200), std::nullopt, 12000, Money()}};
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
#ifndef Q_OS_WIN // Windows always has its desktop
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    ListingRulesDialog dialog(someRules());
    dialog.setPreviewItem(qmbench::largeListingItem());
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
        dialog.setPreviewItem(qmbench::largeListingItem());
        busy.append(double(redraw.nsecsElapsed()) / 1e6);
    }
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("keystroke to preview: median %.1f ms, worst %.1f ms (pause after typing: %d ms)\n",
                median(toPreview), *std::max_element(toPreview.begin(), toPreview.end()),
                ListingRulesDialog::kPreviewDelayMs);
    std::printf("preview redraw (window busy): median %.2f ms, worst %.2f ms\n", median(busy),
                *std::max_element(busy.begin(), busy.end()));
    return 0;
}
