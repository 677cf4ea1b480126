/*
 * Resets a choice parameter to its fallback when its stored value or any of its keys is outside
 * the allowed set. keepUnless walks the slot, and setEverywhere makes the reset hold at all times.
 */
#include "PostLoadChoices.h"

#include <algorithm>

namespace Nimbal {

namespace {

template <class Bad>
void keepUnless(IParamBlock2* pb, ParamID id, int fallback, const Bad& bad) {
    const IParamBlock2::Slot* slot = pb->GetSlot(id);
    if (!slot) return;
    bool damaged = false;
    for (const IParamBlock2::Entry& e : slot->entries) {
        // Checks each entry's base value and each of its keys. One bad value anywhere is enough to
        // reset the whole parameter.
        damaged = damaged || bad(e.value.i);
        for (const IParamBlock2::Key& k : e.keys) damaged = damaged || bad(k.v.i);
    }
    if (damaged) setEverywhere(pb, id, fallback);
}

}  // namespace

void setEverywhere(IParamBlock2* pb, ParamID id, int value) {
    // The keys are deleted first; otherwise the value set at time 0 would be overridden between
    // keys.
    pb->DeleteKeys(id);
    pb->SetValue(id, 0, value);
}

void keepToChoice(IParamBlock2* pb, ParamID id, int low, int high, int fallback) {
    keepUnless(pb, id, fallback, [&](int v) { return v < low || v > high; });
}

void keepToChoice(IParamBlock2* pb, ParamID id, std::initializer_list<int> values, int fallback) {
    keepUnless(pb, id, fallback, [&](int v) { return std::find(values.begin(), values.end(), v) == values.end(); });
}

}  // namespace Nimbal
