// The listing rules on a large item: 50 SKUs and a description of about
// 100 KB with 200 pictures, every rule switched on.

#include "large_item.h"

#include "core/heap_tuning.h"

#include "rules/description_html.h"
#include "rules/listing_rules_file.h"
#include "rules/listing_rules_item.h"
#include "rules/taobao_limits.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace Qt::StringLiterals;
using namespace qm;

namespace {

ListingRules allRules()
{
    ListingRules rules;
    rules.price.bands = {PriceBand{Money::fromYuan(0), Money::fromYuan(50), 15000, Money::fromYuan(5)},
                         PriceBand{Money::fromYuan(50), Money::fromYuan(200), 13000, Money()},
                         PriceBand{Money::fromYuan(200), std::nullopt, 12000, Money()}};
    rules.price.cents = CentsMode::NinetyNine;
    rules.title.banned = {u"正品"_s, u"专柜"_s, u"原单"_s};
    rules.title.replacements = {{u"旧款"_s, u"新款"_s}, {u"包邮"_s, QString()}};
    rules.title.prefix = u"【小店】"_s;
    rules.description.removeLinks = true;
    rules.description.removeContacts = true;
    rules.description.header = u"<p>本店承诺</p>"_s;
    rules.description.footer = u"<p>谢谢光临</p>"_s;
    rules.shop.postageId = u"1234567"_s;
    rules.shop.state = u"浙江"_s;
    rules.shop.city = u"杭州"_s;
    rules.shop.quantity = 200;
    rules.shop.outerIdPrefix = u"QM-"_s;
    return rules;
}

void rulesOnALargeItem(benchmark::State& state)
{
    const ListingRules rules = allRules();
    const Item source = qmbench::largeListingItem();
    state.counters["description_chars"] = double(source.description.size());
    state.counters["description_utf8_bytes"] = double(source.description.toUtf8().size());
    for (auto _ : state) {
        Item item = source;
        ListingReport report = applyListingRules(rules, item);
        benchmark::DoNotOptimize(report);
        benchmark::DoNotOptimize(item);
    }
}
BENCHMARK(rulesOnALargeItem)->Unit(benchmark::kMicrosecond);

// What every item of a run gets: the rules, Taobao's limits and the
// description's length as written (with its markup trimmed when over).
void rulesAndLimitsOnALargeItem(benchmark::State& state)
{
    const ListingRules rules = allRules();
    const Item source = qmbench::largeListingItem();
    for (auto _ : state) {
        Item item = source;
        ListingReport report = applyRulesAndLimits(&rules, item);
        checkDescriptionLimits(item.description, report);
        benchmark::DoNotOptimize(report);
        benchmark::DoNotOptimize(item);
    }
}
BENCHMARK(rulesAndLimitsOnALargeItem)->Unit(benchmark::kMicrosecond);

// The description rules alone on the large description: links, then contacts.
void descriptionCleaning(benchmark::State& state)
{
    const QString description = qmbench::largeListingItem().description;
    int links = 0;
    int contacts = 0;
    for (auto _ : state) {
        const QString cleaned = removeContacts(removeLinks(description, &links), &contacts);
        benchmark::DoNotOptimize(cleaned);
    }
    state.counters["links"] = links;
    state.counters["contacts"] = contacts;
}
BENCHMARK(descriptionCleaning)->Unit(benchmark::kMicrosecond);

// What a preview does on a keystroke: read the rules text and apply them.
void previewAfterAnEdit(benchmark::State& state)
{
    const ListingRules rules = allRules();
    const Item source = qmbench::largeListingItem();
    const QString text = u"[price]\n0-50 = *1.5 +5\n50-200 = *1.3 +0\n200- = *1.2 +0\ncents = 99\n"
                         u"[title]\nbanned = 正品, 专柜, 原单\nreplace = 旧款 => 新款\nprefix = 【小店】\n"
                         u"[description]\nremove_links = yes\nremove_contacts = yes\n"
                         u"[shop]\npostage_id = 1234567\nquantity = 200\nouter_id_prefix = QM-\n"_s;
    for (auto _ : state) {
        Result<ListingRules> parsed =
            parseListingRules(text, [](const QString&) -> Result<QString> { return QString(); });
        Item item = source;
        ListingReport report = applyListingRules(*parsed, item);
        benchmark::DoNotOptimize(report);
        benchmark::DoNotOptimize(item.description.left(300));
    }
}
BENCHMARK(previewAfterAnEdit)->Unit(benchmark::kMicrosecond);

} // namespace

// The heap as the programs have it (tuneHeap); "--system-heap" leaves the
// C library's own settings, to see what they cost.
int main(int argc, char** argv)
{
    bool tuned = true;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--system-heap") == 0)
            tuned = false;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (tuned)
        tuneHeap();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
