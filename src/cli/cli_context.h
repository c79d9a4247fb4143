#pragma once

// What every qmartex-cli command shares: the terminal dialog seam, the
// settings and the store, opened with the same --home/--config handling as
// the desktop program.

#include "base/app_paths.h"
#include "base/prompter.h"
#include "base/service_settings.h"
#include "download/download_run.h"
#include "list/item_rows.h"
#include "package/package_file.h"
#include "store/database.h"

#include <QJsonObject>
#include <QMultiMap>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace qm::cli {

// Messages go to the terminal as they stand; questions are answered by
// --yes, or at a prompt when standard input is a terminal.
class CliPrompter : public Prompter
{
public:
    bool assumeYes = false;
    int refusals = 0; // warnings and errors shown

    void showMessage(const QString& caption, const QString& text, Icon icon) override;
    // The terminal's answer defaults to No either way: "[y/N]".
    bool askYesNo(const QString& caption, const QString& text, Icon icon) override;
    bool askYesNoDefaultNo(const QString& caption, const QString& text, Icon icon) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt,
                                   const QString& initial) override;
    std::optional<QString> askSaveFileName(const QString& title, const QString& defaultSuffix,
                                           const QString& filter, const QString& proposed) override;
};

QTextStream& out();
QTextStream& err();

// The object as one line of compact JSON (for --json).
QString jsonLine(const QJsonObject& object);

enum Exit { Ok = 0, Failed = 1, Usage = 2 };

struct Context
{
    AppPaths paths;
    ServiceSettings settings;
    CliPrompter prompter;

    // Loads the settings; prints the error and returns false on failure.
    bool loadSettings();
    // Loads settings and opens (creating or migrating) the store.
    std::optional<Database> openStore();
};

// The arguments of one command: options and positional values.
struct Args
{
    QStringList positional;
    QMultiMap<QString, QString> options; // "--name" -> values
    QStringList flags;                   // "--name" without value

    bool has(const QString& flag) const { return flags.contains(flag); }
    QString value(const QString& option, const QString& fallback = {}) const;
    QStringList values(const QString& option) const;
};

// --append, --overwrite and --new: what to do with an existing package.
extern const QStringList kPackageChoiceFlags;
// How many of the three are given.
int packageChoiceCount(const Args& args);
// The one given, or Cancel when none is.
FileChoice packageChoice(const Args& args);
// Tells that the package exists and names the three flags.
void tellPackageExists(Context& ctx, const QString& path);

// Splits raw arguments: options in withValue take the next argument. An
// option with a value may be given once, unless it is in repeatable: a second
// value is a usage error rather than a silent choice between the two.
Result<Args> parseArgs(const QStringList& raw, const QStringList& withValue, const QStringList& flags,
                       const QStringList& repeatable = {});

// The filter bar as options (--group, --status, --keyword, --keywords-file).
extern const QStringList kFilterOptions;
// Reads the filter; false (after a message) on a bad value.
bool readFilter(const Args& args, ListFilter* filter);
// Row keys as numbers, each taken once, in the order first given; nothing
// (after a message) when one is not a key.
std::optional<QList<std::int64_t>> readKeys(const QStringList& texts);
// The keys that name a row of the list; every other key is refused with a
// message (and makes the command end with a failure).
QList<std::int64_t> existingKeys(Context& ctx, Database& db, const QList<std::int64_t>& keys);

int cmdInfo(Context& ctx, const QStringList& args);
int cmdGroups(Context& ctx, const QStringList& args);
int cmdList(Context& ctx, const QStringList& args);
int cmdCheck(Context& ctx, const QStringList& args, bool checked);
int cmdMove(Context& ctx, const QStringList& args);
int cmdDelete(Context& ctx, const QStringList& args);
int cmdExport(Context& ctx, const QStringList& args);
int cmdCrawl(Context& ctx, const QStringList& args);
int cmdAddLinks(Context& ctx, const QStringList& args);
int cmdItem(Context& ctx, const QStringList& args);
int cmdDownload(Context& ctx, const QStringList& args);
int cmdRules(Context& ctx, const QStringList& args);
int cmdRecheck(Context& ctx, const QStringList& args);

} // namespace qm::cli
