/*
 * Records which arrays fed a cached computation and later compares them. The constructor captures
 * the owner and start address of up to SlotCount inputs. Matches then checks a later call's inputs
 * slot by slot against those records.
 */
#include "Lumo.Factor.Extension/Operators/Talib/TalibInputIdentity.h"

namespace Lumo::Factor::Extension::Operators {

namespace {

const Platform::SharedArray<double>* InputAt(std::span<const Platform::SharedArray<double>> inputs,
                                             std::size_t index) noexcept
{
    // Indices past the span give null. So a call with fewer inputs leaves the extra slots empty,
    // and those slots later compare as none.
    return index < inputs.size() ? &inputs[index] : nullptr;
}

} // namespace

TalibInputIdentity::TalibInputIdentity(std::span<const Platform::SharedArray<double>> inputs)
{
    for (std::size_t i = 0; i < SlotCount; ++i) {
        if (const Platform::SharedArray<double>* input = InputAt(inputs, i)) {
            slots_[i].Owner = input->Buffer();
            slots_[i].Address = input->data();
        }
    }
}

bool TalibInputIdentity::Matches(std::span<const Platform::SharedArray<double>> inputs) const noexcept
{
    for (std::size_t i = 0; i < SlotCount; ++i) {
        if (!SameArray(slots_[i], InputAt(inputs, i))) {
            return false;
        }
    }
    return true;
}

bool TalibInputIdentity::SameArray(const Slot& slot, const Platform::SharedArray<double>* input) noexcept
{
    if (input == nullptr || input->IsNull()) {
        // Owners are compared with owner_before in both directions. This works on an expired weak
        // pointer without locking it, so a slot whose array has been freed still compares
        // correctly.
        return slot.Address == nullptr && !slot.Owner.owner_before(std::weak_ptr<const double[]>{}) &&
               !std::weak_ptr<const double[]>{}.owner_before(slot.Owner);
    }
    const std::shared_ptr<const double[]>& buffer = input->Buffer();
    return slot.Address == input->data() && !slot.Owner.owner_before(buffer) && !buffer.owner_before(slot.Owner);
}

} // namespace Lumo::Factor::Extension::Operators
