/*
 * Mixes two sample buffers over the length that MixAudioData reports and moves both callers'
 * pointers and counts past it, so that what remains can be mixed in the next call.
 */
#include "Common/Media/Mixing.h"
#include "Interface/Exports.h"

namespace {

std::span<int16_t> Buffer(int16_t* samples, int count) {
    return {samples, samples && count > 0 ? static_cast<size_t>(count) : 0};
}

void PointAt(std::span<int16_t> rest, int16_t*& samples, int& count) {
    samples = rest.empty() ? nullptr : rest.data();
    count = static_cast<int>(rest.size());
}

}  // namespace

int16_t* MixAudio(int16_t** a, int* na, int16_t** b, int* nb) {
    if (!a || !na || !b || !nb) return nullptr;

    const auto target = Buffer(*a, *na);
    const auto other = Buffer(*b, *nb);
    const size_t mixed = MixAudioData(target, other);
    PointAt(target.subspan(mixed), *a, *na);
    PointAt(other.subspan(mixed), *b, *nb);
    // With counts 6 and 4 and 4 mixed, this is a's fifth sample; equal counts give null.
    return target.size() == other.size() ? nullptr : target.data() + mixed;
}
