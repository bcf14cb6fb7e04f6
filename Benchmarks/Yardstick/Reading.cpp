/*
 * Turns a recording of the test scene into numbers by comparing two marks that the scene leaves in
 * it: a binary clock in the corner of the picture and a beep on each whole second. The constructor
 * decodes both once and stores the pictures' times with their clock readings, and the beeps' times
 * in the file. The other methods just compute from these, so they never touch the file again.
 */
#include "Benchmarks/Yardstick/Reading.h"

#include <algorithm>
#include <cmath>

#include "Benchmarks/Yardstick/Scene.h"
#include "Tests/Support/Probe.h"

namespace {

/// The clock strip of each picture, shrunk to a pixel a bit.
std::vector<RgbPicture> DecodeClocks(const fs::path& file) {
    using std::to_string;
    // Keeps the row of squares at the top left; area scaling averages each square into one pixel,
    // which evens out coding noise.
    return DecodePictures(file, "crop=" + to_string(kClockBits * kClockSquare) + ":" + to_string(kClockSquare) +
                                    ":0:0,format=gray,scale=" + to_string(kClockBits) + ":1:flags=area");
}

double ReadClock(const RgbPicture& strip) {
    uint32_t milliseconds = 0;
    // The leftmost square is the lowest bit. Squares 0, 1 and 3 lit give 1 + 2 + 8 = 11 ms.
    for (int bit = 0; bit < kClockBits; ++bit) milliseconds |= uint32_t{strip.At(bit, 0).green > 128} << bit;
    return milliseconds / 1000.0;
}

}  // namespace

Reading::Reading(const fs::path& file) {
    const auto packets = ProbePackets(file, "v:0");
    const auto clocks = DecodeClocks(file);
    // Clock i is paired with packet i. Trailing packets that yield no picture are tolerated, but a
    // picture without a packet has no time.
    if (clocks.empty() || clocks.size() > packets.size()) throw std::runtime_error("no pictures in " + file.string());
    for (size_t i = 0; i < clocks.size(); ++i) {
        m_pictures.push_back({packets[i].time, ReadClock(clocks[i])});
        m_videoBytes += static_cast<double>(packets[i].size);
    }

    const Sound sound = DecodeSound(file);
    const double soundStart = std::stod(ProbeStream(file, "a:0", "start_time"));
    m_soundEnd = soundStart + sound.Seconds();
    for (const double onset : sound.Onsets(0.2)) {
        // The recording may have begun in the middle of a beep.
        if (onset > 0.1) m_beeps.push_back(soundStart + onset);
    }
}

double Reading::DistinctShare(int frameRate) const {
    int distinct = 0;
    for (size_t i = 1; i < m_pictures.size(); ++i) distinct += m_pictures[i].clock != m_pictures[i - 1].clock;
    // From 0 to 10 s at 30 fps, 300 changes are due; 291 give 0.97.
    return distinct / std::round((m_pictures.back().time - m_pictures.front().time) * frameRate);
}

SoundLead Reading::Lead() const {
    // Sound that ends at 35.2 s needs at least 33 beeps; two may fall at the edges.
    if (m_beeps.empty() || std::ssize(m_beeps) < std::lround(m_soundEnd) - 2)
        throw std::runtime_error("the recording has lost beeps");

    const auto earlyAt = [&](double beep) {
        // The search stops at the last picture, so a later beep is measured from that one.
        const auto picture = std::partition_point(m_pictures.begin(), m_pictures.end() - 1,
                                                  [&](const Picture& earlier) { return earlier.time < beep; });
        // By the picture beside it, this is what the clock read at the beep. It should be a whole second.
        const double clock = picture->clock + (beep - picture->time);
        // A clock of 11.98 at the beep gives +0.02: the sound is 20 ms early. Rounding limits the
        // result to half a second either way.
        return std::round(clock) - clock;
    };
    SoundLead lead{INFINITY, -INFINITY, earlyAt(m_beeps.front()), earlyAt(m_beeps.back())};
    for (const double beep : m_beeps) {
        const double early = earlyAt(beep);
        lead.least = std::min(lead.least, early);
        lead.most = std::max(lead.most, early);
    }
    return lead;
}

double Reading::End() const {
    const Picture& last = m_pictures.back();
    // If the last picture is at 9.0 s and reads 20.0, but the sound ends at 8.6, both reach only
    // to 19.6.
    return last.clock - std::max(last.time - m_soundEnd, 0.0);
}
