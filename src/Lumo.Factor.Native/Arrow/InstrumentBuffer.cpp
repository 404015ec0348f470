#include "Lumo.Factor.Native/Arrow/InstrumentBuffer.h"

namespace Lumo::Factor::Native::Arrow {

InstrumentBuffer::InstrumentBuffer(std::size_t fieldCount) : Values(fieldCount)
{
    Dates.reserve(InitialCapacity);
    for (auto& values : Values) {
        values.reserve(InitialCapacity);
    }
}

void InstrumentBuffer::Release() noexcept
{
    Platform::UninitializedVector<int64_t>().swap(Dates);
    std::vector<Platform::UninitializedVector<double>>().swap(Values);
}

} // namespace Lumo::Factor::Native::Arrow
