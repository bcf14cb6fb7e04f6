#pragma once

#include <vector>

#include "Common/Threading/Locks.h"
#include "Interface/ComPtr.h"
#include "Interface/ScreenCapture.h"
#include "Tests/Support/Files.h"

/// At the stream's own size.
_CaptureStreamSetting VideoSetting(uint32_t codec = FourCC("C264"), double frameRate = 30);
_CaptureStreamSetting AudioSetting(uint32_t codec = FourCC("AAC "));

/// A new engine from the shared library.
inline ComPtr<ICaptureEngineEx> NewEngine() {
    return Query<ICaptureEngineEx>(ComPtr<IUnknown>::Adopt(CCaptureEngineEx_CreateInstance(nullptr, nullptr)));
}

/// Records streams into a file of its own, through the public interfaces, as a host does.
///
///     Recorder recorder;
///     ASSERT_EQ(recorder.Add(screen, VideoSetting()), S_OK);
///     ASSERT_TRUE(recorder.Record(1000));
///     EXPECT_EQ(DecodeErrors(recorder.File()), "");
class Recorder {
public:
    struct Message {
        int message;
        int param;

        friend bool operator==(const Message&, const Message&) = default;
    };

    explicit Recorder(uint32_t container = FourCC("CMP4"), ComPtr<ICaptureEngineEx> engine = NewEngine());
    ~Recorder();

    ICaptureEngineEx* operator->() const { return m_pEngine.Get(); }
    const ComPtr<ICaptureEngineEx>& Engine() const { return m_pEngine; }
    const fs::path& File() const { return m_file; }
    /// A path beside the recording, for a snapshot say.
    fs::path Beside(const fs::path& name) const { return m_folder / name; }

    /// `stream` is a pointer of either kind to any face of a stream. A data stream needs no setting.
    template <class Stream>
    HRESULT Add(const Stream& stream, const _CaptureStreamSetting& setting = {}) {
        return m_pEngine->AddCaptureStream(Query<IUnknown>(stream).Get(), &setting);
    }
    template <class Stream>
    HRESULT Snapshot(const Stream& stream, const fs::path& path, int id = 0, bool wait = true) {
        const auto snapshots = Query<ICaptureSnapshot>(m_pEngine);
        return snapshots->Snapshot(Query<IUnknown>(stream).Get(), Wide(path).c_str(), id, wait, 0);
    }

    /// Waits until the engine reports at least this record time. The first stream of picture or sound that was added
    /// reports it: video about once a second, audio five times as often.
    [[nodiscard]] bool WaitForRecorded(int milliseconds) const;
    /// Start, WaitForRecorded and Stop. False, failing the test, unless all three succeed.
    bool Record(int milliseconds);

    /// What the engine has reported so far, in order.
    std::vector<int> RecordTimes() const;
    /// The snapshots' results, and every other message but the record time.
    std::vector<Message> SnapshotResults() const;

private:
    static int OnMessage(void* user, int message, int param1, int param2);

    TempFolder m_folder;
    fs::path m_file;
    mutable CCritical m_lock;
    std::vector<int> m_recordTimes;
    std::vector<Message> m_snapshotResults;
    ComPtr<ICaptureEngineEx> m_pEngine;
};
