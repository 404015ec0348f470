#pragma once
// The date and instrument text columns of a loaded dataset's factor results: the
// same for every request on the dataset, so they are made once, by the first
// result batch that needs them, and shared by every result stream of the dataset.
#include "Lumo.Factor.Native/Arrow/ResultTextColumn.h"

#include <memory>
#include <mutex>

namespace Lumo::Factor::Native {
struct NativeLoadedState;
}

namespace Lumo::Factor::Native::Arrow {

class ResultTextColumns {
public:
    struct Columns {
        // Each row's date as "yyyy-MM-dd HH:mm:ss".
        ResultTextColumn Dates;
        // Each row's instrument name.
        ResultTextColumn Instruments;
    };

    // The columns of state, the dataset that owns this object. Any thread may ask at any time:
    // the first caller builds them (on the pool), the others wait for it.
    const Columns& Get(const NativeLoadedState& state) const;

private:
    // The fewest rows a date serves on average for the dates' texts to be made once and copied: the
    // table of them is then at most this fraction of the column.
    static constexpr int64_t RowsPerTableDate = 8;

    static std::unique_ptr<const Columns> Build(const NativeLoadedState& state);

    mutable std::mutex mutex_;
    mutable std::unique_ptr<const Columns> columns_;
};

} // namespace Lumo::Factor::Native::Arrow
