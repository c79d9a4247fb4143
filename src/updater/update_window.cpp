/*
 * Shows one update run in a fixed-size window and moves it forward as UpdateRun's signals arrive.
 * A 100 ms timer calls startRun(), a further 500 ms pause calls check(), and each signal handler
 * starts the next step: size query, install, progress, then success or failure. The end of a run
 * is marked by the button text changing to the done label, and m_outcome records what happened.
 * When the window closes, m_closing stops late timers and signals from acting; a finished run
 * offers to start the main program, and an unfinished one is cancelled.
 */
#include "update_window.h"

#include "update_command.h"
#include "widgets/pictures.h"

#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

#include <limits>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QString kDone = u"完成"_s;
const QString kCaption = u"在线升级"_s;
const QString kThanks = u"感谢使用Quillmart-在线升级．"_s;
const QString kUpToDate = u"您的计算机的\"Quillmart\"软件及组件都是最新的，没有可升级文件．"_s;
const QString kFinished = u"执行在线升级完毕."_s;
const QString kNetworkFailure = u"失败-HTTP 网络出错或源文件不存在."_s;
// Delay between the "fetching" texts appearing and the version request.
constexpr int kPauseMs = 500;

QString unavailableText(UpdateRun::CheckFailure failure, const QString& reason)
{
    // The heading depends on the failure kind, and the detailed reason follows on its own line.
    const QString head = failure == UpdateRun::CheckFailure::Unreachable
                             ? u"无法连接升级服务器，暂时不能升级．"_s
                             : u"升级服务器返回的版本信息无效，暂时不能升级．"_s;
    return head + u"\n"_s + reason;
}

} // namespace

// The question at the end says what the run did.
QString UpdateWindow::startQuestion(Outcome outcome)
{
    // None and Failed share the "not completed" question, so a window closed before any result
    // also gets it.
    switch (outcome) {
    case Outcome::Installed:
        return u"在线升级完成，是否现在运行\"Quillmart\"?"_s;
    case Outcome::UpToDate:
        return u"当前已是最新版本，是否现在运行\"Quillmart\"?"_s;
    case Outcome::None:
    case Outcome::Failed:
        break;
    }
    return u"在线升级未完成，是否现在运行\"Quillmart\"?"_s;
}

UpdateWindow::UpdateWindow(const UpdateWindowContext& context, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_run(new UpdateRun(context.config, this))
{
    // Every end path shows a message or a question through the prompter, so it must be set.
    Q_ASSERT(m_ctx.prompter);
    buildWindow();
}

UpdateWindow::~UpdateWindow() = default;

void UpdateWindow::buildWindow()
{
    setObjectName(u"updateWindow"_s);
    setWindowTitle(u"Quillmart-在线升级"_s);
    setWindowIcon(appIcon());
    // Every child below is placed at absolute coordinates that fit this size.
    setFixedSize(481, 386);

    // Header band: picture, bold title, the line _Title.
    auto* header = new QWidget(this);
    header->setObjectName(u"header"_s);
    header->setGeometry(0, 0, 481, 70);
    header->setAutoFillBackground(true);
    QPalette white = header->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    header->setPalette(white);
    auto* picture = new QLabel(header);
    picture->setPixmap(appIcon().pixmap(48, 48));
    picture->setGeometry(16, 11, 48, 48);
    auto* bold = new QLabel(u"Quillmart在线升级"_s, header);
    QFont boldFont = bold->font();
    boldFont.setBold(true);
    boldFont.setPointSizeF(boldFont.pointSizeF() + 1.5);
    bold->setFont(boldFont);
    bold->setGeometry(78, 12, 390, 22);
    m_title = new QLabel(u"正在等待执行更新"_s, header);
    m_title->setObjectName(u"title"_s);
    m_title->setGeometry(94, 38, 374, 20);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, 70, 481, 2);

    // Only row 0 is written by this code: column 0 holds the file line and column 1 the status.
    m_grid = new QTableWidget(2, 2, this);
    m_grid->setObjectName(u"stringGrid"_s);
    m_grid->setGeometry(10, 82, 461, 128);
    m_grid->setHorizontalHeaderLabels({u"下载内容"_s, u"状态"_s});
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->setColumnWidth(0, 259);
    m_grid->setColumnWidth(1, 194);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column)
            m_grid->setItem(row, column, new QTableWidgetItem());
    }

    auto* box = new QGroupBox(u"状态"_s, this);
    box->setObjectName(u"statusBox"_s);
    box->setGeometry(10, 220, 461, 118);
    m_msgCaption = new QLabel(u"正在更新"_s, box);
    m_msgCaption->setObjectName(u"msgCaption"_s);
    m_msgCaption->setGeometry(14, 24, 433, 48);
    m_msgCaption->setWordWrap(true);
    m_msgCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_progressBar = new QProgressBar(box);
    m_progressBar->setObjectName(u"progressBar"_s);
    m_progressBar->setGeometry(14, 80, 433, 20);
    m_progressBar->setTextVisible(false);

    m_cancel = new QPushButton(u"取消"_s, this);
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setGeometry(386, 348, 85, 28);
    connect(m_cancel, &QPushButton::clicked, this, &UpdateWindow::cancelClick);

    // Without a primary screen the window keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(m_run, &UpdateRun::checked, this, &UpdateWindow::onChecked);
    connect(m_run, &UpdateRun::checkFailed, this,
            [this](UpdateRun::CheckFailure failure, const QString& reason) {
                // endWithoutUpdate() closes the window, so a failed check ends the run here.
                endWithoutUpdate(unavailableText(failure, reason), Prompter::Icon::Warning, Outcome::Failed);
            });
    connect(m_run, &UpdateRun::sizeKnown, this, &UpdateWindow::onSizeKnown);
    // A failed size query is shown with the same "cannot reach the server" text as a failed check.
    connect(m_run, &UpdateRun::sizeFailed, this, [this](const QString& reason) {
        endWithoutUpdate(unavailableText(UpdateRun::CheckFailure::Unreachable, reason),
                         Prompter::Icon::Warning, Outcome::Failed);
    });
    connect(m_run, &UpdateRun::statementAccepted, this, &UpdateWindow::onStatementAccepted);
    connect(m_run, &UpdateRun::downloadProgress, this, &UpdateWindow::onProgress);
    connect(m_run, &UpdateRun::downloaded, this, [this] { setStatus(u"下载完成,后续处理..."_s); });
    connect(m_run, &UpdateRun::installed, this, &UpdateWindow::onInstalled);
    connect(m_run, &UpdateRun::installFailed, this, &UpdateWindow::onInstallFailed);

    m_pause.setSingleShot(true);
    m_pause.setInterval(kPauseMs);
    // The run chain: m_timer fires startRun(), which starts m_pause, which fires checkVersions().
    connect(&m_pause, &QTimer::timeout, this, &UpdateWindow::checkVersions);
    // The run starts once, 100 ms after the window has been created.
    m_timer.setSingleShot(true);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &UpdateWindow::startRun);
    m_timer.start();
}

QString UpdateWindow::getBuildInfo() const
{
    return m_run->getBuildInfo();
}

bool UpdateWindow::runFinished() const
{
    // Tied to the button text, which both endWithoutUpdate() and finishRun() set to kDone.
    return m_cancel->text() == kDone;
}

void UpdateWindow::startRun()
{
    m_timer.stop();
    // The window may already have been closed before the timer fired.
    if (m_closing)
        return;
    m_title->setText(u"正在获取服务器更新资料..."_s);
    m_msgCaption->setText(u"正在获取服务器更新资料"_s);
    m_progressBar->setRange(0, 100);
    // During the check the bar is shown full, not as progress.
    m_progressBar->setValue(100);
    // A short pause before the first request; the window stays alive meanwhile.
    m_pause.start();
}

void UpdateWindow::checkVersions()
{
    // The pause can still end after a close has begun; no request is started then.
    if (!m_closing)
        m_run->check();
}

void UpdateWindow::onChecked(const QString&, const QString& served, bool due)
{
    if (m_closing)
        return;
    if (!due) {
        // Not due covers an installed version equal to or newer than the served one, as
        // isUpdateDue() decides.
        endWithoutUpdate(kUpToDate, Prompter::Icon::Information, Outcome::UpToDate);
        return;
    }
    if (const InstallKind kind = m_run->installKind(); !kind.swappable()) {
        // Nothing can be swapped here: say what is available and how to get it.
        const QString text =
            u"发现新版本 %1.\n"_s.arg(served) + notWritableText(m_run->files(), kind, served);
        // A packaged install gets an information icon; any other install that cannot be swapped
        // gets a warning.
        endWithoutUpdate(text, kind.packaged ? Prompter::Icon::Information : Prompter::Icon::Warning,
                         Outcome::Failed);
        return;
    }
    m_run->querySize();
}

void UpdateWindow::endWithoutUpdate(const QString& message, Prompter::Icon icon, Outcome outcome)
{
    if (m_closing)
        return;
    m_title->setText(kThanks);
    m_msgCaption->setText(message);
    m_progressBar->hide();
    // The button text and m_outcome are set before close(), so endRunOnClose() sees a finished run
    // and asks the matching question.
    m_cancel->setText(kDone);
    m_outcome = outcome;
    m_ctx.prompter->showMessage(kCaption, message, icon);
    close();
}

void UpdateWindow::onSizeKnown(qint64 bytes)
{
    if (m_closing)
        return;
    // UpdateRun reports -1 when the service gives no length, which is shown as unknown.
    const QString size = bytes >= 0 ? sizeText(bytes) : u"(未知)"_s;
    m_grid->item(0, 0)->setText(u"Quillmart "_s + m_run->servedVersion() + u" 文件大小:"_s + size);
    m_title->setText(u"正在下载更新文件..."_s);
    m_msgCaption->setText(u"正在下载更新文件..."_s);
    setStatus(u"下载中(HTTP)..."_s);
    // Reset so onProgress() sets the bar range itself if progress arrives before
    // statementAccepted().
    m_transferBegun = false;
    m_run->install();
}

void UpdateWindow::onStatementAccepted(qint64 size)
{
    // The signed size is the whole transfer: the bar starts empty and fills
    // only with what has arrived.
    m_transferBegun = true;
    // A size that does not fit an int (or is zero) turns the bar into a busy indicator with range
    // 0..0.
    if (size > 0 && size <= std::numeric_limits<int>::max())
        m_progressBar->setRange(0, static_cast<int>(size));
    else
        m_progressBar->setRange(0, 0);
    m_progressBar->setValue(0);
}

void UpdateWindow::onProgress(qint64 received, qint64 total)
{
    // Fallback when no signed size reached the bar: the reported total sets the range instead.
    if (!m_transferBegun) {
        // The transfer begins: the bar runs from 0 to the announced size.
        m_transferBegun = true;
        if (total > 0 && total <= std::numeric_limits<int>::max())
            m_progressBar->setRange(0, static_cast<int>(total));
        else
            m_progressBar->setRange(0, 0);
        m_progressBar->setValue(0);
    }
    // In busy mode (maximum 0) no value is set; otherwise received is clamped to the maximum.
    if (m_progressBar->maximum() > 0)
        m_progressBar->setValue(static_cast<int>(qMin<qint64>(received, m_progressBar->maximum())));
}

void UpdateWindow::onInstalled()
{
    // A bar in busy mode is switched to 0..100 so that it can be shown full.
    if (m_progressBar->maximum() == 0)
        m_progressBar->setRange(0, 100);
    m_progressBar->setValue(m_progressBar->maximum());
    setStatus(kDone);
    // Unlike endWithoutUpdate(), the window stays open until the user presses the button.
    finishRun(Outcome::Installed);
}

void UpdateWindow::onInstallFailed(UpdateRun::InstallFailure failure, const QString& reason)
{
    switch (failure) {
    case UpdateRun::InstallFailure::Network:
        setStatus(kNetworkFailure, installFailureText(failure, reason));
        break;
    case UpdateRun::InstallFailure::Verification:
        setStatus(u"失败-校验未通过:"_s + reason + u"."_s, installFailureText(failure, reason));
        break;
    case UpdateRun::InstallFailure::Swap:
        setStatus(u"失败-无法替换主程序:"_s + reason, installFailureText(failure, reason));
        break;
    case UpdateRun::InstallFailure::NotWritable:
        // For NotWritable the reason already is the full text, so it also serves as the tooltip.
        setStatus(u"失败-"_s + reason, reason);
        break;
    }
    // The same detail text also goes under the finished heading in the status box.
    finishRun(Outcome::Failed, installFailureText(failure, reason));
}

void UpdateWindow::setStatus(const QString& text, const QString& detail)
{
    QTableWidgetItem* item = m_grid->item(0, 1);
    item->setText(text);
    // Without a separate detail, the tooltip repeats the cell text.
    item->setToolTip(detail.isEmpty() ? text : detail);
}

void UpdateWindow::finishRun(Outcome outcome, const QString& detail)
{
    m_outcome = outcome;
    m_title->setText(kFinished);
    // The detail goes on a second line under the finished text.
    m_msgCaption->setText(detail.isEmpty() ? kFinished : kFinished + u"\n"_s + detail);
    m_progressBar->hide();
    m_cancel->setText(kDone);
}

void UpdateWindow::cancelClick()
{
    close();
}

void UpdateWindow::closeEvent(QCloseEvent* event)
{
    // m_closing makes a second close event skip the question and the cancel.
    if (!m_closing)
        endRunOnClose();
    event->accept();
}

void UpdateWindow::endRunOnClose()
{
    m_closing = true;
    m_timer.stop();
    m_pause.stop();
    // Finished runs offer to start the main program; unfinished ones are cancelled without asking.
    if (runFinished()) {
        if (m_ctx.prompter->askYesNo(kCaption, startQuestion(m_outcome), Prompter::Icon::Question))
            startMainProgram();
    } else {
        // Closed during the run: the transfer stops and nothing on disk changes.
        m_run->cancel();
    }
    // Emitted on every first close, whether the run ended or was cancelled.
    emit closed();
}

void UpdateWindow::startMainProgram()
{
    const QString program = m_run->files().main;
    // The main program starts detached in the program folder with the arguments from the context;
    // if it does not start, only a warning is shown.
    if (!QProcess::startDetached(program, m_ctx.mainProgramArguments, m_ctx.config.programFolder)) {
        m_ctx.prompter->showMessage(kCaption, u"无法启动主程序 "_s + QDir::toNativeSeparators(program),
                                    Prompter::Icon::Warning);
    }
}

} // namespace qm
