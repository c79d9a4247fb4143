/*
 * Serves every terminal command. It provides process-wide stdout and stderr text streams and a
 * Prompter that answers questions from command options or a y/N prompt. It also opens the settings
 * and store in a fixed order and maps the package flags onto the choice types. Messages go to
 * stderr when they are warnings, errors or questions, keeping stdout for results.
 */
#include "cli_context.h"

#include "console.h"

#include <QDir>
#include <QJsonDocument>

#include "store/store.h"

#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

namespace qm::cli {

QTextStream& out()
{
#ifdef Q_OS_WIN
    // Both statics are built on first use; the device is constructed before the stream, so at exit
    // it is destroyed after the stream that writes to it.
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

// The Compact format keeps the whole object on one line for --json output.
QString jsonLine(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The caption is dropped. Warnings and errors go to stderr and count as refusals; other messages
// go to stdout.
void CliPrompter::showMessage(const QString&, const QString& text, Icon icon)
{
    if (progress)
        progress->finish();
    if (icon == Icon::Warning || icon == Icon::Error) {
        ++refusals;
        err() << text << Qt::endl;
    } else {
        out() << text << Qt::endl;
    }
}

// The question goes to stderr whatever its icon, and it is not counted as a refusal.
bool CliPrompter::askYesNo(const QString&, const QString& text, Icon)
{
    if (progress)
        progress->finish();
    err() << text << Qt::endl;
    return confirm();
}

std::optional<DownloadAnswer> CliPrompter::askDownload(const DownloadQuestion& question)
{
    if (progress)
        progress->finish();
    err() << question.headline() << Qt::endl;
    DownloadAnswer answer;
    // Rows packaged before need --repackage or --skip-packaged. Without either, the question
    // counts as a refusal and gets no answer.
    if (question.packagedBefore > 0) {
        if (!downloadAgain) {
            ++refusals;
            err() << question.packagedText() << u" 用 --skip-packaged 跳过它们, 或用 --repackage 仍然下载."_s
                  << Qt::endl;
            return std::nullopt;
        }
        answer.downloadAgain = *downloadAgain;
        err() << question.packagedText() << u' ' << downloadAgainLabel(answer.downloadAgain)
              << (answer.downloadAgain ? u" (--repackage)"_s : u" (--skip-packaged)"_s) << Qt::endl;
    }
    // A non-empty package names an existing file, which needs one of --append, --overwrite or
    // --new.
    if (!question.package.isEmpty()) {
        if (!package) {
            ++refusals;
            err() << question.packageText() << u" --append(追加写入此文件后面)、--overwrite(覆盖此文件)"_s
                  << u"或 --new(新建一个其他名称的文件)."_s << Qt::endl;
            return std::nullopt;
        }
        answer.package = *package;
        err() << question.packageText() << u' ' << packageChoiceLabel(answer.package);
        if (answer.package == DownloadAnswer::Package::NewFile)
            err() << u" \""_s << QDir::toNativeSeparators(question.newPackage) << u'"';
        err() << Qt::endl;
    }
    // Even with both choices given, the answer still needs a yes from --yes or the prompt.
    if (!confirm())
        return std::nullopt;
    return answer;
}

// Without --yes and with no terminal on stdin, the answer is No. Otherwise a line is read: only
// "y", "yes" or "是", after trimming and lower-casing, count as yes, so an empty line or end of
// input means No.
bool CliPrompter::confirm()
{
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

// The terminal prompt already defaults to No, so this is the same as askYesNo.
bool CliPrompter::askYesNoDefaultNo(const QString& caption, const QString& text, Icon icon)
{
    return askYesNo(caption, text, icon);
}

// There is no text entry on the terminal: these questions never get an answer.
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

// The settings load first because they give the store's password; the data folder is prepared
// before the store opens. A DbError from opening is printed rather than propagated.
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

int Context::usageError(const QString& message) const
{
    if (!message.isEmpty())
        err() << message << Qt::endl;
    err() << usage << Qt::endl;
    return Usage;
}

// The flags are checked in the order append, overwrite, new; the first present one wins.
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

std::optional<DownloadAnswer::Package> packageAnswer(const Args& args)
{
    switch (packageChoice(args)) {
    case FileChoice::Append:
        return DownloadAnswer::Package::Append;
    case FileChoice::Overwrite:
        return DownloadAnswer::Package::Overwrite;
    case FileChoice::NewFile:
        return DownloadAnswer::Package::NewFile;
    case FileChoice::Cancel:
        break;
    }
    return std::nullopt;
}

void tellPackageExists(Context& ctx, const QString& path)
{
    // The Warning icon sends this text to stderr and counts it among the refusals.
    ctx.prompter.showMessage(u"提示"_s,
                             u"\""_s + QDir::toNativeSeparators(path) +
                                 u"\"文件已存在,请选择要做的操作: --append(追加写入此文件后面)、"
                                 u"--overwrite(覆盖此文件)或 --new(新建一个其他名称的文件)."_s,
                             Prompter::Icon::Warning);
}

} // namespace qm::cli
