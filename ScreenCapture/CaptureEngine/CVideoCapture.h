#pragma once

#include "Common/Threading/BaseThread.h"
#include "Interface/ComPtr.h"
#include "Interface/Streams.h"
#include "ScreenCapture/CaptureBase/PlugInEncoder.h"
#include "ScreenCapture/CaptureEngine/ContainerFile.h"
#include "ScreenCapture/CaptureEngine/ReadyQueue.h"

/// Takes 4:2:0 pictures from a stream at the encode frame rate, stamps them from 0 and encodes them, on a thread of its
/// own. It is set up before Start; GetFrame and the two getters of its progress are for any thread.
class CVideoCapture final : private BaseThread {
public:
    CVideoCapture() : BaseThread("older video") {}
    ~CVideoCapture() override { StopThread(); }

    void SetCaptureStream(ComPtr<ICaptureStream> stream) { m_pVideoCaptureSource = std::move(stream); }
    const StreamInfo* GetStreamInfo() const;
    /// The size must satisfy IsPictureSize.
    void SetEncodeParam(const EncodeParam& param) { m_param = param; }
    /// With a file, the pictures go to it as they are, from this object's thread.
    void SetInlineEncoder(const ContainerFile* file) { m_pInlineFile = file; }

    /// Opens the encoder. Without one the thread runs all the same, and gives no packets.
    bool Init();
    /// Starts the stream and the thread.
    bool Start();
    /// What the encoder still holds is queued before this returns.
    void Stop() { StopThread(); }

    std::optional<EncodedFrame> GetFrame() { return m_ready.Pop(); }
    /// The capture clock's ticks at the recording's time 0; negative until the thread has begun.
    int64_t GetFirstTimeStamp() const { return m_firstTimeStamp; }
    /// Whether a picture has gone to the inline file.
    bool GetEncodeStarted() const { return m_bEncodeStarted; }
    /// Not while the thread runs.
    OwnedExtradata GetXPS() const { return m_encoder.ParameterSets(); }

private:
    static constexpr size_t kMaxWaitingPackets = 16;

    void svc() override;
    /// False if the stream has no picture.
    bool CapturePicture(int64_t pts);
    /// False if the encoder gave no packet.
    bool Encode(const MEDIA_FRAME* picture);
    void Drain();

    ComPtr<ICaptureStream> m_pVideoCaptureSource;
    EncodeParam m_param{};
    const ContainerFile* m_pInlineFile = nullptr;
    PlugInEncoder m_encoder;

    OwnedFrame m_staging;
    std::deque<int64_t> m_timeStamps;  ///< Of the pictures that the encoder holds.
    ReadyQueue m_ready{kMaxWaitingPackets};
    std::atomic<int64_t> m_firstTimeStamp = -1;
    std::atomic<bool> m_bEncodeStarted = false;
};
