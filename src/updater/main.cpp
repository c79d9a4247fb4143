// Update: brings the main program in this folder up to the newest version
// that the update service offers. With --check or --apply it runs without a
// window (and without a display).

#include "base/app_paths.h"
#include "base/service_settings.h"
#include "base/translations.h"
#include "update_command.h"
#include "update_window.h"
#include "widgets/widget_prompter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace {

bool wantsNoWindow(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0 || std::strcmp(argv[i], "--apply") == 0)
            return true;
    }
    return false;
}

// Update is a window program. Started from a console for --check or
// --apply, it writes into that console (or the pipe it was given), in UTF-8
// and with the same line ends as on Linux.
void useStartingConsole()
{
#ifdef Q_OS_WIN
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_UNKNOWN &&
        AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
    SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    // Without a window no display is needed: the plain application object
    // never connects to one.
    const bool noWindow = wantsNoWindow(argc, argv);
    if (noWindow)
        useStartingConsole();
    std::unique_ptr<QCoreApplication> app = noWindow ? std::make_unique<QCoreApplication>(argc, argv)
                                                     : std::make_unique<QApplication>(argc, argv);
    qm::setApplicationIdentity();
    qm::installChineseTranslations();

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Quillmart-在线升级"_s);
    parser.addHelpOption();
    const QCommandLineOption home(u"home"_s, u"数据文件夹(启动主程序时传给它)"_s, u"DIR"_s);
    const QCommandLineOption config(u"config"_s, u"设置文件"_s, u"FILE"_s);
    const QCommandLineOption check(u"check"_s, u"只检查: 显示已安装和可用的版本, 不做任何改变"_s);
    const QCommandLineOption apply(u"apply"_s, u"不显示窗口, 完成整个升级, 之后不启动主程序"_s);
    parser.addOptions({home, config, check, apply});
    parser.process(*app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (parser.isSet(check) && parser.isSet(apply)) {
        err << u"--check 和 --apply 只能选一个"_s << Qt::endl;
        return 2;
    }

    const qm::AppPaths paths = qm::resolveAppPaths(parser.value(home), parser.value(config));
    // Before the first dialog: a portable folder writes nothing outside itself.
    qm::keepQtSettingsInPortableFolder(paths);
    const qm::Result<qm::SettingsLoad> load = qm::loadServiceSettings(paths.configFile);
    if (!load) {
        if (noWindow) {
            err << load.error() << Qt::endl;
        } else {
            qm::WidgetPrompter prompter;
            prompter.showMessage(u"在线升级"_s, load.error(), qm::Prompter::Icon::Error);
        }
        return 1;
    }
    const qm::UpdateConfig updateConfig =
        qm::makeUpdateConfig(load->settings, QCoreApplication::applicationDirPath());
    if (noWindow)
        return qm::runUpdateCommand(parser.isSet(check) ? qm::UpdateCommand::Check : qm::UpdateCommand::Apply,
                                    updateConfig, out, err);

    qm::WidgetPrompter prompter;
    qm::UpdateWindowContext context;
    context.config = updateConfig;
    context.prompter = &prompter;
    // The main program started at the end uses the same settings and data.
    for (const QCommandLineOption& option : {home, config}) {
        if (parser.isSet(option))
            context.mainProgramArguments << u"--"_s + option.names().constFirst() << parser.value(option);
    }
    qm::UpdateWindow window(context);
    prompter.setOwner(&window);
    window.show();
    return app->exec();
}
