/*
 * Runs the start of the program. prepare loads the settings, makes the splash, prepares the data
 * folder, claims the folder through SingleInstance and opens the store, stopping with a message at
 * the first failure. showSplash then waits for the splash's timeout to build the main window from
 * the resolved paths and settings. finished carries the exit status: 0 when the main window
 * closes, 1 when building it throws.
 */
#include "qmartex_startup.h"

#include "app/main_window.h"
#include "app/splash_window.h"
#include "store/store.h"

#include <QApplication>

#include <exception>

using namespace Qt::StringLiterals;

namespace qm {

QmartexStartup::QmartexStartup(const Options& options, Prompter& prompter, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_prompter(prompter)
{
}

QmartexStartup::~QmartexStartup()
{
    // Both members are QPointers, so an object already destroyed, such as the splash after
    // deleteLater, reads as null here and deleting it does nothing.
    delete m_main;
    delete m_splash;
}

void QmartexStartup::fail(const QString& message)
{
    // Every failure in prepare is shown this way, through the prompter handed in, under the
    // caption "错误".
    m_prompter.showMessage(u"错误"_s, message, Prompter::Icon::Error);
}

bool QmartexStartup::prepare()
{
    m_paths = resolveAppPaths(m_options.home, m_options.config, m_options.programFolder);
    // Before the first dialog: a portable folder writes nothing outside itself.
    keepQtSettingsInPortableFolder(m_paths);
    const Result<SettingsLoad> load = loadServiceSettings(m_paths.configFile);
    if (!load) {
        fail(load.error());
        return false;
    }
    // Kept in a member because the main window's context points at m_settings for the rest of the
    // run.
    m_settings = load->settings;
    m_splash = new SplashWindow;
    if (const Result<> prepared = prepareDataFolder(m_paths.dataFolder); !prepared) {
        fail(prepared.error());
        return false;
    }
    m_instance = new SingleInstance(this);
    const Result<SingleInstance::Claim> claim = m_instance->claim(m_paths.dataFolder);
    // A failed claim is not a hand-over: only a successful HandedOver ends prepare without a
    // message.
    if (claim && *claim == SingleInstance::Claim::HandedOver) {
        m_handedOver = true;
        return false;
    }
    // Without the socket the program still works; only the hand-over is lost.
    if (!claim)
        qWarning("%s", qUtf8Printable(claim.error()));
    // A request that arrives before createMainWindow finds m_main null and is ignored.
    connect(m_instance, &SingleInstance::raiseRequested, this, [this] {
        if (m_main)
            m_main->bringToFront();
    });
    try {
        // openStore reports failure by throwing DbError; its message is shown and prepare returns
        // false.
        m_db = openStore(m_paths.dataFolder, m_settings.DatabasePassword);
    } catch (const DbError& error) {
        fail(error.message());
        return false;
    }
    return true;
}

void QmartexStartup::showSplash()
{
    connect(m_splash, &SplashWindow::timeout, this, &QmartexStartup::createMainWindow);
    m_splash->show();
}

void QmartexStartup::createMainWindow()
{
    try {
        MainWindowContext context;
        context.settings = &m_settings;
        // The context points into members of this object, so the window must not outlive it; the
        // destructor deletes m_main first.
        context.db = &m_db;
        context.dataFolder = m_paths.dataFolder;
        context.programFolder = m_options.programFolder;
        // A portable folder keeps its packages inside it too.
        context.homeFolder = m_paths.portable ? m_paths.packageBase : m_options.homeFolder;
        context.prompter = &m_prompter;
        // Update reads the same settings file as this program, however it was found.
        context.updaterArguments = {u"--config"_s, m_paths.configFile, u"--home"_s, m_paths.dataFolder};
        context.configFile = m_paths.configFile;
        m_main = new MainWindow(context);
        // From here on the main window is the application's window.
        m_splash->deleteLater();
        connect(m_main, &MainWindow::closed, this, [this] { emit finished(0); });
        m_main->showMaximized();
        emit mainWindowShown(m_main);
    } catch (const DbError& error) {
        m_prompter.showMessage(u"错误"_s, error.message(), Prompter::Icon::Error);
        emit finished(1);
    } catch (const std::exception& error) {
        m_prompter.showMessage(u"错误"_s, QString::fromUtf8(error.what()), Prompter::Icon::Error);
        emit finished(1);
    }
}

} // namespace qm
