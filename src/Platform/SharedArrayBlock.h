#pragma once
// Several arrays carved from one allocation, written once and then shared like
// any SharedArray. A large block asks for transparent huge pages: when many
// threads first touch their own arrays at once, the kernel maps huge pages for
// them far faster than one small page at a time.
#include "Platform/SharedArray.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace Lumo::Platform {

template <class T>
class SharedArrayBlock {
public:
    SharedArrayBlock() = default;

    // One uninitialised array per length.
    explicit SharedArrayBlock(std::span<const std::size_t> lengths) : lengths_(lengths.begin(), lengths.end())
    {
        offsets_.reserve(lengths.size());
        std::size_t total = 0;
        for (const std::size_t length : lengths) {
            offsets_.push_back(total);
            total += std::max<std::size_t>(length, 1);
        }
        block_ = std::make_shared_for_overwrite<T[]>(std::max<std::size_t>(total, 1));
        AdviseHugePages(block_.get(), total * sizeof(T));
    }

    std::size_t Count() const noexcept { return lengths_.size(); }
    std::size_t Length(std::size_t index) const noexcept { return lengths_[index]; }
    T* Data(std::size_t index) const noexcept { return block_.get() + offsets_[index]; }

    // Array index once written; it keeps the whole block alive.
    SharedArray<T> Share(std::size_t index) const
    {
        return SharedArray<T>::Adopt(std::shared_ptr<const T[]>(block_, Data(index)), lengths_[index]);
    }

private:
    std::shared_ptr<T[]> block_;
    std::vector<std::size_t> offsets_;
    std::vector<std::size_t> lengths_;
};

} // namespace Lumo::Platform
