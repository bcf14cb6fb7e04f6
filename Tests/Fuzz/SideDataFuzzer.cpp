// What is read from any block can be copied, and the copy gives the same records by its index and by its markers.

#include "ScreenCapture/CaptureMuxer/SideData.h"
#include "Tests/Fuzz/Fuzz.h"

namespace {

// The payload of `a` must be readable for a match, so two payloads that both fail to read do not
// count as the same.
bool IsSame(SideDataRecord a, SideDataRecord b) {
    const auto payload = a.payload.ReadBytes(a.entry.size);
    return a.entry.streamId == b.entry.streamId && a.entry.pts == b.entry.pts && payload &&
           payload == b.payload.ReadBytes(b.entry.size);
}

}  // namespace

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteBytes(Scratch("in.exf"), {data, size});
    const File in(Wide(Scratch("in.exf")), File::kRead);
    SideDataReader source{FileReader(in)};
    // Records found by the index come first and those found by the markers after them; what both
    // ways yield is written twice.
    auto records = source.IndexedRecords();
    while (const auto record = source.NextFramedRecord()) records.push_back(*record);

    File copy(Wide(Scratch("out.exf")), File::kCreate);
    FileWriter out(copy);
    SideDataWriter writer(out, SideDataWriter::kFramed, source.Tables());
    for (const SideDataRecord& record : records) writer.Add(record);
    writer.Finish();
    // Flush comes first, so that the size is taken once the buffered bytes are in the file. An
    // input of 100 bytes may give a copy of at most 532.
    Check(out.Flush() && copy.Size() <= static_cast<int64_t>(5 * size + 32));

    SideDataReader copied{FileReader(copy)};
    const auto indexed = copied.IndexedRecords();
    Check(copied.IsValid() && indexed.size() == records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const auto framed = copied.NextFramedRecord();
        Check(framed && IsSame(*framed, records[i]) && IsSame(indexed[i], records[i]));
    }
    return 0;
}
