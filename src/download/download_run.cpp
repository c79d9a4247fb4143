#include "download_run.h"

#include "download/package_writer.h"
#include "download/recheck_compare.h"
#include "text/clock.h"
#include "text/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QString kCaption = QStringLiteral("提示");

QString quotedPath(const QString& path)
{
    return u'"' + QDir::toNativeSeparators(path) + u'"';
}

// The folder part of a package path, with its trailing separator.
QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath() + u'/';
}

} // namespace

QString newPackagePath(const QString& folder, const QDateTime& now)
{
    // A new file is never one that exists: within the same minute the name gets a number.
    QString path = QDir(folder).filePath(defaultPackageName(now));
    const QString stem = path.left(path.size() - 4);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + u'_' + QString::number(n) + u".csv"_s;
    return path;
}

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

std::optional<std::int64_t> LoadedRunList::firstChecked() const
{
    for (const ItemRow& row : m_rows) {
        if (row.checked)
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

DownloadRun::DownloadRun(RunContext context, QObject* parent)
    : QObject(parent)
    , m_ctx(std::move(context))
    , m_requester(new ItemRequester(m_ctx.endpoint, m_ctx.credentials, m_ctx.programVersion, this))
{
    m_requester->setTimeoutMs(m_ctx.requestTimeoutMs);
    m_timer.setObjectName(u"timerSource"_s);
    m_timer.setInterval(200);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DownloadRun::sourceTimerTick);
    connect(m_requester, &ItemRequester::replied, this, &DownloadRun::replied);
    connect(m_requester, &ItemRequester::failed, this, &DownloadRun::requestFailed);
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

void DownloadRun::startClick()
{
    if (m_ctx.panel->isBusy() || m_state != State::Idle)
        return;
    Prompter& prompter = *m_ctx.prompter;
    m_cancelRequested = false;
    m_current = m_ctx.list->firstChecked();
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
    setUpFolders(path);

    QString question = u"是否开始下载勾选的宝贝?"_s;
    if (m_ctx.options().pagePrice)
        question +=
            u"\r\n\r\n警告:勾选了采用页面价格,下载时,宝贝的价格将会统一处理成列表中的页面价格(含SKU价格)"_s;
    if (!prompter.askYesNo(kCaption, question, Prompter::Icon::Question))
        return;

    m_lastRowNumIid.clear();
    if (QFileInfo::exists(path)) {
        switch (m_ctx.chooseFileAction(path)) {
        case FileChoice::Cancel:
            return;
        case FileChoice::Overwrite:
            if (!prompter.askYesNo(kCaption, u"再次确认,是否覆盖文件："_s + quotedPath(path) + u'?',
                                   Prompter::Icon::Question))
                return;
            if (!QFile::remove(path)) {
                prompter.showMessage(
                    kCaption, quotedPath(path) + u",另外一个程序正在使用此文件,进程无法访问．请关闭."_s,
                    Prompter::Icon::Error);
                return;
            }
            break;
        case FileChoice::NewFile: {
            const QString fresh = newPackagePath(folderOf(path), currentDateTime());
            if (!prompter.askYesNo(kCaption, u"再次确认,是否建立新文件："_s + quotedPath(fresh) + u'?',
                                   Prompter::Icon::Question))
                return;
            path = fresh;
            m_ctx.setPackagePath(path);
            setUpFolders(path);
            break;
        }
        case FileChoice::Append: {
            if (!prompter.askYesNo(kCaption, u"再次确认,是否追加到文件："_s + quotedPath(path) + u'?',
                                   Prompter::Icon::Question))
                return;
            // Rows of one version only in a package; found out now, before anything is fetched.
            const QString conflict = packageVersionConflict(path, m_ctx.options().version56);
            if (!conflict.isEmpty()) {
                prompter.showMessage(kCaption, conflict, Prompter::Icon::Error);
                return;
            }
            const PackageContent content = readPackage(path);
            if (content.ok && !content.rows.isEmpty() && content.rows.constLast().size() > 36)
                m_lastRowNumIid = content.rows.constLast().at(36).trimmed();
            break;
        }
        }
    }

    m_checkedTotal = m_ctx.list->checkedCount();
    m_currentNumber = 1;
    m_itemsWithMissing = 0;
    m_ctx.panel->showWithCaption(caption());
    m_numIids = m_ctx.list->numIids();
    m_state = State::Waiting;
    m_timer.start();
}

void DownloadRun::sourceTimerTick()
{
    m_timer.stop();
    if (m_cancelRequested || m_state != State::Waiting)
        return;
    // The line may have been unchecked or deleted meanwhile: take the first checked one now.
    if (!m_current || m_ctx.list->cell(*m_current, ItemRow::Url).isEmpty())
        m_current = m_ctx.list->firstChecked();
    if (!m_current) {
        finishRun();
        return;
    }
    const std::int64_t key = *m_current;
    m_writtenItem.reset();
    m_ctx.list->setStatus(key, RowStatus::downloading(), 2);
    const QString id = itemId(key);
    emit itemStarted(m_currentNumber, m_checkedTotal, key, id);

    // The row of this item is already the last one of the package: the
    // program ended after writing it and before marking the line.
    if (!m_lastRowNumIid.isEmpty() && id == m_lastRowNumIid) {
        m_pictures = 0;
        m_missing = 0;
        markDone(key, id, false);
        return;
    }
    m_state = State::Requesting;
    m_requester->taobao_item_get(id);
}

void DownloadRun::requestFailed(const QString& message)
{
    if (m_cancelRequested || m_state == State::Idle)
        return;
    m_ctx.prompter->showMessage(kCaption, message, Prompter::Icon::Error);
    if (m_cancelRequested || m_state == State::Idle)
        return; // "取消" while the message was up
    m_ctx.panel->hide();
    end(Outcome::Failed, message);
}

void DownloadRun::replied(const QString& reply)
{
    if (m_cancelRequested || m_state != State::Requesting || !m_current)
        return;
    const std::int64_t key = *m_current;
    const WindowOptions options = m_ctx.options();
    const QString path = m_ctx.packagePath().trimmed();

    RecordOptions record;
    record.descLocal = options.descLocal;
    record.clearLink = options.clearLink;
    record.pagePrice = options.pagePrice;
    record.version56 = options.version56;
    record.pictureFolder = path.left(path.size() - 4);
    record.descPictureFolder = record.pictureFolder + u"_DESC"_s;

    // A new item: a new stop flag, and reports of earlier items no longer count.
    stopItem();
    m_stop = makeStopFlag();
    const std::uint64_t item = ++m_item;
    m_doneCount = options.descLocal ? 0 : 1;
    m_pendingRow.clear();
    for (QString& text : m_progress)
        text.clear();
    m_pictures = 0;
    m_missing = 0;
    m_state = State::Pictures;

    BuildHooks hooks;
    hooks.processEvents = m_ctx.processEvents;
    hooks.cancelRequested = [this] { return m_cancelRequested; };
    hooks.remark = [this, key](const QString& text) { m_ctx.list->setRemark(key, text); };
    hooks.pagePrice = [this](const QString& numIid) { return pagePrice(numIid); };
    if (m_ctx.debugVisible && m_ctx.debugVisible() && m_ctx.debug)
        hooks.debug = m_ctx.debug;
    const StopFlag stop = m_stop;
    hooks.startWorker = [this, stop, item](PictureKind kind, const PictureList& list) {
        auto* chain = new PictureChain(kind, list, stop, this);
        chain->setTimeoutMs(m_ctx.pictureTimeoutMs);
        connect(chain, &PictureChain::progress, this,
                [this, item](const QString& report) { pictureReport(item, report); });
        connect(chain, &PictureChain::ended, chain, &QObject::deleteLater);
        chain->start();
    };

    const BuiltRecord built = processXmlSource(reply, record, hooks);
    if (built.cancelled || m_cancelRequested || item != m_item)
        return;
    m_pendingRow = built.row;
    m_writtenItem = snapshotOfReply(reply, path);
    ++m_doneCount;
    if (m_doneCount == 4)
        writeItem();
}

void DownloadRun::pictureReport(std::uint64_t item, const QString& report)
{
    if (m_cancelRequested) {
        if (m_stop)
            m_stop->store(true);
        return;
    }
    if (item != m_item || m_state != State::Pictures || !m_current)
        return;
    const QStringList parts = splitText(report, u":");
    if (parts.size() > 2) {
        const QString part = u'(' + parts[1] + u'/' + parts[2] + u')';
        if (parts[1] == parts[2])
            ++m_doneCount;
        const int kind = parts[0].toInt();
        if (kind == 1)
            m_progress[0] = u"属性图片1"_s + part;
        else if (kind == 2)
            m_progress[1] = u"属性图片2"_s + part;
        else if (kind == 3)
            m_progress[2] = u"描述图片"_s + part;
        if (parts[1] != u"0"_s) {
            ++m_pictures;
            if (parts.size() > 3 && parts[3] == u"1"_s)
                ++m_missing;
        }
        const QString progress = m_progress[0] + u' ' + m_progress[1] + u' ' + m_progress[2];
        m_ctx.list->setRemark(*m_current, u"正在下载中..."_s + progress);
        m_ctx.panel->setCaption(caption() + u"\r\n进度:"_s + progress);
    }
    if (m_doneCount == 4)
        writeItem();
}

void DownloadRun::writeItem()
{
    const std::int64_t key = *m_current;
    m_state = State::Waiting; // no report counts any more for this item
    m_ctx.list->setRemark(key, u"完成下载,正在保存中..."_s);
    m_ctx.panel->setCaption(caption() + u"-完成下载,正在保存中"_s);

    const QString path = m_ctx.packagePath().trimmed();
    QString error;
    exportCsv55(m_pendingRow, path, error, QFileInfo::exists(path) ? 1 : 0, m_ctx.options().version56);
    if (!error.isEmpty()) {
        rest(u"保存失败,错误:"_s + error + u",请关闭."_s);
        return;
    }
    markDone(key, itemId(key), true);
}

void DownloadRun::markDone(std::int64_t key, const QString& numIid, bool missingPicturesKnown)
{
    QString remark = u"完成-"_s + currentDateTime().toString(u"yyyy:MM:dd HH:mm:ss"_s);
    if (missingPicturesKnown && m_missing > 0) {
        remark += u" (缺"_s + QString::number(m_missing) + u"张图片)"_s;
        ++m_itemsWithMissing;
    }
    m_ctx.list->setChecked(key, false);
    m_ctx.list->setStatus(key, RowStatus::downloaded(), 1);
    m_ctx.list->setRemark(key, remark);
    m_lastRowNumIid = numIid;
    try {
        // The check mark is cleared in the row too: a line whose row is in the
        // package never comes back checked after the program ends.
        // What the source said is kept with the mark, for a later re-check.
        m_ctx.db->transaction([&] {
            m_ctx.db->run(u"update TB_URL set IsDownload=1,remark=?1,bcheck=0 where uniqid=?2", remark, key);
            if (m_writtenItem) {
                m_writtenItem->numIid = numIid;
                m_writtenItem->takenAt = currentDateTime();
                writeSnapshot(*m_ctx.db, *m_writtenItem);
            }
        });
        m_writtenItem.reset();
    } catch (const DbError& e) {
        rest(u"下载的宝贝已保存到数据包,但无法在数据库中标记为已下载:\r\n"_s + e.message());
        return;
    }
    emit itemWritten(m_currentNumber, m_checkedTotal, key, numIid, m_pictures, m_missing);
    next();
}

void DownloadRun::next()
{
    m_current = m_ctx.list->firstChecked();
    if (!m_current || m_cancelRequested) {
        finishRun();
        return;
    }
    ++m_currentNumber;
    m_ctx.panel->setCaption(caption());
    m_state = State::Waiting;
    m_timer.start();
}

void DownloadRun::finishRun()
{
    m_ctx.panel->hide();
    m_state = State::Idle;
    QString text = u"完成下载并生成淘宝助理数据包.现在是否要打开文件位置?"_s;
    QString summary;
    if (m_itemsWithMissing > 0)
        summary = u"\r\n\r\n注意: 其中 "_s + QString::number(m_itemsWithMissing) +
                  u" 个宝贝有图片未能下载(见备注中的\"缺…张图片\")."_s;
    const QString folder = folderOf(m_ctx.packagePath().trimmed());
    if (m_ctx.openFolder) {
        if (m_ctx.prompter->askYesNo(kCaption, text + summary, Prompter::Icon::Information))
            m_ctx.openFolder(folder);
    } else {
        m_ctx.prompter->showMessage(kCaption, u"完成下载并生成淘宝助理数据包."_s + summary,
                                    Prompter::Icon::Information);
    }
    emit runEnded(Outcome::Completed, text);
}

void DownloadRun::rest(const QString& message)
{
    // The panel stays up and the line stays as it is until "取消".
    m_state = State::Resting;
    m_ctx.prompter->showMessage(kCaption, message, Prompter::Icon::Error);
    emit runEnded(Outcome::Failed, message);
}

void DownloadRun::end(Outcome outcome, const QString& message)
{
    m_state = State::Idle;
    m_timer.stop();
    emit runEnded(outcome, message);
}

void DownloadRun::stopItem()
{
    if (m_stop)
        m_stop->store(true);
}

void DownloadRun::cancelClick()
{
    const bool wasRunning = m_state != State::Idle && m_state != State::Resting;
    m_ctx.panel->hide();
    m_cancelRequested = true;
    stopItem();
    m_requester->cancel();
    m_timer.stop();
    m_state = State::Idle;
    if (wasRunning)
        emit runEnded(Outcome::Cancelled, QString());
}

} // namespace qm
