#pragma once
// What the evaluations of one request share besides their data. Two levels:
// - the request's scope (made without a parent) keeps what the request computes once for every
//   instrument and expression: the cross-sectional panels, argument snapshots and other
//   instruments' series, one object per node (ForNode), and what its nodes share, such as the
//   row maps between two instruments' dates (ForRequest);
// - an instrument's scope (made with the request's as its parent) keeps what the expressions of
//   one instrument share (Get), such as every output of one computation for the sibling operators
//   that read the others, and lets it go when the instrument is done. Its ForNode and ForRequest
//   reach the request's objects.
// Whoever runs the request owns the scopes, and everything kept in them is released with them, so
// an engine keeps nothing of a request once it ends; an evaluation given no scope gets one of its
// own. Several threads evaluating instruments of the request use them at once.
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

namespace Lumo::Factor::Core {

class FactorEvaluationScope final {
public:
    FactorEvaluationScope() = default;
    // An instrument's scope inside the request whose scope is given; request outlives it.
    explicit FactorEvaluationScope(FactorEvaluationScope& request) : request_(&request.Request()) {}
    FactorEvaluationScope(const FactorEvaluationScope&) = delete;
    FactorEvaluationScope& operator=(const FactorEvaluationScope&) = delete;

    // The scope's one object of type T, default-constructed on first use. T guards its own
    // state, since every thread of the request reaches the same object.
    template <class T>
    T& Get()
    {
        return GetOrAdd<T>(nullptr);
    }

    // The request's object of type T for node, default-constructed on first use and shared by every
    // instrument's scope of the request. Nodes are told apart by address: each outlives the request.
    // T guards its own state.
    template <class T>
    T& ForNode(const void* node)
    {
        return Request().GetOrAdd<T>(node);
    }

    // The request's one object of type T, shared by every node and instrument's scope of the
    // request (what several formulas of one request reuse). T guards its own state.
    template <class T>
    T& ForRequest()
    {
        return Request().GetOrAdd<T>(nullptr);
    }

private:
    FactorEvaluationScope& Request() noexcept { return request_ != nullptr ? *request_ : *this; }
    // This scope's object of type T for node (null: the scope's own object of type T).
    template <class T>
    T& GetOrAdd(const void* node)
    {
        return *static_cast<T*>(GetOrAdd(node, typeid(T), [] { return std::shared_ptr<void>(std::make_shared<T>()); }));
    }
    void* GetOrAdd(const void* node, std::type_index type, std::shared_ptr<void> (*create)());

    FactorEvaluationScope* request_ = nullptr;
    std::mutex mutex_;
    std::map<std::pair<const void*, std::type_index>, std::shared_ptr<void>> objects_;
};

} // namespace Lumo::Factor::Core
