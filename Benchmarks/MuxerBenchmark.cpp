// Two minutes of 1080p60 at 8 Mbit/s with sound, through the QuickTime multiplexer and through libavformat's "mov"; and
// the repair of recordings of up to two hours. The files go to TMPDIR.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "Common/Media/Ffmpeg.h"
#include "ScreenCapture/CaptureMuxer/BoxWriter.h"
#include "ScreenCapture/CaptureMuxer/CMP4CaptureMuxer.h"
#include "Tests/Support/EncodedStream.h"

namespace {

constexpr int kFrameRate = 60;
constexpr int kSampleRate = 48000;
constexpr int kSamplesPerPacket = 1024;
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr uint8_t kKeySliceHeader = 0x65, kSliceHeader = 0x41;

// In bytes. A picture's size includes its start code, so it must be at least 4, and a sound packet
// needs at least 1.
struct PacketSizes {
    size_t keyFrame;
    size_t frame;
    size_t sound;
};

/// The real streams' configurations, with packets of noise: neither multiplexer decodes them.
struct Recording {
    Recording(int64_t seconds, const PacketSizes& sizes) {
        std::minstd_rand random;
        const auto add = [&](int stream, int64_t time, size_t size, bool isKey) {
            Bytes bytes(size);
            // Values run from 1 to 255. Without zero bytes, the noise cannot contain a start code
            // by chance.
            std::generate(bytes.begin(), bytes.end(), [&] { return 1 + random() % 255; });
            if (stream == 0) std::copy(std::begin(kStartCode), std::end(kStartCode), bytes.begin());
            if (stream == 1) bytes[0] = 0x21;  // FF would look like an ADTS header.
            // Decoding and presentation times are equal, so the stream has no reordered pictures.
            packets.push_back({stream, {std::move(bytes), time, time, 0, isKey}});
            totalBytes += size;
        };
        for (int64_t frame = 0, samples = 0; frame < seconds * kFrameRate; ++frame) {
            // A key frame every 120 pictures, or two seconds. The lecture's 60 key frames and
            // 7,140 others come to 119.1 MB in 120 seconds, about 7.9 Mbit/s.
            const bool isKey = frame % (2 * kFrameRate) == 0;
            add(0, frame * kTicksPerSecond / kFrameRate, isKey ? sizes.keyFrame : sizes.frame, isKey);
            // Adds the sound that starts no later than this picture. Cross-multiplying avoids
            // rounding: packet 1 gives 1024 * 60 = 61,440, which is above picture 1's 48,000 but
            // below picture 2's 96,000, so it follows picture 2.
            for (; samples * kFrameRate <= frame * kSampleRate; samples += kSamplesPerPacket) {
                add(1, samples * kTicksPerSecond / kSampleRate, sizes.sound, true);
            }
        }
    }

    EncodedStream streams[2] = {EncodedStream::Video(FourCC("C264"), 1), EncodedStream::Audio(FourCC("AAC "), 0)};
    std::vector<std::pair<int, EncodedPacket>> packets;
    int64_t totalBytes = 0;
};

Recording& Lecture() {
    // Built on the first call and then shared, so all the multiplexers get identical packets.
    // Measure asks for it before its loop, which keeps the construction out of the timings.
    static Recording lecture(120, {.keyFrame = 200'000, .frame = 15'000, .sound = 340});
    return lecture;
}

// Returns the multiplexer without closing it: the benchmark calls Close itself, while
// WriteInterrupted lets it go as a stopped program would. The tracks are added before Open, and
// packets are written after it.
ComPtr<CMP4CaptureMuxer> WriteOurs(Recording& recording, const fs::path& path) {
    auto muxer = MakeComponent<CMP4CaptureMuxer>();
    muxer->SetOutputFile(Wide(path).c_str());
    const ComPtr<ICaptureESStream> tracks[] = {recording.streams[0].AddTo(*muxer), recording.streams[1].AddTo(*muxer)};
    muxer->Open();
    for (auto& [stream, packet] : recording.packets) {
        // The frame borrows the packet's bytes. Pictures and sound keep their pointer and size in
        // different fields, hence the choice by stream below.
        MEDIA_FRAME frame{.type = recording.streams[stream].setting.type, .pts = packet.pts, .dts = packet.dts};
        (stream == 0 ? frame.data : frame.audio.data) = packet.bytes.data();
        (stream == 0 ? frame.size : frame.audio.size) = static_cast<int32_t>(packet.bytes.size());
        frame.flags = packet.isKey;
        tracks[stream]->WriteFrame(&frame, nullptr);
    }
    return muxer;
}

// Sets what both kinds of stream need and returns the parameters, so that the caller can add the
// fields of its own kind.
AVCodecParameters& AddStream(AVFormatContext& output, AVCodecID codec, int timescale, std::span<const uint8_t> extra) {
    AVStream& stream = *avformat_new_stream(&output, nullptr);
    // A wish rather than a promise: avformat_write_header may choose another time base.
    stream.time_base = {1, timescale};
    stream.codecpar->codec_type = avcodec_get_type(codec);
    stream.codecpar->codec_id = codec;
    // libavformat frees the extradata along with the context, so it must come from av_malloc's
    // family. The zeroed padding is for parsers that read past the end.
    stream.codecpar->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    stream.codecpar->extradata_size = static_cast<int>(extra.size());
    std::copy(extra.begin(), extra.end(), stream.codecpar->extradata);
    return *stream.codecpar;
}

void AddStreams(AVFormatContext& output, const Recording& recording) {
    Bytes parameterSets;
    for (const auto set : {recording.streams[0].extradata.Second(), recording.streams[0].extradata.First()}) {
        // Start codes before the sets match the packets, which also begin with one. The "mov"
        // multiplexer turns this form into length-prefixed units.
        BoxWriter(parameterSets).Bytes(kStartCode).Bytes(set);
    }
    // 60,000 units a second make a picture exactly 1,000 units long.
    AVCodecParameters& video = AddStream(output, AV_CODEC_ID_H264, 1000 * kFrameRate, parameterSets);
    video.width = EncodedStream::kWidth;
    video.height = EncodedStream::kHeight;
    AVCodecParameters& sound = AddStream(output, AV_CODEC_ID_AAC, kSampleRate, recording.streams[1].extradata.First());
    sound.sample_rate = kSampleRate;
    sound.frame_size = kSamplesPerPacket;
    sound.ch_layout = ChannelLayoutFor(2);
}

// Returns false if any step failed. The context is released on either path.
bool WriteWithLibavformat(Recording& recording, const fs::path& path) {
    AVFormatContext* output = nullptr;
    avformat_alloc_output_context2(&output, nullptr, "mov", nullptr);
    AddStreams(*output, recording);
    bool isWritten =
        avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(output, nullptr) >= 0;
    const auto packet = NewPacket();
    for (auto& [stream, given] : recording.packets) {
        packet->stream_index = stream;
        packet->data = given.bytes.data();
        packet->size = static_cast<int>(given.bytes.size());
        // The time base is read from the stream here, after the header was written, because that
        // call may have changed it.
        packet->pts = packet->dts = av_rescale_q(given.dts, kTickTimeBase, output->streams[stream]->time_base);
        packet->flags = given.isKey ? AV_PKT_FLAG_KEY : 0;
        // The packets are already interleaved by time, so the call that does not reorder is
        // enough. It takes no ownership either: the bytes stay with the recording and can be
        // written again in the next iteration. After a failure, the remaining packets are passed
        // over.
        isWritten = isWritten && av_write_frame(output, packet.get()) >= 0;
    }
    // A trailer is valid only after a successful header, which the short circuit ensures.
    isWritten = isWritten && av_write_trailer(output) >= 0;
    avio_closep(&output->pb);
    avformat_free_context(output);
    return isWritten;
}

// `write` takes the recording and a path and returns whether the file was completed. Whatever it
// does, including closing and syncing, is timed.
template <class Write>
void Measure(benchmark::State& state, Write write) {
    const TempFolder folder;
    Recording& lecture = Lecture();
    while (state.KeepRunning()) {
        if (!write(lecture, folder / "a.mov")) state.SkipWithError("the recording was not written");
        // Deleting a file of over 100 MB takes time of its own, so it happens off the clock. Each
        // iteration then starts without an old file to overwrite.
        state.PauseTiming();
        fs::remove(folder / "a.mov");
        state.ResumeTiming();
    }
    // Counts the packets' bytes, not the file's, so the tables that a multiplexer adds do not
    // raise its throughput.
    state.SetBytesProcessed(state.iterations() * lecture.totalBytes);
}

/// With its recovery index, and until the disk has it.
void QuickTimeMuxer(benchmark::State& state) {
    Measure(state, [](Recording& lecture, const fs::path& path) { return WriteOurs(lecture, path)->Close() == S_OK; });
}
// Real time decides the number of iterations, since waiting for the disk costs no processor time.
// The processor time is that of the whole process, with any threads of the multiplexer.
BENCHMARK(QuickTimeMuxer)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void Libavformat(benchmark::State& state) {
    Measure(state, WriteWithLibavformat);
}
BENCHMARK(Libavformat)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void LibavformatUntilTheDiskHasIt(benchmark::State& state) {
    Measure(state, [](Recording& lecture, const fs::path& path) {
        // The file is reopened and synced only if it was written, and within the timed call.
        return WriteWithLibavformat(lecture, path) && File(Wide(path), File::kUpdate).Sync();
    });
}
BENCHMARK(LibavformatUntilTheDiskHasIt)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

/// Writes what a multiplexer stopped after `seconds` of pictures at 30 fps and 1 Mbit/s with sound would have left, one
/// sample at a time: kept in memory, a recording of hours would not fit.
int64_t WriteInterrupted(const fs::path& path, int64_t seconds) {
    constexpr int kPicturesPerSecond = 30;
    constexpr uint32_t kKeyFrameBytes = 40'000, kFrameBytes = 3'800, kSoundBytes = 340;
    // Zero seconds give no packets, but the streams and their configurations exist all the same.
    Recording configurations(0, {});
    WriteOurs(configurations, path);  // Released without Close: the header of each file, and no sample.

    File recording(Wide(path), File::kUpdate), index(Wide(path.string() + ".midx"), File::kUpdate);
    // Both writers start at the end of their file, behind the headers that WriteOurs left.
    FileWriter samples(recording, recording.Size()), records(index, index.Size());
    std::minstd_rand random;
    // As large as the largest sample; smaller ones use the beginning of it.
    Bytes noise(kKeyFrameBytes);
    std::generate(noise.begin(), noise.end(), [&] { return 1 + random() % 255; });
    const auto add = [&](int track, int64_t dts, uint32_t size, bool isKey) {
        // The position must be taken before the sample is put, as writing moves it.
        const _MOVIentry entry{
            .pos = static_cast<uint64_t>(samples.Position()), .dts = dts, .size = size, .cts = 0, .flags = isKey};
        records.Put(RecoveryRecord{track, std::bit_cast<decltype(RecoveryRecord::entry)>(entry)});
        // The parts add up to `size`, which the index records. For 3,800 bytes: four bytes of
        // big-endian length holding 3,796, one header byte, and 3,795 of noise.
        if (track == 0) {
            // One NAL unit after its length, as the multiplexer stores H.264.
            samples.Put(__builtin_bswap32(size - 4));
            samples.Put(isKey ? kKeySliceHeader : kSliceHeader);
            samples.Write(std::span(noise).first(size - 5));
        } else {
            samples.Write(std::span(noise).first(size));
        }
    };
    int64_t count = 0;
    for (int64_t picture = 0, sound = 0; picture < seconds * kPicturesPerSecond; ++picture, ++count) {
        const bool isKey = picture % (2 * kPicturesPerSecond) == 0;
        add(0, picture * kTicksPerSecond / kPicturesPerSecond, isKey ? kKeyFrameBytes : kFrameBytes, isKey);
        // The same interleaving rule as in Recording, but a sound record's time counts samples,
        // while a picture's counts ticks. Fifteen minutes give 27,000 pictures and 42,186 sound
        // packets, so 69,186 records.
        for (; sound * kPicturesPerSecond <= picture * kSampleRate; sound += kSamplesPerPacket, ++count) {
            add(1, sound, kSoundBytes, true);
        }
    }
    // Zero stands for failure, and Repair checks for it.
    if (!samples.Sync() || !records.Sync()) return 0;
    return count;
}

/// Drops a file's pages from the cache, as a restart does.
void Forget(const fs::path& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Offset 0 and length 0 mean the whole file. Linux drops only clean pages, so the file must
    // have been synced before.
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    close(descriptor);
}

/// By minutes of recording, read from the disk as after a restart.
void Repair(benchmark::State& state) {
    const TempFolder folder;
    const fs::path path = folder / "a.mov", index = folder / "a.mov.midx";
    const int64_t records = WriteInterrupted(path, state.range() * 60);
    // Kept in memory because a successful repair removes the index, and every iteration needs it
    // again.
    const Bytes indexBytes = ReadBytes(index);
    File recording(Wide(path), File::kUpdate);
    const int64_t size = recording.Size();
    Bytes header(36);
    if (records == 0 || !recording.ReadAt(0, header)) state.SkipWithError("the recording was not written");

    while (state.KeepRunning()) {
        // Undoes the previous repair off the clock: the truncation drops what was appended, and
        // the saved header replaces the changed one. The sync comes before Forget, which could not
        // drop unwritten pages.
        state.PauseTiming();
        // The repair changes only the header and the end, so the recording is put back without a copy.
        if (!recording.Truncate(size) || !recording.WriteAt(0, header) || !recording.Sync()) {
            state.SkipWithError("the recording cannot be put back");
        }
        WriteBytes(index, indexBytes);
        Forget(path);
        state.ResumeTiming();
        CaptureFixMP4File(Wide(path).c_str());
        // The repair's own result is not used: an index that is gone is the sign of success.
        if (fs::exists(index)) state.SkipWithError("the recording was not repaired");
    }
    state.counters["MiB"] = static_cast<double>(size) / (1 << 20);
    state.SetItemsProcessed(state.iterations() * records);
    // N is the minutes of recording. The fit to oN then shows whether the repair time grows in
    // proportion to the length.
    state.SetComplexityN(state.range());
}
BENCHMARK(Repair)->Unit(benchmark::kMillisecond)->Arg(15)->Arg(30)->Arg(60)->Arg(120)->Complexity(benchmark::oN);

}  // namespace
