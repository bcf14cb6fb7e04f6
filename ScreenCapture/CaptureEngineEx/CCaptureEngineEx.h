#pragma once

#include <optional>
#include <string>
#include <utility>

#include "ScreenCapture/CaptureEngineEx/EngineThread.h"
#include "ScreenCapture/CaptureEngineEx/StreamFilter.h"

/// Records a set of streams into one file: an encode filter and a track for each, on one timeline.
///
/// Every operation may be called from any thread, and from the host's callback. So may the last Release, which stops a
/// recording that is still running.
class CCaptureEngineEx final
    : public scombase::Component<ICaptureEngineEx, ICaptureSnapshot, ICaptureEngineMetaDataSet> {
public:
    ~CCaptureEngineEx() override;

    HRESULT Init() override { return S_OK; }
    HRESULT Start() override;
    HRESULT Stop() override;
    HRESULT AddCaptureStream(IUnknown* stream, const _CaptureStreamSetting* setting) override;
    HRESULT SetCaptureMultiplexer(ICaptureMultiplexer* multiplexer) override;
    HRESULT SetOutputFile(const wchar_t* path, uint32_t fourcc) override;
    HRESULT SetCaptureCallback(CaptureMessageCallback callback, void* user) override;
    HRESULT Pause() override;
    HRESULT Resume() override;

    HRESULT Snapshot(IUnknown* stream, const wchar_t* path, int id, int wait, int timeout) override;

    HRESULT AddMetaData(const char* key, const char* value) override;

private:
    enum class StopKind { kNotice, kAbort };

    static int OnEncoderCallback(void* user, int message, int param1, int param2);
    int DoEncoderCallback(int message, int param1, int param2);

    // All of these run under m_engineLock.
    ComPtr<ICaptureMultiplexer> TakeMultiplexer();
    bool InitEncoders();
    void CreateTracks();
    void CreateTrack(const StreamFilter& stream);
    void ConnectCursorFilter();
    void PassMetaData();
    void InstallCallbacks();
    bool LaunchThread();
    HRESULT AbandonOpenedFile(HRESULT result);
    HRESULT FinishRecording();
    bool StopEncoders(StopKind kind);

    /// Held for the whole of each operation but Pause, Resume, Snapshot and SetCaptureCallback. Its holder never waits
    /// for the host's callback.
    CCritical m_engineLock;
    std::wstring m_szOutputFile;
    uint32_t m_nFileFormat = 0;
    /// Either text may be null, and is passed on so.
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> m_metaData;
    ComPtr<ICaptureMultiplexer> m_pHostMultiplexer;  ///< For the next recording.
    ComPtr<ICaptureMultiplexer> m_pMultiplexer;      ///< Of the one that is running.
    std::shared_ptr<EngineThread> m_pThread;         ///< Of the latest one.

    /// Held briefly. The next three are changed under both locks, and so may be read under either.
    CCritical m_stateLock;
    std::vector<StreamFilter> m_streams;
    std::shared_ptr<Timeline> m_pTimeline = std::make_shared<Timeline>();
    bool m_bRunning = false;

    const std::shared_ptr<MessageQueue> m_pMessages = std::make_shared<MessageQueue>();
};
