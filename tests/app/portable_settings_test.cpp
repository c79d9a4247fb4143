// A portable folder writes nothing outside itself: the file dialog's own
// settings (Qt keeps them in QtProject.conf under the user's config folder)
// stay in the folder. Qt reads where its settings go once per process, so
// the start and the dialog run in a child process of this test program with
// an empty home and config folder of their own.

#include "app/qmartex_startup.h"
#include "scripted_prompter.h"
#include "test_util.h"
#include "widgets/widget_prompter.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// Set in the child: the portable folder it starts from.
constexpr char kChildFolder[] = "QM_PORTABLE_CHILD_FOLDER";

QStringList entriesUnder(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    return entries;
}

// Cancels the file dialog that shows: Qt's, or on Windows the system's own
// (a "#32770" window of this thread). True when there was one.
bool cancelShownFileDialog()
{
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        dialog->reject();
        return true;
    }
#ifdef Q_OS_WIN
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (std::wstring(name) != L"#32770" || !IsWindowVisible(window))
                return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (found) {
        PostMessageW(found, WM_COMMAND, IDCANCEL, 0);
        return true;
    }
#endif
    return false;
}

// The child's part: the window program's start from the portable folder, then
// the save dialog of "存放位置", closed as soon as it shows.
void startAndUseTheFileDialog(const QString& portable)
{
    ScriptedPrompter prompter;
    QmartexStartup startup({{}, {}, portable, QDir::homePath()}, prompter);
    ASSERT_TRUE(startup.prepare()) << prompter.texts().join(u" | "_s).toStdString();
    ASSERT_TRUE(startup.paths().portable);

    bool shown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] { shown = cancelShownFileDialog() || shown; });
    closer.start(20);
    WidgetPrompter dialogs;
    const std::optional<QString> chosen = dialogs.askSaveFileName(
        u"存放位置"_s, u"csv"_s, u"数据包 (*.csv)"_s, QDir(portable).filePath(u"QMDownload/a.csv"_s));
    EXPECT_TRUE(shown);
    EXPECT_FALSE(chosen.has_value());
}

} // namespace

TEST(PortableFolder, TheFileDialogKeepsItsSettingsInTheFolder)
{
#ifdef Q_OS_WIN
    if (underWine() && qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP()
            << "wine shows the system's file dialog only on a screen (scripts/windows/test.sh gives one)";
#endif
    if (const QString portable = qEnvironmentVariable(kChildFolder); !portable.isEmpty()) {
        startAndUseTheFileDialog(portable);
        return;
    }
    QTemporaryDir dir;
    const QString home = dir.filePath(u"home"_s);
    const QString config = dir.filePath(u"config"_s);
    const QString portable = dir.filePath(u"portable"_s);
    for (const QString& folder : {home, config, portable})
        ASSERT_TRUE(QDir().mkpath(folder));
    QFile marker(QDir(portable).filePath(u"portable.txt"_s));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, config);
    // Caches (fonts) are the system's business, not the program's settings.
    env.insert(u"XDG_CACHE_HOME"_s, dir.filePath(u"cache"_s));
    env.remove(u"XDG_DATA_HOME"_s);
    env.remove(u"QMARTEX_HOME"_s);
    env.remove(u"QMARTEX_CONFIG"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(QString::fromLatin1(kChildFolder), portable);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=PortableFolder.TheFileDialogKeepsItsSettingsInTheFolder"_s});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains(u"[  PASSED  ] 1 test"_s)) << output.toStdString();

    for (const QString& outside : {home, config}) {
        const QStringList written = entriesUnder(outside);
        EXPECT_TRUE(written.isEmpty()) << written.join(u"\n"_s).toStdString();
    }
#ifdef Q_OS_WIN
    // Windows shows its own dialog, and Qt's would have kept its last folder
    // in the user's registry.
    const QSettings registry(u"HKEY_CURRENT_USER\\Software\\QtProject\\OrganizationDefaults\\FileDialog"_s,
                             QSettings::NativeFormat);
    EXPECT_FALSE(registry.value(u"lastVisited"_s).toString().contains(dir.path()))
        << registry.value(u"lastVisited"_s).toString().toStdString();
#else
    // The dialog did keep its settings: in the folder.
    EXPECT_TRUE(QFile::exists(QDir(portable).filePath(u"QtProject.conf"_s)))
        << entriesUnder(portable).join(u"\n"_s).toStdString();
#endif
}
