#pragma once
// A walk over the host's C schema and array structures before Arrow's importer
// reads them. The importer trusts the structures: it follows every pointer the
// counts announce and takes offsets as given, so a NULL where a pointer is due or
// a negative count or offset would crash it or read outside the host's buffers.
// The walk touches only the structures themselves, never the data buffers.
#include "lumo_factor.h"

#include <string>

namespace arrow {
class Schema;
} // namespace arrow

namespace Lumo::Factor::Native::Arrow {

class ArrowCStructureCheck final {
public:
    // Nesting deeper than this is refused rather than walked (and imported) recursively.
    static constexpr int MaxDepth = 64;

    // The first fault found, as a message naming the node ("schema.children[2]"), or
    // "" for a sound structure.
    static std::string FindFault(const ArrowSchema& schema);
    // A batch of the stream whose (imported) schema is given: the types tell which
    // buffers the importer itself reads.
    static std::string FindFault(const ArrowArray& array, const arrow::Schema& schema);
};

} // namespace Lumo::Factor::Native::Arrow
