/*
 * Runs both mixing rules through one loop, which computes in int, where the sum and product of two
 * samples fit, and clamps before narrowing to 16 bits.
 */
#include "Common/Media/Mixing.h"

#include <algorithm>

namespace {

template <class Rule>
size_t Mix(std::span<int16_t> target, std::span<const int16_t> other, Rule rule) {
    const size_t count = std::min(target.size(), other.size());
    for (size_t i = 0; i < count; ++i) {
        target[i] = static_cast<int16_t>(std::clamp(rule(target[i], other[i]), INT16_MIN, INT16_MAX));
    }
    return count;
}

}  // namespace

size_t MixAudioData(std::span<int16_t> target, std::span<const int16_t> other) {
    return Mix(target, other, [](int a, int b) {
        // 20000 with 20000 gives 40000 - 12207.4, stored as 27792; the turned sign makes two times
        // -20000 give -27792.
        const double divisor = a < 0 && b < 0 ? -INT16_MAX : INT16_MAX;
        return static_cast<int>(a + b - a * b / divisor);
    });
}

size_t MixVoice(std::span<int16_t> target, std::span<const int16_t> voice) {
    // Here the clamp matters: 20000 with 20000 gives 40000 - 6103 = 33897, stored as 32767.
    return Mix(target, voice, [](int a, int b) { return a + b - (a * b >> 16); });
}
