/*
 * Holds an amount as signed whole cents and converts it from and to text and doubles. parse
 * accepts only plain digits with up to two decimals, while parseAmount trims, takes a sign and
 * rounds a third decimal half up. fromDouble uses plain rounding when the scaled value is clearly
 * off a half cent, and otherwise goes through the double's shortest decimal text and parseAmount.
 * toString prints the cents in one of three forms. Every parse and conversion ends in fromCents.
 */
#include "money.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int digitOf(QChar c)
{
    return c.unicode() - u'0';
}

// Below this many cents a double scaled by 100 is off by far less than the
// margin that fromDouble keeps from a half cent.
constexpr double kFastCents = 1e9;
constexpr double kHalfMargin = 1e-6;

} // namespace

std::optional<Money> Money::parse(QStringView text)
{
    const qsizetype dot = text.indexOf(u'.');
    const QStringView whole = dot < 0 ? text : text.first(dot);
    const QStringView fraction = dot < 0 ? QStringView() : text.sliced(dot + 1);
    // One to twelve digits and, after a dot, one or two digits: "12." and "-1" fail, and twelve
    // digits keep yuan * 100 far inside 64 bits.
    if (whole.isEmpty() || whole.size() > 12 || fraction.size() > 2 || (dot >= 0 && fraction.isEmpty()))
        return std::nullopt;
    std::int64_t yuan = 0;
    for (const QChar c : whole) {
        if (!isDigit(c))
            return std::nullopt;
        yuan = yuan * 10 + digitOf(c);
    }
    std::int64_t cents = 0;
    // Always two places, a missing digit counting as zero: "5.5" gives 550 cents.
    for (qsizetype i = 0; i < 2; ++i) {
        cents *= 10;
        if (i < fraction.size()) {
            if (!isDigit(fraction[i]))
                return std::nullopt;
            cents += digitOf(fraction[i]);
        }
    }
    return fromCents(yuan * 100 + cents);
}

std::optional<Money> Money::parseAmount(QStringView text)
{
    // Either side of the dot may be empty (".5" or "5."), but not both.
    QStringView s = text.trimmed();
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'+' || s.front() == u'-')) {
        negative = s.front() == u'-';
        s = s.sliced(1);
    }
    const qsizetype dot = s.indexOf(u'.');
    const QStringView whole = dot < 0 ? s : s.first(dot);
    const QStringView fraction = dot < 0 ? QStringView() : s.sliced(dot + 1);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    std::int64_t yuan = 0;
    for (const QChar c : whole) {
        // Checked before each multiply, so yuan never grows past the limit before the total check
        // below.
        if (!isDigit(c) || yuan > kMaxCents / 100)
            return std::nullopt;
        yuan = yuan * 10 + digitOf(c);
    }
    std::int64_t cents = 0;
    bool roundUp = false;
    for (qsizetype i = 0; i < fraction.size(); ++i) {
        const QChar c = fraction[i];
        if (!isDigit(c))
            return std::nullopt;
        if (i < 2)
            cents = cents * 10 + digitOf(c);
        else if (i == 2)
            roundUp = digitOf(c) >= 5;
    }
    // A single decimal is tenths: "2.5" gives 50 cents, not 5.
    if (fraction.size() == 1)
        cents *= 10;
    const std::int64_t total = yuan * 100 + cents + (roundUp ? 1 : 0);
    if (total > kMaxCents)
        return std::nullopt;
    return fromCents(negative ? -total : total);
}

std::optional<Money> Money::fromDouble(double yuan)
{
    if (!std::isfinite(yuan))
        return std::nullopt;
    const double scaled = yuan * 100.0;
    // Usual prices: the scaled value is a whole number of cents up to a tiny
    // error, or clearly on one side of a half cent.
    if (std::abs(scaled) < kFastCents) {
        // For 19.99 the scaled value is 1998.9999999999998, so llround gives 1999 without doubt.
        const double fraction = std::abs(scaled - std::trunc(scaled));
        if (std::abs(fraction - 0.5) > kHalfMargin)
            return fromCents(std::llround(scaled));
    }
    // A half cent, or a large amount: the decimal the double was read from.
    return parseAmount(QString::number(yuan, 'f', QLocale::FloatingPointShortest));
}

QString Money::toString(Form form) const
{
    const bool negative = m_cents < 0;
    // Negating in unsigned arithmetic gives the most negative value a magnitude too.
    const std::uint64_t magnitude = negative ? 0 - std::uint64_t(m_cents) : std::uint64_t(m_cents);
    const auto fraction = int(magnitude % 100);
    QString text;
    if (negative)
        text += u'-';
    text += QString::number(magnitude / 100);
    const QChar tens(u'0' + fraction / 10);
    const QChar ones(u'0' + fraction % 10);
    // Fixed always shows two decimals ("-3.50"); WholeYuan drops only ".00" ("3", "3.50"); Trimmed
    // also drops a trailing zero ("3.5", "3.05").
    switch (form) {
    case Form::Fixed:
        text += u'.';
        text += tens;
        text += ones;
        break;
    case Form::WholeYuan:
        if (fraction != 0) {
            text += u'.';
            text += tens;
            text += ones;
        }
        break;
    case Form::Trimmed:
        if (fraction != 0) {
            text += u'.';
            text += tens;
            if (fraction % 10 != 0)
                text += ones;
        }
        break;
    }
    return text;
}

} // namespace qm
