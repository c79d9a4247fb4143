/*
 * Builds the option tables of commands and reads each one three ways. parseOptions splits raw
 * arguments into flags, valued options and positional values, then checks exclusion groups and
 * required options. usageArguments and optionLines turn the same table into the usage line and the
 * help lines. Each OptionSpec modifier returns a changed copy, so a table entry is built by
 * chaining calls on option() or flag().
 */
#include "option_table.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm::cli {

OptionSpec OptionSpec::mustBeGiven() const
{
    OptionSpec spec = *this;
    spec.required = true;
    return spec;
}

OptionSpec OptionSpec::mayRepeat() const
{
    OptionSpec spec = *this;
    spec.repeats = true;
    return spec;
}

OptionSpec OptionSpec::excludes(const QString& key) const
{
    OptionSpec spec = *this;
    spec.oneOf = key;
    return spec;
}

OptionSpec OptionSpec::withOperands(const QString& operands) const
{
    OptionSpec spec = *this;
    spec.follows = operands;
    return spec;
}

OptionSpec OptionSpec::spelledByOperands() const
{
    OptionSpec spec = *this;
    spec.inUsage = false;
    return spec;
}

OptionSpec option(const QString& name, const QString& value, const QString& text)
{
    OptionSpec spec;
    spec.name = name;
    spec.value = value;
    spec.text = text;
    return spec;
}

OptionSpec flag(const QString& name, const QString& text)
{
    return option(name, {}, text);
}

QString Args::value(const QString& option, const QString& fallback) const
{
    // QMultiMap::values lists the newest first, so constLast() is the first value given: for "--g
    // a --g b" this returns "a".
    return options.contains(option) ? options.values(option).constLast() : fallback;
}

QStringList Args::values(const QString& option) const
{
    QStringList result = options.values(option);
    std::reverse(result.begin(), result.end()); // QMultiMap gives the newest first
    return result;
}

namespace {

const OptionSpec* findOption(const QList<OptionSpec>& table, const QString& name)
{
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const OptionSpec& spec) { return spec.name == name; });
    return found == table.end() ? nullptr : &*found;
}

bool given(const Args& args, const OptionSpec& spec)
{
    // A valued option counts as given when it has any value; a flag counts only when it was
    // written bare.
    return spec.takesValue() ? args.options.contains(spec.name) : args.has(spec.name);
}

// "--a 和 --b", "--a、--b 和 --c".
QString namesTogether(const QStringList& names)
{
    // A single name is returned as it is; an empty list gives an empty text.
    return names.size() < 2 ? names.join(QString())
                            : names.mid(0, names.size() - 1).join(u'、') + u" 和 "_s + names.constLast();
}

// Two options of one oneOf key given together.
Result<> checkExclusions(const QList<OptionSpec>& table, const Args& args)
{
    QStringList keysSeen;
    for (const OptionSpec& spec : table) {
        // Each oneOf key is checked once, at its first option in the table; its group is every
        // option with that key, adjacent or not.
        if (spec.oneOf.isEmpty() || keysSeen.contains(spec.oneOf))
            continue;
        keysSeen.append(spec.oneOf);
        QStringList names;
        int count = 0;
        for (const OptionSpec& other : table) {
            if (other.oneOf != spec.oneOf)
                continue;
            names.append(other.name);
            count += given(args, other) ? 1 : 0;
        }
        if (count > 1)
            return Failure{namesTogether(names) + u" 只能选一个"_s};
    }
    return {};
}

} // namespace

Result<Args> parseOptions(const QList<OptionSpec>& table, const QStringList& raw)
{
    Args args;
    bool onlyPositional = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QString& a = raw[i];
        // Anything not starting with "--" is positional, including "-h" or "-x", and so is
        // everything after a lone "--".
        if (onlyPositional || !a.startsWith(u"--"_s)) {
            args.positional.append(a);
            continue;
        }
        if (a == u"--"_s) {
            onlyPositional = true;
            continue;
        }
        const qsizetype eq = a.indexOf(u'=');
        const QString name = eq > 0 ? a.left(eq) : a;
        const OptionSpec* spec = findOption(table, name);
        // A flag written as "--flag=value" does not match here; it is refused below as an unknown
        // option, with the whole argument quoted.
        if (spec && !spec->takesValue() && eq < 0) {
            args.flags.append(name);
            continue;
        }
        if (!spec || !spec->takesValue())
            return Failure{u"未知选项: "_s + a};
        // The repeat check runs before the insert, so "--status a --status b" fails at the second
        // value.
        if (args.options.contains(name) && !spec->repeats)
            return Failure{name + u" 只能给出一次"_s};
        if (eq > 0)
            args.options.insert(name, a.mid(eq + 1));
        else if (i + 1 < raw.size())
            args.options.insert(name, raw[++i]);
        else
            return Failure{name + u" 需要一个值"_s};
    }
    if (const Result<> exclusive = checkExclusions(table, args); !exclusive)
        return Failure{exclusive.error()};
    // Required options are checked after the exclusions, so a conflict is reported before a
    // missing option.
    for (const OptionSpec& spec : table) {
        if (spec.required && !given(args, spec))
            return Failure{QString()};
    }
    return args;
}

QString usageArguments(const QList<OptionSpec>& table, const QString& operands, const QString& trailing)
{
    QStringList required;
    QStringList optional;
    for (qsizetype i = 0; i < table.size(); ++i) {
        const OptionSpec& spec = table[i];
        if (!spec.inUsage)
            continue;
        QString spelled = spec.takesValue() ? spec.name + u' ' + spec.value : spec.name;
        // The options of one key stand together: "--append|--overwrite|--new".
        while (!spec.oneOf.isEmpty() && i + 1 < table.size() && table[i + 1].oneOf == spec.oneOf)
            spelled += u'|' + table[++i].name;
        if (!spec.follows.isEmpty())
            spelled += u' ' + spec.follows;
        if (spec.required)
            required.append(spelled);
        else
            optional.append(u'[' + spelled + u']' + (spec.repeats ? u"..."_s : QString()));
    }
    QStringList parts = required;
    if (!operands.isEmpty())
        parts.append(operands);
    parts += optional;
    if (!trailing.isEmpty())
        parts.append(trailing);
    return parts.join(u' ');
}

QString optionLines(const QList<OptionSpec>& table)
{
    QString text;
    for (const OptionSpec& spec : table) {
        const QString spelling = spec.takesValue() ? spec.name + u' ' + spec.value : spec.name;
        // The spelling is padded to 22 columns; a longer one pushes the text right and is not cut.
        text += u"  "_s + spelling.leftJustified(22) + u"  "_s + spec.text + u'\n';
    }
    // Drops the final newline; on an empty table the text stays empty.
    text.chop(1);
    return text;
}

} // namespace qm::cli
