/*
 * Writes sound and video into a container through libavformat. ConfigSetting creates the
 * OutputFile, adding tracks creates its streams, and Open holds the path, writes the header and
 * starts the writer thread. That thread passes packets to WriteMediaPacket, which stamps them and
 * writes them. Close ends the thread first, then finishes the container, appends any side data and
 * only then releases the held file.
 */
#include "ScreenCapture/CaptureMuxer/CFFCaptureMuxer.h"

#include <algorithm>
#include <cmath>

#include "Common/Media/OwnedFrame.h"
#include "Common/Media/Time.h"
#include "Common/Text/Utf8.h"
#include "Interface/Exports.h"

namespace {

constexpr int kNoStream = -1;
constexpr AVRational kMillisecondTimeBase{1, 1000};

// The encoder's list ends with a zero. Where there is no encoder or no list, any positive rate
// passes.
bool HasSampleRate(AVCodecID codec, int sampleRate) {
    const AVCodec* encoder = avcodec_find_encoder(codec);
    if (!encoder || !encoder->supported_samplerates) return sampleRate > 0;
    for (const int* rate = encoder->supported_samplerates; *rate != 0; ++rate) {
        if (*rate == sampleRate) return true;
    }
    return false;
}

bool CanDescribe(AVCodecID codec, const _StreamEncodeSetting& setting) {
    constexpr int kMostChannels = 64;
    const MediaEncodeParam& param = setting.param;
    if (setting.type == AV_STREAM_TYPE_VIDEO) {
        return avcodec_get_type(codec) == AVMEDIA_TYPE_VIDEO && IsPictureSize(param.width, param.height);
    }
    return avcodec_get_type(codec) == AVMEDIA_TYPE_AUDIO && HasSampleRate(codec, param.sampleRate) &&
           param.channels > 0 && param.channels <= kMostChannels;
}

}  // namespace

// 29.97 gives 1001/30000 s, while 23.98 is more than 0.001 away from 23.976 and so becomes 1/24 s.
// Other rates are rounded by adding a half and cutting: 24.6 becomes 25.1, then 25. The clamp
// keeps the divisor between 1 and 1000.
AVRational FixFrameRate(double frameRate) {
    constexpr std::pair<double, int> kTelevisionRates[] = {{23.976, 24000}, {29.97, 30000}, {59.94, 60000}};
    for (const auto& [rate, timeScale] : kTelevisionRates) {
        if (std::abs(frameRate - rate) < 0.001) return {1001, timeScale};
    }
    return {1, static_cast<int>(std::clamp(FrameRateOrDefault(frameRate) + 0.5, 1.0, 1000.0))};
}

HRESULT CreateCaptureMuxerPlugin(ICaptureMuxerPlugin** out) {
    if (!out) return E_POINTER;
    *out = MakeComponent<CFFCaptureMuxer>().Detach();
    return S_OK;
}

CFFCaptureMuxer::~CFFCaptureMuxer() {
    // These containers have no repair, so this is the last chance to make the file playable.
    CFFCaptureMuxer::Close();
}

HRESULT CFFCaptureMuxer::ConfigSetting() {
    // The tracks refer to the streams of the file that there is.
    if (!CanOpen() || !Tracks().empty()) return S_FALSE;
    // An unknown format leaves m_file null and is not reported here: tracks then get no stream,
    // and Open fails.
    const FFFormatEntry* row = GetFFOutputFormat(Format());
    const AVOutputFormat* format = row ? av_guess_format(row->muxerName, nullptr, row->mimeType) : nullptr;
    m_file = format ? std::make_unique<OutputFile>(*format) : nullptr;
    return S_FALSE;
}

ComPtr<CESStreamWriter> CFFCaptureMuxer::NewMediaTrack(const _StreamEncodeSetting& setting,
                                                       const _EncoderExtradata* extradata) {
    AVStream* stream = AddStream(setting);
    if (!stream) {
        ZRLogEx(L"[CFFCaptureMuxer]Error: the \"%ls\" track cannot be written",
                FourCCText(setting.param.fourcc).c_str());
    } else if (extradata) {
        ProvideExtradata(*stream, OwnedExtradata(*extradata));
    }
    // A track without a stream still exists for the caller. Its id of -1 makes WriteMediaPacket
    // drop its packets.
    return MakeComponent<CFFESStreamWriter>(Queue(), setting, stream ? stream->index : kNoStream);
}

AVStream* CFFCaptureMuxer::AddStream(const _StreamEncodeSetting& setting) {
    const auto codec = static_cast<AVCodecID>(CodecFourCC_2_CodecID(setting.param.fourcc));
    if (!m_file || !CanDescribe(codec, setting)) return nullptr;
    if (setting.type == AV_STREAM_TYPE_AUDIO) return &m_file->AddAudioStream(codec, setting.param);

    AVStream& video = m_file->AddVideoStream(codec, setting.param, VideoTimeBase(setting.param.frameRate));
    if (codec == AV_CODEC_ID_MJPEG) video.codecpar->codec_tag = FourCC("jpeg");
    return &video;
}

AVRational CFFCaptureMuxer::VideoTimeBase(double frameRate) const {
    switch (Format()) {
        case FourCC("AVI "): return FixFrameRate(frameRate);
        case FourCC("FLV "): return kMillisecondTimeBase;
        case FourCC("CMP4"):
        case FourCC("SMP4"): return kTickTimeBase;
        default: return kMpegTimeBase;
    }
}

HRESULT CFFCaptureMuxer::Open() {
    if (!CanOpen()) return E_FAIL;
    bool isBusy = false;
    // Without a container nothing is opened or created on disk, and the empty File leads into the
    // failure branch below.
    m_held = m_file ? File::Hold(OutputPath(), File::kOpenOrCreate, isBusy) : File();
    if (isBusy) {
        ZRLogEx(L"Error: [CFFCaptureMuxer::Open] Another writer holds File:%ls", OutputPath().c_str());
        return E_OPEN_FILE;
    }
    // An older file is emptied only once the container has taken the streams: a refused Open leaves it as it was.
    if (!m_held || !m_file->Open(m_held, OutputPath()) || !m_file->Prepare() || !m_held.Truncate(0)) {
        ZRLogEx(L"Error: [CFFCaptureMuxer::Open] open Failed File:%ls", OutputPath().c_str());
        // While it is still held, so that it cannot be another writer's.
        if (m_held.IsNew()) m_held.DeleteFrom(OutputPath());
        // The container writes into m_held, so it goes before the file is released.
        m_file.reset();
        m_held = File();
        return E_FAIL;
    }
    ClaimSideData(Format() == FourCC("CMP4"));

    m_bOpen = m_file->WriteHeader();
    if (m_bOpen) m_file->Dump();
    // Kept apart because Close resets m_bOpen, and the result must still tell a failed header
    // (E_FAIL) from a missing thread (E_NO_THREAD).
    const bool hasHeader = m_bOpen;
    if (hasHeader && StartWriting()) return S_OK;
    if (hasHeader) {
        ZRLogEx(L"Error: [CFFCaptureMuxer::Open] no writer thread can be started File:%ls", OutputPath().c_str());
    }
    m_held.DeleteFrom(OutputPath());  // It was emptied already, and it is still held.
    Close();
    return hasHeader ? E_NO_THREAD : E_FAIL;
}

bool CFFCaptureMuxer::WriteMediaPacket(const Packet& packet) {
    // True here means dropped, not failed, so one track without a stream does not spoil the
    // recording of the others.
    if (packet.streamId < 0 || packet.streamId >= std::ssize(m_file->Streams())) return true;
    AVStream& stream = *m_file->Streams()[packet.streamId];
    const bool isVideo = stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (isVideo != (packet.type == AV_STREAM_TYPE_VIDEO) || packet.bytes.empty()) return true;

    // Tried again for each packet until the stream has a configuration, and before the packet is
    // written.
    if (!stream.codecpar->extradata) ProvideLateExtradata(stream);
    m_bHasPackets = true;
    return isVideo ? WriteVideo(stream, packet) : WriteAudio(stream, packet);
}

bool CFFCaptureMuxer::WriteVideo(const AVStream& stream, const Packet& packet) {
    const auto video = StreamPacket(stream, packet.bytes, packet.flags & kKeyFrame);
    // Times are cut to FLV's milliseconds. Elsewhere they are rounded: cut, 1/30 s in whole ticks is AVI's frame 0.
    const int unit = Format() == FourCC("FLV ") ? kTicksPerMillisecond : 1;
    video->pts = packet.pts / unit;
    video->dts = packet.dts / unit;
    video->duration = packet.duration / unit;
    // The time base matches the division above: for FLV one unit is a millisecond, so 33.9 ms is
    // written as 33; elsewhere it is a single tick.
    return m_file->Write(*video, {unit, kTicksPerSecond});
}

bool CFFCaptureMuxer::WriteAudio(const AVStream& stream, const Packet& packet) {
    // Sound is placed by the samples already written, not by packet.pts. With 1024 samples in each
    // packet, the positions are 0, 1024, 2048, so a gap in the stamps is closed up.
    const auto audio = SoundPacket(stream, packet.bytes, m_samplesWritten[stream.index]);
    m_samplesWritten[stream.index] += audio->duration;
    return m_file->Write(*audio, SampleTimeBase(stream));
}

/// Some encoders know their configuration only once they have made a packet.
void CFFCaptureMuxer::ProvideLateExtradata(AVStream& stream) {
    for (const auto& track : Tracks()) {
        // Matched by stream id, not by position in Tracks(), because tracks without a stream also
        // stand in that list.
        if (track->StreamId() != stream.index || !ProvideTrackExtradata(*track)) continue;
        ZRLogEx(L"[CFFCaptureMuxer]Writting h264 extradata:%d record type:%d streamindex:%d",
                stream.codecpar->extradata_size, track->Extradata()->recordType,
                static_cast<int>(&track - Tracks().data()));
    }
}

/// True if that gave an H.264 stream its parameter sets.
bool CFFCaptureMuxer::ProvideTrackExtradata(const CESStreamWriter& track) {
    // The shared pointer keeps this configuration alive even if the encoder sets a new one
    // meanwhile.
    const auto extradata = track.Extradata();
    if (!extradata || track.StreamId() < 0 || track.StreamId() >= std::ssize(m_file->Streams())) return false;
    AVStream& stream = *m_file->Streams()[track.StreamId()];
    // ProvideExtradata runs first, so other codecs are served as well; the codec test only decides
    // whether the callers log it.
    return ProvideExtradata(stream, *extradata) && stream.codecpar->codec_id == AV_CODEC_ID_H264;
}

HRESULT CFFCaptureMuxer::Close() {
    // The writer thread uses m_file and the tracks, so it must end before either is touched.
    const HRESULT written = FinishWriting();
    bool isWritten = written == S_OK;
    const auto sideData = TakeSideData();
    // Cleared at once, so that a further Close, such as the destructor's, finds nothing to finish
    // and answers S_OK.
    const bool wasOpen = std::exchange(m_bOpen, false);
    // Needs both the container and the tracks' configurations, hence before the reset and
    // ReleaseTracks below.
    if (wasOpen) isWritten &= FinishFile();
    m_file.reset();
    ReleaseTracks();
    if (!wasOpen) {
        m_held = File();
        return S_OK;
    }

    if (sideData) {
        // After a failure the records stay in their own file.
        isWritten = sideData->Stop() && isWritten && AppendSideData(*sideData);
        if (isWritten || !m_bHasPackets) File::Delete(sideData->Path());
    }
    // Deleted while still held, so that the path cannot yet belong to another writer.
    if (!m_bHasPackets) m_held.DeleteFrom(OutputPath());
    m_held = File();
    if (!isWritten) ZRLogEx(L"Error: [CFFCaptureMuxer::Close] write Failed File:%ls", OutputPath().c_str());
    // A failure code from the writer thread is passed on; a failure that arose only while
    // finishing becomes E_FAIL.
    return isWritten ? S_OK : Failed(written) ? written : E_FAIL;
}

// Gives the streams the latest configurations before the container is finished, as an encoder may
// have set one after the header was written.
bool CFFCaptureMuxer::FinishFile() {
    for (const auto& track : Tracks()) {
        if (!ProvideTrackExtradata(*track)) continue;
        ZRLogEx(L"[CFFCaptureMuxer]Writting h264 extradata:%d",
                m_file->Streams()[track->StreamId()]->codecpar->extradata_size);
    }
    return m_file->Finish();
}

bool CFFCaptureMuxer::AppendSideData(const CFFCaptureExternalMuxer& sideData) {
    // Starts at the present end of the file, so the container must have been finished and closed
    // before.
    FileWriter out(m_held, m_held.Size());
    // Synced before success is reported, because Close then deletes the separate side-data file,
    // the only other copy.
    return WriteCarrierBox(out, sideData.Block()) && out.Flush() && m_held.Sync();
}
