/*
 * The MainWindowTest fixture builds windows wired to its settings, temporary store, folders and
 * scripted prompter. openWindow replaces any earlier window, and TearDown destroys the window
 * before resetting the clock.
 */
#include "window_fixture.h"

#include "core/clock.h"
#include "fake_services.h"

using namespace Qt::StringLiterals;

namespace qmtest {

void MainWindowTest::TearDown()
{
    // The window goes first, so that it is destroyed before the clock is reset.
    window.reset();
    qm::setFixedClock({});
}

std::unique_ptr<qm::MainWindow> MainWindowTest::makeWindow(const QStringList& updaterArguments)
{
    qm::MainWindowContext context;
    context.settings = &settings;
    context.db = &store.db;
    context.dataFolder = store.folder();
    context.programFolder = programFolder;
    context.homeFolder = homeFolder;
    context.prompter = &prompter;
    context.updaterArguments = updaterArguments;
    return std::make_unique<qm::MainWindow>(context);
}

void MainWindowTest::openWindow()
{
    // The old window is destroyed before the new one is built, so two never exist at once.
    window.reset();
    window = makeWindow();
    if (!package.isEmpty())
        window->setSaveFile(package);
    window->show();
    // startupTimerTick is called once, directly after show.
    window->startupTimerTick();
}

void MainWindowTest::useServices(const qmfake::FakeServices& services)
{
    // The service host and the Taobao domain both point at the fake services' main port, and Tmall
    // at its own port; the item hosts keep their public names.
    const QString host = u"127.0.0.1:%1"_s.arg(services.port());
    settings.ServiceHost = host;
    settings.AppKey = u"demo-key"_s;
    settings.AppSecret = u"demo-secret"_s;
    settings.CodeId = u"demo"_s;
    settings.TaobaoDomain = host;
    settings.TmallDomain = u"127.0.0.1:%1"_s.arg(services.tmallPort());
    settings.TaobaoItemHost = u"item.taobao.com"_s;
    settings.TmallItemHost = u"detail.tmall.com"_s;
}

} // namespace qmtest
