#pragma once
// Evaluates an expression on another instrument of the workspace and brings it
// onto the current instrument's rows: by position in a union workspace (or
// without one), by timestamp in a jagged one. In a jagged workspace the other
// instrument's series is cached in the request's scope, once per node, workspace
// version and float32 flag, and shared by every current instrument of the request;
// so are the row maps that match its dates to each current instrument's, once per
// pair of names for every formula of the request.
#include "Lumo.Factor.Core/FactorData.h"
#include "Lumo.Factor.Core/Internal/EvalContext.h"
#include "Lumo.Factor.Core/Internal/Node.h"
#include "Lumo.Factor.Core/Internal/Series.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Lumo::Factor::Core::Internal {

class InstrumentNodeEval final {
public:
    InstrumentNodeEval() = delete;

    // Workspace identity is its serial number, never its address.
    struct CacheKey {
        uint64_t Workspace = 0;
        int32_t Version = 0;
        bool Float32Arithmetic = false;

        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };

    // One entry: the other instrument's series for one key and instrument name. The node's
    // object in the request's scope, under its own lock; the expression is evaluated outside
    // the lock. The entry also remembers the data object it was evaluated on: a name resolved
    // to an instrument outside the workspace (the current one) may name another object on the
    // next call.
    class SourceSeriesCache final {
    public:
        bool TryGet(const CacheKey& key, const std::string& instrument, const FactorDataPtr& source, Series& series);
        void Set(const CacheKey& key, const std::string& instrument, const FactorDataPtr& source,
                 const Series& series);

    private:
        std::mutex lock_;
        std::string instrument_;
        bool hasValue_ = false;
        CacheKey key_;
        std::weak_ptr<const FactorData> source_;
        Series series_;
    };

    static Series Evaluate(SourceSeriesCache& cache, const std::string& instrument, const Node& expression,
                           EvalContext& context);
    static Series GetOrEvaluateSourceSeries(SourceSeriesCache& cache, const std::string& instrument,
                                            const Node& expression, const EvalContext& context,
                                            const FactorDataPtr& source);

private:
    static Series EvaluateOnSource(const Node& expression, const EvalContext& context, const FactorDataPtr& source);
    [[noreturn]] static void ThrowLengthMismatch(const std::string& instrument, int32_t sourceLength,
                                                 int32_t currentLength);
};

} // namespace Lumo::Factor::Core::Internal
