#pragma once
// A vector allocator drawing from a BlockArena. Like UninitializedAllocator, it leaves
// the elements that resize adds unwritten: the lists it serves are filled right after
// they are sized.
#include "Platform/BlockArena.h"
#include "Platform/UninitializedAllocator.h"

#include <cstddef>
#include <new>
#include <vector>

namespace Lumo::Platform {

// Element construction (resize leaves new elements unwritten) comes from UninitializedAllocator.
template <class T>
class ArenaAllocator : public UninitializedAllocator<T> {
public:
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
