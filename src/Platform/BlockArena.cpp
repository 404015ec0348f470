#include "Platform/BlockArena.h"

#include "Platform/SharedArray.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace Lumo::Platform {

namespace {

std::size_t RoundUp(std::size_t bytes, std::size_t alignment)
{
    if (bytes > static_cast<std::size_t>(-1) - alignment) {
        throw std::bad_alloc();
    }
    return (bytes + alignment - 1) / alignment * alignment;
}

} // namespace

void* BlockArena::Allocate(std::size_t bytes)
{
    const std::size_t size = RoundUp(bytes == 0 ? 1 : bytes, Alignment);
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto found = returned_.find(size); found != returned_.end() && !found->second.empty()) {
        void* data = found->second.back();
        found->second.pop_back();
        return data;
    }
    if (size > left_) {
        // Chunks grow with what was taken so far, so a small task keeps to small chunks. A request
        // larger than a quarter of the largest chunk gets a chunk of its own; the current one stays open.
        const bool own = size > MaxChunkBytes / 4;
        const std::size_t chunk = own ? size : std::max(size, std::clamp(taken_, MinChunkBytes, MaxChunkBytes));
        auto memory = std::make_unique_for_overwrite<std::byte[]>(chunk + Alignment);
        std::byte* aligned = memory.get() + (Alignment - reinterpret_cast<std::uintptr_t>(memory.get()) % Alignment) % Alignment;
        AdviseHugePages(aligned, chunk);
        chunks_.push_back(std::move(memory));
        if (own) {
            taken_ += size;
            return aligned;
        }
        next_ = aligned;
        left_ = chunk;
    }
    void* data = next_;
    next_ += size;
    left_ -= size;
    taken_ += size;
    return data;
}

std::size_t BlockArena::BytesTaken() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
}

void BlockArena::Seal()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sealed_ = true;
    returned_.clear();
}

void BlockArena::Deallocate(void* data, std::size_t bytes) noexcept
{
    if (data == nullptr) {
        return;
    }
    const std::size_t size = RoundUp(bytes == 0 ? 1 : bytes, Alignment);
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!sealed_) {
            returned_[size].push_back(data);
        }
    } catch (...) {
        // Room that cannot be listed for reuse is still freed with the arena.
    }
}

} // namespace Lumo::Platform
