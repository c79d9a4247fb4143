#include "core/money.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>

namespace qm {

// Failures name the amount.
void PrintTo(const Money& money, std::ostream* os)
{
    *os << money.toString().toStdString();
}

} // namespace qm

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

std::optional<Money> cents(std::int64_t value)
{
    return Money::fromCents(value);
}

std::string shown(const char16_t* text)
{
    return u"\""_s.append(QString::fromUtf16(text)).append(u'"').toStdString();
}

} // namespace

// The strict form of Taobao and the rules file.
TEST(Money, ParseTakesOnlyTheFormTaobaoTakes)
{
    const struct
    {
        const char16_t* text;
        std::optional<Money> value;
    } cases[] = {
        {u"12", cents(1200)},
        {u"12.5", cents(1250)},
        {u"12.50", cents(1250)},
        {u"0.05", cents(5)},
        {u"0", cents(0)},
        {u"007.10", cents(710)},
        {u"999999999999.99", cents(99'999'999'999'999)}, // twelve digits before the point
        {u"1000000000000", std::nullopt},                // thirteen
        {u"12.345", std::nullopt},
        {u"", std::nullopt},
        {u".5", std::nullopt},
        {u"5.", std::nullopt},
        {u"-1", std::nullopt},
        {u"+1", std::nullopt},
        {u" 5", std::nullopt},
        {u"5 ", std::nullopt},
        {u"1,5", std::nullopt},
        {u"1e3", std::nullopt},
        {u"¥5", std::nullopt},
        {u"１２", std::nullopt}, // full-width digits
        {u"abc", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Money::parse(QString::fromUtf16(c.text)), c.value) << shown(c.text);
}

// The lenient form of the relay's replies and the link lines.
TEST(Money, ParseAmountReadsAnyPlainDecimalToTheCent)
{
    const struct
    {
        const char16_t* text;
        std::optional<Money> value;
    } cases[] = {
        {u"59", cents(5900)},
        {u"59.00", cents(5900)},
        {u" 59.5 ", cents(5950)},
        {u"\t1.1\n", cents(110)},
        {u"12.345", cents(1235)},  // halves away from zero, as written (a double would say 12.34)
        {u"12.3449", cents(1234)}, // only the third decimal decides
        {u"12.344999", cents(1234)},
        {u"0.005", cents(1)},
        {u"0.004", cents(0)},
        {u"-12.345", cents(-1235)},
        {u"-0.004", cents(0)},
        {u"+3", cents(300)},
        {u".5", cents(50)},
        {u"5.", cents(500)},
        {u"-.5", cents(-50)},
        {u"0000000000000000000001.10", cents(110)}, // leading zeros are no size
        {u"999999999999999.99", cents(Money::kMaxCents)},
        {u"-999999999999999.99", cents(-Money::kMaxCents)},
        {u"999999999999999.995", std::nullopt}, // rounds beyond the largest amount
        {u"1000000000000000", std::nullopt},
        {u"99999999999999999999999999", std::nullopt},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"-", std::nullopt},
        {u".", std::nullopt},
        {u"+-1", std::nullopt},
        {u"1.2.3", std::nullopt},
        {u"1e3", std::nullopt},
        {u"1,000", std::nullopt},
        {u"1 000", std::nullopt},
        {u"inf", std::nullopt},
        {u"nan", std::nullopt},
        {u"0x10", std::nullopt},
        {u"12元", std::nullopt},
        {u"¥12", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Money::parseAmount(QString::fromUtf16(c.text)), c.value) << shown(c.text);
}

TEST(Money, TheThreeWrittenForms)
{
    const struct
    {
        std::int64_t cents;
        const char16_t* fixed;
        const char16_t* wholeYuan;
        const char16_t* trimmed;
    } cases[] = {
        {0, u"0.00", u"0", u"0"},
        {5, u"0.05", u"0.05", u"0.05"},
        {50, u"0.50", u"0.50", u"0.5"},
        {1250, u"12.50", u"12.50", u"12.5"},
        {1205, u"12.05", u"12.05", u"12.05"},
        {5000, u"50.00", u"50", u"50"},
        {-5, u"-0.05", u"-0.05", u"-0.05"},
        {-250, u"-2.50", u"-2.50", u"-2.5"},
        {-200, u"-2.00", u"-2", u"-2"},
        {Money::kMaxCents, u"999999999999999.99", u"999999999999999.99", u"999999999999999.99"},
        {std::numeric_limits<std::int64_t>::min(), u"-92233720368547758.08", u"-92233720368547758.08",
         u"-92233720368547758.08"},
    };
    for (const auto& c : cases) {
        const Money m = Money::fromCents(c.cents);
        EXPECT_EQ(m.toString(), QString::fromUtf16(c.fixed)) << c.cents;
        EXPECT_EQ(m.toString(Money::Form::Fixed), QString::fromUtf16(c.fixed)) << c.cents;
        EXPECT_EQ(m.toString(Money::Form::WholeYuan), QString::fromUtf16(c.wholeYuan)) << c.cents;
        EXPECT_EQ(m.toString(Money::Form::Trimmed), QString::fromUtf16(c.trimmed)) << c.cents;
    }
    // Written and read back, every form gives the same amount.
    const std::int64_t amounts[] = {0, 1, 99, 100, 123456789, -1, -123456789, Money::kMaxCents};
    for (const std::int64_t c : amounts) {
        for (const Money::Form form : {Money::Form::Fixed, Money::Form::WholeYuan, Money::Form::Trimmed})
            EXPECT_EQ(Money::parseAmount(Money::fromCents(c).toString(form)), Money::fromCents(c)) << c;
    }
}

TEST(Money, SumsAndComparisonsAreExact)
{
    // The classic: as doubles 0.1 + 0.2 is not 0.3.
    ASSERT_NE(0.1 + 0.2, 0.3);
    EXPECT_EQ(*Money::parseAmount(u"0.1") + *Money::parseAmount(u"0.2"), *Money::parseAmount(u"0.3"));
    EXPECT_EQ((*Money::parseAmount(u"0.1") + *Money::parseAmount(u"0.2")).toString(), u"0.30"_s);

    Money total;
    for (int i = 0; i < 1000; ++i)
        total += *Money::parse(u"0.01");
    EXPECT_EQ(total, Money::fromYuan(10));
    total -= Money::fromCents(1001);
    EXPECT_EQ(total, Money::fromCents(-1));
    EXPECT_TRUE(total.isNegative());
    EXPECT_EQ(-total, Money::fromCents(1));
    EXPECT_EQ(Money::fromYuan(3) - Money::fromCents(1), Money::fromCents(299));

    // The same amount however it is written.
    EXPECT_EQ(Money::parseAmount(u"59"), Money::parseAmount(u"59.00"));
    EXPECT_EQ(Money::parseAmount(u"59.001"), Money::parseAmount(u" 59.0 "));
    EXPECT_NE(Money::parseAmount(u"59.01"), Money::parseAmount(u"59"));

    // Order, also beyond what a double holds exactly (2^53 cents and more).
    EXPECT_LT(*Money::parseAmount(u"99.00"), *Money::parseAmount(u"100"));
    EXPECT_GT(*Money::parseAmount(u"0.01"), Money());
    EXPECT_LT(*Money::parseAmount(u"-0.01"), Money());
    const Money big = *Money::parseAmount(u"900719925474099.21");
    const Money bigger = *Money::parseAmount(u"900719925474099.22");
    EXPECT_LT(big, bigger);
    EXPECT_EQ(bigger - big, Money::fromCents(1));
    EXPECT_EQ(Money::fromCents(Money::kMaxCents) + Money::fromCents(Money::kMaxCents),
              Money::fromCents(2 * Money::kMaxCents));

    EXPECT_TRUE(Money().isZero());
    EXPECT_FALSE(Money().isPositive());
    EXPECT_TRUE(Money::fromCents(1).isPositive());
    EXPECT_EQ(Money::fromYuan(100'000'000).cents(), 10'000'000'000);
}

// The list keeps page prices as doubles (yuan): read back as the decimal
// they were stored from.
TEST(Money, DoublesAreReadAsTheDecimalTheyWereStoredFrom)
{
    const struct
    {
        double yuan;
        std::optional<Money> value;
    } cases[] = {
        {0.0, cents(0)},
        {-0.0, cents(0)},
        {9.9, cents(990)},
        {12.5, cents(1250)},
        {128.0, cents(12800)},
        {0.1 + 0.2, cents(30)},
        {0.29, cents(29)},
        {1.005, cents(101)},   // the double lies just below 1.005, the text it came from did not
        {12.345, cents(1235)}, // likewise
        {12.3449, cents(1234)},
        {-12.345, cents(-1235)},
        {1e-9, cents(0)},
        {12345678901.235, cents(1234567890124)}, // large: read through its shortest text
        {123456789012.34, cents(12345678901234)},
        {1e15, std::nullopt},
        {1e20, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Money::fromDouble(c.yuan), c.value) << c.yuan;

    // Stored as a double and read back, an amount stays what it was, and its
    // double is the one its text gives.
    for (const char16_t* text : {u"0.01", u"0.1", u"9.9", u"12.35", u"59.99", u"1234567.89", u"100000000"}) {
        const Money m = *Money::parse(text);
        EXPECT_EQ(m.toDouble(), QString::fromUtf16(text).toDouble()) << shown(text);
        EXPECT_EQ(Money::fromDouble(m.toDouble()), m) << shown(text);
    }
}
