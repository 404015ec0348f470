#pragma once
// Memory for many lists that live exactly as long as one task (such as the rows of
// each instrument during an import), carved from a few large chunks. Taking room
// touches no memory, so the threads that first write the lists map it in parallel,
// where a general allocator would grow its heaps one small block at a time while the
// threads wait on each other for the address space. Returned room is kept for the
// next request of the same size; everything is freed with the arena.
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Lumo::Platform {

class BlockArena final {
public:
    BlockArena() = default;
    BlockArena(const BlockArena&) = delete;
    BlockArena& operator=(const BlockArena&) = delete;

    // Uninitialised room for bytes, aligned for any scalar. Safe to call from several threads.
    void* Allocate(std::size_t bytes);
    void Deallocate(void* data, std::size_t bytes) noexcept;

    // Bytes carved from the chunks so far (room served again after a return not counted twice).
    std::size_t BytesTaken() const;
    // The room handed out is shared from now on: returned room is no longer served again.
    void Seal();

private:
    static constexpr std::size_t MinChunkBytes = std::size_t{1} << 20;
    static constexpr std::size_t MaxChunkBytes = std::size_t{64} << 20;
    static constexpr std::size_t Alignment = 64;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t taken_ = 0;
    bool sealed_ = false;
    std::unordered_map<std::size_t, std::vector<void*>> returned_;
};

} // namespace Lumo::Platform
