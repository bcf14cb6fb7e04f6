// H.264 as encoders deliver it, with start codes, turned into what a QuickTime track holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

/// Puts a 4-byte length in place of every start code, in `buffer`. A packet that does not begin with a start code is
/// answered as it is, and one of fewer than 5 bytes as empty. A start code in the last 5 bytes is not taken for one.
std::span<const uint8_t> ConvertAnnexbToAVC(std::span<const uint8_t> packet, std::vector<uint8_t>& buffer);

/// The body of an "avcC" box. Empty if a parameter set is too short or too long to be one.
std::vector<uint8_t> CreateAVCExtraData(std::span<const uint8_t> sps, std::span<const uint8_t> pps);
