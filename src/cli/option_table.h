#pragma once

// The options of one qmartex-cli command as a table: each option once, with
// whether it takes a value, the value's name and what it does. The parser,
// the usage line and the option lines of the help are all read from it.

#include "core/result.h"

#include <QList>
#include <QMultiMap>
#include <QString>
#include <QStringList>

namespace qm::cli {

struct OptionSpec
{
    QString name;  // "--status"
    QString value; // the value's name, "all|done|todo"; empty for a flag
    QString text;  // what it does, for the help
    bool required = false;
    bool repeats = false; // a value that may be given more than once ("[--group G]...")
    QString oneOf;        // options with the same key exclude each other ("[--append|--new]")
    QString follows;      // operands that belong to a flag, in the usage only ("--selected KEY...")
    bool inUsage = true;  // false when the command's operands already spell it
    bool takesValue() const { return !value.isEmpty(); }

    // Modifiers, so that a table reads as one line per option.
    OptionSpec mustBeGiven() const;
    OptionSpec mayRepeat() const;
    OptionSpec excludes(const QString& key) const;
    OptionSpec withOperands(const QString& operands) const;
    OptionSpec spelledByOperands() const;
};

// An option with a value, and a flag.
OptionSpec option(const QString& name, const QString& value, const QString& text);
OptionSpec flag(const QString& name, const QString& text);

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

// Splits raw arguments by the table: "--name value" or "--name=value" for an
// option with a value, "--name" for a flag; everything after a lone "--" is
// positional. Refused, with the reason: an option the table does not have, an
// option without its value, a second value of an option that does not repeat
// (rather than a silent choice between the two) and two options that exclude
// each other. A required option that is missing is refused with no reason
// (the usage tells it).
Result<Args> parseOptions(const QList<OptionSpec>& table, const QStringList& raw);

// The options as the usage spells them, in table order: "--group NAME" when
// required, "[--keyword K]", "[--group G]...", "[--append|--overwrite|--new]",
// "[--selected KEY...]". Required options come first; operands stand after
// them, optional operands (trailing) after everything.
QString usageArguments(const QList<OptionSpec>& table, const QString& operands, const QString& trailing);

// One help line per option: "  --status all|done|todo   what it does".
QString optionLines(const QList<OptionSpec>& table);

} // namespace qm::cli
