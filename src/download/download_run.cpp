#include "download_run.h"

#include "core/clock.h"
#include "core/text_helpers.h"
#include "item/relay_reply.h"
#include "package/package_writer.h"
#include "store/item_snapshots.h"
#include "store/list_lines.h"
#include "store/packaged_items.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QString kCaption = QStringLiteral("提示");

// The store's page cache while a run goes (the window keeps 32 MB).
constexpr int kRunCacheKib = 2048;

QString quotedPath(const QString& path)
{
    return u'"' + QDir::toNativeSeparators(path) + u'"';
}

// The folder part of a package path, with its trailing separator.
QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath() + u'/';
}

// A torn last row was cut off the package (its item was never marked and is
// fetched again), or a note that did not fit it was dropped. Told, written to
// Error.log and to the debug memo.
void tellHealed(const RunContext& ctx, const QString& path, const TailHealed& healed)
{
    const std::optional<HealedText> text = healedText(path, healed);
    if (!text)
        return;
    if (ctx.db)
        appendDataFolderLog(dataFolderOf(*ctx.db), text->logLine);
    if (ctx.debugVisible && ctx.debugVisible() && ctx.debug)
        ctx.debug(text->logLine);
    ctx.prompter->showMessage(kCaption, text->message, Prompter::Icon::Warning);
}

} // namespace

const ItemRow* LoadedRunList::find(std::int64_t key) const
{
    for (const ItemRow& row : m_rows) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

ItemRow* LoadedRunList::find(std::int64_t key)
{
    return const_cast<ItemRow*>(std::as_const(*this).find(key));
}

std::optional<std::int64_t> LoadedRunList::firstChecked(const QSet<std::int64_t>& passed) const
{
    for (const ItemRow& row : m_rows) {
        if (row.checked && !passed.contains(row.key))
            return row.key;
    }
    return std::nullopt;
}

int LoadedRunList::checkedCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const ItemRow& r) { return r.checked; }));
}

QString LoadedRunList::cell(std::int64_t key, int column) const
{
    const ItemRow* row = find(key);
    return row ? row->cell(column) : QString();
}

QList<QPair<QString, std::int64_t>> LoadedRunList::numIids() const
{
    QList<QPair<QString, std::int64_t>> list;
    list.reserve(m_rows.size());
    for (const ItemRow& row : m_rows)
        list.append({row.numIid.trimmed(), row.key});
    return list;
}

void LoadedRunList::setStatus(std::int64_t key, const QString& text, int image)
{
    if (ItemRow* row = find(key)) {
        row->status = text;
        row->image = image;
    }
}

void LoadedRunList::setRemark(std::int64_t key, const QString& text)
{
    if (ItemRow* row = find(key))
        row->remark = text;
}

void LoadedRunList::setChecked(std::int64_t key, bool checked)
{
    if (ItemRow* row = find(key))
        row->checked = checked;
}

bool LoadedRunList::isChecked(std::int64_t key) const
{
    const ItemRow* row = find(key);
    return row && row->checked;
}

void LoadedRunList::setTitle(std::int64_t key, const QString& title)
{
    if (ItemRow* row = find(key))
        row->title = title;
}

void LoadedRunList::clearChange(std::int64_t key)
{
    if (ItemRow* row = find(key)) {
        row->change.clear();
        row->changeTone = int(ChangeTone::Normal);
    }
}

StoreCacheLimit::StoreCacheLimit(Database& db, int kib)
    : m_db(db)
    , m_saved(db.scalarInt(u"PRAGMA cache_size"))
{
    // A negative size is in KiB; a smaller cache gives back what it held beyond it.
    m_db.exec(QString(u"PRAGMA cache_size=-"_s + QString::number(kib)));
}

StoreCacheLimit::~StoreCacheLimit()
{
    try {
        m_db.exec(QString(u"PRAGMA cache_size="_s + QString::number(m_saved)));
    } catch (const DbError&) {
        // The store is gone or closing: nothing to give back.
    }
}

DownloadRun::DownloadRun(RunContext context, QObject* parent)
    : QObject(parent)
    , m_ctx(std::move(context))
    , m_requester(new ItemRequester(m_ctx.endpoint, m_ctx.credentials, m_ctx.programVersion, this))
    , m_pictureClient(new HttpClient(this))
{
    m_requester->setTimeoutMs(m_ctx.requestTimeoutMs);
    m_timer.setObjectName(u"timerSource"_s);
    m_timer.setInterval(200);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DownloadRun::sourceTimerTick);
    connect(m_requester, &ItemRequester::replied, this, &DownloadRun::replied);
    connect(m_requester, &ItemRequester::failed, this,
            [this](const RelayFailure& failure) { requestFailed(failure.message); });
    connect(m_requester, &ItemRequester::debugText, this, [this](const QString& text) {
        if (m_ctx.debugVisible && m_ctx.debugVisible() && m_ctx.debug)
            m_ctx.debug(text);
    });
}

DownloadRun::~DownloadRun()
{
    stopItem();
}

QString DownloadRun::caption() const
{
    return u"正在处理中...("_s + QString::number(m_currentNumber) + u'/' + QString::number(m_checkedTotal) +
           u')';
}

QString DownloadRun::itemId(std::int64_t key) const
{
    return textBetween(m_ctx.list->cell(key, ItemRow::Url), u"id=", u"");
}

std::optional<QString> DownloadRun::pagePrice(const QString& numIid) const
{
    for (const auto& [cellText, key] : m_numIids) {
        if (cellText.compare(numIid, Qt::CaseInsensitive) == 0)
            return m_ctx.list->cell(key, ItemRow::Price);
    }
    return std::nullopt;
}

void DownloadRun::setUpFolders(const QString& path)
{
    // A folder that cannot be made shows later as pictures that could not be saved.
    const QString pictures = path.left(path.size() - 4);
    QDir().mkpath(pictures);
    QDir().mkpath(pictures + u"_DESC"_s);
}

void DownloadRun::start()
{
    if (m_ctx.panel->isBusy() || m_state != State::Idle)
        return;
    Prompter& prompter = *m_ctx.prompter;
    // One run at a time per data folder, in this program or another: a second one is refused at once.
    std::unique_ptr<RunLock> lock;
    if (const QString folder = m_ctx.db ? dataFolderOf(*m_ctx.db) : QString(); !folder.isEmpty()) {
        Result<std::unique_ptr<RunLock>> taken = RunLock::acquire(folder);
        if (!taken) {
            prompter.showMessage(kCaption, taken.error(), Prompter::Icon::Warning);
            return;
        }
        lock = std::move(*taken);
    }
    m_cancelRequested = false;
    m_passed.clear();
    m_current = m_ctx.list->firstChecked(m_passed);
    if (!m_current) {
        prompter.showMessage(kCaption, u"请勾选要下载的宝贝."_s, Prompter::Icon::Warning);
        return;
    }

    QString path = m_ctx.packagePath().trimmed();
    const QString folder = folderOf(path);
    if (path.isEmpty() || !QFileInfo(folder).isDir()) {
        prompter.showMessage(kCaption, quotedPath(folder) + u"文件夹不存在,请重新配置\"保存文件位置\"."_s,
                             Prompter::Icon::Error);
        return;
    }
    // The picture folders are named after the file without ".csv".
    if (!path.endsWith(u".csv"_s, Qt::CaseInsensitive) || QFileInfo(path).fileName().size() <= 4) {
        prompter.showMessage(kCaption, quotedPath(path) + u"不是.csv文件,请重新配置\"保存文件位置\"."_s,
                             Prompter::Icon::Error);
        return;
    }
    if (const QString problem = reportNameProblem(path); !problem.isEmpty()) {
        prompter.showMessage(kCaption, problem + u",请重新配置\"保存文件位置\"."_s, Prompter::Icon::Error);
        return;
    }
    setUpFolders(path);

    // The options of the run: a change while it runs does not reach it.
    m_options = m_ctx.options();
    m_rules = m_ctx.listingRules ? m_ctx.listingRules() : nullptr;
    m_numIids = m_ctx.list->numIids();
    const int checked = m_ctx.list->checkedCount();
    // Items written to a package before and the package file: asked in the one question.
    QHash<std::int64_t, QString> packaged;
    try {
        packaged = checkedPackaged();
    } catch (const DbError& e) {
        prompter.showMessage(kCaption, e.message(), Prompter::Icon::Error);
        return;
    }
    const std::optional<DownloadAnswer> answer =
        prompter.askDownload(question(checked, packaged.size(), path));
    if (!answer)
        return;
    m_again.clear();
    if (!packaged.isEmpty() && answer->downloadAgain) {
        m_again = QSet<std::int64_t>(packaged.keyBegin(), packaged.keyEnd());
        packaged.clear();
    }
    if (!packaged.isEmpty() && packaged.size() == checked) {
        for (auto it = packaged.cbegin(); it != packaged.cend(); ++it)
            passLine(it.key(), it.value());
        prompter.showMessage(kCaption, u"勾选的宝贝都已在以前的数据包中,没有要下载的宝贝."_s,
                             Prompter::Icon::Information);
        return;
    }
    if (!chooseFile(path, answer->package))
        return;

    m_path = path;
    m_checkedTotal = m_ctx.list->checkedCount();
    m_currentNumber = 1;
    m_writtenCount = 0;
    m_itemsWithMissing = 0;
    m_itemsWithoutPagePrice = 0;
    m_itemsRefused = 0;
    m_itemsSkipped = 0;
    m_passed.clear();
    m_report = std::make_unique<RunReport>(m_path);
    m_itemsWithoutPagePrice = 0;
    passPackaged(packaged);
    m_checkedTotal -= int(m_passed.size());
    m_current = m_ctx.list->firstChecked(m_passed);
    m_ctx.panel->showWithCaption(caption());
    m_lock = std::move(lock);
    m_cacheLimit = std::make_unique<StoreCacheLimit>(*m_ctx.db, kRunCacheKib);
    m_state = State::Waiting;
    m_timer.start();
}

int DownloadRun::checkedWithoutPagePrice() const
{
    int count = 0;
    for (const auto& [numIid, key] : std::as_const(m_numIids)) {
        if (m_ctx.list->isChecked(key) && !isUsablePagePrice(m_ctx.list->cell(key, ItemRow::Price)))
            ++count;
    }
    return count;
}

DownloadQuestion DownloadRun::question(int checked, qsizetype packaged, const QString& path) const
{
    DownloadQuestion question;
    question.count = checked;
    if (m_options.pagePrice) {
        question.notes =
            u"警告:勾选了采用页面价格,下载时,宝贝的价格将会统一处理成列表中的页面价格(含SKU价格)"_s;
        if (const int without = checkedWithoutPagePrice(); without > 0)
            question.notes += u"\r\n其中 "_s + QString::number(without) +
                              u" 个宝贝没有页面价格(为0、空或不是数字),将使用原价."_s;
    }
    question.packagedBefore = int(packaged);
    if (QFileInfo::exists(path)) {
        question.package = path;
        question.newPackage = newPackagePath(QFileInfo(path).absolutePath(), currentDateTime());
    }
    return question;
}

// The choice about an existing package, carried out; false when the run does
// not start.
bool DownloadRun::chooseFile(QString& path, DownloadAnswer::Package package)
{
    m_lastRowNumIid.clear();
    if (!QFileInfo::exists(path))
        return true;
    Prompter& prompter = *m_ctx.prompter;
    const FileChoice choice = package == DownloadAnswer::Package::Overwrite ? FileChoice::Overwrite
                              : package == DownloadAnswer::Package::NewFile ? FileChoice::NewFile
                                                                            : FileChoice::Append;
    const Result<QString> target = preparePackageFile(path, choice, m_options.version56, currentDateTime());
    if (!target) {
        if (!target.error().isEmpty())
            prompter.showMessage(kCaption, target.error(), Prompter::Icon::Error);
        return false;
    }
    if (*target != path) {
        path = *target;
        m_ctx.setPackagePath(path);
        setUpFolders(path);
    }
    if (choice == FileChoice::Append) {
        // Only into a package, and a torn last row is cut off first.
        const Result<TailHealed> prepared = preparePackageAppend(path, m_options.version56);
        if (!prepared) {
            prompter.showMessage(kCaption, prepared.error(), Prompter::Icon::Error);
            return false;
        }
        tellHealed(m_ctx, path, *prepared);
        m_lastRowNumIid = lastRowItemId(path);
    }
    return true;
}

void DownloadRun::sourceTimerTick()
{
    m_timer.stop();
    if (m_cancelRequested || m_state != State::Waiting)
        return;
    // The line may have been unchecked or deleted meanwhile: take the first checked one now.
    if (!m_current || m_ctx.list->cell(*m_current, ItemRow::Url).isEmpty())
        m_current = m_ctx.list->firstChecked(m_passed);
    if (!m_current) {
        finishRun();
        return;
    }
    const std::int64_t key = *m_current;
    m_ctx.list->setStatus(key, RowStatus::downloading(), 2);
    const QString id = itemId(key);
    emit itemStarted(m_currentNumber, m_checkedTotal, key, id);

    // The row of this item is already the last one of the package: the
    // program ended after writing it and before marking the line.
    if (!m_lastRowNumIid.isEmpty() && id == m_lastRowNumIid && !m_again.contains(key)) {
        markLastRow(key, id);
        return;
    }
    m_state = State::Requesting;
    m_requester->requestItem(id);
}

void DownloadRun::requestFailed(const QString& message)
{
    if (m_cancelRequested || m_state == State::Idle)
        return;
    // The report holds a line for every item of the run, this one too.
    if (m_current && m_report) {
        PackageReportLine reportLine;
        reportLine.numIid = itemId(*m_current);
        reportLine.title = m_ctx.list->cell(*m_current, ItemRow::Title);
        reportLine.result = kReportFailed;
        reportLine.limits = {QString(message).replace(u"\r\n"_s, u" "_s).simplified()};
        if (const Result<> written = m_report->add(reportLine, !QFileInfo::exists(m_path));
            !written && m_ctx.debug)
            m_ctx.debug(written.error());
    }
    m_ctx.prompter->showMessage(kCaption, message, Prompter::Icon::Error);
    if (m_cancelRequested || m_state == State::Idle)
        return; // "取消" while the message was up
    showFailureOnLine(message);
    m_ctx.panel->hide();
    end(Outcome::Failed, message);
}

void DownloadRun::replied(const Item& item)
{
    if (m_cancelRequested || m_state != State::Requesting || !m_current)
        return;
    const std::int64_t key = *m_current;
    // A new item: the pictures of an earlier one no longer count.
    stopItem();
    m_pictures = 0;
    m_missing = 0;
    m_state = State::Pictures;
    m_ctx.list->setRemark(key, u"正在下载中...(解析XML)"_s);
    if (m_ctx.itemReceived)
        m_ctx.itemReceived(item);

    ItemJobOptions options = jobOptions();
    options.remark = [this, key](const QString& text) { m_ctx.list->setRemark(key, text); };
    auto* job = new ItemJob(*m_ctx.db, std::move(options), *m_report, this);
    m_job = job;
    connect(job, &ItemJob::progress, this, &DownloadRun::pictureReport);
    connect(job, &ItemJob::finished, this, &DownloadRun::itemFinished);
    connect(job, &ItemJob::slowPicture, this,
            [this, numIid = item.numIid](const SlowPicture& picture) { emit pictureSlow(numIid, picture); });
    job->start(item, key);
}

void DownloadRun::pictureReport(const QString& progress)
{
    if (m_cancelRequested) {
        stopItem();
        return;
    }
    if (!m_job || m_state != State::Pictures || !m_current)
        return;
    m_ctx.list->setRemark(*m_current, u"正在下载中..."_s + progress);
    m_ctx.panel->setCaption(caption() + u"\r\n进度:"_s + progress);
}

void DownloadRun::itemFinished(const ItemOutcome& outcome)
{
    if (!m_job || m_state != State::Pictures || !m_current)
        return;
    const std::int64_t key = *m_current;
    m_job->deleteLater();
    m_job = nullptr;
    m_pictures = outcome.pictures;
    m_missing = outcome.missing;
    m_state = State::Waiting; // no report counts any more for this item
    switch (outcome.kind) {
    case ItemOutcome::Kind::Skipped:
        // The rules keep the item out: its line stays checked, says why and is passed by this run.
        m_passed.insert(key);
        ++m_itemsSkipped;
        m_ctx.list->setStatus(key, RowStatus::notDownloaded(), 0);
        m_ctx.list->setRemark(key, outcome.remark); // the job kept it with the line
        next();
        return;
    case ItemOutcome::Kind::WriteFailed: {
        QString error = outcome.message;
        // The writer's reason may end in a full stop of its own.
        while (error.endsWith(u'.'))
            error.chop(1);
        const QString message = u"保存失败,错误:"_s + error + u",请关闭."_s;
        rest(message);
        showFailureOnLine(message);
        return;
    }
    case ItemOutcome::Kind::Written:
    case ItemOutcome::Kind::MarkFailed:
        break;
    }
    tellHealed(m_ctx, m_path, outcome.healed);
    if (m_missing > 0)
        ++m_itemsWithMissing;
    if (outcome.pagePriceMissing)
        ++m_itemsWithoutPagePrice;
    if (outcome.refusals > 0)
        ++m_itemsRefused;
    showWritten(key, outcome.numIid, outcome.remark);
    if (outcome.kind == ItemOutcome::Kind::MarkFailed) {
        rest(u"下载的宝贝已保存到数据包,但无法在数据库中标记为已下载:\r\n"_s + outcome.message);
        return;
    }
    // A line without a title (a pasted link) shows the title of its item.
    if (!outcome.title.trimmed().isEmpty() && m_ctx.list->cell(key, ItemRow::Title).trimmed().isEmpty())
        m_ctx.list->setTitle(key, outcome.title);
    lineWritten(key, outcome.numIid);
}

// The item's row is in the package: the line shows it, unchecked.
void DownloadRun::showWritten(std::int64_t key, const QString& numIid, const QString& remark)
{
    m_ctx.list->setChecked(key, false);
    m_ctx.list->setStatus(key, RowStatus::downloaded(), 1);
    m_ctx.list->setRemark(key, remark);
    m_ctx.list->clearChange(key);
    m_lastRowNumIid = numIid;
}

// The line is marked in the store too: the run goes on with the next one.
void DownloadRun::lineWritten(std::int64_t key, const QString& numIid)
{
    ++m_writtenCount;
    emit itemWritten(m_currentNumber, m_checkedTotal, key, numIid, m_pictures, m_missing);
    next();
}

// The row of the item is the last one of the package already (the program
// ended after writing it and before marking its line): marked, not fetched again.
void DownloadRun::markLastRow(std::int64_t key, const QString& numIid)
{
    m_pictures = 0;
    m_missing = 0;
    const QString remark = writtenRemark(currentDateTime(), 0, false);
    showWritten(key, numIid, remark);
    try {
        markItemWritten(*m_ctx.db, key, numIid, m_path, remark, nullptr);
    } catch (const DbError& e) {
        rest(u"下载的宝贝已保存到数据包,但无法在数据库中标记为已下载:\r\n"_s + e.message());
        return;
    }
    lineWritten(key, numIid);
}

ItemJobOptions DownloadRun::jobOptions() const
{
    ItemJobOptions options;
    options.packagePath = m_path;
    options.version56 = m_options.version56;
    options.descLocal = m_options.descLocal;
    options.clearLink = m_options.clearLink;
    options.pagePrice = m_options.pagePrice;
    options.rules = m_rules;
    options.pictureTimeoutMs = m_ctx.pictureTimeoutMs;
    options.pictureClient = m_pictureClient;
    options.pagePriceOf = [this](const QString& numIid) { return pagePrice(numIid); };
    if (m_ctx.debugVisible && m_ctx.debugVisible() && m_ctx.debug)
        options.debug = m_ctx.debug;
    return options;
}

QHash<std::int64_t, QString> DownloadRun::checkedPackaged() const
{
    QList<QPair<QString, std::int64_t>> lines;
    QStringList numIids;
    for (const QPair<QString, std::int64_t>& line : m_ctx.list->numIids()) {
        if (!line.first.isEmpty() && m_ctx.list->isChecked(line.second)) {
            lines.append(line);
            numIids.append(line.first);
        }
    }
    QHash<std::int64_t, QString> packaged;
    if (numIids.isEmpty() || !m_ctx.db)
        return packaged;
    const QHash<QString, PackagedItem> found = latestPackages(*m_ctx.db, numIids);
    for (const QPair<QString, std::int64_t>& line : lines) {
        if (const auto it = found.constFind(line.first); it != found.cend())
            packaged.insert(line.second, u"已在数据包 "_s + QFileInfo(it->package).fileName() + u" 中"_s);
    }
    return packaged;
}

// Lines the user chose not to download again: they stay checked, say where
// their item is, get a line in the report and are passed by this run.
void DownloadRun::passPackaged(const QHash<std::int64_t, QString>& packaged)
{
    for (const QPair<QString, std::int64_t>& line : m_ctx.list->numIids()) {
        const auto it = packaged.constFind(line.second);
        if (it == packaged.cend())
            continue;
        m_passed.insert(line.second);
        ++m_itemsSkipped;
        passLine(line.second, *it);
        PackageReportLine reportLine;
        reportLine.numIid = line.first;
        reportLine.title = m_ctx.list->cell(line.second, ItemRow::Title);
        reportLine.limits = {*it};
        reportLine.result = kReportSkipped;
        const Result<> written = m_report->add(reportLine, !QFileInfo::exists(m_path));
        if (!written && m_ctx.debug)
            m_ctx.debug(written.error());
    }
}

void DownloadRun::next()
{
    m_current = m_ctx.list->firstChecked(m_passed);
    if (!m_current || m_cancelRequested) {
        finishRun();
        return;
    }
    ++m_currentNumber;
    m_ctx.panel->setCaption(caption());
    m_state = State::Waiting;
    m_timer.start();
}

// The first sentence of the end: what the package holds and what Taobao will refuse.
QString DownloadRun::endText() const
{
    const QString report = QFileInfo(packageReportPath(m_path)).fileName();
    if (m_writtenCount == 0 && m_itemsSkipped > 0)
        return u"没有宝贝写入数据包: 勾选的 %1 个宝贝都被跳过, 原因见各行的备注和报告 %2."_s
            .arg(m_itemsSkipped)
            .arg(report);
    QString text = u"完成下载并生成淘宝助理数据包."_s;
    if (m_itemsRefused > 0)
        text += u" 有 %1 个宝贝淘宝可能拒绝, 详见报告 %2."_s.arg(m_itemsRefused).arg(report);
    return text;
}

void DownloadRun::finishRun()
{
    m_ctx.panel->hide();
    m_state = State::Idle;
    m_lock.reset();
    m_cacheLimit.reset();
    const QString text = endText();
    QString summary;
    if (m_itemsWithMissing > 0)
        summary = u"\r\n\r\n注意: 其中 "_s + QString::number(m_itemsWithMissing) +
                  u" 个宝贝有图片未能下载(见备注中的\"缺…张图片\")."_s;
    if (m_itemsWithoutPagePrice > 0)
        summary += u"\r\n\r\n注意: 其中 "_s + QString::number(m_itemsWithoutPagePrice) +
                   u" 个宝贝没有页面价格,使用了原价(见备注中的\"无页面价格,使用原价\")."_s;
    if (m_report && !m_report->problem().isEmpty())
        summary += u"\r\n\r\n注意: "_s + m_report->problem();
    if (m_writtenCount == 0 && m_itemsSkipped > 0) {
        m_ctx.prompter->showMessage(kCaption, text, Prompter::Icon::Information);
    } else if (m_itemsRefused > 0 && m_ctx.openFile) {
        if (m_ctx.prompter->askYesNo(kCaption, text + summary + u"\r\n\r\n现在是否要打开报告?"_s,
                                     Prompter::Icon::Warning))
            m_ctx.openFile(packageReportPath(m_path));
    } else if (m_ctx.openFolder) {
        if (m_ctx.prompter->askYesNo(kCaption, text + u"现在是否要打开文件位置?"_s + summary,
                                     Prompter::Icon::Information))
            m_ctx.openFolder(folderOf(m_path));
    } else {
        m_ctx.prompter->showMessage(kCaption, text + summary,
                                    m_itemsRefused > 0 ? Prompter::Icon::Warning
                                                       : Prompter::Icon::Information);
    }
    emit runEnded(Outcome::Completed, text);
}

// A line the run passes: it stays checked and says why, in the list and in
// the store, so that the reason is still there after 搜索 and a restart.
void DownloadRun::passLine(std::int64_t key, const QString& remark)
{
    m_ctx.list->setRemark(key, remark);
    if (!m_ctx.db)
        return;
    try {
        writeRemark(*m_ctx.db, key, remark);
    } catch (const DbError& e) {
        if (m_ctx.debug)
            m_ctx.debug(e.message());
    }
}

void DownloadRun::rest(const QString& message)
{
    // The panel stays up and the line stays as it is until "取消".
    m_state = State::Resting;
    m_ctx.prompter->showMessage(kCaption, message, Prompter::Icon::Error);
    emit runEnded(Outcome::Failed, message);
}

void DownloadRun::showFailureOnLine(const QString& message)
{
    // After the message the line tells what went wrong, not "下载中".
    if (!m_current)
        return;
    m_ctx.list->setStatus(*m_current, u"下载失败"_s, 0);
    m_ctx.list->setRemark(*m_current, QString(message).replace(u"\r\n"_s, u" "_s).simplified());
}

void DownloadRun::end(Outcome outcome, const QString& message)
{
    m_state = State::Idle;
    m_lock.reset();
    m_cacheLimit.reset();
    m_timer.stop();
    emit runEnded(outcome, message);
}

void DownloadRun::stopItem()
{
    if (m_job) {
        m_job->abandon();
        m_job->deleteLater();
    }
    m_job = nullptr;
}

void DownloadRun::cancel()
{
    const bool wasRunning = m_state != State::Idle && m_state != State::Resting;
    m_ctx.panel->hide();
    m_cancelRequested = true;
    stopItem();
    m_requester->cancel();
    m_timer.stop();
    m_state = State::Idle;
    m_lock.reset();
    m_cacheLimit.reset();
    if (wasRunning) {
        const QString message = u"已取消下载: 已完成 "_s + QString::number(m_writtenCount) + u" 个, 还有 "_s +
                                QString::number(m_ctx.list->checkedCount()) + u" 个仍勾选."_s;
        m_ctx.prompter->showMessage(kCaption, message, Prompter::Icon::Information);
        emit runEnded(Outcome::Cancelled, message);
    }
}

} // namespace qm
