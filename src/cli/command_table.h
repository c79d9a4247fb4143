#pragma once

// The commands of qmartex-cli as one table: the name, what it does, its
// usage and one line per option. The dispatcher, `help`, `COMMAND --help`
// and the bash completion all read it, so a new command is one entry here.

#include "cli_context.h"

#include <QList>
#include <QString>

#include <functional>

namespace qm::cli {

struct OptionHelp
{
    QString name;  // "--status"
    QString value; // "all|done|todo", empty for a flag
    QString text;  // what it does
};

struct CommandEntry
{
    QString name;     // "list"
    QString synopsis; // the arguments after the name
    QString summary;  // one line: what the command does
    QList<OptionHelp> options;
    std::function<int(Context&, const QStringList&)> run;
};

const QList<CommandEntry>& commandTable();

// The entry of the command, or nullptr.
const CommandEntry* findCommand(const QString& name);

// The whole usage: the global options and one line per command.
QString generalUsage();

// The usage of one command with one line per option.
QString commandUsage(const CommandEntry& entry);

} // namespace qm::cli
