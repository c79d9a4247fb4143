/*
 * Builds a dialog that collects item links in a plain-text list, either pasted by the user or
 * gathered by a shop search, and stores them for the group set by setGroupId. A search runs
 * searchClick → ShopCrawler::start; the crawler's linesChanged rewrites the list, and its finished
 * signal reaches onFinished, which may run the intake. "添加至下载源" runs startDownloadClick → optional
 * short-link resolving and correction → checkLinkLines → runIntake. The intake and the short-link
 * step run inside these calls. stopWork and reject reach them only through m_work, m_workCancelled
 * and m_closeAfterWork, which the running step reads between lines or when it returns.
 */
#include "add_url_dialog.h"

#include "core/http_client.h"
#include "core/text_file.h"
#include "core/text_helpers.h"
#include "crawler/link_intake.h"
#include "crawler/shop_crawler.h"
#include "crawler/short_links.h"
#include "store/store.h"
#include "widgets/open_external.h"
#include "widgets/progress_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Caption of notices and questions; error messages use their own caption.
constexpr auto kCaption = u"提示";

} // namespace

AddUrlDialog::AddUrlDialog(Database& db, Prompter& prompter, const ShopSites& sites, QWidget* parent)
    : QDialog(parent)
    , m_db(db)
    , m_prompter(prompter)
    , m_sites(sites)
{
    setObjectName(u"addUrlDialog"_s);
    setWindowTitle(u"添加单个宝贝链接(URL)"_s);
    QFont font(u"宋体"_s);
    font.setPixelSize(12);
    setFont(font);
    // Its own size where the screen has room; on a small screen (or at a large
    // scale) as large as the screen, the address list giving way.
    const QSize wanted(848, 498);
    // On an 800×600 available area the dialog starts at 800×498; with no screen yet, the wanted
    // size is used as is.
    resize(screen() ? wanted.boundedTo(screen()->availableGeometry().size()) : wanted);

    m_searchBar = buildSearchBar();
    // Hidden until showSearchBar(true); the list and the buttons work without it.
    m_searchBar->hide();

    auto* listLabel = new QLabel(u"请输入要下载的宝贝地址(一行一个宝贝地址):"_s, this);
    auto* noteLabel = new QLabel(u"注：如果单个宝贝，直接将宝贝链接地址粘贴到下面即可"_s, this);
    m_url = new QPlainTextEdit(this);
    m_url->setObjectName(u"url"_s);
    m_url->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Every edit refreshes the "共 N 项" count, including setPlainText from the crawler or from the
    // correction.
    connect(m_url, &QPlainTextEdit::textChanged, this, &AddUrlDialog::updateCount);

    QHBoxLayout* options = buildOptionsRow();
    buildDebugAndStatus();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 0);
    layout->addWidget(m_searchBar);
    layout->addWidget(listLabel);
    layout->addWidget(noteLabel);
    layout->addWidget(m_url, 1);
    layout->addWidget(m_debug);
    layout->addLayout(options);
    layout->addWidget(m_statusBar);

    // Created before connectCrawler, which wires the crawler's captionChanged to this panel; a
    // null receiver would leave that connection unmade.
    m_panel = new ProgressPanel(u"正在搜索中"_s, this);
    m_panel->cancelButton()->setObjectName(u"cancel2"_s);
    // The panel's "取消" goes through stopWork, so it stops whichever work is running, not only the
    // crawl.
    connect(m_panel, &ProgressPanel::cancelClicked, this, &AddUrlDialog::stopWork);

    connectCrawler();

    auto* debugKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I), this);
    connect(debugKey, &QShortcut::activated, this, &AddUrlDialog::toggleDebug);
    updateCount();
}

AddUrlDialog::~AddUrlDialog() = default;

QHBoxLayout* AddUrlDialog::buildOptionsRow()
{
    m_check = new QCheckBox(u"使用自动校正宝贝地址"_s, this);
    m_check->setObjectName(u"check"_s);
    // Auto-correction, and with it short-link resolving, is on by default; startDownloadClick
    // skips both when it is off.
    m_check->setChecked(true);

    // "降低搜索速度间隔: [ 3 ] 秒": the seconds box as wide as its largest value needs.
    auto* slowBox = new QWidget(this);
    m_slow = new QCheckBox(u"降低搜索速度间隔:"_s, slowBox);
    m_slow->setObjectName(u"slow"_s);
    m_seconds = new QSpinBox(slowBox);
    m_seconds->setObjectName(u"seconds"_s);
    // The interval is 1 to 3600 seconds, 3 by default, and the box stays disabled until "降低搜索速度间隔"
    // is ticked.
    m_seconds->setRange(1, 3600);
    m_seconds->setValue(3);
    m_seconds->setEnabled(false);
    auto* slowRow = new QHBoxLayout(slowBox);
    slowRow->setContentsMargins(0, 0, 0, 0);
    slowRow->setSpacing(4);
    slowRow->addWidget(m_slow);
    slowRow->addWidget(m_seconds);
    slowRow->addWidget(new QLabel(u"秒"_s, slowBox));
    // This lambda reads m_crawler, which connectCrawler creates after this row is built; it runs
    // only on user input, and by then the crawler exists.
    const auto applyInterval = [this] {
        m_seconds->setEnabled(m_slow->isChecked());
        m_crawler->setSlow(m_slow->isChecked(), m_seconds->value());
    };
    connect(m_slow, &QCheckBox::clicked, this, applyInterval);
    connect(m_seconds, &QSpinBox::valueChanged, this, applyInterval);

    m_clearCache = new QCheckBox(u"自动清理缓存"_s, this);
    m_clearCache->setObjectName(u"clearCache"_s);

    // The href is a placeholder: urlLabelClick opens the address kept in the label's tooltip
    // instead.
    m_browserLink = new QLabel(u"<a href=\"#\">解除淘宝搜索限制</a>"_s, this);
    m_browserLink->setObjectName(u"browserLink"_s);
    m_browserLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(m_browserLink, &QLabel::linkActivated, this, &AddUrlDialog::urlLabelClick);

    m_startDownload = new QPushButton(u"添加至下载源"_s, this);
    m_startDownload->setObjectName(u"startDownload"_s);
    connect(m_startDownload, &QPushButton::clicked, this, &AddUrlDialog::startDownloadClick);
    m_cancel = new QPushButton(u"取消"_s, this);
    m_cancel->setObjectName(u"cancelButton"_s);
    // Off so that Enter in the dialog presses neither button; a QPushButton in a QDialog is
    // auto-default otherwise.
    m_cancel->setAutoDefault(false);
    m_startDownload->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &AddUrlDialog::cancelClick);

    auto* options = new QHBoxLayout;
    options->addWidget(m_check);
    options->addSpacing(12);
    options->addWidget(slowBox);
    options->addSpacing(12);
    options->addWidget(m_clearCache);
    options->addSpacing(12);
    options->addWidget(m_browserLink);
    options->addStretch();
    options->addWidget(m_startDownload);
    options->addWidget(m_cancel);
    return options;
}

void AddUrlDialog::buildDebugAndStatus()
{
    m_debug = new QPlainTextEdit(this);
    m_debug->setObjectName(u"debug"_s);
    m_debug->setReadOnly(true);
    // At most 2000 lines are kept, and the oldest are dropped first.
    m_debug->setMaximumBlockCount(2000);
    m_debug->setFixedHeight(90);
    m_debug->hide();

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(u"statusBar"_s);
    m_statusBar->setSizeGripEnabled(false);
    m_count = new QLabel(this);
    // Stretch 1 lets the count take the width of the status bar.
    m_statusBar->addWidget(m_count, 1);
}

void AddUrlDialog::connectCrawler()
{
    ShopCrawler::Controls controls;
    // These getters read the widgets each time the crawler calls them, so the crawler sees the
    // fields and the list as they are at that moment.
    controls.address = [this] { return m_address->text(); };
    controls.keyword = [this] { return m_keyword->text(); };
    // Clamped so that an empty combo (index -1) still gives a valid kind, here 0.
    controls.type = [this] { return ShopType(qBound(0, m_type->currentIndex(), kShopTypeCount - 1)); };
    controls.lines = [this] { return splitLines(m_url->toPlainText()); };
    m_crawler = new ShopCrawler(m_sites, controls, this);
    m_shortLinks = new ShortLinkResolver(this);
    connect(m_crawler, &ShopCrawler::requestSent, this, [this](const QString& request) {
        debug(request);
        // The last request doubles as the target of the "解除淘宝搜索限制" link.
        m_browserLink->setToolTip(request);
    });
    connect(m_crawler, &ShopCrawler::laterPageQuery, this, &AddUrlDialog::debug);
    connect(m_crawler, &ShopCrawler::pageFetched, this, &AddUrlDialog::debug);
    connect(m_crawler, &ShopCrawler::captionChanged, m_panel, &ProgressPanel::setCaption);
    connect(m_crawler, &ShopCrawler::linesChanged, this,
            [this](const QStringList& lines) { m_url->setPlainText(lines.join(u'\n')); });
    connect(m_crawler, &ShopCrawler::finished, this, &AddUrlDialog::onFinished);
}

QWidget* AddUrlDialog::buildSearchBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(u"panelSearch"_s);
    m_type = new QComboBox(bar);
    m_type->setObjectName(u"type"_s);
    // Items are added in enum order, so a combo index equals its ShopType value; the casts from
    // currentIndex rely on this.
    for (int i = 0; i < kShopTypeCount; ++i)
        m_type->addItem(shopTypeCaption(ShopType(i)));
    m_address = new QLineEdit(bar);
    m_address->setObjectName(u"taobaoUrl"_s);
    m_keyword = new QLineEdit(bar);
    m_keyword->setObjectName(u"keyword"_s);
    m_keyword->setFixedWidth(140);
    m_search = new QPushButton(u"搜索"_s, bar);
    m_search->setObjectName(u"search"_s);
    m_search->setAutoDefault(false);
    connect(m_search, &QPushButton::clicked, this, &AddUrlDialog::searchClick);

    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(new QLabel(u"店铺类型:"_s, bar));
    layout->addWidget(m_type);
    layout->addWidget(new QLabel(u" 淘宝店铺首页或分类地址:"_s, bar));
    layout->addWidget(m_address, 1);
    layout->addWidget(new QLabel(u"关键字: "_s, bar));
    layout->addWidget(m_keyword);
    layout->addWidget(m_search);
    return bar;
}

void AddUrlDialog::showSearchBar(bool visible)
{
    m_searchBar->setVisible(visible);
}

void AddUrlDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from minimized; only
    // a show by the program reloads the fields and clears the list.
    if (!event->spontaneous())
        loadSearchFields();
}

void AddUrlDialog::loadSearchFields()
{
    try {
        // Reading the settings may throw DbError; the error is shown, and the list is still
        // cleared below.
        m_address->setText(readParameter(m_db, Setting::CrawlShopAddress).trimmed());
        m_keyword->setText(readParameter(m_db, Setting::CrawlKeyword).trimmed());
        const int type = readNumber(m_db, Setting::CrawlShopType);
        // A stored value outside 0..kShopTypeCount-1, such as -1, selects the first kind.
        m_type->setCurrentIndex(type >= 0 && type < kShopTypeCount ? type : 0);
    } catch (const DbError& error) {
        m_prompter.showMessage(u"错误"_s, error.message(), Prompter::Icon::Error);
    }
    m_url->clear();
    updateCount();
}

void AddUrlDialog::updateCount()
{
    // The lines of the text, without copying it: a final line break starts no line.
    const QTextDocument* document = m_url->document();
    // A QTextDocument always has at least one block, and a block's length counts its terminator,
    // so an empty last block has length 1. For "a\nb\n" there are 3 blocks with an empty last one,
    // giving 2; the empty text gives 1 - 1 = 0.
    int lines = document->blockCount();
    if (document->lastBlock().length() <= 1)
        --lines;
    m_count->setText(u"共 "_s + QString::number(lines) + u" 项"_s);
}

void AddUrlDialog::debug(const QString& text)
{
    // Text sent while the log is hidden is dropped, not buffered.
    if (m_debug->isVisible())
        m_debug->appendPlainText(text);
}

void AddUrlDialog::toggleDebug()
{
    m_debug->setVisible(!m_debug->isVisible());
}

void AddUrlDialog::searchClick()
{
    if (m_pausing || m_work != Work::None)
        return; // a search is already on its way out of its short pause, or links are being added
    const auto type = ShopType(qBound(0, m_type->currentIndex(), kShopTypeCount - 1));
    const ShopAddress shop = normalizeShopAddress(m_address->text(), type, m_sites);
    // In this case the typed text is left as it was; in the next case the normalized address
    // replaces it and is selected for editing.
    if (shop.domainMissing) {
        m_prompter.showMessage(QString::fromUtf16(kCaption), shop.message, Prompter::Icon::Warning);
        m_address->setFocus();
        return;
    }
    m_address->setText(shop.address);
    if (!shop.ok()) {
        m_prompter.showMessage(QString::fromUtf16(kCaption), shop.message, Prompter::Icon::Warning);
        m_address->setFocus();
        m_address->selectAll();
        return;
    }
    const QString keyword = m_keyword->text().trimmed();
    // Saved before the crawl so that the next showing of the dialog loads them; a database error
    // leaves the search unstarted.
    try {
        writeParameter(m_db, Setting::CrawlShopAddress, shop.address);
        writeParameter(m_db, Setting::CrawlKeyword, keyword);
        writeNumber(m_db, Setting::CrawlShopType, int(type));
    } catch (const DbError& error) {
        m_prompter.showMessage(u"错误"_s, error.message(), Prompter::Icon::Error);
        return;
    }
    // m_pausing is true only during the pause, so a second click on "搜索" while it lasts returns at
    // the guard above.
    m_pausing = true;
    pauseWithMessages(100);
    m_pausing = false;
    showPanel(u"正在搜索中..."_s);
    // Cleared before start, so the list shows only what this search gathers.
    m_url->clear();
    if (m_clearCache->isChecked())
        m_crawler->clearSession();
    // Passed on every start, so the crawl uses the current tick and seconds even if they were not
    // touched since the last search.
    m_crawler->setSlow(m_slow->isChecked(), m_seconds->value());
    m_crawler->start(shop.address, keyword, type);
}

void AddUrlDialog::showPanel(const QString& caption)
{
    m_panel->setCaption(caption);
    m_panel->placeCentred();
    m_panel->show();
    m_panel->raise();
}

void AddUrlDialog::onFinished(const PageDecision& decision)
{
    // Message and NetworkFailure hide the panel, Complete asks before storing, Failure leaves the
    // panel up, and SilentStop and NextPage change nothing here.
    switch (decision.kind) {
    case PageDecision::Message:
        m_panel->hide();
        m_prompter.showMessage(QString::fromUtf16(kCaption), decision.message, decision.icon);
        break;
    case PageDecision::NetworkFailure: {
        m_panel->hide();
        QString text = decision.message;
        // Counted from the list as it is now, after the crawler's last linesChanged; with 0 links
        // the extra sentence is left out.
        const qsizetype found = splitLines(m_url->toPlainText()).size();
        if (found > 0)
            text += u"\r\n\r\n已搜索到的 "_s + QString::number(found) +
                    u" 个宝贝链接保留在列表中,可按\"添加至下载源\"添加."_s;
        m_prompter.showMessage(u"错误"_s, text, Prompter::Icon::Error);
        break;
    }
    case PageDecision::Complete:
        // "No" hides the panel and keeps the gathered lines for editing or for a later "添加至下载源".
        if (m_prompter.askYesNo(QString::fromUtf16(kCaption), decision.message, Prompter::Icon::Question))
            runIntake(splitLines(m_url->toPlainText()), decision.layout);
        else
            m_panel->hide();
        break;
    case PageDecision::Failure:
        // The panel stays; the user closes it with its "取消".
        m_prompter.showMessage(u"错误"_s, decision.message, Prompter::Icon::Error);
        break;
    case PageDecision::SilentStop:
    case PageDecision::NextPage:
        break;
    }
}

void AddUrlDialog::runIntake(const QStringList& lines, LinkLayout layout, qsizetype ignored)
{
    m_crawler->cancel(); // no page may come in behind the intake
    // Set before the panel shows, so that its "取消" lands in stopWork's Intake branch rather than
    // cancelling the crawl again.
    m_work = Work::Intake;
    m_workCancelled = false;
    showPanel(intakeCaption(0, lines.size()));
    QElapsedTimer clock;
    clock.start();
    // Starting at -1000 makes the first progress call paint, since elapsed - (-1000) is at least
    // 40; after that, the caption is painted only once 40 ms have passed.
    qint64 captionAt = -1000;
    const IntakeResult result = addLinksToSource(
        m_db, lines, layout, m_groupId,
        [&](qsizetype i, qsizetype n) {
            // The caption is set a few times a second: painting it for every
            // line would take longer than storing the line.
            if (i == n || clock.elapsed() - captionAt >= 40) {
                m_panel->setCaption(intakeCaption(i, n));
                captionAt = clock.elapsed();
            }
            // Lets clicks on "取消" and on the dialog's close arrive; the return value carries
            // m_workCancelled back to addLinksToSource.
            QApplication::processEvents();
            return !m_workCancelled;
        },
        [](int ms) {
            // The window stays live while another program gets its turn.
            QEventLoop wait;
            QTimer::singleShot(ms, &wait, &QEventLoop::quit);
            wait.exec();
        });
    // Cleared before any message box, so stopWork and reject treat clicks made during the message
    // as idle.
    m_work = Work::None;
    if (!result.error.isEmpty()) {
        // What was stored stays stored; the panel stays until its "取消".
        m_prompter.showMessage(u"错误"_s, result.error + u"\r\n"_s + intakeSummary(result),
                               Prompter::Icon::Error);
        // A close requested during the intake is carried out here: the result is Accepted when at
        // least one row was stored, otherwise the dialog is rejected.
        if (m_closeAfterWork) {
            m_closeAfterWork = false;
            m_panel->hide();
            if (result.stored > 0)
                accept();
            else
                QDialog::reject();
        }
        return;
    }
    // Also reached after a cancel without error; the summary then tells what was stored, and the
    // dialog closes with OK.
    m_closeAfterWork = false;
    m_panel->hide();
    m_prompter.showMessage(QString::fromUtf16(kCaption), intakeSummary(result, ignored),
                           Prompter::Icon::Information);
    accept();
}

bool AddUrlDialog::resolveShortLinks(const QStringList& links, ShortLinkAnswers* answers)
{
    m_work = Work::Resolving;
    m_workCancelled = false;
    // Starts at "(0/n)"; the resolver's progress signal updates it.
    showPanel(u"正在解析短链接...(0/"_s + QString::number(links.size()) + u')');
    // Kept in a handle and removed once resolve returns, so repeated calls do not stack caption
    // handlers.
    const QMetaObject::Connection progress =
        connect(m_shortLinks, &ShortLinkResolver::progress, m_panel, [this](qsizetype i, qsizetype n) {
            m_panel->setCaption(u"正在解析短链接...("_s + QString::number(i) + u'/' + QString::number(n) +
                                u')');
        });
    *answers = m_shortLinks->resolve(links, m_sites);
    disconnect(progress);
    // Reset before the panel hides, so a later "取消" on the panel falls through to stopping the
    // crawl.
    m_work = Work::None;
    m_panel->hide();
    // A close requested during resolving closes the dialog at once, without correction or intake,
    // and false tells the caller to stop.
    if (m_closeAfterWork) {
        m_closeAfterWork = false;
        QDialog::reject();
        return false;
    }
    return !m_workCancelled;
}

void AddUrlDialog::startDownloadClick()
{
    if (m_work != Work::None)
        return;
    // The crawl stops here: the lines it gathered so far are the ones added.
    m_crawler->cancel();
    m_panel->hide();
    // Blank lines alone count as empty: "  \n\n" trims to nothing, and only the warning appears.
    if (m_url->toPlainText().trimmed().isEmpty()) {
        m_prompter.showMessage(QString::fromUtf16(kCaption), emptyLinkListMessage(m_sites),
                               Prompter::Icon::Warning);
        m_url->setFocus();
        return;
    }
    QStringList lines = splitLines(m_url->toPlainText());
    ShortLinkAnswers answers;
    if (m_check->isChecked()) {
        // The answers stay empty when auto-correction is off or the list holds no short links;
        // both later calls receive them either way.
        const QStringList shortLinks = shortLinksIn(lines);
        if (!shortLinks.isEmpty() && !resolveShortLinks(shortLinks, &answers))
            return;
        const QStringList corrected = autoCorrectLinks(lines, m_sites, answers);
        // The list is rewritten only when the correction changed a line, because setPlainText
        // clears the undo history and moves the cursor.
        if (corrected != lines) {
            lines = corrected;
            m_url->setPlainText(lines.join(u'\n'));
        }
    }
    // Lines are checked after correction, so the good ones are in their corrected form.
    const LinkLineCheck check = checkLinkLines(lines, m_sites, answers);
    if (check.good.isEmpty() && !check.hasProblems()) {
        // Only lines without an address: nothing to add.
        m_prompter.showMessage(QString::fromUtf16(kCaption), emptyLinkListMessage(m_sites),
                               Prompter::Icon::Warning);
        m_url->setFocus();
        return;
    }
    // Every line that holds an address is wrong: nothing is stored, and the list stays for
    // editing.
    if (check.good.isEmpty()) {
        m_prompter.showMessage(QString::fromUtf16(kCaption), wrongLinksMessage(check, m_sites),
                               Prompter::Icon::Warning);
        m_url->setFocus();
        return;
    }
    // Some lines are wrong: the user may add the others (one question is enough).
    const QString question = check.hasProblems() ? partialLinksQuestion(check) : u"是否确认添加至下载源?"_s;
    // On "No", focus returns to the list only when there are wrong lines to edit.
    if (!m_prompter.askYesNo(QString::fromUtf16(kCaption), question, Prompter::Icon::Question)) {
        if (check.hasProblems())
            m_url->setFocus();
        return;
    }
    // check.ignored is passed on so that the summary can count the lines left out for holding no
    // address.
    runIntake(check.good, LinkLayout::Full, check.ignored);
}

void AddUrlDialog::stopWork()
{
    // The Intake and Resolving branches only raise flags (and cancel the resolver); the running
    // step sees them, hides the panel and, if m_closeAfterWork is set, closes the dialog.
    switch (m_work) {
    case Work::Intake:
        // The intake stops before its next line; the panel goes when it has.
        m_workCancelled = true;
        return;
    case Work::Resolving:
        m_workCancelled = true;
        m_shortLinks->cancel();
        return;
    case Work::None:
        break;
    }
    // The lines gathered so far stay in the list.
    m_crawler->cancel();
    m_panel->hide();
}

void AddUrlDialog::cancelClick()
{
    reject();
}

void AddUrlDialog::reject()
{
    // QDialog sends Esc here, and through closeEvent the window's close button too; while work
    // runs, the dialog stays open and closes once the work returns.
    if (m_work != Work::None) {
        // The running work stops first, then the dialog closes.
        m_closeAfterWork = true;
        stopWork();
        return;
    }
    // However the dialog is closed, the page loop stops with it.
    m_crawler->cancel();
    m_panel->hide();
    QDialog::reject();
}

void AddUrlDialog::done(int result)
{
    // Both accept and reject end in done, so the crawler and the resolver are cancelled however
    // the dialog finishes.
    m_crawler->cancel();
    m_shortLinks->cancel();
    QDialog::done(result);
}

void AddUrlDialog::closeEvent(QCloseEvent* event)
{
    // QDialog::closeEvent then calls reject, which may keep the dialog open while work runs; the
    // crawl is stopped either way.
    m_crawler->cancel();
    QDialog::closeEvent(event);
}

void AddUrlDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Keeps the progress panel centred over the dialog as the dialog changes size.
    m_panel->placeCentred();
}

void AddUrlDialog::urlLabelClick()
{
    const QString last = m_browserLink->toolTip();
    // Before the first request the tooltip is empty, and the click does nothing; tolerant parsing
    // accepts the request text as it was sent.
    if (!last.isEmpty())
        openExternally(m_prompter, QUrl(last, QUrl::TolerantMode),
                       u"无法打开网页地址:"_s + last + u"\r\n没有找到能打开网页的浏览器."_s);
}

} // namespace qm
