#pragma once

#include "ScreenCapture/CaptureBase/PlugInEncoder.h"
#include "ScreenCapture/CaptureBase/SecondaryInput.h"
#include "ScreenCapture/CaptureEngine/ContainerFile.h"
#include "ScreenCapture/CaptureEngine/ReadyQueue.h"

/// Takes the frames of a main audio stream, mixes an input stream into them, stamps them from the start of the video
/// and encodes them, on a thread of its own. It is set up before Start; GetFrame is for any thread.
class CAudioCapture final : private BaseThread {
public:
    CAudioCapture() : BaseThread("older audio") {}
    ~CAudioCapture() override { StopThread(); }

    void SetCaptureSource(ComPtr<ICaptureStream> stream) { m_pMainSource = std::move(stream); }
    void SetCaptureInputSource(ComPtr<ICaptureStream> stream) { m_pInputSource = std::move(stream); }
    /// Null without a main stream.
    const StreamInfo* GetStreamInfo() const { return m_pMainSource ? m_pMainSource->GetStreamInfo() : nullptr; }
    /// With a file, the frames go to it as they are, from this object's thread.
    void SetInlineEncoder(const ContainerFile* file) { m_pInlineFile = file; }
    /// In ticks of the capture clock. Frames that begin earlier are dropped.
    void SetStartTimeStamp(int64_t ticks) { m_startTimeStamp = ticks; }

    /// Starts both streams.
    bool Init();
    bool InitEncoder(const EncodeParam& param);
    /// False without a main stream.
    bool Start() { return m_pMainSource && BaseThread::Start(); }
    /// What the main stream and the encoder still hold is queued before this returns.
    void Stop() { StopThread(); }

    std::optional<EncodedFrame> GetFrame() { return m_ready.Pop(); }
    /// Not while the thread runs.
    OwnedExtradata GetVOSData() const { return m_encoder.Configuration(); }

private:
    static constexpr size_t kMaxWaitingFrames = 256;

    void svc() override;
    /// False if the main stream has no frame.
    bool CaptureFrame();
    void MixInput(const MEDIA_FRAME& frame);
    /// False if the encoder gave no packet.
    bool Encode(const MEDIA_FRAME* frame);
    void Queue(const MEDIA_FRAME& packet, const int* packetSizes);

    ComPtr<ICaptureStream> m_pMainSource;
    ComPtr<ICaptureStream> m_pInputSource;
    const ContainerFile* m_pInlineFile = nullptr;
    int64_t m_startTimeStamp = -1;
    uint32_t m_codec = 0;
    PlugInEncoder m_encoder;

    std::optional<SecondaryInput<ICaptureStream>> m_input;
    ReadyQueue m_ready{kMaxWaitingFrames};
};
