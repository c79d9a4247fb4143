// Qmartex: the desktop program.

#include "app/main_window.h"
#include "app/qmartex_startup.h"
#include "base/app_paths.h"
#include "widgets/widget_prompter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qm::SetApplicationIdentity();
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
        return 1;
    QObject::connect(&startup, &qm::QmartexStartup::mainWindowShown, &app,
                     [&prompter](qm::TfrmFromDownload* window) { prompter.setOwner(window); });
    QObject::connect(&startup, &qm::QmartexStartup::finished, &app,
                     [](int status) { QCoreApplication::exit(status); });
    startup.showSplash();
    return app.exec();
}
