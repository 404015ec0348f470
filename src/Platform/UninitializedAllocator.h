#pragma once
// An allocator whose vectors grow without value-initialising their new elements,
// for large vectors whose every element is written right after they are sized
// (on several threads): zeroing them first would only touch all their fresh memory
// once more, on the one thread that sizes them.
#include "Platform/SharedArray.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace Lumo::Platform {

template <class T>
class UninitializedAllocator {
public:
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    using value_type = T;

    UninitializedAllocator() noexcept = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        T* data = std::allocator<T>().allocate(count);
        AdviseHugePages(data, count * sizeof(T));
        return data;
    }
    void deallocate(T* data, std::size_t count) noexcept { std::allocator<T>().deallocate(data, count); }

    // Value construction (resize, the count constructor) leaves the element as it is.
    template <class U>
    void construct(U* element) noexcept
    {
        ::new (static_cast<void*>(element)) U;
    }
    template <class U, class... Args>
    void construct(U* element, Args&&... args)
    {
        ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const UninitializedAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <class T>
using UninitializedVector = std::vector<T, UninitializedAllocator<T>>;

} // namespace Lumo::Platform
