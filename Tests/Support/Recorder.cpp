/*
 * Drives a capture engine through its public interface and collects what it reports. OnMessage
 * sorts the messages into two lists under m_lock; the test reads copies of them, and
 * WaitForRecorded polls the record times.
 */
#include "Tests/Support/Recorder.h"

#include <gtest/gtest.h>

#include "Tests/Support/Wait.h"

_CaptureStreamSetting VideoSetting(uint32_t codec, double frameRate) {
    return {.encode = {.type = AV_STREAM_TYPE_VIDEO, .param = {.fourcc = codec, .frameRate = frameRate}}};
}

_CaptureStreamSetting AudioSetting(uint32_t codec) {
    return {.encode = {.type = AV_STREAM_TYPE_AUDIO, .param = {.fourcc = codec}}};
}

Recorder::Recorder(uint32_t container, ComPtr<ICaptureEngineEx> engine)
    : m_file(m_folder / (container == FourCC("WAV ") ? "recording.wav" : "recording.mov")),
      m_pEngine(std::move(engine)) {
    m_pEngine->SetOutputFile(Wide(m_file).c_str(), container);
    m_pEngine->SetCaptureCallback(OnMessage, this);
}

Recorder::~Recorder() {
    // The test may hold the engine for longer.
    m_pEngine->Stop();
    // The engine holds a bare pointer to this object, which is about to go.
    m_pEngine->SetCaptureCallback(nullptr, nullptr);
}

bool Recorder::WaitForRecorded(int milliseconds) const {
    return WaitUntil([&] {
        // Taken anew for each poll, so that OnMessage can add times in between. The list is empty
        // until the first report, and back() needs an element.
        const CSingleLock lock(m_lock);
        return !m_recordTimes.empty() && m_recordTimes.back() >= milliseconds;
    });
}

bool Recorder::Record(int milliseconds) {
    const HRESULT started = m_pEngine->Start();
    EXPECT_EQ(started, S_OK);
    if (started != S_OK) return false;
    const bool recorded = WaitForRecorded(milliseconds);
    EXPECT_TRUE(recorded) << "the record time did not reach " << milliseconds << " ms";
    // Stops the engine even if the time wasn't reached, and checks both results.
    const HRESULT stopped = m_pEngine->Stop();
    EXPECT_EQ(stopped, S_OK);
    return recorded && stopped == S_OK;
}

std::vector<int> Recorder::RecordTimes() const {
    const CSingleLock lock(m_lock);
    return m_recordTimes;
}

std::vector<Recorder::Message> Recorder::SnapshotResults() const {
    const CSingleLock lock(m_lock);
    return m_snapshotResults;
}

int Recorder::OnMessage(void* user, int message, int param1, int /*param2*/) {
    // `user` is the `this` that the constructor passed to SetCaptureCallback.
    auto& recorder = *static_cast<Recorder*>(user);
    const CSingleLock lock(recorder.m_lock);
    if (message == CAPTURE_MESSAGE_RECORD_TIME) {
        recorder.m_recordTimes.push_back(param1);
    } else {
        recorder.m_snapshotResults.push_back({message, param1});
    }
    return 0;
}
