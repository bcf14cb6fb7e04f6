/*
 * Helpers that set up a multiplexer, spell out expected bytes, find boxes in a finished file and
 * compare its packets with those that went in. BoxBody relies on Slice to clip sizes that run past
 * the end, and ExpectPackets reads the file through FFmpeg, independently of the code that wrote
 * it.
 */
#include "Tests/CaptureMuxer/Recordings.h"

#include "Common/Media/Ffmpeg.h"

// Returns the multiplexer configured but not opened, so tracks can still be added. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
ComPtr<ICaptureMultiplexer> NewQuickTimeMuxer(const fs::path& path, uint32_t format) {
    ComPtr<ICaptureMuxerPlugin> plugin;
    EXPECT_EQ(CreateMP4CaptureMuxerPlugin(plugin.Put()), S_OK);
    EXPECT_EQ(plugin->SetOutputFormat(format), S_OK);
    EXPECT_EQ(plugin->SetOutputFile(Wide(path).c_str()), S_OK);
    EXPECT_EQ(plugin->ConfigSetting(), S_OK);
    return Query<ICaptureMultiplexer>(plugin);
}

// Outside quotes, two digits make a byte and spaces are skipped; inside, each character counts,
// even a space. So "0a 'b c'" gives 0a 62 20 63.
Bytes Hex(std::string_view text) {
    Bytes bytes;
    bool isQuoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            isQuoted = !isQuoted;
        } else if (isQuoted) {
            bytes.push_back(text[i]);
        } else if (text[i] != ' ') {
            bytes.push_back(std::stoi(std::string(text.substr(i++, 2)), nullptr, 16));
        }
    }
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Clips a size that is too large, but throws if the start lies past the end.
Bytes Slice(const Bytes& bytes, size_t from, size_t size) {
    if (from > bytes.size()) throw std::out_of_range("Slice");
    return {bytes.begin() + from, bytes.begin() + from + std::min(size, bytes.size() - from)};
}

// Walks the boxes of one level and descends into the first with the wanted name, so "moov/trak"
// means the first track. No match gives an empty result, just like an empty box.
Bytes BoxBody(const Bytes& file, std::string_view path) {
    for (size_t at = 0, size = 0; at + 8 <= file.size(); at += size) {
        size = uint32_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        // A size of 0, as in an unfinished mdat, means that the box reaches to the end.
        if (size < 8) size = file.size() - at;
        if (!std::equal(path.begin(), path.begin() + 4, file.begin() + at + 4)) continue;
        const Bytes body = Slice(file, at + 8, size - 8);
        return path.size() > 4 ? BoxBody(body, path.substr(5)) : body;
    }
    return {};
}

// A failed ASSERT leaves only this function, so the calling test goes on. Packets beyond those
// given fail before they are looked up.
void ExpectPackets(const fs::path& file, int index, const EncodedStream& stream, size_t count) {
    AVPtr<AVFormatContext> input;
    ASSERT_EQ(OpenInput(Wide(file), input), 0);
    ASSERT_LT(index, static_cast<int>(input->nb_streams));
    const AVRational timeBase = input->streams[index]->time_base;

    size_t found = 0;
    for (const auto packet = NewPacket(); av_read_frame(input.get(), packet.get()) == 0;
         av_packet_unref(packet.get())) {
        if (packet->stream_index != index) continue;
        ASSERT_LT(found, stream.packets.size());
        SCOPED_TRACE(testing::Message() << "packet " << found << " of stream " << index);
        const EncodedPacket& given = stream.packets[found++];
        // The file's time base may be coarser than ticks, so the expected time is rounded the same
        // way.
        ASSERT_EQ(packet->pts, av_rescale_q(given.pts, kTickTimeBase, timeBase));
        ASSERT_EQ(packet->dts, av_rescale_q(given.dts, kTickTimeBase, timeBase));
        ASSERT_EQ((packet->flags & AV_PKT_FLAG_KEY) != 0, given.isKey);
        // H.264 has lengths in place of its start codes, so only its end is sure to be the same.
        const Bytes bytes(packet->data, packet->data + packet->size);
        const auto tail = [](const Bytes& all) { return Slice(all, all.size() - 4); };
        const bool isH264 = stream.setting.param.fourcc == FourCC("C264");
        ASSERT_EQ(isH264 ? tail(bytes) : bytes, isH264 ? tail(given.bytes) : given.bytes);
    }
    EXPECT_EQ(found, std::min(count, stream.packets.size())) << "packets of stream " << index;
}
