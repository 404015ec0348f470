#pragma once
// A vector allocator drawing from a BlockArena. Like UninitializedAllocator, it leaves
// the elements that resize adds unwritten: the lists it serves are filled right after
// they are sized.
#include "Platform/BlockArena.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace Lumo::Platform {

template <class T>
class ArenaAllocator {
public:
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    using value_type = T;

    explicit ArenaAllocator(BlockArena& arena) noexcept : arena_(&arena) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.Arena())
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(arena_->Allocate(count * sizeof(T)));
    }
    void deallocate(T* data, std::size_t count) noexcept { arena_->Deallocate(data, count * sizeof(T)); }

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

    BlockArena* Arena() const noexcept { return arena_; }

    template <class U>
    bool operator==(const ArenaAllocator<U>& other) const noexcept
    {
        return arena_ == other.Arena();
    }

private:
    BlockArena* arena_;
};

template <class T>
using ArenaVector = std::vector<T, ArenaAllocator<T>>;

} // namespace Lumo::Platform
