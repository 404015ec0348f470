#pragma once
// Test support for the cross-sectional and cross-instrument tests: instruments
// with one field "v", trees numbered the way the compiler numbers them, whole
// workspace evaluations, and a custom operator that counts its evaluations.
#include "Lumo.Factor.Core/FactorData.h"
#include "Lumo.Factor.Core/FactorEvaluationScope.h"
#include "Lumo.Factor.Core/FactorOperatorBase.h"
#include "Lumo.Factor.Core/FactorWorkspace.h"
#include "Lumo.Factor.Core/Internal/EvalContext.h"
#include "Lumo.Factor.Core/Internal/FieldNode.h"
#include "Lumo.Factor.Core/Internal/Node.h"
#include "Lumo.Factor.Core/Internal/Nodes/CustomOperatorNode.h"
#include "Platform/Exceptions.h"
#include "Platform/SharedArray.h"
#include "Platform/Text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Lumo::Factor::Core::Testing::CrossSection {

using Internal::EvalContext;
using Internal::Node;
using Internal::NodePtr;
using Internal::Series;

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr int64_t Day = 864'000'000'000;
inline constexpr int64_t Base = 738'000LL * Day;

inline Platform::SharedArray<double> Values(const std::vector<double>& values)
{
    return Platform::SharedArray<double>::Copy(std::span<const double>(values));
}

// Day numbers to ticks.
inline Platform::SharedArray<int64_t> Days(const std::vector<int64_t>& days)
{
    std::vector<int64_t> ticks;
    for (int64_t day : days) {
        ticks.push_back(Base + day * Day);
    }
    return Platform::SharedArray<int64_t>::Copy(std::span<const int64_t>(ticks));
}

inline FactorDataPtr Instrument(const std::string& name, const std::vector<double>& values,
                                Platform::SharedArray<int64_t> dates = {})
{
    return std::make_shared<const FactorData>(FactorData::FieldList{{"v", Values(values)}}, name, std::move(dates));
}

inline std::shared_ptr<FactorWorkspace> Workspace(WorkspaceCrossInstrumentMode mode,
                                                  const std::vector<FactorDataPtr>& instruments)
{
    auto workspace = std::make_shared<FactorWorkspace>(mode);
    for (const FactorDataPtr& data : instruments) {
        workspace->Add(*data->Instrument(), data);
    }
    return workspace;
}

inline std::vector<double> ToVector(const Series& series)
{
    std::vector<double> values;
    for (int32_t i = 0; i < series.Length(); ++i) {
        values.push_back(series.GetDouble(i));
    }
    return values;
}

// Equal element by element, NaN equal to NaN, bit for bit otherwise.
inline bool SameValues(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) != std::isnan(b[i])) {
            return false;
        }
        if (!std::isnan(a[i]) && std::memcmp(&a[i], &b[i], sizeof(double)) != 0) {
            return false;
        }
    }
    return true;
}

// Nodes numbered in creation order (children before parents), as the compiler numbers them.
// Every evaluation belongs to the tree's current request until NewRequest starts the next.
class Tree {
public:
    void NewRequest() { request_ = std::make_unique<FactorEvaluationScope>(); }

    template <class T, class... Args>
    NodePtr Make(Args&&... args)
    {
        auto node = std::make_shared<T>(std::forward<Args>(args)...);
        node->AssignId(static_cast<int32_t>(nodes_.size()));
        nodes_.push_back(node);
        return node;
    }

    NodePtr Field() { return Make<Internal::FieldNode>("v"); }

    int32_t NodeCount() const { return static_cast<int32_t>(nodes_.size()); }

    Series Evaluate(const NodePtr& root, const FactorDataPtr& data, const FactorWorkspacePtr& workspace,
                    bool float32 = false) const
    {
        EvalContext context(data, workspace, NodeCount(), float32, request_.get());
        return root->Evaluate(context);
    }

    // Every instrument of the workspace, each in its own context, in ordinal name order.
    std::map<std::string, std::vector<double>> EvaluateAll(const NodePtr& root,
                                                           const std::shared_ptr<FactorWorkspace>& workspace) const
    {
        std::vector<std::string> names = workspace->Instruments();
        std::sort(names.begin(), names.end(), Platform::OrdinalLess{});
        std::map<std::string, std::vector<double>> results;
        for (const std::string& name : names) {
            results[name] = ToVector(Evaluate(root, workspace->Get(name), workspace));
        }
        return results;
    }

private:
    std::vector<NodePtr> nodes_;
    std::unique_ptr<FactorEvaluationScope> request_ = std::make_unique<FactorEvaluationScope>();
};

// Hands its argument through unchanged and counts how often it was evaluated. The delay gives
// every evaluation some duration, so that a parallel loop really spreads over the pool.
class CountingOperator final : public FactorOperatorBase {
public:
    explicit CountingOperator(std::chrono::microseconds delay = {}) : delay_(delay) {}

    FactorSeries Evaluate(const FactorOperatorContext&, std::span<const FactorSeries> arguments) const override
    {
        if (delay_.count() > 0) {
            std::this_thread::sleep_for(delay_);
        }
        count_.fetch_add(1, std::memory_order_relaxed);
        return arguments[0];
    }

    int Count() const { return count_.load(); }
    void Reset() { count_.store(0); }

private:
    std::chrono::microseconds delay_;
    mutable std::atomic<int> count_{0};
};

// Fails on the instruments whose name starts with "bad".
class FailingOperator final : public FactorOperatorBase {
public:
    FactorSeries Evaluate(const FactorOperatorContext& context, std::span<const FactorSeries> arguments) const override
    {
        if (context.Data->Instrument().value_or("").rfind("bad", 0) == 0) {
            throw Platform::InvalidOperationException("failed on " + *context.Data->Instrument());
        }
        return arguments[0];
    }
};

} // namespace Lumo::Factor::Core::Testing::CrossSection
