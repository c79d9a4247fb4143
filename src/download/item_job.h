#pragma once

// One checked item from its reply to its line marked as downloaded: the
// page price, the listing rules and Taobao's limits (with or without rules),
// the record and its pictures (the description's length counted as written,
// with its local picture references), the package
// row, the report line, and in one transaction the mark of the line, the
// packaged record and what the source said (for a later re-check). The
// window's run, `qmartex-cli download` and `qmartex-cli item` all go
// through it; they only pace the items, ask the user and print.

#include "download/item_download.h"
#include "download/picture_types.h"
#include "item/item.h"
#include "package/package_report.h"
#include "package/package_writer.h"
#include "store/database.h"
#include "store/item_snapshots.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

struct ListingRules;

// The report of one package as a run adds to it: the first line of a run
// whose package was begun anew starts the report anew as well.
class RunReport
{
public:
    explicit RunReport(QString packagePath)
        : m_packagePath(std::move(packagePath))
    {
    }

    const QString& packagePath() const { return m_packagePath; }
    // Why the report could not be written, the first time it could not; empty: it was.
    const QString& problem() const { return m_problem; }
    // packageBegun: the package was created by this run (or is still missing).
    // A report that cannot be written is returned as the failure, the run goes on.
    Result<> add(const PackageReportLine& line, bool packageBegun);

private:
    QString m_packagePath;
    bool m_begun = false; // this run has written to the report
    QString m_problem;
};

// What every item of a run gets, set when the run starts.
struct ItemJobOptions
{
    QString packagePath;
    bool version56 = false;
    bool descLocal = true;
    bool clearLink = true;
    bool pagePrice = false;
    // The shop keeper's listing rules; null or empty: none (Taobao's limits apply all the same).
    std::shared_ptr<const ListingRules> rules;
    int pictureTimeoutMs = 10000;
    // The run's client for the pictures, shared by its items; null: each
    // list of pictures has its own.
    QPointer<HttpClient> pictureClient;
    // The page price of the item's line (asked only when pagePrice is set).
    std::function<std::optional<QString>(const QString& numIid)> pagePriceOf;
    // What the build is doing, for the item's line; null: not shown.
    std::function<void(const QString&)> remark;
    // Diagnostic lines (the record's columns); null: none.
    std::function<void(const QString&)> debug;
};

struct ItemOutcome
{
    enum class Kind {
        Written,     // the row is in the package, the line marked
        Skipped,     // the rules keep the item out: nothing written
        WriteFailed, // the package could not be written
        MarkFailed,  // the row is in the package, the store could not mark the line
    };
    Kind kind = Kind::Written;
    QString numIid;
    QString title;         // as written
    QString message;       // Skipped: the reason; WriteFailed: the writer's reason; MarkFailed: the store's
    QString remark;        // Written, Skipped: the remark the line got
    QStringList ruleLines; // what the rules changed and the limits they told
    int pictures = 0;      // pictures through, failed ones included
    int missing = 0;       // pictures that failed
    bool pagePriceMissing = false;
    TailHealed healed; // a torn last row cut off, or a note dropped, before this row went in
    int refusals = 0;  // Written: limits the row breaks that Taobao refuses at import
};

// The stored listing rules for a run; use false (the run goes without
// them): none. A stored text that cannot be read is the failure.
Result<std::shared_ptr<const ListingRules>> storedRunRules(Database& db, bool use);

// The remark of a line whose row went into a package.
QString writtenRemark(const QDateTime& when, int missing, bool pagePriceMissing);

// Marks the line (key; none: the item has no line) as downloaded with the
// remark, records the item as packaged and keeps what the source said
// (snapshot; none: nothing new to keep), all in one transaction. Throws
// DbError.
void markItemWritten(Database& db, std::optional<std::int64_t> key, const QString& numIid,
                     const QString& packagePath, const QString& remark, const ItemSnapshot* snapshot);

class ItemJob : public QObject
{
    Q_OBJECT
public:
    ItemJob(Database& db, ItemJobOptions options, RunReport& report, QObject* parent = nullptr);
    ~ItemJob() override;

    // Starts the item as its reply gave it; line: the key of its line in the
    // list. finished() comes once (also for a skipped item, before start returns).
    void start(const Item& item, std::optional<std::int64_t> line);
    // Stops: no report and no finished() any more.
    void abandon();

    bool isRunning() const { return m_download != nullptr; }
    // "属性图片1(1/3) 属性图片2(0/0) 描述图片(2/5)": the picture lists so far.
    QString progressText() const;

signals:
    void progress(const QString& text);
    void slowPicture(const qm::SlowPicture& picture);
    void finished(const qm::ItemOutcome& outcome);

private:
    void write();
    void skip(const QString& why);
    void keepSkipRemark();
    void finish(ItemOutcome outcome);

    Database& m_db;
    ItemJobOptions m_options;
    RunReport& m_report;
    QPointer<ItemDownload> m_download;
    std::optional<std::int64_t> m_line;
    PackageReportLine m_reportLine;
    ItemOutcome m_outcome;
    std::unique_ptr<ItemSnapshot> m_snapshot;
    QString m_buildSkip; // why the rules keep the item out, found while its record was built
};

} // namespace qm
