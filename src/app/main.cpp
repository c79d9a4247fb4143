// Qmartex: the desktop program.

#include "app/main_window.h"
#include "app/qmartex_startup.h"
#include "base/app_paths.h"
#include "base/translations.h"
#include "core/heap_tuning.h"
#include "widgets/widget_prompter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// While the application object is made, Qt connects to the display. When
// that fails it warns several times and then aborts; the user gets one line
// that says what is missing instead. The platform's warnings of a start that
// succeeds are passed on afterwards.
QtMessageHandler g_previousHandler = nullptr;
QStringList g_heldMessages;

void startupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        const QByteArray display = qgetenv("DISPLAY");
        const QString line =
            u"Qmartex 无法启动: 没有可用的图形显示器(DISPLAY="_s +
            (display.isEmpty() ? u"未设置"_s : QString::fromLocal8Bit(display)) +
            u")。Qmartex 需要图形桌面; 没有桌面时可在 Xvfb 中运行(见 README), 或使用 qmartex-cli。"_s;
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (context.category && qstrncmp(context.category, "qt.qpa", 6) == 0) {
        g_heldMessages.append(QString::fromLatin1(context.category) + u": "_s + message);
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    qm::tuneHeap();
    g_previousHandler = qInstallMessageHandler(startupMessageHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    for (const QString& message : std::as_const(g_heldMessages))
        qWarning("%s", qUtf8Printable(message));
    g_heldMessages.clear();

    qm::setApplicationIdentity();
    qm::installChineseTranslations();
    // The main window's close ends the program; the splash going away does not.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Quillmart"_s);
    parser.addHelpOption();
    const QCommandLineOption home(u"home"_s, u"数据文件夹"_s, u"DIR"_s);
    const QCommandLineOption config(u"config"_s, u"设置文件"_s, u"FILE"_s);
    parser.addOption(home);
    parser.addOption(config);
    parser.process(app);

    qm::WidgetPrompter prompter;
    // An empty path would quietly fall back to the default folders, and with
    // them to another store and settings file.
    for (const auto& [option, text] : {std::pair{&home, u"--home 需要一个数据文件夹,不能为空"_s},
                                       std::pair{&config, u"--config 需要一个设置文件,不能为空"_s}}) {
        if (parser.isSet(*option) && parser.value(*option).isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(text));
            prompter.showMessage(u"错误"_s, text, qm::Prompter::Icon::Error);
            return 2;
        }
    }
    qm::QmartexStartup::Options options;
    options.home = parser.value(home);
    options.config = parser.value(config);
    options.programFolder = QCoreApplication::applicationDirPath();
    options.homeFolder = QDir::homePath();
    qm::QmartexStartup startup(options, prompter);
    if (!startup.prepare())
        return startup.handedOver() ? 0 : 1;
    QObject::connect(&startup, &qm::QmartexStartup::mainWindowShown, &app,
                     [&prompter](qm::MainWindow* window) { prompter.setOwner(window); });
    QObject::connect(&startup, &qm::QmartexStartup::finished, &app,
                     [](int status) { QCoreApplication::exit(status); });
    startup.showSplash();
    return app.exec();
}
