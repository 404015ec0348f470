/*
 * Computes a windowed volume-weighted average price: the sum of price times volume over the last
 * window_ rows divided by the sum of volumes. Two RawWindowState running sums change by one
 * entering row and one leaving row at each step. An invalid-row counter blocks output while any
 * row in the window is invalid. When a removal reports lost precision, the affected sum is rebuilt
 * by replaying the current window. Resolve turns each state into a value before the division.
 */
#include "Lumo.Factor.Extension/Operators/Default/VwapOperator.h"

#include "Lumo.Factor.Extension/Operators/Default/OmbraOperatorMath.h"
#include "Platform/Exceptions.h"

#include <cmath>
#include <limits>

namespace Lumo::Factor::Extension::Operators {

namespace {

// A running sum: NaN when both infinities are in the window, the infinity when one is, else the sum.
double Resolve(const RawWindowState& state) noexcept
{
    if (state.PosInfCount > 0 && state.NegInfCount > 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (state.PosInfCount > 0) {
        return std::numeric_limits<double>::infinity();
    }
    if (state.NegInfCount > 0) {
        return -std::numeric_limits<double>::infinity();
    }
    return state.Sum;
}

} // namespace

Core::FactorSeries VwapOperator::Evaluate(const Core::FactorOperatorContext& context,
                                          std::span<const Core::FactorSeries> arguments) const
{
    if (arguments.size() != 3) {
        throw Platform::FormatException("Vwap expects 3 expression arguments: Vwap(price, volume, window).");
    }
    const int32_t n = context.Data->Length();
    const auto price = OmbraOperatorMath::Values(arguments[0], n);
    const auto volume = OmbraOperatorMath::Values(arguments[1], n);
    const int32_t w = window_;
    // rule is sized from the window length and is passed to every removal and repair.
    const Platform::RunningSumPrecision rule(static_cast<std::size_t>(w));
    return Core::FactorSeries::From(Platform::SharedArray<double>::Build(static_cast<std::size_t>(n), [&](double* out) {
        RawWindowState priceVolume;
        RawWindowState volumes;
        // Counts the invalid rows currently inside the window; output waits until the count is
        // back to zero.
        int32_t invalid = 0;
        // A row is valid when price, volume and their product are not NaN (0 * infinity is).
        const auto read = [&](int32_t row, double& product, double& v) {
            const double p = price[static_cast<std::size_t>(row)];
            v = volume[static_cast<std::size_t>(row)];
            product = p * v;
            return !(std::isnan(p) || std::isnan(v) || std::isnan(product));
        };
        // Valid rows enter both sums; an invalid row raises the invalid counter instead.
        const auto enter = [&](int32_t row, RawWindowState& products, RawWindowState& volumeSum, int32_t& invalidRows) {
            double product = 0.0;
            double v = 0.0;
            if (read(row, product, v)) {
                OmbraOperatorMath::AddRawWindowValue(product, products);
                OmbraOperatorMath::AddRawWindowValue(v, volumeSum);
            } else {
                ++invalidRows;
            }
        };
        // The state that lost its precision is replaced by that of row i's window afresh.
        const auto repair = [&](int32_t i, bool productsLost, bool volumesLost) {
            struct Window {
                RawWindowState Products;
                RawWindowState Volumes;
                int32_t InvalidRows = 0;
            };
            // Replays rows i - w + 1 through i into a fresh Window. These are the window's rows
            // after row i has entered and row i - w has left.
            const Window rebuilt = Platform::RunningSumPrecision::Replayed(
                Window{}, i - w + 1, i + 1,
                [&](Window& window, int32_t row) { enter(row, window.Products, window.Volumes, window.InvalidRows); });
            if (productsLost) {
                // w - InvalidRows is the number of valid rows in the rebuilt sums.
                priceVolume = OmbraOperatorMath::RepairedRawWindowState(rule, priceVolume, rebuilt.Products,
                                                                        w - rebuilt.InvalidRows);
            }
            if (volumesLost) {
                volumes = OmbraOperatorMath::RepairedRawWindowState(rule, volumes, rebuilt.Volumes,
                                                                    w - rebuilt.InvalidRows);
            }
        };
        for (int32_t i = 0; i < n; ++i) {
            enter(i, priceVolume, volumes, invalid);
            // From row w on, row i - w drops out, so the window holds rows i - w + 1 .. i.
            if (i >= w) {
                double product = 0.0;
                double v = 0.0;
                // The leaving row is read again and judged as it was when it entered. An invalid
                // row undoes its count, and a valid one subtracts the same product and volume it
                // added.
                if (!read(i - w, product, v)) {
                    --invalid;
                } else {
                    const bool productsLost = OmbraOperatorMath::RemoveRawWindowValue(rule, product, priceVolume);
                    const bool volumesLost = OmbraOperatorMath::RemoveRawWindowValue(rule, v, volumes);
                    if (productsLost || volumesLost) [[unlikely]] {
                        repair(i, productsLost, volumesLost);
                    }
                }
            }
            double result = std::numeric_limits<double>::quiet_NaN();
            // Requires a full window of w rows with no invalid row in it.
            if (i >= w - 1 && invalid == 0) {
                const double denominator = Resolve(volumes);
                // A zero volume sum leaves NaN. Example: w = 2, prices 10 and 12, volumes 1 and 3
                // give (10 + 36) / 4 = 11.5.
                if (denominator != 0.0) {
                    result = Resolve(priceVolume) / denominator;
                }
            }
            out[i] = result;
        }
    }));
}

Core::FactorWindowSize VwapOperator::GetExtendedWindowSize(std::span<const Core::FactorWindowSize> children) const
{
    return OmbraOperatorMath::ExtendLeft(children, window_ - 1);
}

} // namespace Lumo::Factor::Extension::Operators
