#pragma once
// One run of a jagged workspace: consecutive rows of one instrument that carry
// the same timestamp. The value at LastRowIndex represents the instrument at
// that timestamp; a result is written into every row of the run.
#include <cstdint>

namespace Lumo::Factor::Core::Internal {

// Trivial, so that millions of them can be allocated without being zeroed first.
struct JaggedBucketEntry {
    int32_t InstrumentIndex;
    int32_t RowStart;
    int32_t RowEndExclusive;
    int32_t LastRowIndex;

    friend bool operator==(const JaggedBucketEntry&, const JaggedBucketEntry&) = default;
};

} // namespace Lumo::Factor::Core::Internal
