// Writes real files for the fuzzers to start from: FuzzSeeds FOLDER, which holds a folder for each of them.

#include "ScreenCapture/CaptureMuxer/CMP4CaptureMuxer.h"
#include "Tests/Fuzz/Fuzz.h"
#include "Tests/Support/EncodedStream.h"

namespace {

// Without Close the recording stays unfinished, and its index and side data remain beside it,
// which is the state that a repair starts from.
void Record(const EncodedStreams& streams, const fs::path& path, bool close) {
    const auto muxer = MakeComponent<CMP4CaptureMuxer>();
    muxer->SetOutputFormat(FourCC("SMP4"));
    muxer->SetOutputFile(Wide(path).c_str());
    muxer->AddMetaData("title", "A lecture");
    muxer->AddMetaData("room", "7");
    WriteStreams(*muxer, streams);
    if (close) muxer->Close();
}

// Carries the tables and records over unchanged, so the two forms of side data differ only in
// their framing. Finish comes after the last record.
void WriteFramedCopy(const fs::path& from, const fs::path& to) {
    const File in(Wide(from), File::kRead);
    const SideDataReader source{FileReader(in)};
    File copy(Wide(to), File::kCreate);
    FileWriter out(copy);
    SideDataWriter writer(out, SideDataWriter::kFramed, source.Tables());
    for (const SideDataRecord& record : source.IndexedRecords()) writer.Add(record);
    writer.Finish();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return EXIT_FAILURE;
    const fs::path corpus = argv[1];

    auto video = EncodedStream::Video(FourCC("C264"), 4, 2);
    auto sound = EncodedStream::Audio(FourCC("AAC "), 0.05);
    const auto keys = EncodedStream::Data(FourCC("keyb"), RECORD_TYPE_KEYBOARD, {"down", "", "up"});
    // Has to come before the loop below, which cuts this same packet to 8 bytes.
    WriteBytes(corpus / "StartCode/key-frame", video.packets[0].bytes);
    // Changes the packets in place, so both recordings below are made from the short ones and the
    // seeds stay small.
    for (EncodedStream* stream : {&video, &sound}) {
        for (EncodedPacket& packet : stream->packets)
            packet.bytes.resize(8);  // Still a start code and one whole unit of H.264.
    }

    Record({&video, &sound, &keys}, corpus / "Metadata/finished.mov", true);
    Record({&video, &sound, &keys}, Scratch("a.mov"), false);
    WriteText(corpus / "SideData/plain", ReadText(Scratch("a.exf")));
    WriteFramedCopy(Scratch("a.exf"), corpus / "SideData/framed");

    // The reverse of what the repair fuzzer does on reading: each run of 6200 zero bytes shrinks
    // to the six characters of kPadding.
    const std::string index = ReplaceAll(ReadText(Scratch("a.mov.midx")), std::string(kPaddingBytes, 0), kPadding);
    // Ends with a separator, so that appending either form of side data completes the order of
    // recording, index and side data.
    const std::string both = ReadText(Scratch("a.mov")).append(kNextFile).append(index).append(kNextFile);
    for (const char* form : {"plain", "framed"}) {
        WriteText(corpus / "Repair" / form, both + ReadText(corpus / "SideData" / form));
    }
}
