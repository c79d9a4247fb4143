#pragma once

// The commands of qmartex-cli as one table: the name, what it does, its
// operands and its options. The dispatcher parses a command's arguments by
// its options, and `help`, `COMMAND --help`, the usage line of a usage error
// and the bash completion (which reads the help) are all made from the same
// entry, so a new command or option is one line here.

#include "cli_context.h"
#include "option_table.h"

#include <QList>
#include <QString>

#include <functional>

namespace qm::cli {

struct CommandEntry
{
    static constexpr int kAnyNumber = -1;

    QString name;     // "list"
    QString operands; // the positional arguments (or their grammar) after the required options
    QString trailing; // optional operands after every option ("[FILE|-]")
    QString summary;  // one line: what the command does
    QList<OptionSpec> options;
    // How many operands it takes; the command checks a grammar of its own
    // (groups, rules, check) with 0 and kAnyNumber.
    int minOperands = 0;
    int maxOperands = 0;
    std::function<int(Context&, const Args&)> run;
    // Lines under the options in `help COMMAND`: what the output holds, what
    // the files written are, the exit status.
    QString notes{};
};

const QList<CommandEntry>& commandTable();

// The entry of the command, or nullptr.
const CommandEntry* findCommand(const QString& name);

// The whole usage: the global options and one line per command.
QString generalUsage();

// "用法: qmartex-cli item NUMIID [--out FILE.csv] ...".
QString usageLine(const CommandEntry& entry);

// The usage of one command with one line per option.
QString commandUsage(const CommandEntry& entry);

// Parses the arguments by the command's table and runs it. A usage error
// (an unknown option, a missing value, a wrong number of operands...) is
// told with the usage line and ends with Usage before anything is opened.
int runCommand(const CommandEntry& entry, Context& ctx, const QStringList& raw);

} // namespace qm::cli
