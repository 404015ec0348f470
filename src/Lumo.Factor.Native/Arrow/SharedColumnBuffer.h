#pragma once
// A read-only Arrow buffer over memory the library shares: it holds the memory
// for its own lifetime, so an exported array keeps what it views alive.
#include <arrow/buffer.h>

#include <cstdint>
#include <memory>

namespace Lumo::Factor::Native::Arrow {

class SharedColumnBuffer final : public arrow::Buffer {
public:
    SharedColumnBuffer(std::shared_ptr<const void> owner, const void* data, int64_t bytes);

private:
    std::shared_ptr<const void> owner_;
};

} // namespace Lumo::Factor::Native::Arrow
