#pragma once
// The import's instrument buffers: names compared ignoring case (the first
// spelling seen is the key), remembered in order of first appearance.
#include "Lumo.Factor.Native/Arrow/InstrumentBuffer.h"
#include "Platform/BlockArena.h"
#include "Platform/Text.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Lumo::Factor::Native::Arrow {

class InstrumentBufferMap final {
public:
    explicit InstrumentBufferMap(std::size_t fieldCount) : fieldCount_(fieldCount) {}

    // The buffer stored under a name equal to `name` ignoring case, created when missing.
    InstrumentBuffer& GetOrCreate(std::string_view name);

    bool Empty() const noexcept { return buffers_.empty(); }
    // (key, buffer) in order of first appearance.
    const std::vector<std::pair<std::string, InstrumentBuffer*>>& InArrivalOrder() const noexcept { return order_; }
    // (key, buffer) in ordinal order of the keys.
    std::vector<std::pair<std::string, InstrumentBuffer*>> InOrdinalOrder() const;
    // The memory of every buffer's lists.
    const std::shared_ptr<Platform::BlockArena>& Arena() const noexcept { return arena_; }

private:
    std::size_t fieldCount_;
    // Holds every buffer's lists; declared first, so it outlives them, and held by pointer, so
    // their allocators keep pointing at it when the map moves. Shared: a workspace may keep the
    // lists where they stand.
    std::shared_ptr<Platform::BlockArena> arena_ = std::make_shared<Platform::BlockArena>();
    std::unordered_map<std::string, std::unique_ptr<InstrumentBuffer>, Platform::IgnoreCaseHash,
                       Platform::IgnoreCaseEqual>
        buffers_;
    std::vector<std::pair<std::string, InstrumentBuffer*>> order_;
};

} // namespace Lumo::Factor::Native::Arrow
