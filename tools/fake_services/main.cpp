// qm-fake-services: the local stand-in for the shop pages, the item relay,
// the picture host and the tips page, for the demo and for trying things
// out. Prints the settings lines that point Qmartex at it.

#include "fake_services.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
// Manual-reset event that onConsoleEvent sets and waitForStop waits on; it is null until
// holdStopSignals creates it.
HANDLE stopEvent = nullptr;

// Windows runs this for Ctrl+C, Ctrl+Break and console close; returning TRUE marks the event
// handled, so the default handler, which would end the process at once, does not run and main
// still reaches services.stop().
BOOL WINAPI onConsoleEvent(DWORD)
{
    SetEvent(stopEvent);
    return TRUE;
}
#endif

#ifndef Q_OS_WIN
// The set that holdStopSignals blocks and waitForStop takes; both build it here so that the two
// always agree.
sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
#endif

// Blocks SIGINT and SIGTERM (Ctrl+C and closing the console on Windows) on
// every thread started after this, so that waitForStop takes them.
void holdStopSignals()
{
#ifdef Q_OS_WIN
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    const sigset_t set = stopSignals();
    // The mask set here is inherited by every thread created afterwards, so it must come before
    // any server thread starts; a thread that left these signals unblocked would get their default
    // action and end the process without stop().
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
}

void waitForStop()
{
#ifdef Q_OS_WIN
    // No timeout: this returns only after the console handler has set the event.
    WaitForSingleObject(stopEvent, INFINITE);
#else
    const sigset_t set = stopSignals();
    int signal = 0;
    // sigwait takes one pending SIGINT or SIGTERM from the blocked set without a handler running;
    // which of the two arrived is not looked at.
    sigwait(&set, &signal);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the outside services of Qmartex."));
    parser.addHelpOption();
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Port on 127.0.0.1 (0: any); the Tmall shops take the next one (0: any)."),
        QStringLiteral("PORT"), QStringLiteral("0"));
    const QCommandLineOption fixtures(QStringLiteral("fixtures"), QStringLiteral("Folder with pages/."),
                                      QStringLiteral("DIR"));
    const QCommandLineOption settings(
        QStringLiteral("write-settings"),
        QStringLiteral("Write the settings lines to this file when it does not exist yet."),
        QStringLiteral("FILE"));
    const QCommandLineOption pictures(QStringLiteral("pictures"), QStringLiteral("Item pictures per item."),
                                      QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption propPictures(QStringLiteral("property-pictures"),
                                          QStringLiteral("Property pictures per item."), QStringLiteral("N"),
                                          QStringLiteral("2"));
    const QCommandLineOption descPictures(QStringLiteral("desc-pictures"),
                                          QStringLiteral("Pictures per description."), QStringLiteral("N"),
                                          QStringLiteral("2"));
    const QCommandLineOption updateDir(QStringLiteral("update-dir"),
                                       QStringLiteral("Serve this release folder as the update service."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption updateKey(QStringLiteral("update-public-key"),
                                       QStringLiteral("UpdatePublicKey for the settings lines."),
                                       QStringLiteral("KEY"));
    const QCommandLineOption itemReplies(
        QStringLiteral("item-replies"),
        QStringLiteral("Answer item N with DIR/N.xml when it exists, as not found when DIR/N.gone exists, "
                       "with a 502 when DIR/N.502 exists (read at each request)."),
        QStringLiteral("DIR"));
    parser.addOptions(
        {port, fixtures, settings, pictures, propPictures, descPictures, updateDir, updateKey, itemReplies});
    parser.process(app);

    // QString::toInt gives 0 for text that is not a number, so a bad count becomes zero pictures
    // rather than an error.
    qmfake::FakeServicesOptions options;
    options.fixturesDir = parser.value(fixtures);
    options.itemPictures = parser.value(pictures).toInt();
    options.propertyPictures = parser.value(propPictures).toInt();
    options.descPictures = parser.value(descPictures).toInt();
    options.updateDir = parser.value(updateDir);
    options.updatePublicKey = parser.value(updateKey);
    options.itemRepliesDir = parser.value(itemReplies);
    // Must run before FakeServices is built and listens, so that the threads it starts inherit the
    // blocked signals.
    holdStopSignals();

    qmfake::FakeServices services(options);
    // Port 0 lets the system choose, and so does port text that is not a number, since it also
    // converts to 0; the address actually used is reported through base().
    if (!services.listen(parser.value(port).toInt())) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(port)));
        return 1;
    }
    // An existing settings file is kept: it holds the password of the demo's database.
    if (parser.isSet(settings) && !QFile::exists(parser.value(settings))) {
        QFile file(parser.value(settings));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(parser.value(settings)));
            return 1;
        }
        // The file is restricted to its owner after it is created but before the settings text
        // goes in.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(services.settingsText().toUtf8());
    }
    // Flushed so that a process reading this through a pipe, where stdout is fully buffered, sees
    // the line at once.
    std::printf("qm-fake-services listening on %s, the Tmall shops on http://127.0.0.1:%d\n",
                qPrintable(services.base()), services.tmallPort());
    std::fflush(stdout);

    // Runs until SIGINT or SIGTERM.
    waitForStop();
    // Reached only once a stop signal or console event has arrived.
    services.stop();
    return 0;
}
