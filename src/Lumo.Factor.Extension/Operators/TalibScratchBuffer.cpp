#include "Lumo.Factor.Extension/Operators/TalibScratchBuffer.h"

#include <utility>
#include <vector>

namespace Lumo::Factor::Extension::Operators {

namespace {

struct PooledBuffer {
    std::unique_ptr<double[]> Data;
    std::size_t Capacity = 0;
};

// A call leases at most three buffers at once, so the pool stays that small.
std::vector<PooledBuffer>& ThreadPool()
{
    thread_local std::vector<PooledBuffer> pool;
    return pool;
}

} // namespace

TalibScratchBuffer::TalibScratchBuffer(std::size_t count)
{
    std::vector<PooledBuffer>& pool = ThreadPool();
    if (!pool.empty()) {
        data_ = std::move(pool.back().Data);
        capacity_ = pool.back().Capacity;
        pool.pop_back();
    }
    if (capacity_ < count || data_ == nullptr) {
        data_ = std::make_unique_for_overwrite<double[]>(count == 0 ? 1 : count);
        capacity_ = count;
    }
}

TalibScratchBuffer::~TalibScratchBuffer()
{
    try {
        ThreadPool().push_back(PooledBuffer{std::move(data_), capacity_});
    } catch (...) {
        // The pool could not grow: the buffer is simply freed.
    }
}

} // namespace Lumo::Factor::Extension::Operators
