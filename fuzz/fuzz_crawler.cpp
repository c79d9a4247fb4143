// Fuzzes the three result-page parsers (two pages in a row, so that the
// later-page paths run too) and the link lines of the intake and the link
// entry checks.

#include "crawler/link_intake.h"
#include "crawler/result_parsers.h"
#include "core/text_helpers.h"

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const qm::ShopSites sites{u"taobao.com"_s, u"tmall.com"_s, u"item.taobao.com"_s,
                                     u"detail.tmall.com"_s};
    const int mode = data[0] % 6;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (mode < 5) {
        const auto type = qm::ShopType(mode);
        const QString page = qm::decodePage(bytes);
        qm::CrawlState state;
        qm::LinkLines lines;
        qm::parseResultPage(page, type, sites, state, lines);
        // The same page once more, as a later page would be read.
        qm::parseResultPage(page.mid(page.size() / 3), type, sites, state, lines);
        return 0;
    }
    const QStringList lines = qm::textLines(QString::fromUtf8(bytes));
    for (const QString& line : lines) {
        (void)qm::parseLinkLine(line, qm::LinkLayout::Full);
        (void)qm::parseLinkLine(line, qm::LinkLayout::Short);
    }
    const QStringList corrected = qm::autoCorrectLinks(lines, sites);
    (void)qm::checkLinkLines(corrected, sites);
    return 0;
}
