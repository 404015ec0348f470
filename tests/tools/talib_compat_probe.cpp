// Exposes the in-house TA-Lib indicators to the Python oracle (talib).
// Usage: talib_compat_probe <function> [parameter] [parameter]; stdin: the
// function's input columns as little-endian float64 values, one column after
// the other with equal lengths (high, low, close, volume in TA-Lib's order);
// stdout: float64 results. An error prints its message on stderr and exits with 2.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Lumo.Factor.Extension/Operators/Talib/TalibCompatOperators.h"

#include "ProbeIo.h"

using Lumo::Factor::Extension::Operators::TalibCompatOperators;

namespace {

// Splits one flat input buffer into count consecutive columns of equal length. For example, 12
// values read as 4 columns give columns of 3 values each; count must be nonzero.
class Columns {
public:
    // length_ is computed in the initializer list before the check runs, so a length that does not
    // divide evenly, such as 10 values as 4 columns, throws instead of silently dropping values.
    Columns(std::span<const double> values, std::size_t count) : values_(values), length_(values.size() / count)
    {
        if (values.size() % count != 0) {
            throw std::invalid_argument("input is not " + std::to_string(count) + " equal columns");
        }
    }

    std::span<const double> operator[](std::size_t column) const
    {
        // Column k covers values k*length_ through (k+1)*length_-1; with a length of 3, column 2
        // is values 6 to 8.
        return values_.subspan(column * length_, length_);
    }

private:
    std::span<const double> values_;
    std::size_t length_;
};

TalibCompatOperators::Output Run(const std::string& function, double a, double b, std::span<const double> v)
{
    // Both parameters are truncated toward zero into int32 counts, but sar and stddev still read a
    // or b as unconverted doubles.
    const auto period = static_cast<int32_t>(a);
    const auto second = static_cast<int32_t>(b);
    if (function == "ad") {
        const Columns c(v, 4);
        return TalibCompatOperators::Ad(c[0], c[1], c[2], c[3]);
    }
    if (function == "adosc") {
        const Columns c(v, 4);
        return TalibCompatOperators::AdOsc(c[0], c[1], c[2], c[3], period, second);
    }
    // All six functions take two columns; whatever reaches the final return of this branch is
    // plus_dm or minus_dm, and the flag selects the plus side.
    if (function == "beta" || function == "correl" || function == "midprice" || function == "sar" ||
        function == "plus_dm" || function == "minus_dm") {
        const Columns c(v, 2);
        if (function == "beta") return TalibCompatOperators::Beta(c[0], c[1], period);
        if (function == "correl") return TalibCompatOperators::Correl(c[0], c[1], period);
        if (function == "midprice") return TalibCompatOperators::MidPrice(c[0], c[1], period);
        if (function == "sar") return TalibCompatOperators::Sar(c[0], c[1], a, b);
        return TalibCompatOperators::DirectionalMovement(c[0], c[1], period, function == "plus_dm");
    }
    // Single-column functions take the whole input without a column check.
    if (function == "var") return TalibCompatOperators::Var(v, period);
    if (function == "stddev") return TalibCompatOperators::StdDev(v, period, b);
    if (function == "midpoint") return TalibCompatOperators::MidPoint(v, period);
    // Every remaining name is split into three columns before the name is checked, so an unknown
    // function whose input length is not a multiple of 3 reports the column error instead of
    // "unknown function".
    const Columns c(v, 3);
    if (function == "dx") return TalibCompatOperators::Dx(c[0], c[1], c[2], period);
    if (function == "adx") return TalibCompatOperators::Adx(c[0], c[1], c[2], period);
    if (function == "plus_di" || function == "minus_di") {
        return TalibCompatOperators::DirectionalIndicator(c[0], c[1], c[2], period, function == "plus_di");
    }
    throw std::invalid_argument("unknown function " + function);
}

} // namespace

int main(int argc, char** argv)
{
    return ProbeIo::RunNamed(argc, "talib_compat_probe <function> [parameter] [parameter]", [&] {
        const std::string function = argv[1];
        // Omitted parameters default to 0.0, which makes the period 0.
        const double a = ProbeIo::NumberArgument(argc, argv, 2, 0.0);
        const double b = ProbeIo::NumberArgument(argc, argv, 3, 0.0);
        const std::vector<double> values = ProbeIo::ReadValues();
        ProbeIo::WriteValues(Run(function, a, b, values));
        return 0;
    });
}
