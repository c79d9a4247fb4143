#pragma once

// The set-up the main window tests share: a MainWindow (offscreen) over a
// temporary store, with scripted dialogs and service settings of the test's
// own, pointed at the local stand-in when the test has one.

#include "app/main_window.h"
#include "base/service_settings.h"
#include "scripted_prompter.h"
#include "test_util.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace qmfake {
class FakeServices;
}

namespace qmtest {

class MainWindowTest : public ::testing::Test
{
protected:
    // The window closes here, before the members of the test's own fixture
    // (a stand-in it talks to) are gone; a fixed clock is let go.
    void TearDown() override;

    // A new window over this fixture's store, folders, settings and dialogs.
    std::unique_ptr<qm::MainWindow> makeWindow(const QStringList& updaterArguments = {});

    // `window` made anew (the one before closed first), its package path set
    // when `package` is not empty, shown, and its list loaded as at start-up.
    void openWindow();

    // Points the settings at the stand-in: its relay with the demo key, its
    // shops and the item hosts of the links.
    void useServices(const qmfake::FakeServices& services);

    QTemporaryDir dir;
    TempStore store;
    qm::ServiceSettings settings;
    ScriptedPrompter prompter;
    QString programFolder = dir.path(); // where the window looks for Update and its files
    QString homeFolder = dir.path();    // where the default package folder QMDownload goes
    QString package;                    // the package path openWindow() sets, if any
    std::unique_ptr<qm::MainWindow> window;
};

} // namespace qmtest
