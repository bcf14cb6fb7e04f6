// The two rules by which 16-bit sound is added to other sound.
#pragma once

#include <cstdint>
#include <span>

/// Mixes two recorded sounds: a + b - a * b / 32767, with the product's sign turned when both are negative, so that
/// loud sounds approach full scale instead of clipping. Returns the number of samples mixed, which is the shorter size.
size_t MixAudioData(std::span<int16_t> target, std::span<const int16_t> other);

/// Mixes the sound of a click in: a + b - a * b / 65536. Returns the same.
size_t MixVoice(std::span<int16_t> target, std::span<const int16_t> voice);
