#include "item_job.h"

#include "core/clock.h"
#include "package/package_writer.h"
#include "recheck/recheck_compare.h"
#include "rules/listing_rules_item.h"
#include "rules/listing_rules_store.h"
#include "store/list_lines.h"
#include "store/packaged_items.h"
#include "store/store.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm {

Result<> RunReport::add(const PackageReportLine& line, bool packageBegun)
{
    const Result<> written = addPackageReportLine(m_packagePath, line, packageBegun && !m_begun);
    m_begun = true;
    if (!written && m_problem.isEmpty())
        m_problem = written.error();
    return written;
}

Result<std::shared_ptr<const ListingRules>> storedRunRules(Database& db, bool use)
{
    if (!use)
        return std::shared_ptr<const ListingRules>();
    Result<ListingRules> stored = loadListingRules(db);
    if (!stored)
        return Failure{stored.error()};
    return std::make_shared<const ListingRules>(std::move(*stored));
}

QString writtenRemark(const QDateTime& when, int missing, bool pagePriceMissing)
{
    QString remark = u"完成-"_s + when.toString(u"yyyy-MM-dd HH:mm:ss"_s);
    if (missing > 0)
        remark += u" (缺"_s + QString::number(missing) + u"张图片)"_s;
    if (pagePriceMissing)
        remark += u" 无页面价格,使用原价"_s;
    return remark;
}

void markItemWritten(Database& db, std::optional<std::int64_t> key, const QString& numIid,
                     const QString& packagePath, const QString& remark, const ItemSnapshot* snapshot)
{
    // The check mark is cleared in the row too: a line whose row is in the
    // package never comes back checked after the program ends.
    db.transaction([&] {
        if (key)
            markWritten(db, *key, remark);
        recordPackaged(db, numIid, packagePath, currentDateTime());
        if (snapshot) {
            ItemSnapshot kept = *snapshot;
            kept.numIid = numIid;
            kept.takenAt = currentDateTime();
            writeSnapshot(db, kept);
        }
    });
}

ItemJob::ItemJob(Database& db, ItemJobOptions options, RunReport& report, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_options(std::move(options))
    , m_report(report)
{
}

ItemJob::~ItemJob()
{
    abandon();
}

void ItemJob::start(const Item& item, std::optional<std::int64_t> line)
{
    abandon();
    m_line = line;
    m_outcome = ItemOutcome{};
    m_outcome.numIid = item.numIid;
    m_outcome.title = item.title;
    m_reportLine = PackageReportLine{};
    m_reportLine.numIid = item.numIid;
    m_reportLine.title = item.title;
    m_reportLine.priceBefore = item.price;
    m_reportLine.priceAfter = item.price;
    // What the source said, before the page price and the rules, kept with the mark for a later re-check.
    m_snapshot = std::make_unique<ItemSnapshot>(snapshotOf(item, m_options.packagePath, QDateTime()));

    RecordOptions record;
    record.descLocal = m_options.descLocal;
    record.clearLink = m_options.clearLink;
    record.pagePrice = m_options.pagePrice;
    record.version56 = m_options.version56;
    record.pictureFolder = m_options.packagePath.left(m_options.packagePath.size() - 4);
    record.descPictureFolder = record.pictureFolder + u"_DESC"_s;
    // The rules and Taobao's limits change the item after the page price,
    // before the pictures and the columns, with or without rules; a title
    // they refuse keeps the item out of the package. The description's
    // length is counted once it points at the local copies, as written.
    const ListingRules* rules = m_options.rules.get();
    if (const QString why = listingSkipReason(rules ? *rules : ListingRules{}, item.title); !why.isEmpty()) {
        skip(why);
        return;
    }
    m_buildSkip.clear();
    record.transforms.append([this, rules](Item& listed) {
        const ListingReport report = applyRulesAndLimits(rules, listed);
        // Known only once the rules ran (a price they cannot hold): the item is not written.
        m_buildSkip = report.skipReason;
        m_reportLine.title = listed.title;
        m_reportLine.priceBefore = report.priceBefore;
        m_reportLine.priceAfter = report.priceAfter;
        m_reportLine.changes = report.changes;
        m_reportLine.limits = report.limits;
        m_outcome.ruleLines = report.changes + report.limits;
        m_outcome.refusals = report.refusals;
    });
    record.afterPictures.append([this](Item& written) {
        ListingReport told;
        checkDescriptionLimits(written.description, told);
        m_reportLine.limits += told.limits;
        m_outcome.ruleLines += told.limits;
        m_outcome.refusals += told.refusals;
    });
    BuildHooks hooks;
    hooks.pagePrice = m_options.pagePriceOf;
    hooks.remark = m_options.remark;
    hooks.debug = m_options.debug;
    auto* download = new ItemDownload(std::move(record), std::move(hooks), m_options.pictureTimeoutMs, this);
    download->setPictureClient(m_options.pictureClient);
    m_download = download;
    connect(download, &ItemDownload::progress, this, [this] {
        if (m_download)
            emit progress(m_download->progressText());
    });
    connect(download, &ItemDownload::slowPicture, this, &ItemJob::slowPicture);
    connect(download, &ItemDownload::finished, this, &ItemJob::write);
    download->start(item);
}

void ItemJob::write()
{
    if (!m_download)
        return;
    const BuiltRecord& record = m_download->record();
    m_outcome.pictures = m_download->pictures();
    m_outcome.missing = m_download->missing();
    m_outcome.pagePriceMissing = record.pagePriceMissing;
    m_outcome.title = record.item.title;
    const QString row = record.row;
    const QString title = record.item.title;
    // The pictures are through: the download is no longer needed.
    m_download->abandon();
    m_download = nullptr;
    if (!m_buildSkip.isEmpty()) {
        skip(m_buildSkip);
        return;
    }

    const Result<PackageWritten> written =
        writePackageRow({m_options.packagePath, PackageMode::CreateOrAppend, m_options.version56, row});
    m_reportLine.missingPictures = m_outcome.missing;
    m_reportLine.result = written ? kReportWritten : kReportFailed;
    if (const Result<> r = m_report.add(m_reportLine, written && written->created); !r && m_options.debug)
        m_options.debug(r.error());
    if (!written) {
        m_outcome.kind = ItemOutcome::Kind::WriteFailed;
        m_outcome.message = written.error();
        finish(m_outcome);
        return;
    }
    m_outcome.healed = written->healed;
    m_outcome.remark = writtenRemark(currentDateTime(), m_outcome.missing, m_outcome.pagePriceMissing);
    try {
        markItemWritten(m_db, m_line, m_outcome.numIid, m_options.packagePath, m_outcome.remark,
                        m_snapshot.get());
        // A line without a title (a pasted link) takes the title of its item.
        if (m_line && !title.trimmed().isEmpty())
            fillEmptyTitle(m_db, *m_line, title);
    } catch (const DbError& e) {
        m_outcome.kind = ItemOutcome::Kind::MarkFailed;
        m_outcome.message = e.message();
    }
    finish(m_outcome);
}

// The item is not written: a 跳过 line in the report, and its line stays
// checked with why, also after a restart.
void ItemJob::skip(const QString& why)
{
    m_reportLine.limits = {why};
    m_reportLine.result = kReportSkipped;
    if (const Result<> r = m_report.add(m_reportLine, !QFileInfo::exists(m_options.packagePath));
        !r && m_options.debug)
        m_options.debug(r.error());
    m_outcome.kind = ItemOutcome::Kind::Skipped;
    m_outcome.message = why;
    m_outcome.remark = u"跳过: "_s + why;
    m_outcome.refusals = 0;
    keepSkipRemark();
    finish(m_outcome);
}

void ItemJob::keepSkipRemark()
{
    if (!m_line)
        return;
    try {
        writeRemark(m_db, *m_line, m_outcome.remark);
    } catch (const DbError& e) {
        if (m_options.debug)
            m_options.debug(e.message());
    }
}

void ItemJob::finish(ItemOutcome outcome)
{
    m_snapshot.reset();
    emit finished(outcome);
}

void ItemJob::abandon()
{
    if (m_download)
        m_download->abandon();
    m_download = nullptr;
}

QString ItemJob::progressText() const
{
    return m_download ? m_download->progressText() : QString();
}

} // namespace qm
