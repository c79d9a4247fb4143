// Every window and dialog fits a small screen: 1366×768 at 150 % (a common
// laptop) and 1024×768 at 100 %. A window at its minimum size lies within the
// screen's room (less a title bar and a task bar), and every button, check
// box, tool bar entry and menu of it lies inside it, where it can be reached
// (inside a scrolling area, by scrolling). The screen and the scale are fixed
// when the application object is made, so each screen is tried in a child
// process of this test program.

#include "app/about_box.h"
#include "app/main_window.h"
#include "app/splash_window.h"
#include "crawler/add_url_dialog.h"
#include "list/move_to_group_dialog.h"
#include "rules/listing_rules_dialog.h"
#include "test_util.h"
#include "updater/update_window.h"
#include "widgets/download_question_dialog.h"
#include "widgets/file_dialogs.h"
#include "widgets/widget_prompter.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// Set in the child: the screen it runs on, for the messages.
constexpr char kChildScreen[] = "QM_FIT_CHILD_SCREEN";
// Set in the child: the size of the screen it stands for, in device pixels
// (a real screen, wine's, may be larger).
constexpr char kChildRoom[] = "QM_FIT_CHILD_ROOM";

// Device pixels a window cannot use: its title bar and the task bar.
constexpr int kReservedDevicePixels = 72;

// The room a window has on the screen, in the program's own pixels.
QSize screenRoom()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    QSize available = screen->availableGeometry().size();
    if (const QStringList room = qEnvironmentVariable(kChildRoom).split(u'x'); room.size() == 2)
        available = available.boundedTo(QSize(qFloor(room[0].toInt() / screen->devicePixelRatio()),
                                              qFloor(room[1].toInt() / screen->devicePixelRatio())));
    const int reserved = qCeil(kReservedDevicePixels / screen->devicePixelRatio());
    return {available.width(), available.height() - reserved};
}

QSize minimumOf(QWidget* window)
{
    QSize size = window->layout() ? window->layout()->totalMinimumSize() : window->minimumSizeHint();
    return size.expandedTo(window->minimumSize()).expandedTo(window->minimumSizeHint());
}

// True when the widget lies inside a scrolling area's viewport of the window:
// it is reached by scrolling.
bool insideScrollArea(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(up->parentWidget()) &&
            up == static_cast<const QAbstractScrollArea*>(up->parentWidget())->viewport())
            return true;
    }
    return false;
}

// What of the window lies outside it or is cut by its parent, by name.
QStringList unreachable(QWidget* window)
{
    QStringList out;
    const auto name = [](const QWidget* w) {
        const auto* button = qobject_cast<const QAbstractButton*>(w);
        return u"%1 \"%2\" (%3)"_s.arg(QString::fromLatin1(w->metaObject()->className()),
                                       button ? button->text() : QString(), w->objectName());
    };
    QList<QWidget*> controls;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        controls.append(button);
    for (QLineEdit* field : window->findChildren<QLineEdit*>())
        controls.append(field);
    for (QWidget* control : std::as_const(controls)) {
        if (!control->isVisibleTo(window) || control->window() != window || insideScrollArea(control, window))
            continue;
        // Inside every widget up to the window: none cuts it off.
        QRect rect(QPoint(0, 0), control->size());
        for (QWidget* w = control; w != window; w = w->parentWidget()) {
            rect.translate(w->pos());
            if (!QRect(QPoint(0, 0), w->parentWidget()->size()).contains(rect)) {
                out.append(name(control) + u" cut by "_s + name(w->parentWidget()));
                break;
            }
            rect = rect.intersected(QRect(QPoint(0, 0), w->parentWidget()->size()));
        }
    }
    // Tool bar entries are not put behind the tool bar's extension button;
    // every menu of the menu bar shows.
    for (QToolBar* bar : window->findChildren<QToolBar*>()) {
        for (QAction* action : bar->actions()) {
            QWidget* shown = bar->widgetForAction(action);
            if (!action->isSeparator() && shown && !shown->isVisibleTo(window))
                out.append(u"tool bar entry \"%1\" hidden"_s.arg(action->text()));
        }
    }
    for (QMenuBar* bar : window->findChildren<QMenuBar*>()) {
        for (QAction* action : bar->actions()) {
            if (!bar->rect().contains(bar->actionGeometry(action)))
                out.append(u"menu \"%1\" cut"_s.arg(action->text()));
        }
    }
    return out;
}

// The window at its minimum size fits the screen, and all of it can be reached.
void expectFits(QWidget* window, const QString& what)
{
    const QSize room = screenRoom();
    const QSize minimum = minimumOf(window);
    const QString where = qEnvironmentVariable(kChildScreen);
    // What asks for the width, when it is too much.
    QStringList parts;
    for (const QWidget* part : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (part->isVisible())
            parts.append(u"%1 %2"_s
                             .arg(part->objectName().isEmpty()
                                      ? QString::fromLatin1(part->metaObject()->className())
                                      : part->objectName())
                             .arg(part->minimumSizeHint().width()));
    }
    EXPECT_LE(minimum.width(), room.width())
        << qPrintable(what) << " on " << qPrintable(where) << " (" << qPrintable(parts.join(u", "_s)) << ")";
    EXPECT_LE(minimum.height(), room.height()) << qPrintable(what) << " on " << qPrintable(where);
    // As it opens: within the screen.
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_LE(window->width(), available.width()) << qPrintable(what) << " on " << qPrintable(where);
    EXPECT_LE(window->height(), available.height()) << qPrintable(what) << " on " << qPrintable(where);
    // As large as the screen lets it be, and as small as it may be.
    for (const QSize size : {window->size().boundedTo(room), minimum.boundedTo(room)}) {
        window->resize(size);
        QApplication::processEvents();
        const QStringList cut = unreachable(window);
        EXPECT_TRUE(cut.isEmpty()) << qPrintable(what) << " at " << size.width() << "x" << size.height()
                                   << " on " << qPrintable(where) << ":\n"
                                   << qPrintable(cut.join(u'\n'));
    }
}

// Checks the modal window that shows next, then closes it.
void checkNextModal(const QString& what)
{
    QTimer::singleShot(0, [what] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            ADD_FAILURE() << qPrintable(what) << " did not show";
            return;
        }
        expectFits(modal, what);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
}

class WindowFit : public MainWindowTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildScreen))
            GTEST_SKIP() << "runs in the child processes of WindowFitScreens.EveryWindowFitsSmallScreens";
    }
};

TEST_F(WindowFit, MainWindow)
{
    // Qt's offscreen screen on Windows reads no system fonts (only those in
    // its own folder, of which there are none): its text widths are no
    // Windows program's. Under wine the main window is judged on wine's own
    // screen, with the fonts wine gives.
    if (underWine() && QGuiApplication::platformName() != u"windows"_s)
        GTEST_SKIP() << "under wine the main window is judged on wine's screen (offscreen: "
                     << QFontDatabase::families().size() << " font families, "
                     << qPrintable(QApplication::font().family()) << ")";
    // There, in the message font of a Chinese Windows 10 and 11 (Microsoft
    // YaHei UI, 9 pt), which Qt takes as the program's font there; wine's
    // own is a smaller one (scripts/windows/wine-fonts.sh gives the name a font).
    if (underWine()) {
        if (!QFontDatabase::hasFamily(u"Microsoft YaHei UI"_s))
            GTEST_SKIP() << "wine has no font named Microsoft YaHei UI: see scripts/windows/wine-fonts.sh";
        QApplication::setFont(QFont(u"Microsoft YaHei UI"_s, 9));
    }
    openWindow();
    // For the log: what the window asks for, and with which font.
    const QSize minimum = minimumOf(window.get());
    const QSize room = screenRoom();
    std::printf("fit: main window at least %dx%d, room %dx%d, %s, font %s %gpt\n", minimum.width(),
                minimum.height(), room.width(), room.height(), qPrintable(QGuiApplication::platformName()),
                qPrintable(QApplication::font().family()), QApplication::font().pointSizeF());
    expectFits(window.get(), u"主窗口"_s);
}

TEST_F(WindowFit, Dialogs)
{
    openWindow();
    const std::pair<QString, std::function<QWidget*()>> dialogs[] = {
        {u"铺货规则"_s, [&] { return new ListingRulesDialog(ListingRules{}, window.get()); }},
        {u"搜索添加对方店铺宝贝"_s,
         [&] { return new AddUrlDialog(store.db, prompter, ShopSites{}, window.get()); }},
        {u"移动到组"_s, [&] { return new MoveToGroupDialog(store.db, prompter, window.get()); }},
        {u"开始下载"_s,
         [&] {
             DownloadQuestion question;
             question.count = 300;
             question.notes = u"注意: 采用页面价格时, 没有页面价格的宝贝按接口价格下载."_s;
             question.packagedBefore = 120;
             question.package = QDir::home().filePath(u"QMDownload/淘宝助理数据包_2612171240.csv"_s);
             question.newPackage = QDir::home().filePath(u"QMDownload/淘宝助理数据包_2612171240(1).csv"_s);
             return new DownloadQuestionDialog(question, window.get());
         }},
        {u"关于"_s, [&] { return new AboutBox(u"1.0.0.0"_s, settings, window.get()); }},
        {u"启动画面"_s, [&] { return new SplashWindow(); }},
        {u"在线升级"_s, [&] { return new UpdateWindow(UpdateWindowContext{}); }},
    };
    for (const auto& [what, make] : dialogs) {
        std::unique_ptr<QWidget> dialog(make());
        dialog->show();
        QApplication::processEvents();
        expectFits(dialog.get(), what);
    }
}

// A number field is never narrower than its longest value (最低价 "100000000.00"),
// also in the rules dialog at its smallest on a small screen.
TEST_F(WindowFit, NumberFieldsShowTheirLongestValue)
{
    ListingRules rules;
    rules.price.bands = {PriceBand{Money::fromCents(0), Money::fromCents(10'000'000'000), 10'000, Money()}};
    ListingRulesDialog dialog(rules);
    dialog.show();
    dialog.resize(minimumOf(&dialog).boundedTo(screenRoom()));
    QApplication::processEvents();
    const auto textWidth = [](const QWidget* field, const QString& text) {
        return field->fontMetrics().horizontalAdvance(text);
    };
    const std::pair<QString, QString> fields[] = {{u"minimumPrice"_s, u"100000000.00"_s},
                                                  {u"postageId"_s, u"999999999999999999"_s},
                                                  {u"quantity"_s, u"1000000"_s}};
    for (const auto& [name, longest] : fields) {
        auto* field = dialog.findChild<QLineEdit*>(name);
        ASSERT_NE(field, nullptr) << qPrintable(name);
        EXPECT_GE(field->contentsRect().width() - field->textMargins().left() - field->textMargins().right(),
                  textWidth(field, longest))
            << qPrintable(name) << " on " << qPrintable(qEnvironmentVariable(kChildScreen));
    }
    auto* bands = dialog.findChild<QTableWidget*>(u"priceBands"_s);
    for (int column = 0; column < bands->columnCount(); ++column)
        EXPECT_GE(bands->columnWidth(column), textWidth(bands, u"100000000.00"_s)) << column;

    // The search's interval in seconds, up to 3600.
    AddUrlDialog links(store.db, prompter, ShopSites{});
    links.show();
    QApplication::processEvents();
    auto* seconds = links.findChild<QSpinBox*>(u"seconds"_s);
    ASSERT_NE(seconds, nullptr);
    QStyleOptionSpinBox option;
    option.initFrom(seconds);
    option.subControls = QStyle::SC_SpinBoxEditField;
    const QRect edit =
        seconds->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, seconds);
    EXPECT_GE(edit.width(), textWidth(seconds, QString::number(seconds->maximum())));
}

// The boxes and the file dialog of the dialog seam, with a short and a long text.
TEST_F(WindowFit, MessageBoxesAndFileDialogs)
{
    openWindow();
    WidgetPrompter boxes(window.get());
    checkNextModal(u"提示"_s);
    boxes.showMessage(u"提示"_s, u"请先选择要下载的宝贝."_s, Prompter::Icon::Information);
    checkNextModal(u"长提示"_s);
    boxes.showMessage(u"提示"_s, u"第一行的说明文字\n"_s.repeated(200), Prompter::Icon::Warning);
    checkNextModal(u"复制提示"_s);
    boxes.showMessageWithCopy(u"提示"_s, u"已生成数据包"_s, u"/tmp/a.csv"_s, Prompter::Icon::Information);
    checkNextModal(u"问题"_s);
    boxes.askYesNo(u"提示"_s, u"是否开始下载?"_s, Prompter::Icon::Question);
    checkNextModal(u"输入"_s);
    boxes.askText(u"新建组"_s, u"请输入组名:"_s, {});
#ifndef Q_OS_WIN
    // Windows shows the system's own file dialog.
    checkNextModal(u"存放位置"_s);
    chooseSaveFile(window.get(), u"存放位置"_s, u"csv"_s, u"数据包 (*.csv)"_s, dir.filePath(u"a.csv"_s));
#endif
}

} // namespace

TEST(WindowFitScreens, EveryWindowFitsSmallScreens)
{
    if (!qEnvironmentVariableIsEmpty(kChildScreen))
        GTEST_SKIP() << "the child's own tests";
    struct Screen
    {
        int width;
        int height;
        const char* scale;
        bool offscreen = true;
    };
    QList<Screen> screens{{1366, 768, "1.5"}, {1024, 768, "1"}};
    // Under wine the main window once more on wine's own screen (a virtual
    // one, see scripts/windows/test.sh), with the fonts wine gives.
    if (underWine())
        screens.append({1366, 768, "1.5", false});
    for (const Screen& screen : std::as_const(screens)) {
        const QString where = u"%1x%2 at %3%4"_s.arg(screen.width)
                                  .arg(screen.height)
                                  .arg(QString::fromLatin1(screen.scale),
                                       screen.offscreen ? QString() : u" on wine's screen"_s);
        // Qt's offscreen platform takes its screens from a file.
        QTemporaryDir dir;
        const QString config = dir.filePath(u"screen.json"_s);
        QJsonObject shown{
            {u"name"_s, u"screen"_s},     {u"x"_s, 0},           {u"y"_s, 0},  {u"width"_s, screen.width},
            {u"height"_s, screen.height}, {u"logicalDpi"_s, 96}, {u"dpr"_s, 1}};
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{u"screens"_s, QJsonArray{shown}}}).toJson());
        file.close();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt splits the platform's arguments at ':': the file is named from the
        // child's working folder, never with a drive letter.
        env.insert(u"QT_QPA_PLATFORM"_s,
                   screen.offscreen ? u"offscreen:configfile=screen.json"_s : u"windows"_s);
        env.insert(u"QT_SCALE_FACTOR"_s, QString::fromLatin1(screen.scale));
        env.insert(QString::fromLatin1(kChildScreen), where);
        env.insert(QString::fromLatin1(kChildRoom), u"%1x%2"_s.arg(screen.width).arg(screen.height));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setWorkingDirectory(dir.path());
        child.start(
            QCoreApplication::applicationFilePath(),
            {screen.offscreen ? u"--gtest_filter=WindowFit.*"_s : u"--gtest_filter=WindowFit.MainWindow"_s});
        ASSERT_TRUE(child.waitForFinished(300000)) << qPrintable(where);
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << qPrintable(where) << "\n" << output.toStdString();
        // All ran: four offscreen (under wine the main window's is skipped
        // there, and says why), the main window's on wine's screen.
        const QString passed = !screen.offscreen ? u"[  PASSED  ] 1 test"_s
                               : underWine()     ? u"[  PASSED  ] 3 tests"_s
                                                 : u"[  PASSED  ] 4 tests"_s;
        EXPECT_TRUE(output.contains(passed)) << qPrintable(where) << "\n" << output.toStdString();
        for (const QString& line : output.split(u'\n')) {
            if (line.startsWith(u"fit: "_s))
                std::printf("%s: %s\n", qPrintable(where), qPrintable(line.trimmed()));
        }
    }
}
