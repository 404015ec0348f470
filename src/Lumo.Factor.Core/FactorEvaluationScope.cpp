#include "Lumo.Factor.Core/FactorEvaluationScope.h"

namespace Lumo::Factor::Core {

void* FactorEvaluationScope::GetOrAdd(std::type_index type, std::shared_ptr<void> (*create)())
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [kept, object] : objects_) {
        if (kept == type) {
            return object.get();
        }
    }
    objects_.emplace_back(type, create());
    return objects_.back().second.get();
}

void* FactorEvaluationScope::GetOrAddForNode(const void* node, std::type_index type, std::shared_ptr<void> (*create)())
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<void>& object = nodeObjects_[{node, type}];
    if (object == nullptr) {
        object = create();
    }
    return object.get();
}

} // namespace Lumo::Factor::Core
