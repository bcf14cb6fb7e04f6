#include "Common/Media/Mixing.h"

#include <gmock/gmock.h>

#include "Common/Media/OwnedFrame.h"
#include "Common/Media/PendingSound.h"
#include "Interface/Exports.h"

namespace {

using Samples = std::vector<int16_t>;

TEST(Mixing, BothRulesGiveTheirExactSamples) {
    const struct {
        decltype(MixVoice)* rule;
        int16_t a, b, mixed;
    } cases[] = {
        {MixAudioData, 32767, 32767, 32767},
        {MixAudioData, -32768, -32768, -32766},
        {MixAudioData, 16384, 16384, 24575},
        {MixAudioData, -16384, -16384, -24575},
        {MixAudioData, 20000, -20000, 12207},
        {MixAudioData, -30000, 10000, -10844},
        {MixAudioData, -1, -1, -1},
        {MixAudioData, 1000, 0, 1000},
        {MixAudioData, 100, 200, 299},
        {MixVoice, 16384, 16384, 28672},
        {MixVoice, -16384, -16384, -32768},
        {MixVoice, 10000, -10000, 1526},
        {MixVoice, 100, 200, 300},
        {MixVoice, 32767, 32767, 32767},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " with " << c.b);
        c.rule({&c.a, 1}, {&c.b, 1});
        EXPECT_EQ(c.a, c.mixed);
    }
}

TEST(Mixing, MixAudioEmptiesTheShorterBufferAndAdvancesTheOther) {
    for (const auto& [sizeA, sizeB] : {std::pair{10, 4}, {4, 8}, {4, 4}}) {
        Samples first(sizeA, 100);
        Samples second(sizeB, 200);
        int16_t* a = first.data();
        int16_t* b = second.data();
        int na = sizeA;
        int nb = sizeB;
        EXPECT_EQ(MixAudio(&a, &na, &b, &nb), sizeA == sizeB ? nullptr : first.data() + 4);
        EXPECT_EQ(std::ranges::count(first, 299), 4);
        EXPECT_EQ(std::pair(a, na), std::pair(sizeA > 4 ? &first[4] : nullptr, sizeA - 4));
        EXPECT_EQ(std::pair(b, nb), std::pair(sizeB > 4 ? &second[4] : nullptr, sizeB - 4));
    }
    EXPECT_EQ(MixAudio(nullptr, nullptr, nullptr, nullptr), nullptr);
}

/// One sample is one millisecond, and every frame has 100.
class PendingSoundTest : public testing::Test {
protected:
    static constexpr SoundFormat kFormat{1000, 1};

    static OwnedFrame Frame(int64_t ms) {
        auto frame = OwnedFrame::Audio(kFormat.sampleRate, kFormat.channels, 100 * sizeof(int16_t));
        frame.pts = ms * kTicksPerMillisecond;
        return frame;
    }

    /// The samples count up from 1 over all frames.
    void Append(int64_t ms) {
        const auto frame = Frame(ms);
        for (int16_t& sample : SamplesOf(frame)) sample = ++m_count;
        EXPECT_TRUE(m_sound.Append(frame, kFormat, kFormat));
    }

    /// The first and the last sample that a silent frame receives.
    std::pair<int, int> Mix(int64_t ms) {
        const auto frame = Frame(ms);
        m_sound.MixInto(frame);
        return {SamplesOf(frame).front(), SamplesOf(frame).back()};
    }

    PendingSound m_sound;
    int16_t m_count = 0;
};

TEST_F(PendingSoundTest, BeginsWhereItsStampsSayAndThenRunsOnUntilOutOfStep) {
    Append(1010);
    EXPECT_EQ(Mix(900), std::pair(0, 0)) << "not yet";
    EXPECT_EQ(Mix(1000), std::pair(0, 90));
    Append(1130);
    EXPECT_EQ(Mix(1100), std::pair(91, 190)) << "jitter makes no break";
    Append(1210);
    Append(1310);
    EXPECT_EQ(Mix(1300), std::pair(291, 390)) << "the other stream had a hole";
}

TEST_F(PendingSoundTest, LateSoundIsHeardUntilItCatchesUp) {
    Append(1000);
    EXPECT_EQ(Mix(1200), std::pair(1, 100));
    for (const int ms : {1100, 1200, 1300}) Append(ms);
    EXPECT_EQ(Mix(1300), std::pair(301, 400));
}

TEST_F(PendingSoundTest, StampsThatMeanNothingAreIgnored) {
    Append(90'000);
    EXPECT_EQ(Mix(1000), std::pair(1, 100)) << "another clock";
    Append(1000);
    Append(1000);
    EXPECT_EQ(Mix(1100), std::pair(101, 200)) << "standing still";
}

}  // namespace
