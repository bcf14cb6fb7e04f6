/*
 * Converts small recordings made on the spot and checks the events that the converter sends, the
 * files it leaves and the lines it logs. The fixture writes a recording to `m_input` before each
 * test; a `Host` then gives a converter its paths, streams and callback, starts it and gathers
 * events until an error or the end arrives. Events come in through the callback while the test
 * waits, so a lock guards the list that both sides touch. What was written is read back with the
 * probe helpers and the project's own side data reader, and compared with the source.
 */
#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "Common/Text/Utf8.h"
#include "Interface/Exports.h"
#include "ScreenCapture/CaptureLossConverter/CCaptureLossConverter.h"
#include "ScreenCapture/CaptureMuxer/BoxReader.h"
#include "Tests/Support/EncodedStream.h"
#include "Tests/Support/FileSizeLimit.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/Probe.h"
#include "Tests/Support/Process.h"
#include "Tests/Support/Wait.h"

namespace {

using testing::ElementsAre;
using testing::FieldsAre;

using Event = std::pair<unsigned, long>;
using Events = std::vector<Event>;

const Event kStart{CAPTURE_CONVERT_MESSAGE_START, 0};
const Event kDone{CAPTURE_CONVERT_MESSAGE_PROGRESS, 100};
const Event kEnd{CAPTURE_CONVERT_MESSAGE_END, 0};

// A conversion that stopped before any progress. Tests compare the whole list with it, so a second
// error, or an end after the error, fails them too.
Events Failure(CaptureConvertError error) {
    return {kStart, {CAPTURE_CONVERT_MESSAGE_ERROR, error}};
}

/// The start, rising progress up to 90, then 100 and the end.
MATCHER(IsSuccess, "") {
    // The size goes first, since `end()[-2]` and the count `size() - 3` need three events. With
    // exactly three, the span between is empty, and a conversion without any step before the 100
    // passes.
    if (arg.size() < 3 || arg.front() != kStart || arg.end()[-2] != kDone || arg.back() != kEnd) return false;
    long last = 0;
    for (const auto& [event, percent] : std::span(arg).subspan(1, arg.size() - 3)) {
        // Steps must rise strictly from above 0: 10, 20, 90 passes, while 10, 10 or a 95 fails.
        if (event != CAPTURE_CONVERT_MESSAGE_PROGRESS || percent <= last || percent > 90) return false;
        last = percent;
    }
    return true;
}

/// A converter, and the host that listens to it.
class Host {
public:
    // The converter hands `this` back to the callback, so a host must stay where it is for as long
    // as its converter can report.
    Host(const fs::path& input, const fs::path& output, const std::vector<int>& streams) {
        converter->SetInputFile(Wide(input).c_str());
        converter->SetOutputFile(Wide(output).c_str());
        for (const int stream : streams) EXPECT_EQ(converter->SelectStream(stream), S_OK);
        converter->SetCallback(this, Callback);
    }

    Events Heard() {
        const CSingleLock lock(m_lock);
        return m_events;
    }

    Events WaitForEnd() {
        // The error and the end are taken as the two highest message numbers, so either of them
        // ends the wait, and the start and the progress do not.
        EXPECT_TRUE(
            WaitUntil([&] { return !Heard().empty() && Heard().back().first >= CAPTURE_CONVERT_MESSAGE_ERROR; }));
        const CSingleLock lock(m_lock);
        // Taking the events out empties the list, so the same host can convert again and each run
        // is judged by its own events alone.
        return std::exchange(m_events, {});
    }

    Events Convert() {
        EXPECT_EQ(converter->Start(), S_OK);
        return WaitForEnd();
    }

    // Runs inside the converter's callback, before the event is put on the list. A test that finds
    // an event in `Heard()` knows that this has already returned for it.
    std::function<void(Event)> onEvent = [](Event) {};

private:
    static int Callback(void* user, unsigned event, long value, long) {
        Host& host = *static_cast<Host*>(user);
        // Called without the lock, so that it may call back into the converter for as long as it
        // likes without holding up a test that reads the list.
        host.onEvent({event, value});
        const CSingleLock lock(host.m_lock);
        host.m_events.emplace_back(event, value);
        return 0;
    }

    CCritical m_lock;
    Events m_events;

public:
    // Declared last, so it is destroyed first: members go in reverse order, and a conversion that
    // is still running then finds the lock, the list and `onEvent` alive.
    ComPtr<ICaptureLossConverter> converter = MakeComponent<CCaptureLossConverter>();
};

/// The side data of a file.
struct SideData {
    // A file without side data leaves the members at their defaults, unframed and empty. A file
    // whose layout cannot be read throws from `value()` and fails the test.
    explicit SideData(const fs::path& path) {
        const File file(Wide(path), File::kRead);
        const auto bytes = ReadLayout(file).value().sideData;
        if (!bytes) return;
        SideDataReader block(*bytes);
        isFramed = block.IsFramed();
        tables = block.Tables();
        for (auto [entry, payload] : block.IndexedRecords()) {
            // The index entry gives the length of its payload. Records are kept as text so that
            // they compare directly with the strings that went in.
            const auto text = payload.ReadBytes(entry.size).value();
            records.emplace_back(entry.streamId, entry.pts, std::string(text.begin(), text.end()));
        }
    }

    bool isFramed = false;
    SideDataTables tables;
    std::vector<std::tuple<int, int64_t, std::string>> records;
};

void ExpectSamePackets(const fs::path& source, const std::string& sourceStream, const fs::path& copy,
                       const std::string& copyStream) {
    const auto expected = ProbePackets(source, sourceStream);
    const auto packets = ProbePackets(copy, copyStream);
    // Two empty lists would match each other, so a copy without packets is refused first.
    ASSERT_FALSE(packets.empty());
    ASSERT_EQ(packets.size(), expected.size()) << copyStream;
    for (size_t i = 0; i < packets.size(); ++i) {
        // Containers count time in different units, which allows a millisecond of difference; the
        // size and the key flag must match exactly.
        ASSERT_NEAR(packets[i].time, expected[i].time, 0.001) << copyStream << " packet " << i;
        ASSERT_EQ(packets[i].size, expected[i].size);
        ASSERT_EQ(packets[i].isKey, expected[i].isKey);
    }
}

class Converter : public testing::Test {
protected:
    Converter() {
        m_screen.extradata.recordType = RECORD_TYPE_DESKTOP;
        m_system.extradata.recordType = RECORD_TYPE_SYSTEM_AUDIO;
        m_microphone.extradata.recordType = RECORD_TYPE_MICROPHONE;
        // The tests select these streams by number: the screen is 0, the system sound 1 and the
        // microphone 2, while the data streams are counted apart from 256, the keys first and the
        // marks as 257.
        Record({&m_screen, &m_keys, &m_system, &m_microphone, &m_marks});
    }

    // Replaces whatever stands at `m_input`. Tests call it again when they need other streams than
    // those of the constructor.
    void Record(const EncodedStreams& streams) {
        ComPtr<ICaptureMuxerPlugin> plugin;
        CreateMP4CaptureMuxerPlugin(plugin.Put());
        plugin->SetOutputFormat(FourCC("SMP4"));
        plugin->SetOutputFile(Wide(m_input).c_str());
        Query<ICaptureMultiplexerMetaSetting>(plugin)->AddMetaData("title", "Lecture");
        const auto muxer = Query<ICaptureMultiplexer>(plugin);
        WriteStreams(*muxer, streams);
        ASSERT_EQ(muxer->Close(), S_OK);
    }

    /// The recording's picture and system sound in another container.
    fs::path Remuxed(const std::string& name) {
        // The packets are copied without encoding them anew, so those of a later conversion can be
        // compared with them one by one.
        RunTool({"ffmpeg", "-nostdin", "-i", m_input, "-map", "0:0", "-map", "0:1", "-c", "copy", m_folder / name});
        return m_folder / name;
    }

    TempFolder m_folder;
    const fs::path m_input = m_folder / "in.mov";
    const fs::path m_output = m_folder / "out.avi";  // For a QuickTime input the extension does not count.
    const std::string m_longRecord = std::string(100'000, 'x');
    EncodedStream m_screen = EncodedStream::Video(FourCC("C264"), 50);
    EncodedStream m_system = EncodedStream::Audio(FourCC("AAC "), 2);
    EncodedStream m_microphone = EncodedStream::Audio(FourCC("MP3 "), 2, 44100, 1);
    EncodedStream m_keys = EncodedStream::Data(FourCC("keyb"), RECORD_TYPE_KEYBOARD, {"down", "up"});
    EncodedStream m_marks = EncodedStream::Data(FourCC("mark"), RECORD_TYPE_MARK, {"one", m_longRecord});
};

TEST_F(Converter, KeepsTheSelectedStreamsAndTheirSideData) {
    // The system sound, 1, is left out, so the microphone moves from track 2 to track 1. The
    // recording has no stream 1023, yet selecting it succeeds and adds nothing to the output.
    const Events events = Host(m_input, m_output, {0, 2, 257, 1023}).Convert();
    EXPECT_THAT(events, IsSuccess());
    // Start, 100 and end make three, so at least eight steps must lie between them.
    EXPECT_GT(events.size(), 10U);

    EXPECT_EQ(DecodeErrors(m_output), "");
    ExpectSamePackets(m_input, "v:0", m_output, "v:0");
    // The microphone is the second sound of the input and the only one of the output.
    ExpectSamePackets(m_input, "a:1", m_output, "a:0");
    EXPECT_EQ(ProbeStream(m_output, "a:1", "codec_name"), "");
    EXPECT_EQ(DecodePictures(m_output).size(), 50U);

    const SideData side(m_output);
    EXPECT_TRUE(side.isFramed);
    // Data streams keep their number: the marks stay 257 although the keys, 256, were not
    // selected. Tracks are numbered anew, as the types below show.
    EXPECT_THAT(side.tables.streams, ElementsAre(FieldsAre(257, FourCC("mark"), 0)));
    EXPECT_THAT(side.tables.types, ElementsAre(FieldsAre(0, RECORD_TYPE_DESKTOP), FieldsAre(1, RECORD_TYPE_MICROPHONE),
                                               FieldsAre(257, RECORD_TYPE_MARK)));
    EXPECT_THAT(side.records, ElementsAre(FieldsAre(257, 0, "one"), FieldsAre(257, 1'000'000, m_longRecord)));
    // Only the input and the output are in the folder, so no temporary file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.Path()), {}), 2);

    // What it wrote, it can read.
    EXPECT_THAT(Host(m_output, m_folder / "again.mov", {1, 257}).Convert(), IsSuccess());
    const SideData again(m_folder / "again.mov");
    // With only track 1 selected, the microphone is renumbered once more, now to 0, while the
    // marks are still 257.
    EXPECT_THAT(again.tables.types,
                ElementsAre(FieldsAre(0, RECORD_TYPE_MICROPHONE), FieldsAre(257, RECORD_TYPE_MARK)));
    EXPECT_EQ(again.records, side.records);
}

TEST_F(Converter, KeepsRecordTypesWithTheirTracksWhenOneStayedEmpty) {
    // The system sound is declared but gets no packet, so it takes no track number in the file and
    // the microphone becomes track 1. A converter that counted the declared streams would label
    // the copy as system sound.
    m_system.packets.clear();
    Record({&m_screen, &m_system, &m_microphone});
    EXPECT_THAT(Host(m_input, m_output, {1}).Convert(), IsSuccess());
    EXPECT_THAT(SideData(m_output).tables.types, ElementsAre(FieldsAre(0, RECORD_TYPE_MICROPHONE)));
}

TEST_F(Converter, AddsNoSideDataWhenToldNotToOrWhenThereIsNoneToRead) {
    // Minus one is accepted like a stream and turns the side data off, even with the keys, 256,
    // selected beside it.
    Host host(m_input, m_output, {0, 256, -1});
    // Minus two and 1024 lie just outside the accepted range of -1 to 1023. They are turned down
    // with `S_FALSE`, and the conversion still runs with the streams chosen before.
    EXPECT_EQ(host.converter->SelectStream(-2), S_FALSE);
    EXPECT_EQ(host.converter->SelectStream(1024), S_FALSE);
    EXPECT_THAT(host.Convert(), IsSuccess());
    EXPECT_EQ(ReadText(m_output).find("CPTF"), std::string::npos);

    // A block that claims more streams than it has bytes.
    std::string bytes = ReadText(m_input);
    // The marker is eight characters long, so the four bytes right behind it are replaced. Read
    // lowest byte first they make 2'147'483'647. Such a block must cost only the side data, not
    // the picture.
    bytes.replace(bytes.find("skipCPTF") + 8, 4, "\xFF\xFF\xFF\x7F");
    WriteText(m_input, bytes);
    EXPECT_THAT(Host(m_input, m_output, {0, 256}).Convert(), IsSuccess());
    EXPECT_EQ(ReadText(m_output).find("CPTF"), std::string::npos);
    EXPECT_EQ(DecodeErrors(m_output), "");
}

TEST_F(Converter, RescalesTimesBetweenContainers) {
    const fs::path flv = Remuxed("in.flv");
    // FLV counts in milliseconds and MP4 in units of its own, so each time has to be converted
    // between the two. For an input that is not QuickTime, the output's extension picks the
    // container.
    EXPECT_THAT(Host(flv, m_folder / "out.mp4", {0, 1}).Convert(), IsSuccess());
    EXPECT_EQ(DecodeErrors(m_folder / "out.mp4"), "");
    for (const char* stream : {"v:0", "a:0"}) ExpectSamePackets(flv, stream, m_folder / "out.mp4", stream);
}

TEST_F(Converter, CopiesEveryCodecOfARecordingAndThoseWithoutAnEncoder) {
    const auto jpeg = EncodedStream::Video(FourCC("MJPG"), 5);
    const auto reordered = EncodedStream::Video(FourCC("C264"), 12, 2);
    const auto pcm = EncodedStream::Audio(FourCC("S16L"), 0.2);
    Record({&jpeg, &reordered, &pcm});
    EXPECT_THAT(Host(m_input, m_output, {0, 1, 2}).Convert(), IsSuccess());
    EXPECT_EQ(DecodeErrors(m_output), "");
    for (const char* stream : {"v:0", "v:1"}) ExpectSamePackets(m_input, stream, m_output, stream);
    // Readers may cut plain samples into packets at other places, so the sound is compared by its
    // decoded samples and not by packets.
    EXPECT_EQ(DecodeSound(m_output).samples, DecodeSound(m_input).samples);

    // FFmpeg can only decode the codec of this tag.
    std::string bytes = ReadText(m_input);
    // The new tag is as long as the old one, so every size and offset in the file still holds.
    bytes.replace(bytes.rfind("jpeg"), 4, "mjpb");
    WriteText(m_input, bytes);
    EXPECT_THAT(Host(m_input, m_output, {0, 1}).Convert(), IsSuccess());
    for (const char* stream : {"v:0", "v:1"}) ExpectSamePackets(m_input, stream, m_output, stream);
}

TEST_F(Converter, ReportsOneErrorAndLeavesTheInputAlone) {
    // Kept in memory to prove after each case that the input is still the same byte for byte.
    const Bytes recording = ReadBytes(m_input);
    const fs::path flv = Remuxed("in.flv");
    // A hard link is a second name for the same file, so comparing the two paths as text would not
    // reveal that the output is the input.
    fs::create_hard_link(m_input, m_folder / "link.mov");
    WriteBytes(m_folder / "zeros.h264", Bytes(3000));
    WriteBytes(m_folder / "cut.mov", std::span(recording).first(3000));
    // Each row joins one bad input, output or stream with the error that the host gets and a piece
    // of the line that is logged. Several causes share the write header error, and only the text
    // tells them apart. The -2 of the missing file is the system's "no such file" as a negative
    // number.
    const struct {
        fs::path input, output;
        int stream;
        CaptureConvertError error;
        const char* logged;
    } cases[] = {
        {m_folder / "missing.mov", m_output, 0, CAPTURE_CONVERT_ERROR_OPEN_INPUT, "Open input file error:-2!!!!!!!!!!"},
        {m_folder / "cut.mov", m_output, 0, CAPTURE_CONVERT_ERROR_OPEN_INPUT, "Open input file error:"},
        {m_folder / "zeros.h264", m_output, 0, CAPTURE_CONVERT_ERROR_INPUT_FORMAT, "Invalid input file format:"},
        {flv, m_folder / "out.what", 0, CAPTURE_CONVERT_ERROR_OUTPUT_FORMAT, "Invalid output format!!!!!!!!!!"},
        {m_input, m_output, 7, CAPTURE_CONVERT_ERROR_NO_OUTPUT_STREAM, "write output header error!!!!!!!!!!"},
        {flv, m_folder / "out.wav", 0, CAPTURE_CONVERT_ERROR_WRITE_HEADER, "write output header error!!!!!!!!!!"},
        {m_input, m_folder / "missing/out.mov", 0, CAPTURE_CONVERT_ERROR_WRITE_HEADER, "Cannot create a file beside"},
        {m_input, std::string(1024, 'x'), 0, CAPTURE_CONVERT_ERROR_WRITE_HEADER, "too long"},
        {m_input, m_input, 0, CAPTURE_CONVERT_ERROR_WRITE_HEADER, "the output is the input"},
        {m_input, m_folder / "link.mov", 0, CAPTURE_CONVERT_ERROR_WRITE_HEADER, "the output is the input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        const LogWatch log;
        EXPECT_EQ(Host(c.input, c.output, {c.stream}).Convert(), Failure(c.error));
        EXPECT_TRUE(log.Has(c.logged)) << log.Text();
        // Matters most where the output names the input, directly or through the hard link: the
        // refusal must come before anything is opened for writing.
        EXPECT_EQ(ReadBytes(m_input), recording);
    }
}

TEST_F(Converter, WritesNoFileButItsOutput) {
    // Containers that write files of their own, beside the output or in its place.
    const fs::path flv = Remuxed("in.flv"), picture = m_folder / "picture.png", link = m_folder / "link.png";
    // The text stands in for a file of the user's, reachable by its own name and through the link;
    // overwriting it by either way would show.
    WriteText(picture, "a picture");
    fs::create_symlink(picture, link);
    // FFmpeg picks the container by these extensions. The playlist and the manifest come with
    // segment files beside them, the pictures are written by the image writer, and `%d` would be
    // replaced by a number, giving names such as frame1.jpg.
    for (const char* name : {"list.m3u8", "manifest.mpd", "picture.png", "link.png", "frame%d.jpg"}) {
        const LogWatch log;
        EXPECT_EQ(Host(flv, m_folder / name, {0, 1}).Convert(), Failure(CAPTURE_CONVERT_ERROR_OUTPUT_FORMAT)) << name;
        EXPECT_TRUE(log.Has("Invalid output format!!!!!!!!!!")) << log.Text();
    }
    EXPECT_EQ(ReadText(picture), "a picture");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder.Path())) names.push_back(entry.path().filename());
    // The four files that the test itself made are all there is, so no segment or numbered picture
    // was written on the way to the refusal.
    EXPECT_THAT(names, testing::UnorderedElementsAre("in.mov", "in.flv", "picture.png", "link.png"));
}

TEST_F(Converter, ReadsAndWritesExactlyThePathsThatTheLibraryTakes) {
    // The same path is judged in both directions, but a refusal has another code for each: the
    // write header error for an output, the open error for an input.
    const auto expect = [](Host& host, bool isTaken, CaptureConvertError refusal) {
        const Events events = host.Convert();
        if (isTaken) {
            EXPECT_THAT(events, IsSuccess());
        } else {
            EXPECT_EQ(events, Failure(refusal));
        }
    };
    const TempFolder folder;
    for (const HostPath& c : PathsAtTheLimits(folder.Path(), ".mov")) {
        SCOPED_TRACE(c.what);
        Host writing(m_input, m_output, {0});
        // Replaces the path from the constructor. This one is already in the wide form that the
        // interface takes, so it goes in unchanged.
        writing.converter->SetOutputFile(c.path.c_str());
        expect(writing, c.isTaken, CAPTURE_CONVERT_ERROR_WRITE_HEADER);
        ASSERT_EQ(fs::exists(ToUtf8(c.path)), c.isTaken);

        // A path that was taken now holds the file just written. One that was refused holds
        // nothing, so the recording is copied there; otherwise the reading below would fail for
        // want of a file and prove nothing about the path.
        if (!c.isTaken) fs::copy_file(m_input, ToUtf8(c.path));
        Host reading(m_input, m_output, {0});
        reading.converter->SetInputFile(c.path.c_str());
        expect(reading, c.isTaken, CAPTURE_CONVERT_ERROR_OPEN_INPUT);
    }
}

TEST_F(Converter, ReportsAnErrorInPlaceOfTheEndWhenNoReaderFindsWhatItWrote) {
    // These containers take packets of any codec, and then nothing tells what they hold.
    const fs::path flv = Remuxed("in.flv");
    WriteText(m_folder / "out.yuv", "what stood there");
    // The AAC sound goes into a file named for AC-3, and the H.264 picture into one named for raw
    // pictures. The first path is free and the second is taken, which covers both states of the
    // output.
    for (const auto& [output, stream] : {std::pair{m_folder / "out.ac3", 1}, {m_folder / "out.yuv", 0}}) {
        const LogWatch log;
        const Events events = Host(flv, output, {stream}).Convert();
        // `Failure()` does not fit here, as progress may come between the start and the error: the
        // fault shows only once the packets are written and the file is read again.
        ASSERT_GE(events.size(), 2U);
        EXPECT_EQ(events.front(), kStart);
        EXPECT_EQ(events.back(), Event(CAPTURE_CONVERT_MESSAGE_ERROR, CAPTURE_CONVERT_ERROR_NO_OUTPUT_STREAM));
        EXPECT_EQ(std::ranges::count(events, kEnd.first, &Event::first), 0);
        EXPECT_TRUE(log.Has("[CCaptureLossConverter]Error: no reader finds the streams in File:" + output.string()));
    }
    // Nothing takes the place of what stood at the output's path.
    EXPECT_FALSE(fs::exists(m_folder / "out.ac3"));
    EXPECT_EQ(ReadText(m_folder / "out.yuv"), "what stood there");
}

TEST_F(Converter, RefusesAPipeAndCanAlwaysBeCancelled) {
    const fs::path pipe = m_folder / "pipe.mov";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The pipe serves once as the input and once as the output. Opening a pipe waits until
    // somebody opens its other end, so the converter has to refuse it before that.
    for (const auto& [input, output] : {std::pair{pipe, m_output}, {m_input, pipe}}) {
        Host host(input, output, {0});
        const LogWatch log;
        EXPECT_EQ(host.Convert(),
                  Failure(input == pipe ? CAPTURE_CONVERT_ERROR_OPEN_INPUT : CAPTURE_CONVERT_ERROR_WRITE_HEADER));
        EXPECT_TRUE(log.Has("is not a regular file:" + pipe.string())) << log.Text();
        // Should the converter wait in the pipe after all, this lets it go, and the test can end.
        const int other = open(pipe.c_str(), (input == pipe ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
        if (other >= 0) close(other);
        // Cancelling a conversion that has already ended in an error still succeeds.
        EXPECT_EQ(host.converter->Cancel(), S_OK);
    }
}

TEST_F(Converter, ReadsOnlyTheContainersThatItWritesAndOnlyAsFiles) {
    // A complete recording that both playlists name. If the converter followed a playlist, this
    // file would turn up in the output instead of an error.
    const fs::path secret = m_folder / "secret.mov";
    fs::copy_file(m_input, secret);
    for (const std::string& text :
         {std::string("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nsecret.mov\n#EXT-X-ENDLIST\n"),
          std::string("ffconcat version 1.0\nfile 'secret.mov'\n")}) {
        // The name says QuickTime while the text inside is a playlist, so the refusal has to come
        // from the content and not from the extension.
        const fs::path playlist = m_folder / "playlist.mov";
        WriteText(playlist, text);
        const LogWatch log;
        EXPECT_EQ(Host(playlist, m_output, {0, 1}).Convert(), Failure(CAPTURE_CONVERT_ERROR_INPUT_FORMAT)) << text;
        EXPECT_TRUE(log.Has("Invalid input file format:")) << log.Text();
        EXPECT_FALSE(fs::exists(m_output));
    }
    for (const char* container : {"in.flv", "in.avi", "in.wav", "in.mp3", "in.mp4"}) {
        const fs::path other = m_folder / container;
        // Only the first sound is taken, and without copying, so FFmpeg encodes it with a codec
        // that suits each container.
        RunTool({"ffmpeg", "-nostdin", "-i", m_input, "-map", "0:a:0", other});
        EXPECT_THAT(Host(other, m_folder / "out.mkv", {0}).Convert(), IsSuccess()) << container;
    }

    // What it writes by the output's name, it reads back.
    fs::path from = Remuxed("chain.flv");
    // Each step reads what the step before wrote, so a file that cannot be read back breaks the
    // next link. The AAC file takes only the sound, stream 1, which is therefore stream 0 in the
    // steps after it.
    const std::pair<const char*, std::vector<int>> chain[] = {
        {"chain.mkv", {0, 1}}, {"chain.ts", {0, 1}}, {"chain.nut", {0, 1}}, {"chain.asf", {0, 1}},
        {"chain.aac", {1}},    {"chain.m4a", {0}},   {"chain.mov", {0}}};
    for (const auto& [name, streams] : chain) {
        EXPECT_THAT(Host(from, m_folder / name, streams).Convert(), IsSuccess()) << name;
        EXPECT_EQ(DecodeErrors(m_folder / name), "") << name;
        from = m_folder / name;
    }
}

TEST_F(Converter, ReportsAFullDiskInPlaceOfTheEnd) {
    Host host(m_input, m_output, {0, 1, 257});
    EXPECT_THAT(host.Convert(), IsSuccess());
    // The complete output serves twice: its size places the second limit, and its bytes show that
    // the failed runs did not touch it.
    const Bytes whole = ReadBytes(m_output);

    // Among the samples, and in the side data. The output of before stays until a new one is whole.
    for (const auto room : {uintmax_t{10'000}, whole.size() - 1}) {
        const FileSizeLimit fullDisk(room);
        const Events events = host.Convert();
        EXPECT_EQ(events.back(), Event(CAPTURE_CONVERT_MESSAGE_ERROR, CAPTURE_CONVERT_ERROR_WRITE_HEADER));
        // A host may take the 100 for success, so it must not be sent before the last byte is
        // written.
        EXPECT_THAT(events, testing::Not(testing::Contains(kDone)));
        EXPECT_EQ(ReadBytes(m_output), whole);
        EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.Path()), {}), 2);
    }
}

TEST_F(Converter, NeverWritesOverARecordingThatIsStillBeingWritten) {
    const fs::path recording = m_folder / "y.mov";
    ComPtr<ICaptureMuxerPlugin> plugin;
    CreateMP4CaptureMuxerPlugin(plugin.Put());
    plugin->SetOutputFile(Wide(recording).c_str());
    const auto writer = Query<ICaptureMultiplexer>(plugin);
    // The recording is left open on purpose: its writer holds the file until `Close()` below.
    WriteStreams(*writer, {&m_screen});

    const LogWatch log;
    EXPECT_EQ(Host(m_input, recording, {0}).Convert(), Failure(CAPTURE_CONVERT_ERROR_WRITE_HEADER));
    EXPECT_TRUE(log.Has("Another writer holds File:" + recording.string())) << log.Text();
    ASSERT_EQ(writer->Close(), S_OK);
    // The refused conversion has cost the recording nothing; all pictures that were written before
    // it are there.
    EXPECT_EQ(ProbePackets(recording, "v:0").size(), m_screen.packets.size());
    EXPECT_EQ(DecodeErrors(recording), "");

    // Once the recording is finished, it may be replaced; through a link too, which stays.
    const fs::path link = m_folder / "link.mkv";
    fs::create_symlink(recording, link);
    EXPECT_THAT(Host(m_input, link, {1}).Convert(), IsSuccess());
    EXPECT_TRUE(fs::is_symlink(link));
    // The system sound is the input's first sound stream. Finding it at the recording's own path
    // shows that the file behind the link was replaced.
    ExpectSamePackets(m_input, "a:0", recording, "a:0");
}

TEST_F(Converter, StandsStillWhilePausedAndEndsInACompleteFileWhenCancelled) {
    for (const bool cancels : {true, false}) {
        Host host(m_input, m_output, {0, 1, 256});
        std::atomic<bool> isPaused = false;
        host.onEvent = [&](Event event) {
            // The start carries a 0 and is passed over; the first step of 10 or more pauses. The
            // flag keeps later steps from pausing again after `Resume()`.
            if (event.second < 10 || isPaused) return;
            host.converter->Pause();
            // Set only after `Pause()` has returned, so the test goes on with a converter that is
            // already told to stand still.
            isPaused = true;
        };
        ASSERT_EQ(host.converter->Start(), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return isPaused.load(); }));
        // A paused conversion counts as running, so it cannot be started a second time.
        EXPECT_EQ(host.converter->Start(), E_FAIL);
        // Time in which a converter that ignored the pause would finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));

        cancels ? host.converter->Cancel() : host.converter->Resume();
        // The list is read without waiting after `Cancel()`, which must therefore return only when
        // the file is finished and the end was sent. `Resume()` returns at once, so that run is
        // waited for.
        EXPECT_THAT(cancels ? host.Heard() : host.WaitForEnd(), IsSuccess());
        EXPECT_EQ(DecodeErrors(m_output), "");
        // Fewer than the 50 pictures when cancelled, all of them when resumed. The first also
        // proves the pause, since a converter that ran on would have copied all 50 before the
        // cancel.
        EXPECT_EQ(ProbePackets(m_output, "v:0").size() < 50, cancels);
        // Both key records are there in either case: a cancelled file still gets its side data.
        EXPECT_EQ(SideData(m_output).records.size(), 2U);
    }
}

TEST_F(Converter, MayBeReleasedWhileItRunsOrFromItsLastEvent) {
    Host paused(m_input, m_output, {0});
    // A pause that comes before the start counts, so the conversion stands still when its last
    // reference goes. The release must end it like a cancel and wait for it, as the events are
    // read right afterwards.
    paused.converter->Pause();
    paused.converter->Start();
    paused.converter.Reset();
    EXPECT_THAT(paused.Heard(), ElementsAre(kStart, kDone, kEnd));

    // Created after the first half, whose conversion logs the same lines, so that the counts at
    // the end cover only the second one.
    const LogWatch log;
    Host host(m_input, m_output, {0});
    host.onEvent = [&](Event event) {
        // Lets go of the converter from inside its own callback. A release that waited here for
        // the conversion to finish would wait for itself.
        if (event == kEnd) host.converter.Reset();
    };
    // The pause keeps the last event, and with it the `Reset()` in the hook, from arriving while
    // the test is still inside `Start()`.
    host.converter->Pause();
    host.converter->Start();
    host.converter->Resume();
    EXPECT_THAT(host.WaitForEnd(), IsSuccess());
    // The thread still has to finish after its last event, so its closing line may come later than
    // the end that the host heard.
    EXPECT_TRUE(WaitUntil([&] { return log.Has("[CCaptureLossConverter]Convert thread end"); }));
    for (const char* line : {"Start Convert", "Convert thread start!!!!!!!!!!!"}) {
        EXPECT_EQ(log.Count(std::string("[CCaptureLossConverter]") + line), 1U) << line;
    }
}

}  // namespace
