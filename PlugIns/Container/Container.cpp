// The container plug-in of the older engine: "CMP4", a QuickTime file of H.264 with AAC or MP3.

#include "Common/Media/OutputFile.h"
#include "Common/Media/OwnedFrame.h"
#include "Common/Threading/Guarded.h"
#include "Interface/FourCC.h"
#include "Interface/PlugIns.h"

namespace {

bool HasVideo(const EncodeParam& param) {
    return param.video.fourcc != 0 && IsPictureSize(param.video.width, param.video.height);
}

/// Pictures held back for a configuration that has not come yet: some encoders give theirs only when they are drained.
/// Beyond this many the pictures are written, and a configuration that comes later fails the file.
constexpr size_t kMostHeldPictures = 512;

bool HasAudio(const EncodeParam& param) {
    return !param.noAudio && param.audio.fourcc != 0 && param.audio.sampleRate > 0 && param.audio.channels > 0;
}

// One movie being written. Create fixes the streams and writes the header, Configure supplies what
// the decoders need, and Finish completes the file. Audio is written as it comes, while pictures
// pass through a queue because their configuration may arrive after them.
class Movie {
public:
    bool Create(const wchar_t* path, const EncodeParam& param) {
        if (HasVideo(param)) m_pVideo = &m_file.AddVideoStream(AV_CODEC_ID_H264, param.video, kMpegTimeBase);
        if (HasAudio(param)) {
            // Any code other than "MP3 " is taken for AAC.
            const AVCodecID codec = param.audio.fourcc == FourCC("MP3 ") ? AV_CODEC_ID_MP3 : AV_CODEC_ID_AAC;
            m_pAudio = &m_file.AddAudioStream(codec, param.audio);
        }
        // A movie needs at least one stream, and this is settled before the path is touched.
        if (!m_pVideo && !m_pAudio) return false;
        bool isBusy = false;
        m_held = File::Hold(path, File::kOpenOrCreate, isBusy);
        if (isBusy) ZRLogEx(L"[Container] Error: another writer holds %ls", path);
        // An older file is emptied only once the container has taken the streams.
        if (m_held && m_file.Open(m_held, path) && m_file.Prepare() && m_held.Truncate(0) && m_file.WriteHeader()) {
            return true;
        }
        // Only a file that this call made is deleted. One that was there before stays, though it
        // may have been emptied by then.
        if (m_held.IsNew()) m_held.DeleteFrom(path);
        return false;
    }

    // The kind of the data picks the stream: two buffers are for the video, anything else is for
    // the audio. Data for a stream that the movie lacks is ignored and counts as success.
    bool Configure(const _EncoderExtradata& extradata) {
        if (extradata.kind != EXTRADATA_TWO_BUFFERS) {
            if (m_pAudio) ProvideExtradata(*m_pAudio, OwnedExtradata(extradata));
            return true;
        }
        if (!m_pVideo || !ProvideExtradata(*m_pVideo, OwnedExtradata(extradata))) return true;
        // The movie takes a stream's configuration with its first picture.
        if (m_bVideoWritten) {
            ZRLogEx(L"[Container] Error: the parameter sets came after the pictures that needed them");
            return false;
        }
        return WriteHeldPictures();
    }

    // Each picture joins the queue, even when it can be written at once, so that none overtakes
    // those held before it. Without a configuration, 512 pictures wait and the 513th has all 513
    // written.
    bool WriteVideo(const MEDIA_FRAME& frame) {
        if (!m_pVideo) return false;
        auto packet = StreamPacket(*m_pVideo, BytesOf(frame), frame.flags & kKeyFrame);
        packet->pts = frame.pts;
        packet->dts = frame.dts;
        packet->duration = frame.duration;
        m_heldPictures.push_back(std::move(packet));
        // Configure leaves its mark here, so no separate flag is needed.
        const bool configured = m_pVideo->codecpar->extradata != nullptr;
        return configured || m_heldPictures.size() > kMostHeldPictures ? WriteHeldPictures() : true;
    }

    // One frame may carry several packets. Their times are converted from ticks to the stream's
    // sample time, and a packet that fails does not keep the rest from being written.
    bool WriteAudio(const MEDIA_FRAME& frame, const int* packetSizes) {
        if (!m_pAudio) return false;
        const AVRational sampleTime = SampleTimeBase(*m_pAudio);
        bool written = true;
        for (const AudioPacket& part : SplitPackets(frame, packetSizes)) {
            const auto packet = SoundPacket(*m_pAudio, part.bytes, av_rescale_q(part.pts, kTickTimeBase, sampleTime));
            written &= m_file.Write(*packet, sampleTime);
        }
        return written;
    }

    // Pictures still waiting for a configuration are written now, before the file is completed.
    bool Finish() {
        const bool written = WriteHeldPictures();
        // The call stands first so that an earlier failure cannot skip it.
        return m_file.Finish() && written && !m_bIncomplete;
    }

    void MarkIncomplete() { m_bIncomplete = true; }

private:
    // The queue is emptied even if a write fails, so no picture is tried twice. An empty queue
    // leaves m_bVideoWritten as it was, which lets a configuration that precedes the first picture
    // pass.
    bool WriteHeldPictures() {
        bool written = true;
        for (auto& packet : m_heldPictures) written &= m_file.Write(*packet, kTickTimeBase);
        m_bVideoWritten = m_bVideoWritten || !m_heldPictures.empty();
        m_heldPictures.clear();
        return written;
    }

    File m_held;  ///< Kept from other writers while the movie is written.
    // Declared after m_held and therefore destroyed before it, so the hold outlasts the writing.
    OutputFile m_file{*av_guess_format("mov", nullptr, nullptr)};
    // Both streams belong to m_file. Null means that the movie has no such stream.
    AVStream* m_pVideo = nullptr;
    AVStream* m_pAudio = nullptr;
    std::vector<AVPtr<AVPacket>> m_heldPictures;
    bool m_bVideoWritten = false;
    bool m_bIncomplete = false;
};

/// Runs one operation on the movie behind a handle. One that fails in any way makes fnCloseFile fail too.
template <class Operation>
int32_t WithMovie(void* handle, Operation operation) {
    auto* movie = static_cast<Movie*>(handle);
    if (!movie) return E_FAIL;
    // Stays false unless the operation returns true, so one that is cut short counts as failed.
    bool done = false;
    Guarded("the container plug-in", [&] { done = operation(*movie); });
    if (!done) movie->MarkIncomplete();
    return done ? S_OK : E_FAIL;
}

// The caller owns the handle and gives it back through CloseFile. Null if the movie could not be
// created, in which case it is destroyed here.
void* CreateFile(const wchar_t* path, const EncodeParam* param) {
    void* handle = nullptr;
    Guarded("fnCreateFile", [&] {
        auto movie = std::make_unique<Movie>();
        if (path && param && movie->Create(path, *param)) {
            handle = movie.release();
        } else {
            ZRLogEx(L"[Container] Error: cannot create %ls", path ? path : L"a file without a path");
        }
    });
    return handle;
}

// A missing frame counts as a failed operation, so it also spoils the result of CloseFile.
int32_t WriteAudio(void* handle, const MEDIA_FRAME* frame, const int* packetSizes) {
    return WithMovie(handle, [&](Movie& movie) { return frame && movie.WriteAudio(*frame, packetSizes); });
}

int32_t WriteVideo(void* handle, const MEDIA_FRAME* frame) {
    return WithMovie(handle, [&](Movie& movie) { return frame && movie.WriteVideo(*frame); });
}

// The movie is destroyed on return, after Finish has run and whether or not it succeeded, so the
// handle must not be used again. A null handle gives E_FAIL.
int32_t CloseFile(void* handle, intptr_t, intptr_t) {
    const std::unique_ptr<Movie> owner(static_cast<Movie*>(handle));
    return WithMovie(handle, [](Movie& movie) { return movie.Finish(); });
}

// One buffer, which Configure gives to the audio stream. With no result to return, a failure shows
// only in CloseFile.
void SetVOSData(void* handle, const uint8_t* data, int size) {
    WithMovie(handle, [&](Movie& movie) {
        return movie.Configure({.kind = EXTRADATA_ONE_BUFFER, .data1 = const_cast<uint8_t*>(data), .size1 = size});
    });
}

// Two buffers, which Configure gives to the video stream. This is also what releases the pictures
// held so far.
void SetXPS(void* handle, const uint8_t* data1, int size1, const uint8_t* data2, int size2) {
    WithMovie(handle, [&](Movie& movie) {
        return movie.Configure({.kind = EXTRADATA_TWO_BUFFERS,
                                .data1 = const_cast<uint8_t*>(data1),
                                .size1 = size1,
                                .data2 = const_cast<uint8_t*>(data2),
                                .size2 = size2});
    });
}

// "VTYV" arrives as H.264 too, whether its own encoder made it or the engine fell back to "C264".
constexpr CodecSupportPair kVideoCodecs[] = {{FourCC("VTYV")}, {FourCC("C264")}, {}};
constexpr CodecSupportPair kAudioCodecs[] = {{FourCC("AAC ")}, {FourCC("MP3 ")}, {}};

// The table is handed out without a count, so an empty entry ends it, as in the codec lists.
constexpr FileFormatItem kFileFormats[] = {
    {.fourcc = FourCC("CMP4"),
     .audioCodecs = kAudioCodecs,
     .videoCodecs = kVideoCodecs,
     .fnCreateFile = CreateFile,
     .fnWriteAudio = WriteAudio,
     .fnWriteVideo = WriteVideo,
     .fnCloseFile = CloseFile,
     .fnSetVOSData = SetVOSData,
     .fnSetXPS = SetXPS},
    {},
};

}  // namespace

// The table is static: the pointer stays valid and is not to be freed.
const FileFormatItem* GetFileFormats() {
    return kFileFormats;
}
