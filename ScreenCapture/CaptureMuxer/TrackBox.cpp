#include "ScreenCapture/CaptureMuxer/TrackBox.h"

#include <algorithm>

#include "Common/Media/Time.h"
#include "ScreenCapture/CaptureMuxer/SampleDescription.h"

namespace {

void WriteRuns(BoxWriter& out, std::string_view type, const RunList& list) {
    const auto box = out.FullBox(type);
    out.U32(list.Runs().size());
    for (const auto& run : list.Runs()) out.U32(run.count).U32(run.value);
}

void WriteSTTSTag(BoxWriter& out, const Track& track) {
    if (track.IsAudio() || track.samples.Count() > 1 || track.samples.Duration() > 0) {
        return WriteRuns(out, "stts", track.samples.Durations());
    }
    // A single picture has no neighbour to take its duration from.
    const auto interval = static_cast<int64_t>(track.Timescale() / FrameRateOrDefault(track.setting.param.frameRate));
    RunList single;
    single.Append(std::min(interval, SampleTable::kMaxDuration));
    WriteRuns(out, "stts", single);
}

void WriteSTSSTag(BoxWriter& out, const SampleTable& samples) {
    const auto numbers = samples.SyncSamples();
    if (numbers.empty() || numbers.size() == samples.Count()) return;
    const auto stss = out.FullBox("stss");
    out.U32(numbers.size());
    for (const uint32_t number : numbers) out.U32(number);
}

void WriteCTTSTag(BoxWriter& out, const SampleTable& samples) {
    const RunList& offsets = samples.CompositionOffsets();
    if (offsets.Runs().size() > 1 || offsets.Runs().front().value != 0) WriteRuns(out, "ctts", offsets);
}

void WriteSTSCTag(BoxWriter& out, const SampleTable& samples) {
    constexpr uint32_t kDescription = 1;
    const RunList counts = samples.SamplesPerChunk();
    const auto stsc = out.FullBox("stsc");
    out.U32(counts.Runs().size());
    uint32_t firstChunk = 1;
    for (const auto& run : counts.Runs()) {
        out.U32(firstChunk).U32(run.value).U32(kDescription);
        firstChunk += run.count;
    }
}

void WriteSTSZTag(BoxWriter& out, const SampleTable& samples) {
    const auto& sizes = samples.Sizes();
    const auto stsz = out.FullBox("stsz");
    if (std::adjacent_find(sizes.begin(), sizes.end(), std::not_equal_to()) == sizes.end()) {
        out.U32(std::max(sizes.front(), 1U)).U32(sizes.size());  // 0 would announce a table.
        return;
    }
    out.U32(0).U32(sizes.size());
    for (const uint32_t size : sizes) out.U32(size);
}

void WriteSTCOTag(BoxWriter& out, const SampleTable& samples) {
    const bool isWide = samples.NeedsWideOffsets();
    const auto box = out.FullBox(isWide ? "co64" : "stco");
    out.U32(samples.ChunkOffsets().size());
    for (const uint64_t offset : samples.ChunkOffsets()) out.U32Or64(isWide, offset);
}

void WriteSampleTables(BoxWriter& out, const Track& track) {
    const auto stbl = out.Box("stbl");
    WriteSTSDTag(out, track);
    WriteSTTSTag(out, track);
    if (!track.IsAudio()) {
        WriteSTSSTag(out, track.samples);
        WriteCTTSTag(out, track.samples);
    }
    WriteSTSCTag(out, track.samples);
    WriteSTSZTag(out, track.samples);
    WriteSTCOTag(out, track.samples);
}

void WriteHDLRTag(BoxWriter& out, std::string_view type, std::string_view subtype, std::string_view name) {
    const auto hdlr = out.FullBox("hdlr");
    out.Text(type).Text(subtype).Zeros(12).U8(name.size()).Text(name);
}

void WriteDataInformation(BoxWriter& out) {
    constexpr uint32_t kInThisFile = 1;
    const auto dinf = out.Box("dinf");
    const auto dref = out.FullBox("dref");
    out.U32(1);
    const auto url = out.FullBox("url ", 0, kInThisFile);
}

void WriteMediaInformation(BoxWriter& out, const Track& track) {
    const auto minf = out.Box("minf");
    if (track.IsAudio()) {
        const auto smhd = out.FullBox("smhd");
        out.Zeros(4);  // Balance.
    } else {
        const auto vmhd = out.FullBox("vmhd", 0, 1);
        out.Zeros(8);  // Graphics mode and its colour.
    }
    WriteHDLRTag(out, "dhlr", "url ", "DataHandler");
    WriteDataInformation(out);
    WriteSampleTables(out, track);
}

void WriteMDHDTag(BoxWriter& out, const Track& track, uint64_t creationTime) {
    constexpr uint16_t kUndeterminedLanguage = 0x55C4;
    const int64_t duration = track.samples.PresentationEnd();
    const bool isWide = duration >= INT32_MAX;
    const auto mdhd = out.FullBox("mdhd", isWide);
    out.U32Or64(isWide, creationTime).U32Or64(isWide, creationTime);
    out.U32(track.Timescale()).U32Or64(isWide, duration);
    out.U16(kUndeterminedLanguage).U16(0);
}

void WriteMedia(BoxWriter& out, const Track& track, uint64_t creationTime) {
    const auto mdia = out.Box("mdia");
    WriteMDHDTag(out, track, creationTime);
    WriteHDLRTag(out, "mhlr", track.IsAudio() ? "soun" : "vide", track.IsAudio() ? "SoundHandler" : "VideoHandler");
    WriteMediaInformation(out, track);
}

void WriteTKHD(BoxWriter& out, const Track& track, uint64_t creationTime) {
    constexpr uint32_t kEnabledAndInMovie = 3;
    const uint64_t duration = track.DurationInTicks();
    const bool isWide = duration >= INT32_MAX;
    const auto tkhd = out.FullBox("tkhd", isWide, kEnabledAndInMovie);
    out.U32Or64(isWide, creationTime).U32Or64(isWide, creationTime);
    out.U32(track.id).Zeros(4).U32Or64(isWide, duration).Zeros(8);
    out.U16(0).U16(track.IsAudio() ? 1 : 0);  // Layer, alternate group.
    out.U16(track.IsAudio() ? kFullVolume : 0).Zeros(2);
    write_matrix(out);
    out.U32(track.IsAudio() ? 0 : track.setting.param.width * kFixedOne);
    out.U32(track.IsAudio() ? 0 : track.setting.param.height * kFixedOne);
}

}  // namespace

void write_matrix(BoxWriter& out) {
    out.U32(kFixedOne).U32(0).U32(0);
    out.U32(0).U32(kFixedOne).U32(0);
    out.U32(0).U32(0).U32(0x40000000);  // 1.0 in 2.30 fixed point.
}

void WriteTrackTag(BoxWriter& out, const Track& track, uint64_t creationTime) {
    const auto trak = out.Box("trak");
    WriteTKHD(out, track, creationTime);
    WriteMedia(out, track, creationTime);
}
