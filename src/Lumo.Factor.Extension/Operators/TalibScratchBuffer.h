#pragma once
// A scratch buffer for TA-Lib's packed output, leased from a per-thread pool and
// returned when the lease ends (also when the call fails). A buffer is reused by
// later calls on the same thread and grows only to the largest row count seen.
#include <cstddef>
#include <memory>

namespace Lumo::Factor::Extension::Operators {

class TalibScratchBuffer final {
public:
    // At least count doubles, uninitialised.
    explicit TalibScratchBuffer(std::size_t count);
    ~TalibScratchBuffer();
    TalibScratchBuffer(const TalibScratchBuffer&) = delete;
    TalibScratchBuffer& operator=(const TalibScratchBuffer&) = delete;

    double* data() const noexcept { return data_.get(); }
    std::size_t capacity() const noexcept { return capacity_; }

private:
    std::unique_ptr<double[]> data_;
    std::size_t capacity_ = 0;
};

} // namespace Lumo::Factor::Extension::Operators
