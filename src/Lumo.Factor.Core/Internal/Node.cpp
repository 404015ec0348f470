#include "Lumo.Factor.Core/Internal/Node.h"

#include "Platform/Exceptions.h"
#include "Platform/NumberFormat.h"
#include "Platform/StackRoom.h"

namespace Lumo::Factor::Core::Internal {

Series Node::Evaluate(EvalContext& context) const
{
    if (id_ < 0) {
        throw Platform::InvalidOperationException("Node Id is not assigned.");
    }
    Series value;
    if (context.TryGetCached(id_, value)) {
        return value;
    }
    // A tall subtree (a long chain of terms) recurses once per level: when the rest of
    // this thread's stack cannot hold it, it is evaluated on a thread whose stack can.
    const std::size_t stack = StackBytes(height_);
    if (Platform::StackRoom::Has(stack)) {
        value = EvaluateCore(context);
    } else {
        Platform::StackRoom::Run(stack, [&] { value = EvaluateCore(context); });
    }
    context.SetCached(id_, value);
    return value;
}

std::size_t Node::StackBytes(int32_t height) noexcept
{
    // Twice the deepest evaluation frames per level measured (about 1.1 KB); the
    // sanitizers' frames are several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr std::size_t BytesPerLevel = 16384;
#else
    constexpr std::size_t BytesPerLevel = 2048;
#endif
    return static_cast<std::size_t>(height > 0 ? height : 1) * BytesPerLevel;
}

Series Node::EvaluateChild(const Node& child, EvalContext& context)
{
    Series value = child.Evaluate(context);
    if (value.Length() != context.Length()) {
        throw Platform::InvalidOperationException("Node produced a series of length " +
                                                  Platform::FormatInt64(value.Length()) + ", expected " +
                                                  Platform::FormatInt64(context.Length()) + ".");
    }
    return value;
}

void Node::CollectFields(FieldNameSet&) const {}

FactorWindowSize Node::GetExtendedWindowSize() const
{
    return {};
}

} // namespace Lumo::Factor::Core::Internal
