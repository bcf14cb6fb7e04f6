#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Common/Media/Encoded.h"
#include "Common/Media/Time.h"
#include "Tests/PlugIns/PlugInFixture.h"

namespace {

constexpr uint32_t kAac = FourCC("AAC ");
constexpr uint32_t kMp3 = FourCC("MP3 ");

/// A rising tone, which matches itself at one place only.
Sound Chirp(int sampleRate) {
    Sound chirp{sampleRate, std::vector<int16_t>(sampleRate / 20)};
    for (size_t i = 0; i < chirp.samples.size(); ++i) {
        const double time = static_cast<double>(i) / sampleRate;
        chirp.samples[i] = static_cast<int16_t>(16000 * std::sin(2000 * time + 150'000 * time * time));
    }
    return chirp;
}

/// By how many samples the chirp in `sound` is later than `time`.
int Lateness(const Sound& sound, double time) {
    constexpr int kReach = 1200;
    const auto chirp = Chirp(sound.sampleRate).samples;
    auto samples = sound.samples;
    samples.resize(samples.size() + chirp.size() + kReach);
    const auto expected = std::lround(time * sound.sampleRate);
    if (expected > std::ssize(sound.samples)) return kReach;

    std::pair<int64_t, int> best{0, kReach};
    for (int shift = -kReach; shift < kReach; ++shift) {
        const auto match = std::inner_product(chirp.begin(), chirp.end(), &samples[expected + shift], int64_t{});
        best = std::max(best, {match, shift});
    }
    return best.second;
}

TEST(AudioEncoder, PutsEverySoundAtItsTimeToTheSample) {
    const struct {
        uint32_t codec;
        int sampleRate, channels, bitRate, decodedRate;
    } cases[] = {
        {kAac, 44100, 2, 512'000, 44100}, {kAac, 48000, 1, 0, 48000},       {kAac, 16000, 6, 512'000, 16000},
        {kAac, 50000, 8, 1 << 30, 48000}, {kMp3, 44100, 2, 512'000, 44100}, {kMp3, 22050, 1, 0, 22050},
        {kMp3, 96000, 4, 512'000, 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        const TempFolder folder;
        PlugInRecording recording(folder / "a.mov", AudioParam(c.codec, c.sampleRate, c.channels, c.bitRate));
        const auto chirp = Chirp(c.sampleRate).Interleaved(c.channels);
        const std::vector<int16_t> silence(c.sampleRate / 10 * c.channels);
        auto overlapping = silence;
        overlapping.insert(overlapping.end(), chirp.begin(), chirp.end());

        recording.AddSound(silence, 2 * kTicksPerMillisecond);  // A late start, however slight.
        recording.AddSound(chirp, 102 * kTicksPerMillisecond);
        recording.AddSound(chirp, 400 * kTicksPerMillisecond);  // After a gap.
        recording.AddSound(chirp, 300 * kTicksPerMillisecond);  // Wholly in the past.
        recording.AddSound(overlapping, 420 * kTicksPerMillisecond);
        recording.AddSound(chirp, 3000 * kTicksPerMillisecond);  // Only the drain brings this one out.
        ASSERT_EQ(recording.Close(), S_OK);

        EXPECT_EQ(DecodeErrors(folder / "a.mov"), "");
        EXPECT_EQ(ProbePackets(folder / "a.mov", "a:0").at(0).time, 0) << "it must not take an edit list";
        const Sound sound = DecodeSound(folder / "a.mov");
        ASSERT_EQ(sound.sampleRate, c.decodedRate);
        for (const double time : {0.102, 0.4, 0.52, 3.0}) EXPECT_EQ(Lateness(sound, time), 0) << time;
        EXPECT_LT(sound.Between(0.2, 0.35).Peak(), 0.01);
        EXPECT_GT(sound.Between(3.045, 3.05).Peak(), 0.1) << "the tail is lost";
        EXPECT_LT(sound.Seconds(), 3.2);
    }
}

TEST(AudioEncoder, LeavesContinuousSoundWholeDespiteRoundedAndJitteringStamps) {
    constexpr int kBlock = 1000;
    const Sound tone = Sound::Tone(44100, 1000, 0.5, 2);
    const TempFolder folder;
    PlugInRecording recording(folder / "a.mov", AudioParam(kAac, 44100, 1));
    for (int start = 0; start + kBlock <= std::ssize(tone.samples); start += kBlock) {
        const int64_t jitter = (start / kBlock + 1) % 3 - 1;
        recording.AddSound(std::span(tone.samples).subspan(start, kBlock),
                           SamplesToTicks(start, 44100) + jitter * kTicksPerMillisecond);
    }
    ASSERT_EQ(recording.Close(), S_OK);

    const Sound sound = DecodeSound(folder / "a.mov").Between(0.1, 1.9);
    EXPECT_NEAR(sound.LevelAt(1000), 0.5, 0.02);
    EXPECT_LT(sound.LargestBreak(1000), 0.02);
}

/// The coder and its settings were chosen from this table, with the cost of a second of stereo noise at 48 kHz beside
/// it (EncoderBenchmark's AacNoise). At 512 kbit/s, what the engine asks for, the fast coder gave -27 to -34 dB for the
/// loud tones and about -70 for the rest, in 26 ms of CPU; the two-loop coder with the sides' sum and difference -46 to
/// -68 dB for the loud tones and -42 to -58 for the rest, in 109 ms; the two-loop coder without them, which is chosen,
/// the figures below, in 21 ms. Below two and a half bits a sample (128 kbit/s of stereo at 48 kHz, 400 at 88.2 kHz)
/// the sum and difference do better, and stay; above, they spoil tones at any rate, 16 kHz as much as 96.
TEST(AudioEncoder, KeepsTonesAndChordsCleanAtTheirLevel) {
    constexpr double kMargin = 3;
    const std::vector<double> kTriad{261.63, 329.63, 392.00};
    const std::vector<double> kWide{110, 1318.5, 5274};
    const struct {
        int sampleRate, bitRate;
        std::vector<double> frequencies;
        double level;
        double thdN;  ///< Measured, in dB.
    } cases[] = {
        {48000, 512'000, {440}, 0.5, -67.3},  {48000, 512'000, {1000}, 0.5, -67.8},
        {48000, 512'000, {8000}, 0.5, -67.7}, {48000, 512'000, {440}, 0.1, -57.2},
        {48000, 512'000, {1000}, 0.1, -58.2}, {48000, 512'000, {8000}, 0.1, -58.2},
        {48000, 512'000, kTriad, 0.1, -54.5}, {48000, 512'000, kTriad, 0.3, -48.2},
        {48000, 512'000, kWide, 0.1, -56.4},  {44100, 512'000, {440}, 0.5, -66.9},
        {44100, 512'000, {1000}, 0.5, -66.5}, {44100, 512'000, {8000}, 0.5, -66.4},
        {44100, 512'000, {1000}, 0.1, -56.6}, {44100, 512'000, kTriad, 0.1, -53.1},
        {44100, 512'000, kWide, 0.3, -63.6},  {48000, 128'000, {440}, 0.5, -35.3},
        {48000, 128'000, {1000}, 0.5, -45.1}, {48000, 128'000, kTriad, 0.1, -37.2},
        {44100, 128'000, {1000}, 0.5, -36.6}, {16000, 512'000, {1000}, 0.5, -67.5},
        {8000, 512'000, {1000}, 0.5, -71.2},  {22050, 192'000, {1000}, 0.5, -67.3},
        {88200, 400'000, {1000}, 0.5, -67.3}, {96000, 320'000, {1000}, 0.5, -59.7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz at " << c.bitRate << " bit/s, " << c.frequencies[0]
                                        << " Hz of " << c.frequencies.size() << " at " << c.level);
        const TempFolder folder;
        PlugInRecording recording(folder / "a.mov", AudioParam(kAac, c.sampleRate, 2, c.bitRate));
        recording.AddSound(Sound::Chord(c.sampleRate, c.frequencies, c.level, 3).Interleaved(2), 0);
        ASSERT_EQ(recording.Close(), S_OK);
        EXPECT_LT(DecodeSound(folder / "a.mov").Between(0.5, 2.5).ThdN(c.frequencies), c.thdN + kMargin);
    }
}

/// Feeds blocks of 40 ms, and checks that the multiplexers' spacing gives each packet its exact sample.
class PacketCounter {
public:
    static constexpr int kRate = 44100;

    void Feed(int64_t pts, int blocks) {
        auto block = OwnedFrame::Audio(kRate, 1, kRate / 25 * sizeof(int16_t));
        for (int i = 0; i < blocks; ++i) {
            block.pts = pts + i * (kTicksPerSecond / 25);
            const MEDIA_FRAME* out = m_encoder.Encode(&block);
            if (!out) continue;
            for (const AudioPacket& packet : SplitPackets(*out, m_encoder.packetSizes)) {
                ASSERT_EQ(std::llround(1e-7 * kRate * packet.pts), m_samples);
                m_samples += 1024;
            }
        }
    }

    double Seconds() const { return static_cast<double>(m_samples) / kRate; }

private:
    OpenEncoder m_encoder{kAac, AudioParam(kAac, kRate, 1, 0)};
    int64_t m_samples = 0;
};

TEST(AudioEncoder, CatchesUpWithALongGapInExactlyStampedSteps) {
    PacketCounter counter;
    counter.Feed(20 * kTicksPerSecond, 25);
    EXPECT_NEAR(counter.Seconds(), 21, 0.1);

    counter.Feed(3000 * kTicksPerSecond, 1);
    EXPECT_LT(counter.Seconds(), 25) << "one call must not take as long as the gap is";
}

TEST(AudioEncoder, GoesOnAfterAJumpToAnotherClock) {
    PacketCounter counter;
    for (const int64_t pts : {INT64_MAX / 2, int64_t{0}, INT64_MIN, INT64_MAX - kTicksPerSecond}) counter.Feed(pts, 25);
    EXPECT_NEAR(counter.Seconds(), 4, 0.1);
}

TEST(AudioEncoder, RefusesImpossibleFormatsAndDrainsNothingFromNothing) {
    for (const uint32_t codec : {kAac, kMp3}) {
        for (const auto& [rate, channels] : {std::pair{0, 2}, {48000, 0}, {-1, 2}, {INT32_MAX, 2}, {48000, 1 << 20}}) {
            EXPECT_FALSE(OpenEncoder(codec, AudioParam(codec, rate, channels)));
        }
        EXPECT_EQ(OpenEncoder(codec, AudioParam(codec, 48000, 2)).Encode(nullptr), nullptr);
    }
}

}  // namespace
