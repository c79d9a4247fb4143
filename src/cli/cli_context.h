#pragma once

// What every qmartex-cli command shares: the terminal dialog seam, the
// settings and the store, opened with the same --home/--config handling as
// the desktop program.

#include "option_table.h"
#include "progress_line.h"

#include "base/app_paths.h"
#include "base/guarded.h"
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
    // The progress line on the terminal while long work runs: ended before
    // a message or a question, so that they never continue it.
    ProgressLine* progress = nullptr;

    void showMessage(const QString& caption, const QString& text, Icon icon) override;
    // The terminal's answer defaults to No either way: "[y/N]".
    bool askYesNo(const QString& caption, const QString& text, Icon icon) override;
    bool askYesNoDefaultNo(const QString& caption, const QString& text, Icon icon) override;
    // The download question's choices come from the command's options
    // (downloadAgain, package); the question is confirmed as askYesNo is.
    // A choice the question needs and the options do not give: no answer.
    std::optional<DownloadAnswer> askDownload(const DownloadQuestion& question) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt,
                                   const QString& initial) override;
    std::optional<QString> askSaveFileName(const QString& title, const QString& defaultSuffix,
                                           const QString& filter, const QString& proposed) override;

    // --repackage (true) or --skip-packaged (false); none: neither given.
    std::optional<bool> downloadAgain;
    // --append, --overwrite or --new; none: none given.
    std::optional<DownloadAnswer::Package> package;

private:
    bool confirm();
};

QTextStream& out();
QTextStream& err();

// The object as one line of compact JSON (for --json).
QString jsonLine(const QJsonObject& object);

// Refused: the package was written, but Taobao will refuse a row of it (see its report).
enum Exit { Ok = 0, Failed = 1, Usage = 2, Refused = 3 };

struct Context
{
    AppPaths paths;
    ServiceSettings settings;
    CliPrompter prompter;

    // Loads the settings; prints the error and returns false on failure.
    bool loadSettings();
    // Loads settings and opens (creating or migrating) the store.
    std::optional<Database> openStore();

    // Opens the store and runs work(db) on it; a failure of the work is
    // shown under "错误", as in the window. Failed when the store does not
    // open or the work fails, else what the work returns.
    template<typename Work>
    int onStore(Work&& work)
    {
        std::optional<Database> db = openStore();
        if (!db)
            return Failed;
        int status = Failed;
        const bool ran = guarded(prompter, [&] { status = work(*db); });
        return ran ? status : Failed;
    }

    // The usage line of the command that runs (set by the dispatcher).
    QString usage;
    // Tells the message (when there is one) and the usage line; returns Usage.
    int usageError(const QString& message = {}) const;
};

// What to do with an existing package: the one of --append, --overwrite and
// --new given (the table lets only one be), or Cancel when none is.
FileChoice packageChoice(const Args& args);
// The same as the download question's answer; none when none is given.
std::optional<DownloadAnswer::Package> packageAnswer(const Args& args);
// Tells that the package exists and names the three flags.
void tellPackageExists(Context& ctx, const QString& path);

// Reads the filter bar's options (--group, --status, --keyword, --keywords-file);
// false (after a message) on a bad value.
bool readFilter(const Args& args, ListFilter* filter);
// Row keys as numbers, each taken once, in the order first given; nothing
// (after a message) when one is not a key.
std::optional<QList<std::int64_t>> readKeys(const QStringList& texts);
// The keys that name a row of the list; every other key is refused with a
// message (and makes the command end with a failure).
QList<std::int64_t> existingKeys(Context& ctx, Database& db, const QList<std::int64_t>& keys);

int cmdInfo(Context& ctx, const Args& args);
// What each line of info says, for its help.
QString infoNotes();
int cmdGroups(Context& ctx, const Args& args);
int cmdList(Context& ctx, const Args& args);
int cmdCheck(Context& ctx, const Args& args, bool checked);
int cmdMove(Context& ctx, const Args& args);
int cmdDelete(Context& ctx, const Args& args);
int cmdExport(Context& ctx, const Args& args);
int cmdCrawl(Context& ctx, const Args& args);
int cmdAddLinks(Context& ctx, const Args& args);
int cmdItem(Context& ctx, const Args& args);
int cmdDownload(Context& ctx, const Args& args);
int cmdRules(Context& ctx, const Args& args);
int cmdRecheck(Context& ctx, const Args& args);

} // namespace qm::cli
