// The re-check's own cost per item, beyond the request and the pause: the
// same items asked through the bare item request and through the re-check
// run (no pause) against the local stand-in; the difference per item is
// what the snapshot lookup, the parse, the comparison and the stored text
// add.

#include "fake_services.h"
#include "item/item_request.h"
#include "item/relay_reply.h"
#include "recheck/recheck_run.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qmfake::FakeServicesOptions options;
    qmfake::FakeServices fake(options);
    if (!fake.listen())
        return 1;
    QTemporaryDir dir;
    qm::Database db = qm::openStore(dir.path(), u"bench-password"_s);
    constexpr int items = 300;
    QStringList ids;
    for (int i = 0; i < items; ++i) {
        const QString id = QString::number(8000000 + i);
        ids.append(id);
        const qm::Result<qm::Item, qm::RelayFailure> item =
            qm::parseItemReply(QString::fromUtf8(fake.itemReply(id)));
        qm::writeSnapshot(db, qm::snapshotOf(*item, u"/p/a.csv"_s, QDateTime::currentDateTime()));
    }
    const qm::ItemRequester::Endpoint endpoint{fake.base() + u"/openapi/getdata.aspx"_s, fake.base()};
    const qm::ItemCredentials credentials{u"demo-key"_s, u"demo-secret"_s, u"demo"_s};

    // The bare requests, one after another.
    qm::ItemRequester requester(endpoint, credentials, u"1.0.0.1"_s);
    QEventLoop loop;
    int next = 0;
    auto ask = [&] {
        if (next == items)
            loop.quit();
        else
            requester.requestItem(ids[next++]);
    };
    QObject::connect(&requester, &qm::ItemRequester::replied, [&] { ask(); });
    QObject::connect(&requester, &qm::ItemRequester::failed, [&] { ask(); });
    QElapsedTimer timer;
    timer.start();
    ask();
    loop.exec();
    const double bareMs = double(timer.nsecsElapsed()) / 1e6;

    // The same items through the re-check, without the pause.
    qm::RecheckContext context;
    context.db = &db;
    context.endpoint = endpoint;
    context.credentials = credentials;
    context.programVersion = u"1.0.0.1"_s;
    context.pauseMs = 0;
    qm::RecheckRun run(context);
    QObject::connect(&run, &qm::RecheckRun::ended, &loop, &QEventLoop::quit);
    timer.restart();
    run.start(ids);
    loop.exec();
    const double recheckMs = double(timer.nsecsElapsed()) / 1e6;

    std::printf("items:                    %d (%d compared)\n", items, run.summary().checked);
    std::printf("bare requests:            %.1f ms (%.2f ms per item)\n", bareMs, bareMs / items);
    std::printf("re-check without pause:   %.1f ms (%.2f ms per item)\n", recheckMs, recheckMs / items);
    std::printf("re-check's own cost:      %.2f ms per item\n", (recheckMs - bareMs) / items);
    return 0;
}
