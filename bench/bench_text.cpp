// Scanning and replacing over large texts.
//   bench_text --benchmark_counters_tabular=true

#include "core/text_helpers.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// About size characters of page-like text with a marker near its end.
QString pageText(qsizetype size)
{
    // The extra 64 characters leave room for the 35-character marker appended after the
    // truncation.
    QString text;
    text.reserve(size + 64);
    const QString chunk =
        u"<div class=\"item\"><a href=\"x\">连衣裙 夏季 新款</a><span>128.00</span></div>\n"_s;
    // Whole chunks may overshoot size by up to one chunk; the truncation cuts back so the marker
    // starts exactly at index size.
    while (text.size() < size)
        text += chunk;
    text.truncate(size);
    text += u"<span class=\"page-info\">1/20</span>"_s;
    return text;
}

void BM_FindFrom(benchmark::State& state)
{
    const QString text = pageText(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::findFrom(u"<span class=\"page-info\">", text, 0));
    // Bytes are counted as two per character, the UTF-16 size of a QString.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void BM_IndexOf(benchmark::State& state)
{
    const QString text = pageText(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(text.indexOf(u"<span class=\"page-info\">"));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void BM_TextBetween(benchmark::State& state)
{
    const QString text = pageText(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::textBetween(text, u"<span class=\"page-info\">", u"</span>"));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

// A text of size characters holding matches occurrences of "<span class=H>".
QString replaceText(qsizetype size, qsizetype matches)
{
    const QString pattern = u"<span class=H>"_s;
    // Integer division drops the remainder: for 1 MB, 524,288 / 10,000 gives 52, minus the
    // 14-character pattern is a gap of 38, so the text is 520,000 characters, a little under size.
    const qsizetype gap = size / matches - pattern.size();
    const QString filler(gap, u'字');
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; i < matches; ++i)
        text += filler + pattern;
    return text;
}

void BM_FastReplaceAll(benchmark::State& state)
{
    const qsizetype megabytes = state.range(0);
    // 10,000 matches per MB of text (2 bytes per character).
    const QString text = replaceText(megabytes * 512 * 1024, megabytes * 10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::fastReplace(text, u"<span class=H>", u"", qm::ReplaceAll));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

} // namespace

// 512 × 1024 characters make 1 MB of UTF-16 text.
BENCHMARK(BM_FindFrom)->Arg(512 * 1024);
BENCHMARK(BM_IndexOf)->Arg(512 * 1024);
BENCHMARK(BM_TextBetween)->Arg(512 * 1024);
// One and eight megabytes, with 10,000 and 80,000 matches.
BENCHMARK(BM_FastReplaceAll)->Arg(1)->Arg(8);
BENCHMARK_MAIN();
