#pragma once
// Room on the calling thread's stack for deep recursion. A walk whose depth is
// known in advance (an operator tree of a given height) asks whether the rest of
// the stack holds it; when it does not, the walk runs on a thread started for it,
// with a stack of the size asked for, while the caller waits.
#include <cstddef>
#include <functional>

namespace Lumo::Platform {

class StackRoom {
public:
    StackRoom() = delete;

    // True when at least bytes are left below the caller's frame.
    static bool Has(std::size_t bytes) noexcept;

    // Runs work here when the stack has room for bytes, else on a thread of its own
    // with that much stack. Its error, if any, is thrown here. InvalidOperationException
    // when no such thread can be started.
    static void Run(std::size_t bytes, const std::function<void()>& work);
};

} // namespace Lumo::Platform
