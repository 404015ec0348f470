#include "Lumo.Factor.Core/Internal/Nodes/CorrNode.h"

#include <cmath>
#include <limits>

#include "Lumo.Factor.Core/Internal/RollingOps.h"
#include "Platform/Parallel.h"
#include "Platform/ParallelConsecutive.h"

namespace Lumo::Factor::Core::Internal {

namespace {

// Rows of one task of the flat-window pass.
constexpr std::size_t MaskBlockRows = 1 << 16;

} // namespace

CorrNode::CorrNode(NodePtr x, NodePtr y, int32_t window) : PairWindowNode(std::move(x), std::move(y), window) {}

Platform::SharedArray<double> CorrNode::Compute(std::span<const double> x, std::span<const double> y) const
{
    if (Window() <= 0) {
        return RollingOps::Corr(x, y, Window());
    }
    // The correlation is written straight into the result, where the rows with a flat input become NaN.
    Platform::SharedArray<double> deviationX;
    Platform::SharedArray<double> deviationY;
    return Platform::SharedArray<double>::Build(x.size(), [&](double* out) {
        const auto walk = [&](int64_t part) {
            switch (part) {
            case 0:
                RollingOps::RollingCorrInto(x, y, Window(), out);
                break;
            case 1:
                deviationX = RollingOps::RollingVarStdCore(x, Window(), true);
                break;
            default:
                deviationY = RollingOps::RollingVarStdCore(y, Window(), true);
                break;
            }
        };
        if (x.size() < ParallelMinRows) {
            for (int64_t part = 0; part < 3; ++part) {
                walk(part);
            }
        }
        else {
            // Three independent walks, each over the whole series: side by side they give the same
            // values, and the error raised is the one the walks in order would raise first.
            Platform::ParallelForFirstError(0, 3, walk);
        }
        const auto flat = [](double deviation) { return !std::isnan(deviation) && std::fabs(deviation) <= 2e-5; };
        const auto mask = [&](std::size_t, std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i) {
                if (flat(deviationX[i]) || flat(deviationY[i])) {
                    out[i] = std::numeric_limits<double>::quiet_NaN();
                }
            }
        };
        const std::size_t rows = x.size();
        if (rows < ParallelMinRows) {
            mask(0, 0, rows);
        }
        else {
            // The pass reads three arrays as long as the series, more than one thread's share of
            // the memory's speed: in blocks of rows on the pool.
            Platform::ParallelForBlocks(std::span(&rows, 1), MaskBlockRows, mask);
        }
    });
}

} // namespace Lumo::Factor::Core::Internal
