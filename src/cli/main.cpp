// qmartex-cli: the work of Qmartex without windows, for scripts and
// scheduled jobs. Same settings, same store, same statements and messages.

#include "cli_context.h"

#include "base/translations.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;
using namespace qm::cli;

namespace {

void usage()
{
    err()
        << u"用法: qmartex-cli [--home DIR] [--config FILE] COMMAND [ARGS]\n"
           u"命令:\n"
           u"  info                                  数据文件夹、数据库和设置的情况\n"
           u"  groups [list|add NAME|rename OLD NEW|delete NAME... --yes]\n"
           u"  list [--group G]... [--status all|done|todo] [--keyword K] [--keywords-file F] [--checked]\n"
           u"  check|uncheck (KEY... | --all [筛选选项])\n"
           u"  move --to GROUP KEY... [--yes]\n"
           u"  delete KEY... [--yes]\n"
           u"  export FILE [筛选选项]\n"
           u"  crawl --group NAME --type 0-4 --shop ADDRESS [--keyword K] [--slow SECONDS] [--yes]\n"
           u"  add-links --group NAME [--no-correct] [--yes] [FILE|-]\n"
           u"  item NUMIID [--out FILE.csv] [--append|--overwrite|--new] [--version 5.5|5.6] [--page-price]\n"
           u"       [--no-clear-links] [--no-local-desc]\n"
           u"  download [--out FILE.csv] [--append|--overwrite|--new] [--version 5.5|5.6] [--page-price]\n"
           u"           [--no-clear-links] [--no-local-desc] [--yes]\n"
           u"  recheck [筛选选项] [--selected KEY...] [--json]   已下载的宝贝是否变价、缺货或下架"_s
        << Qt::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qm::setApplicationIdentity();
    // Qt's own texts (network errors in messages) in Chinese too.
    qm::installChineseTranslations();

    QStringList raw = QCoreApplication::arguments().mid(1);
    QString home;
    QString config;
    QString command;
    QStringList rest;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QString& a = raw[i];
        const bool pathOption = a == u"--home"_s || a == u"--config"_s;
        if (command.isEmpty() && (pathOption || a.startsWith(u"--home="_s) || a.startsWith(u"--config="_s))) {
            const bool isHome = a.startsWith(u"--home"_s);
            if (pathOption && i + 1 >= raw.size()) {
                usage();
                return Usage;
            }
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
            usage();
            return Ok;
        } else if (command.isEmpty()) {
            command = a;
        } else {
            rest.append(a);
        }
    }

    Context ctx;
    ctx.paths = qm::resolveAppPaths(home, config);
    if (command == u"info"_s)
        return cmdInfo(ctx, rest);
    if (command == u"groups"_s)
        return cmdGroups(ctx, rest);
    if (command == u"list"_s)
        return cmdList(ctx, rest);
    if (command == u"check"_s)
        return cmdCheck(ctx, rest, true);
    if (command == u"uncheck"_s)
        return cmdCheck(ctx, rest, false);
    if (command == u"move"_s)
        return cmdMove(ctx, rest);
    if (command == u"delete"_s)
        return cmdDelete(ctx, rest);
    if (command == u"export"_s)
        return cmdExport(ctx, rest);
    if (command == u"crawl"_s)
        return cmdCrawl(ctx, rest);
    if (command == u"add-links"_s)
        return cmdAddLinks(ctx, rest);
    if (command == u"item"_s)
        return cmdItem(ctx, rest);
    if (command == u"download"_s)
        return cmdDownload(ctx, rest);
    if (command == u"recheck"_s)
        return cmdRecheck(ctx, rest);
    usage();
    return Usage;
}
