/*
 * Lends a consumer the frames that a test supplies, and checks that locks and unlocks alternate.
 * LockFrame takes the oldest queued frame, or the shown picture if none is queued, and keeps it in
 * m_lent until UnlockFrame. One lock guards frames and recorded codes, while the test's hooks run
 * outside it.
 */
#include "Tests/Support/ScriptedStream.h"

#include <gtest/gtest.h>

#include "Common/Media/StreamQueries.h"
#include "Common/Media/Time.h"

StreamInfo VideoStreamInfo(uint32_t fourcc, int width, int height, double frameRate) {
    const VideoInfo picture{.width = width, .height = height, .frameRate = frameRate};
    return {.type = AV_STREAM_TYPE_VIDEO,
            .fourcc = fourcc,
            .vidInfo = picture,
            .vidInfoSrc = picture,
            .orientation = kTopRowFirst};
}

StreamInfo AudioStreamInfo(int sampleRate, int channels, EAudioDeviceType deviceType) {
    return {.type = AV_STREAM_TYPE_AUDIO,
            .fourcc = FourCC("PCM "),
            .sampleRate = sampleRate,
            .channels = channels,
            .bitsPerSample = kBitsPerSample,
            .deviceType = deviceType};
}

StreamInfo DataStreamInfo(uint32_t fourcc) {
    return {.type = AV_STREAM_TYPE_DATA, .fourcc = fourcc};
}

ScriptedStream::~ScriptedStream() {
    EXPECT_FALSE(m_bLocked) << "the last LockFrame got no UnlockFrame";
}

void ScriptedStream::Show(OwnedFrame frame) {
    const CSingleLock lock(m_lock);
    // Replaces the pointer, not the picture behind it, so a consumer that still holds the previous
    // one can go on reading it.
    m_shown = std::make_shared<OwnedFrame>(std::move(frame));
}

void ScriptedStream::Queue(OwnedFrame frame) {
    const CSingleLock lock(m_lock);
    m_queued.push_back(std::make_shared<OwnedFrame>(std::move(frame)));
}

void ScriptedStream::QueueSound(std::span<const int16_t> samples, int64_t pts) {
    auto frame = OwnedFrame::Audio(info.sampleRate, info.channels, samples.size_bytes());
    std::copy(samples.begin(), samples.end(), SamplesOf(frame).begin());
    frame.pts = frame.dts = pts;
    // Interleaved samples count once per channel: 960 of them in stereo at 48000 Hz are 480 per
    // channel, or 10 ms.
    frame.duration = static_cast<int32_t>(SamplesToTicks(std::ssize(samples) / info.channels, info.sampleRate));
    Queue(std::move(frame));
}

bool ScriptedStream::IsDrained() const {
    const CSingleLock lock(m_lock);
    // A lent picture from Show does not count as outstanding; a lent frame from the queue does.
    return m_queued.empty() && (!m_lent || m_lent == m_shown);
}

std::vector<int> ScriptedStream::Controls() const {
    const CSingleLock lock(m_lock);
    return m_controls;
}

HRESULT ScriptedStream::Init() {
    ++inits;
    return initResult;
}

HRESULT ScriptedStream::Start() {
    ++starts;
    return startResult;
}

HRESULT ScriptedStream::LockFrame(MEDIA_FRAME** frame) {
    *frame = LockFrame();
    return lockResult;
}

MEDIA_FRAME* ScriptedStream::LockFrame() {
    // Runs before the lock is taken, because the hook may call Show or Queue, which take it too.
    if (onLock) onLock();
    const CSingleLock lock(m_lock);
    // The mark is set even when lockResult is a failure, so a failed LockFrame also expects an
    // UnlockFrame, with null.
    EXPECT_FALSE(std::exchange(m_bLocked, true)) << "a LockFrame got no UnlockFrame";
    ++locks;
    if (Failed(lockResult)) return nullptr;

    // m_lent takes its share before the pop, which would otherwise destroy the frame being lent.
    m_lent = m_queued.empty() ? m_shown : m_queued.front();
    if (!m_queued.empty()) m_queued.pop_front();
    return m_lent.get();
}

HRESULT ScriptedStream::UnlockFrame(MEDIA_FRAME* frame) {
    const CSingleLock lock(m_lock);
    EXPECT_TRUE(std::exchange(m_bLocked, false)) << "UnlockFrame without LockFrame";
    EXPECT_EQ(frame, m_lent.get());
    // Frees a frame that came from the queue; the shown picture lives on through m_shown.
    m_lent.reset();
    return S_OK;
}

HRESULT ScriptedStream::GetStreamInfo(StreamInfo* out) {
    return Answer(out, info);
}

HRESULT ScriptedStream::Control(int code, void* arg) {
    if (onControl) onControl(code, arg);
    const CSingleLock lock(m_lock);
    m_controls.push_back(code);
    return S_OK;
}

HRESULT ScriptedStream::GetProperty(CaptureStreamPropertyEnum which, _CaptureStreamProperty* property) {
    return AnswerRecordType(recordType, which, property);
}
