#pragma once

#include "app/main_window.h"
#include "app/single_instance.h"
#include "app/splash_window.h"
#include "base/app_paths.h"
#include "base/prompter.h"
#include "base/service_settings.h"
#include "store/database.h"

#include <QObject>
#include <QPointer>

namespace qm {

// The start of Qmartex, in order: service settings, splash window (not yet
// shown), the store (the program ends here when it cannot be opened), then
// the splash, and one second later the main window.
class QmartexStartup : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString home;          // --home
        QString config;        // --config
        QString programFolder; // folder of the programs (Update)
        QString homeFolder;    // base of the default package folder
    };

    QmartexStartup(const Options& options, Prompter& prompter, QObject* parent = nullptr);
    ~QmartexStartup() override;

    // Settings, data folder, the one program per data folder, and the store.
    // On failure the message has been shown under "错误" and false is
    // returned: the program ends. False also when another Qmartex serves the
    // data folder: it has been asked to come to the front (handedOver()).
    bool prepare();
    bool handedOver() const { return m_handedOver; }

    // Shows the splash; after one second the main window replaces it.
    void showSplash();

    SplashWindow* splash() const { return m_splash; }
    MainWindow* mainWindow() const { return m_main; }
    const AppPaths& paths() const { return m_paths; }
    ServiceSettings& settings() { return m_settings; }
    Database& database() { return m_db; }

signals:
    // The main window exists and is shown.
    void mainWindowShown(qm::MainWindow* window);
    // The program is to end with this status.
    void finished(int status);

private:
    void createMainWindow();
    void fail(const QString& message);

    Options m_options;
    Prompter& m_prompter;
    AppPaths m_paths;
    ServiceSettings m_settings;
    Database m_db;
    SingleInstance* m_instance = nullptr;
    bool m_handedOver = false;
    QPointer<SplashWindow> m_splash;
    QPointer<MainWindow> m_main;
};

} // namespace qm
