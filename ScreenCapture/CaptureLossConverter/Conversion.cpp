#include "ScreenCapture/CaptureLossConverter/Conversion.h"

#include <algorithm>
#include <filesystem>
#include <set>

extern "C" {
#include <libavutil/avstring.h>
}

#include "Common/Text/Paths.h"
#include "Common/Text/Utf8.h"
#include "Interface/Companions.h"
#include "ScreenCapture/CaptureMuxer/BoxReader.h"

namespace {

constexpr int kPercentOfCopying = 90;
/// The demuxers of the containers that the library and the converter write: QuickTime, MP4 and M4A, FLV, AVI, WAV and
/// Wave64, MP3, ADTS AAC, Matroska, MPEG-TS and MPEG-PS, ASF, NUT, CAF, AIFF, and bare H.264 and Motion JPEG. None of
/// them opens another file or a device.
constexpr const char* kRecordingFormats =
    "mov,flv,avi,wav,w64,mp3,aac,matroska,mpegts,mpeg,asf,nut,caf,aiff,h264,mjpeg";
/// Whatever a demuxer opens, it opens as a file.
constexpr const char* kReadOnlyFiles = "protocol_whitelist=file";

/// None for a muxer that opens files of its own, such as those of pictures or of streaming playlists: it would write
/// names that the host never gave, and through links, whatever the converter's rules for its output.
const AVOutputFormat* OutputFormatFor(const AVInputFormat& input, const std::wstring& outputPath) {
    const bool isQuickTime = std::string_view(input.name).find("mov") != std::string_view::npos;
    const AVOutputFormat* format = isQuickTime ? av_guess_format("mov", nullptr, nullptr)
                                               : av_guess_format(nullptr, ToUtf8(outputPath).c_str(), nullptr);
    return format && !(format->flags & AVFMT_NOFILE) ? format : nullptr;
}

bool CarriesSideData(const AVOutputFormat& format) {
    const std::string_view name = format.name;
    return name == "mov" || name == "mp4";
}

/// Also through a link, or by another spelling.
bool IsSameFile(const std::wstring& a, const std::wstring& b) {
    std::error_code missing;
    return std::filesystem::equivalent(ToUtf8(a), ToUtf8(b), missing);
}

/// The side-data block of a recording, if it has one.
std::optional<FileReader> getCPTFHandle(const File& recording) {
    const auto layout = ReadLayout(recording);
    return layout ? layout->sideData : std::nullopt;
}

/// Appends the box that carries a framed block of these records. After a failure the file is as it was.
bool AppendSideData(File& file, const SideDataTables& tables, const std::vector<SideDataRecord>& records) {
    const int64_t start = file.Size();
    FileWriter out(file, start);
    out.Put(BoxHeader{0, kCarrierBoxType});
    SideDataWriter block(out, SideDataWriter::kFramed, tables);
    for (const SideDataRecord& record : records) block.Add(record);
    block.Finish();

    const int64_t size = out.Position() - start;
    out.Patch(start, AsBytes(BigEndian(static_cast<uint32_t>(size))));
    if (out.Flush() && size <= UINT32_MAX) return true;
    static_cast<void>(file.Truncate(start));
    return false;
}

/// The demuxer for a file's bytes, if it is one of those of a recording, and before any of them has run: some of the
/// others, given a playlist, would go on to read whatever files it names. Null, with `error` < 0 when the file cannot
/// be read, and 0 when it holds something else.
const AVInputFormat* ProbeRecordingFormat(const std::wstring& path, int& error) {
    const auto native = NativePath(path);
    if (!native) {
        error = AVERROR(ENAMETOOLONG);
        return nullptr;
    }
    const std::string url = FileUrl(*native);
    AVDictionary* options = nullptr;
    av_dict_parse_string(&options, kReadOnlyFiles, "=", ":", 0);
    AVIOContext* opened = nullptr;
    error = avio_open2(&opened, url.c_str(), AVIO_FLAG_READ, nullptr, &options);
    av_dict_free(&options);
    const AVPtr<AVIOContext> bytes(opened);
    if (error < 0) return nullptr;

    const AVInputFormat* format = nullptr;
    error = 0;
    if (av_probe_input_buffer2(bytes.get(), &format, url.c_str(), nullptr, 0, 0) < 0 || !format) return nullptr;
    return av_match_list(format->name, kRecordingFormats, ',') > 0 ? format : nullptr;
}

/// Opens a file that ProbeRecordingFormat() found to be of `format`, with `options` beside those that keep it to files.
int OpenRecording(const std::wstring& path, AVPtr<AVFormatContext>& input, const AVInputFormat* format,
                  std::string options) {
    options += std::string(":") + kReadOnlyFiles + ":format_whitelist=" + kRecordingFormats;
    return OpenInput(path, input, options.c_str(), format);
}

/// Reads a file for libavformat.
class FileBytes {
public:
    explicit FileBytes(const File& file) : m_file(file) {
        constexpr int kBufferBytes = 32 << 10;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
        m_context = buffer ? avio_alloc_context(buffer, kBufferBytes, 0, this, Read, nullptr, Seek) : nullptr;
        if (!m_context) av_free(buffer);
        if (!m_context) throw std::bad_alloc();
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() {
        av_freep(&m_context->buffer);
        avio_context_free(&m_context);
    }

    AVIOContext* Context() const { return m_context; }

private:
    static int Read(void* opaque, uint8_t* bytes, int size) {
        auto& self = *static_cast<FileBytes*>(opaque);
        const int64_t count = std::min<int64_t>(size, self.m_file.Size() - self.m_position);
        if (count <= 0) return AVERROR_EOF;
        if (!self.m_file.ReadAt(self.m_position, {bytes, static_cast<size_t>(count)})) return AVERROR(EIO);
        self.m_position += count;
        return static_cast<int>(count);
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto& self = *static_cast<FileBytes*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return self.m_file.Size();
            case SEEK_SET: return self.m_position = offset;
            case SEEK_CUR: return self.m_position += offset;
            case SEEK_END: return self.m_position = self.m_file.Size() + offset;
            default: return AVERROR(EINVAL);
        }
    }

    const File& m_file;
    int64_t m_position = 0;
    AVIOContext* m_context;
};

/// Whether a reader finds a stream of one of these codecs in `file`, which is to have the name `path`.
bool HasReadableStream(const File& file, const std::wstring& path, const std::set<AVCodecID>& codecs) {
    const FileBytes bytes(file);
    const std::string url = FileUrl(NativePath(path).value_or(""));
    const AVInputFormat* format = nullptr;
    if (av_probe_input_buffer2(bytes.Context(), &format, url.c_str(), nullptr, 0, 0) < 0 || !format ||
        av_match_list(format->name, kRecordingFormats, ',') <= 0) {
        return false;
    }
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened) throw std::bad_alloc();
    opened->pb = bytes.Context();
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_parse_string(&options, (std::string(kReadOnlyFiles) + ":format_whitelist=" + kRecordingFormats).c_str(),
                         "=", ":", 0);
    const int result = avformat_open_input(&opened, url.c_str(), format, &options);
    av_dict_free(&options);
    const AVPtr<AVFormatContext> written(opened);
    if (result < 0 || avformat_find_stream_info(written.get(), nullptr) < 0) return false;
    return std::ranges::any_of(std::span(written->streams, written->nb_streams),
                               [&](const AVStream* stream) { return codecs.contains(stream->codecpar->codec_id); });
}

}  // namespace

std::optional<CaptureConvertError> Conversion::Begin() {
    const auto error = OpenInputFile();
    return error ? error : OpenOutputFile();
}

std::optional<CaptureConvertError> Conversion::OpenInputFile() {
    // A pipe or a device could hold the thread in a read for as long as it likes, and Cancel with it. A file on the
    // disk answers every read at once, and the thread looks for Cancel between them.
    if (const File file(m_settings.inputPath, File::kRead); file && !file.IsRegular()) {
        ZRLogEx(L"[CCaptureLossConverter]Error: the input is not a regular file:%ls", m_settings.inputPath.c_str());
        return CAPTURE_CONVERT_ERROR_OPEN_INPUT;
    }
    int result = 0;
    const AVInputFormat* format = ProbeRecordingFormat(m_settings.inputPath, result);
    if (result < 0) {
        ZRLogEx(L"[CCaptureLossConverter]Open input file error:%d!!!!!!!!!!", result);
        return CAPTURE_CONVERT_ERROR_OPEN_INPUT;
    }
    if (!format) {
        ZRLogEx(L"[CCaptureLossConverter]Invalid input file format:%d!!!!!!!!!!", AVERROR_INVALIDDATA);
        return CAPTURE_CONVERT_ERROR_INPUT_FORMAT;
    }

    result = OpenRecording(m_settings.inputPath, m_input, format, "analyzeduration=64000000:fflags=+genpts");
    if (result < 0) {
        ZRLogEx(L"[CCaptureLossConverter]Open input file error:%d!!!!!!!!!!", result);
        return CAPTURE_CONVERT_ERROR_OPEN_INPUT;
    }
    result = avformat_find_stream_info(m_input.get(), nullptr);
    if (result < 0) {
        ZRLogEx(L"[CCaptureLossConverter]Invalid input file format:%d!!!!!!!!!!", result);
        return CAPTURE_CONVERT_ERROR_INPUT_FORMAT;
    }
    m_inputSize = avio_size(m_input->pb);
    return std::nullopt;
}

std::optional<CaptureConvertError> Conversion::OpenOutputFile() {
    const AVOutputFormat* format = OutputFormatFor(*m_input->iformat, m_settings.outputPath);
    if (!format) {
        ZRLogEx(L"[CCaptureLossConverter]Invalid output format!!!!!!!!!!");
        return CAPTURE_CONVERT_ERROR_OUTPUT_FORMAT;
    }
    if (IsSameFile(m_settings.inputPath, m_settings.outputPath)) {
        ZRLogEx(L"[CCaptureLossConverter]Error: the output is the input file:%ls", m_settings.outputPath.c_str());
        return CAPTURE_CONVERT_ERROR_WRITE_HEADER;
    }
    // Held as a multiplexer holds its recording, so that neither writes over the other; and what stood at the path
    // stays until the output is whole.
    bool isBusy = false;
    auto replacement = ReplacementFile::Begin(m_settings.outputPath, true, isBusy);
    if (!replacement) return CAPTURE_CONVERT_ERROR_WRITE_HEADER;
    m_replacement.emplace(std::move(*replacement));

    m_output = std::make_unique<OutputFile>(*format);
    AddSelectedStreams();
    const bool hasStreams = !m_output->Streams().empty();
    if (hasStreams && m_output->Open(m_replacement->Out(), m_settings.outputPath) && m_output->WriteHeader()) {
        return std::nullopt;
    }
    ZRLogEx(L"[CCaptureLossConverter]write output header error!!!!!!!!!!");
    return hasStreams ? CAPTURE_CONVERT_ERROR_WRITE_HEADER : CAPTURE_CONVERT_ERROR_NO_OUTPUT_STREAM;
}

void Conversion::AddSelectedStreams() {
    for (AVStream* stream : std::span(m_input->streams, m_input->nb_streams)) {
        const bool isSelected = m_settings.IsSelected(stream->index);
        m_outputIndexes.push_back(isSelected ? m_output->AddCopyOf(*stream).index : kDropped);
        if (!isSelected) stream->discard = AVDISCARD_ALL;
    }
}

/// Some containers reveal further streams while they are read.
int Conversion::OutputIndexOf(int inputIndex) const {
    return inputIndex < std::ssize(m_outputIndexes) ? m_outputIndexes[inputIndex] : kDropped;
}

bool Conversion::CopyPacket() {
    AVPacket& packet = *m_packet;
    av_packet_unref(&packet);
    if (av_read_frame(m_input.get(), &packet) < 0) return false;

    const AVStream& source = *m_input->streams[packet.stream_index];
    packet.stream_index = OutputIndexOf(source.index);
    if (packet.stream_index == kDropped) return true;
    NotePosition(packet.pos);
    ++m_nPacketsWritten;
    return m_output->Write(packet, source.time_base);
}

void Conversion::NotePosition(int64_t position) {
    if (position < 0 || position >= m_inputSize) return;
    const auto percent = av_rescale_rnd(position, kPercentOfCopying, m_inputSize, AV_ROUND_ZERO);
    m_percent = std::max(m_percent, static_cast<int>(percent));
}

std::optional<CaptureConvertError> Conversion::Finish() {
    const bool isWritten =
        m_output->Finish() && (m_settings.noSideData || !CarriesSideData(m_output->Format()) || writeKeybordStream());
    // Some containers take any packets, and a file of them is of no use when no reader knows what it holds: it takes
    // no file's place. One without packets, as a conversion cancelled at once leaves, has nothing to read.
    std::set<AVCodecID> codecs;
    for (const AVStream* stream : m_output->Streams()) codecs.insert(stream->codecpar->codec_id);
    if (isWritten && m_nPacketsWritten > 0 && !HasReadableStream(m_replacement->Out(), m_settings.outputPath, codecs)) {
        ZRLogEx(L"[CCaptureLossConverter]Error: no reader finds the streams in File:%ls",
                m_settings.outputPath.c_str());
        return CAPTURE_CONVERT_ERROR_NO_OUTPUT_STREAM;
    }
    if (isWritten && m_replacement->Commit(true)) return std::nullopt;
    ZRLogEx(L"[CCaptureLossConverter]Error: write Failed File:%ls", m_settings.outputPath.c_str());
    return CAPTURE_CONVERT_ERROR_WRITE_HEADER;
}

/// Copies the selected data streams of every kind. An input without a usable block is no failure.
bool Conversion::writeKeybordStream() {
    const File input(m_settings.inputPath, File::kRead);
    const auto bytes = getCPTFHandle(input);
    if (!bytes) return true;
    const SideDataReader block(*bytes);
    if (!block.IsValid()) return true;

    auto records = block.IndexedRecords();
    std::erase_if(records, [&](const SideDataRecord& record) { return !m_settings.IsSelected(record.entry.streamId); });
    return AppendSideData(m_replacement->Out(), SelectedTables(block.Tables()), records);
}

SideDataTables Conversion::SelectedTables(const SideDataTables& tables) const {
    SideDataTables kept;
    std::ranges::copy_if(tables.streams, std::back_inserter(kept.streams),
                         [&](const SideDataStream& stream) { return m_settings.IsSelected(stream.id); });

    for (const SideDataStreamType& row : tables.types) {
        if (row.id >= kFirstDataStreamId) {
            if (m_settings.IsSelected(row.id)) kept.types.push_back(row);
            continue;
        }
        // A stream that stayed empty has a row but no track, so rows are matched by track id, which counts from 1.
        for (const AVStream* stream : std::span(m_input->streams, m_input->nb_streams)) {
            const int index = OutputIndexOf(stream->index);
            if (stream->id == row.id + 1 && index != kDropped) kept.types.push_back({index, row.recordType});
        }
    }
    return kept;
}
