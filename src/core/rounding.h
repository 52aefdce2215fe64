#pragma once

#include <QtGlobal>
#include <compare>

namespace corvane {

// The nearest whole number to `whole` plus a fraction between 0 and 1, given how that fraction
// compares to one half: a half goes to the even neighbour. The program's one rounding rule.
constexpr qint64 roundHalfEven(qint64 whole, std::strong_ordering fractionToHalf)
{
    if (fractionToHalf == std::strong_ordering::greater
        || (fractionToHalf == std::strong_ordering::equal && whole % 2 != 0))
        return whole + 1;
    return whole;
}

// numerator / denominator (denominator > 0), rounded by that rule, computed exactly: in floating
// point, 2075 x 1.1 lands a hair above the half.
constexpr qint64 divideHalfEven(qint64 numerator, qint64 denominator)
{
    qint64 whole = numerator / denominator;
    qint64 rest = numerator % denominator;
    if (rest < 0) {
        rest += denominator;
        --whole;
    }
    return roundHalfEven(whole, 2 * rest <=> denominator);
}

} // namespace corvane
