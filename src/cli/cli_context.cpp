#include "cli_context.h"

#include "console.h"

#include <QDir>
#include <QJsonDocument>

#include "store/store.h"

#include <QMultiMap>

#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

namespace qm::cli {

QTextStream& out()
{
#ifdef Q_OS_WIN
    static const std::unique_ptr<QIODevice> device = standardStreamDevice(stdout);
    static QTextStream stream(device.get());
#else
    static QTextStream stream(stdout);
#endif
    return stream;
}

QTextStream& err()
{
#ifdef Q_OS_WIN
    static const std::unique_ptr<QIODevice> device = standardStreamDevice(stderr);
    static QTextStream stream(device.get());
#else
    static QTextStream stream(stderr);
#endif
    return stream;
}

QString jsonLine(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void CliPrompter::showMessage(const QString&, const QString& text, Icon icon)
{
    if (icon == Icon::Warning || icon == Icon::Error) {
        ++refusals;
        err() << text << Qt::endl;
    } else {
        out() << text << Qt::endl;
    }
}

bool CliPrompter::askYesNo(const QString&, const QString& text, Icon)
{
    err() << text << Qt::endl;
    if (assumeYes)
        return true;
    if (!standardInputIsTerminal()) {
        err() << u"(未确认: 需要确认时请加 --yes)"_s << Qt::endl;
        return false;
    }
    err() << u"[y/N] "_s << Qt::flush;
    std::string line;
    std::getline(std::cin, line);
    const QString answer = QString::fromStdString(line).trimmed().toLower();
    return answer == u"y"_s || answer == u"yes"_s || answer == u"是"_s;
}

bool CliPrompter::askYesNoDefaultNo(const QString& caption, const QString& text, Icon icon)
{
    return askYesNo(caption, text, icon);
}

std::optional<QString> CliPrompter::askText(const QString&, const QString&, const QString&)
{
    return std::nullopt;
}

std::optional<QString> CliPrompter::askSaveFileName(const QString&, const QString&, const QString&,
                                                    const QString&)
{
    return std::nullopt;
}

bool Context::loadSettings()
{
    const Result<SettingsLoad> load = loadServiceSettings(paths.configFile);
    if (!load) {
        err() << load.error() << Qt::endl;
        return false;
    }
    settings = load->settings;
    return true;
}

std::optional<Database> Context::openStore()
{
    if (!loadSettings())
        return std::nullopt;
    if (const Result<> prepared = prepareDataFolder(paths.dataFolder); !prepared) {
        err() << prepared.error() << Qt::endl;
        return std::nullopt;
    }
    try {
        return qm::openStore(paths.dataFolder, settings.DatabasePassword);
    } catch (const DbError& error) {
        err() << error.message() << Qt::endl;
        return std::nullopt;
    }
}

const QStringList kPackageChoiceFlags = {u"--append"_s, u"--overwrite"_s, u"--new"_s};

int packageChoiceCount(const Args& args)
{
    return int(std::count_if(kPackageChoiceFlags.begin(), kPackageChoiceFlags.end(),
                             [&](const QString& flag) { return args.has(flag); }));
}

FileChoice packageChoice(const Args& args)
{
    if (args.has(u"--append"_s))
        return FileChoice::Append;
    if (args.has(u"--overwrite"_s))
        return FileChoice::Overwrite;
    if (args.has(u"--new"_s))
        return FileChoice::NewFile;
    return FileChoice::Cancel;
}

void tellPackageExists(Context& ctx, const QString& path)
{
    ctx.prompter.showMessage(u"提示"_s,
                             u"\""_s + QDir::toNativeSeparators(path) +
                                 u"\"文件已存在,请选择要做的操作: --append(追加写入此文件后面)、"
                                 u"--overwrite(覆盖此文件)或 --new(新建一个其他名称的文件)."_s,
                             Prompter::Icon::Warning);
}

QString Args::value(const QString& option, const QString& fallback) const
{
    return options.contains(option) ? options.values(option).constLast() : fallback;
}

QStringList Args::values(const QString& option) const
{
    QStringList result = options.values(option);
    std::reverse(result.begin(), result.end()); // QMultiMap gives the newest first
    return result;
}

Result<Args> parseArgs(const QStringList& raw, const QStringList& withValue, const QStringList& flags,
                       const QStringList& repeatable)
{
    Args args;
    bool onlyPositional = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QString& a = raw[i];
        if (!onlyPositional && a == u"--"_s) {
            onlyPositional = true;
        } else if (!onlyPositional && a.startsWith(u"--"_s)) {
            QString name = a;
            QString inlineValue;
            const qsizetype eq = a.indexOf(u'=');
            if (eq > 0) {
                name = a.left(eq);
                inlineValue = a.mid(eq + 1);
            }
            if (withValue.contains(name)) {
                if (args.options.contains(name) && !repeatable.contains(name)) {
                    return Failure{name + u" 只能给出一次"_s};
                }
                if (eq > 0) {
                    args.options.insert(name, inlineValue);
                } else if (i + 1 < raw.size()) {
                    args.options.insert(name, raw[++i]);
                } else {
                    return Failure{name + u" 需要一个值"_s};
                }
            } else if (flags.contains(name) && eq < 0) {
                args.flags.append(name);
            } else {
                return Failure{u"未知选项: "_s + a};
            }
        } else {
            args.positional.append(a);
        }
    }
    return args;
}

} // namespace qm::cli
