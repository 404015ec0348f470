#pragma once
// What the operators of one request share besides their data: objects that custom operators
// keep for one another while the request runs (such as every output of one computation, for
// the sibling operators that read the others). Whoever runs the request owns the scope, and
// everything kept in it is released with it; an evaluation given no scope gets one of its own.
// Several threads evaluating instruments of the request use it at once.
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

namespace Lumo::Factor::Core {

class FactorEvaluationScope final {
public:
    FactorEvaluationScope() = default;
    FactorEvaluationScope(const FactorEvaluationScope&) = delete;
    FactorEvaluationScope& operator=(const FactorEvaluationScope&) = delete;

    // The scope's one object of type T, default-constructed on first use. T guards its own
    // state, since every thread of the request reaches the same object.
    template <class T>
    T& Get()
    {
        return *static_cast<T*>(GetOrAdd(typeid(T), [] { return std::shared_ptr<void>(std::make_shared<T>()); }));
    }

private:
    void* GetOrAdd(std::type_index type, std::shared_ptr<void> (*create)());

    std::mutex mutex_;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> objects_;
};

} // namespace Lumo::Factor::Core
