/*
 * Runs the windowless --check and --apply commands by driving an UpdateRun inside a local event
 * loop and turning its signals into console text and an exit status. Each handler that ends the
 * command calls finish, which stores the status and quits the loop. The checked handler decides
 * whether Apply goes on to install: only when an update is due and the installation is swappable.
 * Results go to out; failures and progress go to err.
 */
#include "update_command.h"

#include "base/service_settings.h"

#include <QEventLoop>

using namespace Qt::StringLiterals;

namespace qm {

// Copies the update fields of the settings unchecked, with the folder of the programs beside them.
UpdateConfig makeUpdateConfig(const ServiceSettings& settings, const QString& programFolder)
{
    UpdateConfig config;
    config.programFolder = programFolder;
    config.versionUrl = settings.UpdateVersionUrl;
    config.fileUrl = settings.UpdateFileUrl;
    config.publicKey = settings.UpdatePublicKey;
    return config;
}

QString upToDateText()
{
    return u"当前已是最新版本"_s;
}

QString checkFailureText(UpdateRun::CheckFailure failure, const QString& reason)
{
    switch (failure) {
    case UpdateRun::CheckFailure::Unreachable:
        return u"无法连接升级服务器: "_s + reason;
    case UpdateRun::CheckFailure::NotAVersion:
        return u"升级服务器的版本信息无效: "_s + reason;
    }
    // Reached only for a value outside the listed cases; the reason alone is shown.
    return reason;
}

QString installFailureText(UpdateRun::InstallFailure failure, const QString& reason)
{
    switch (failure) {
    case UpdateRun::InstallFailure::Network:
        return u"下载失败: "_s + reason;
    case UpdateRun::InstallFailure::Verification:
        return u"校验未通过: "_s + reason;
    case UpdateRun::InstallFailure::Swap:
        return u"无法替换主程序: "_s + reason;
    case UpdateRun::InstallFailure::NotWritable:
        // This reason is already a whole sentence, so it gets no prefix.
        return reason;
    }
    return reason;
}

int runUpdateCommand(UpdateCommand command, const UpdateConfig& config, QTextStream& out, QTextStream& err)
{
    UpdateRun run(config);
    QEventLoop loop;
    // Stays 1 if the loop ends without any handler calling finish.
    int status = 1;
    auto finish = [&](int code) {
        status = code;
        loop.quit();
    };
    QObject::connect(&run, &UpdateRun::checkFailed, &loop,
                     [&](UpdateRun::CheckFailure failure, const QString& reason) {
                         err << checkFailureText(failure, reason) << Qt::endl;
                         finish(1);
                     });
    QObject::connect(&run, &UpdateRun::checked, &loop,
                     [&](const QString& installed, const QString& served, bool due) {
                         out << u"installed: "_s << installed << Qt::endl
                             << u"available: "_s << served << Qt::endl
                             << u"update: "_s << (due ? u"yes"_s : u"no"_s) << Qt::endl;
                         // Nothing due counts as success for both commands; only Apply also prints
                         // the up-to-date text.
                         if (!due) {
                             if (command == UpdateCommand::Apply)
                                 out << upToDateText() << Qt::endl;
                             finish(0);
                             return;
                         }
                         if (const InstallKind kind = run.installKind(); !kind.swappable()) {
                             // The program cannot be swapped here: say so, and how it is upgraded.
                             const QString text = notWritableText(run.files(), kind, served);
                             // For Check, finding that Update cannot swap is a successful answer,
                             // so it goes to out with 0; for Apply it is a failure on err.
                             if (command == UpdateCommand::Check) {
                                 out << text << Qt::endl;
                                 finish(0);
                             } else {
                                 err << text << Qt::endl;
                                 finish(1);
                             }
                             return;
                         }
                         // Check stops after "update: yes" and changes nothing.
                         if (command == UpdateCommand::Check) {
                             finish(0);
                             return;
                         }
                         err << u"正在下载 "_s << config.fileUrl.trimmed() << Qt::endl;
                         // The outcome arrives later through installed or installFailed, while the
                         // loop keeps running.
                         run.install();
                     });
    QObject::connect(&run, &UpdateRun::installFailed, &loop,
                     [&](UpdateRun::InstallFailure failure, const QString& reason) {
                         err << installFailureText(failure, reason) << Qt::endl;
                         err << u"原主程序没有改变: "_s << run.files().main << Qt::endl;
                         finish(1);
                     });
    QObject::connect(&run, &UpdateRun::installed, &loop, [&] {
        out << u"done: "_s << run.servedVersion() << Qt::endl;
        finish(0);
    });
    // The first step may already report (a missing address): start it from the loop.
    QMetaObject::invokeMethod(
        &loop, [&run] { run.check(); }, Qt::QueuedConnection);
    // Returns once a handler has called finish.
    loop.exec();
    return status;
}

} // namespace qm
