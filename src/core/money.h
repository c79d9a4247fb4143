#pragma once

// Money: an exact amount in cents (0.01 yuan), the one price type of the
// program. Prices come as text (the relay's replies, the result pages, link
// lines, the rules file) or as the list's stored number; they are read into
// whole cents once and compared, worked out and written from there, never as
// floating point: "0.1" + "0.2" is "0.3", and "59" equals "59.00".

#include <QString>
#include <QStringView>

#include <compare>
#include <cstdint>
#include <optional>

namespace qm {

class Money
{
public:
    // The largest amount a reading takes, of either sign: 999,999,999,999,999.99
    // yuan. Sums of many such amounts stay exact.
    static constexpr std::int64_t kMaxCents = 99'999'999'999'999'999;

    // How an amount is written.
    enum class Form {
        Fixed,     // "12.50", "50.00", "0.05", "-2.50": two decimals
        WholeYuan, // "12.50", "50": two decimals unless the amount is whole yuan (the rules)
        Trimmed,   // "12.5", "50", "0.05": trailing zeros dropped (the list's page price)
    };

    constexpr Money() = default;
    static constexpr Money fromCents(std::int64_t cents)
    {
        Money m;
        m.m_cents = cents;
        return m;
    }
    static constexpr Money fromYuan(std::int64_t yuan) { return fromCents(yuan * 100); }

    constexpr std::int64_t cents() const { return m_cents; }

    // The form Taobao takes and the rules file writes: "12", "12.5", "12.50":
    // digits, at most 12 before the point and 2 after it. No sign, no blanks,
    // no "5." or ".5"; anything else is none.
    static std::optional<Money> parse(QStringView text);

    // Any plain decimal number as a source may write it: blanks around it, a
    // sign, "5." and ".5", and any number of decimals, rounded to the cent
    // (halves away from zero: "12.345" is 12.35). None for an empty text, an
    // exponent ("1e3"), grouping ("1,000"), "inf", "nan" and amounts beyond
    // kMaxCents.
    static std::optional<Money> parseAmount(QStringView text);

    // A number of yuan as the list stores it, read as the shortest decimal
    // that gives it back (12.345 is 12.35, as the text it was stored from),
    // then rounded like parseAmount. None for NaN, infinities and amounts
    // beyond kMaxCents.
    static std::optional<Money> fromDouble(double yuan);

    QString toString(Form form = Form::Fixed) const;
    // Yuan as the nearest double (1235 cents: 12.35, as "12.35".toDouble()):
    // for the list's REAL column only; compare and compute with Money.
    double toDouble() const { return double(m_cents) / 100.0; }

    constexpr bool isZero() const { return m_cents == 0; }
    constexpr bool isPositive() const { return m_cents > 0; }
    constexpr bool isNegative() const { return m_cents < 0; }

    friend constexpr bool operator==(Money, Money) = default;
    friend constexpr auto operator<=>(Money, Money) = default;

    constexpr Money operator-() const { return fromCents(-m_cents); }
    friend constexpr Money operator+(Money a, Money b) { return fromCents(a.m_cents + b.m_cents); }
    friend constexpr Money operator-(Money a, Money b) { return fromCents(a.m_cents - b.m_cents); }
    constexpr Money& operator+=(Money other)
    {
        m_cents += other.m_cents;
        return *this;
    }
    constexpr Money& operator-=(Money other)
    {
        m_cents -= other.m_cents;
        return *this;
    }

private:
    std::int64_t m_cents = 0;
};

} // namespace qm
