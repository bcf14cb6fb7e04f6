#include <gtest/gtest.h>

#include "Interface/Exports.h"
#include "Interface/FourCC.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/TestAppFolder.h"

namespace {

constexpr uint32_t kVideo = FourCC("vid0");
constexpr uint32_t kAudio = FourCC("aud0");
constexpr uint32_t kContainer = FourCC("box0");

constexpr EncoderItem kEncoders[] = {{kAudio}, {kVideo}, {}};

TEST(PlugInLookup, TheLastListedPlugInThatHasTheCodecWins) {
    static constexpr EncoderItem kLater[] = {{kVideo}, {}};
    static constexpr EncoderItem kWithout[] = {{}};
    TestAppFolder app;
    EXPECT_EQ(FindEncoderInfo(nullptr, kVideo), nullptr);

    app.AddPlugIn(kEncoders);
    app.AddPlugIn(kLater);
    app.AddLibrary("PlugIns/without.so", {kWithout});
    for (const char* file : {"without.so", "missing.so", "../libZR_Image.so"}) app.List("Encoder", kVideo, file);
    EXPECT_EQ(FindEncoderInfo(nullptr, kVideo), &kLater[0]);
    EXPECT_EQ(FindEncoderInfo(nullptr, kAudio), &kEncoders[0]);

    app.AddLibrary("PlugIns/null.so", {});
    app.List("Encoder", kVideo, "null.so");
    const LogWatch log;
    EXPECT_EQ(FindEncoderInfo(nullptr, kVideo), nullptr) << "a null table ends the search";
    EXPECT_EQ(log.Count("PlugIns/null.so has no table, which ends the search"), 1U) << log.Text();
}

TEST(PlugInLookup, FindsNothingWithoutItsConfigurationOrItsReader) {
    for (const char* missing : {"Dll_Info_Config.xml", "libVessoran.dylib"}) {
        static constexpr FileFormatItem kFormats[] = {{kContainer}, {}};
        TestAppFolder app;
        app.AddPlugIn(kEncoders, kFormats);
        app.Remove(missing);
        EXPECT_EQ(FindEncoderInfo(nullptr, kVideo), nullptr) << missing;
        EXPECT_EQ(FindFileFormat(nullptr, kContainer, 0, 0, nullptr, nullptr), nullptr) << missing;
    }
}

TEST(PlugInLookup, AContainerAcceptsTheCodecsOfItsLists) {
    static constexpr CodecSupportPair kEmpty[] = {{}};
    static constexpr CodecSupportPair kOther[] = {{FourCC("else"), 1}, {}};
    static constexpr CodecSupportPair kEncoded[] = {{FourCC("else"), 1}, {kAudio, 0}, {kVideo, 0}, {}};
    static constexpr CodecSupportPair kInline[] = {{kAudio, 0}, {kAudio, 1}, {kVideo, 1}, {kVideo, 0}, {}};
    const struct {
        const CodecSupportPair* list;
        bool hasStream, accepted, isInline;
    } cases[] = {
        {nullptr, true, true, false}, {kEmpty, true, false, false},  {kEmpty, false, true, false},
        {kOther, true, false, false}, {kEncoded, true, true, false}, {kInline, true, true, true},
    };

    FileFormatItem formats[] = {{FourCC("else")}, {kContainer}, {}};
    TestAppFolder app;
    app.AddPlugIn(kEncoders, formats);
    for (const auto& c : cases) {
        for (const bool video : {true, false}) {
            SCOPED_TRACE(testing::Message() << "case " << &c - cases << (video ? " video" : " audio"));
            formats[1].videoCodecs = video ? c.list : nullptr;
            formats[1].audioCodecs = video ? nullptr : c.list;
            const EncoderItem* videoInline = nullptr;
            const EncoderItem* audioInline = nullptr;
            const LogWatch log;
            EXPECT_EQ(FindFileFormat(nullptr, kContainer, c.hasStream ? kVideo : 0, c.hasStream ? kAudio : 0,
                                     &videoInline, &audioInline),
                      c.accepted ? &formats[1] : nullptr);
            EXPECT_EQ(videoInline, c.isInline && video ? &kEncoders[1] : nullptr);
            EXPECT_EQ(audioInline, c.isInline && !video ? &kEncoders[0] : nullptr);
            EXPECT_EQ(log.Has(video ? "[ZR_EncMgr]Video Inline" : "[ZR_EncMgr]Audio Inline"), c.isInline);
        }
    }
}

}  // namespace
