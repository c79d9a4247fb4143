// qmartex-cli: the work of Qmartex without windows, for scripts and
// scheduled jobs. Same settings, same store, same statements and messages.

#include "cli_context.h"
#include "command_table.h"
#include "console.h"

#include "base/translations.h"
#include "core/heap_tuning.h"
#include "core/program_version.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;
using namespace qm::cli;

namespace {

void usage()
{
    // The usage goes to standard error, because every caller here is an error exit.
    err() << generalUsage() << Qt::endl;
}

// `COMMAND --help` anywhere before a lone "--".
bool asksForHelp(const QStringList& rest)
{
    for (const QString& a : rest) {
        // Arguments after a lone "--" are operands, so an "-h" there is a value, not a request for
        // help.
        if (a == u"--"_s)
            return false;
        if (a == u"--help"_s || a == u"-h"_s)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    qm::tuneHeap();
    QCoreApplication app(argc, argv);
    qm::cli::prepareConsole();
    qm::setApplicationIdentity();
    // Qt's own texts (network errors in messages) in Chinese too.
    qm::installChineseTranslations();

    // Drops the program's own name.
    QStringList raw = QCoreApplication::arguments().mid(1);
    QString home;
    QString config;
    QString command;
    QStringList rest;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QString& a = raw[i];
        const bool pathOption = a == u"--home"_s || a == u"--config"_s;
        // Global options are taken only before the command name; after it, even "--home" goes into
        // rest for the command's own parser.
        if (command.isEmpty() && (pathOption || a.startsWith(u"--home="_s) || a.startsWith(u"--config="_s))) {
            // startsWith("--home") matches both "--home" and "--home=..."; anything else reaching
            // here is a --config form.
            const bool isHome = a.startsWith(u"--home"_s);
            if (pathOption && i + 1 >= raw.size()) {
                usage();
                return Usage;
            }
            // "--home=/data" gives "/data" from after the '='; "--home /data" takes the next
            // argument, and ++i keeps the loop from reading it again as a command.
            const QString value = pathOption ? raw[++i] : a.mid(a.indexOf(u'=') + 1);
            // An empty path would quietly fall back to the default folders,
            // and with them to another store and settings file.
            if (value.isEmpty()) {
                err() << (isHome ? u"--home 需要一个数据文件夹,不能为空"_s
                                 : u"--config 需要一个设置文件,不能为空"_s)
                      << Qt::endl;
                usage();
                return Usage;
            }
            (isHome ? home : config) = value;
        } else if (command.isEmpty() && (a == u"--help"_s || a == u"-h"_s)) {
            out() << generalUsage() << Qt::endl;
            return Ok;
        } else if (command.isEmpty() && a == u"--version"_s) {
            out() << u"qmartex-cli "_s << qm::compiledProgramVersion() << Qt::endl;
            return Ok;
        } else if (command.isEmpty()) {
            command = a;
        } else {
            rest.append(a);
        }
    }

    // help takes exactly one command name. "help a b" makes entry null and ends as a usage error,
    // as does an unknown name.
    if (command == u"help"_s) {
        if (rest.isEmpty()) {
            out() << generalUsage() << Qt::endl;
            return Ok;
        }
        const CommandEntry* entry = rest.size() == 1 ? findCommand(rest.constFirst()) : nullptr;
        if (!entry) {
            err() << u"没有这个命令: "_s << rest.join(u' ') << Qt::endl;
            usage();
            return Usage;
        }
        out() << commandUsage(*entry) << Qt::endl;
        return Ok;
    }
    const CommandEntry* entry = findCommand(command);
    if (!entry) {
        // With no command at all, only the usage is printed, with no error line.
        if (!command.isEmpty())
            err() << u"没有这个命令: "_s << command << Qt::endl;
        usage();
        return Usage;
    }
    // Help is answered before the paths are resolved or the command run.
    if (asksForHelp(rest)) {
        out() << commandUsage(*entry) << Qt::endl;
        return Ok;
    }

    Context ctx;
    // home and config are still empty when they were not given.
    ctx.paths = qm::resolveAppPaths(home, config);
    return runCommand(*entry, ctx, rest);
}
