#include "ScreenCapture/CaptureEngineEx/CVideoCaptureEncoder.h"

#include "Common/Media/StreamQueries.h"
#include "Common/Threading/Guarded.h"
#include "Interface/Exports.h"
#include "ScreenCapture/CaptureBase/Clock.h"
#include "ScreenCapture/CaptureEngineEx/VideoRules.h"

namespace {

constexpr uint32_t kPausedPollMilliseconds = 10;
constexpr uint32_t kFirstPictureMilliseconds = 2000;
/// So that at the lowest frame rates a snapshot does not wait for the next picture.
constexpr int64_t kLongestSleep = 200 * kNanosecondsPerMillisecond;
constexpr int kMostFlushCalls = 99;

}  // namespace

HRESULT CVideoCaptureEncoder::Init() {
    if (!RequireClock(L"[Video-Encoder]")) return E_FAIL;
    if (IsInitialised()) {
        ZRLogEx(L"[Capture-Video-Encoder] Warn: Init Already Initialized");
        return S_OK;
    }
    return CCaptureBase::Init() == S_OK ? S_OK : S_FALSE;
}

HRESULT CVideoCaptureEncoder::Start() {
    if (!m_pOutputESStream) {
        ZRLogEx(L"[Capture-Video-Encoder] Error: Start Failed m_pOutputESStream Is NULL");
        return S_FALSE;
    }
    m_pBacklog = Query<IPacketBacklog>(m_pOutputESStream);
    CCaptureBase::Start();
    m_bStarted = true;
    return S_OK;
}

HRESULT CVideoCaptureEncoder::StopNotice() {
    if (m_bStarted && Pulls()) m_firstPassEvent.Wait(kFirstPictureMilliseconds);
    return CCaptureBase::StopNotice();
}

HRESULT CVideoCaptureEncoder::Close() {
    {
        // Before the base asks the encoder for its configuration: calls on one encoder must not overlap.
        const CSingleLock lock(m_pushLock);
        if (!std::exchange(m_bClosed, true) && m_bPushMode) Drain();
        m_pNextPushHandler.Reset();
    }
    CCaptureBase::Close();
    m_snapshots.Close();
    return S_OK;
}

HRESULT CVideoCaptureEncoder::SetCallback(CaptureMessageCallback callback, void* user) {
    if (Codec() == 0) return S_FALSE;
    CCaptureBase::SetCallback(callback, user);
    ReportEventsTo({callback, user});
    return S_OK;
}

HRESULT CVideoCaptureEncoder::Snapshot(IUnknown* /*stream*/, const wchar_t* path, int id, int wait, int timeout) {
    if (!Pulls()) m_snapshots.Close();
    m_snapshots.Request(path, id, wait != 0, timeout);
    return S_OK;
}

// ---- Pull mode ----

void CVideoCaptureEncoder::Record() {
    ReportRecordTime(0);
    if (m_bPushMode) return;
    // Whatever ends the loop, nobody is left waiting and nothing encoded is lost.
    Guarded("video filter", [this] { PullPictures(); });
    m_firstPassEvent.Set();
    m_snapshots.Close();
    Drain();
}

void CVideoCaptureEncoder::PullPictures() {
    while (!IsAborted()) {
        m_snapshots.InterSnap(*m_pSrcStream, m_nRecordType);
        const Timeline::Moment moment = m_pTimeline->Read();
        if (!moment.pausedSince && moment.recorded >= m_nNextFrameTime) {
            TakeDuePicture();
        } else if (moment.pausedSince || moment.stopped) {
            WaitForAbort(kPausedPollMilliseconds);
        } else {
            SleepToNs(std::min(moment.epoch + m_nNextFrameTime, moment.now + kLongestSleep), *this);
        }
        m_firstPassEvent.Set();
    }
}

void CVideoCaptureEncoder::TakeDuePicture() {
    // The deadline, not the clock, stamps the picture, so encoding time never turns into drift.
    const int64_t deadline = ToTicks(m_nNextFrameTime);
    const bool isLeftOut = IsDiskBehind();
    const bool taken = !isLeftOut && EncodePicture(m_bFirstFrame ? 0 : deadline);
    if (taken) m_bFirstFrame = false;
    if (deadline - m_nLastTimePts > kTicksPerSecond) ReportRecordTime(m_nLastTimePts = deadline);

    const int64_t interval = FrameInterval(m_EncodeSetting.param.frameRate);
    if (!taken && !isLeftOut) m_nNextFrameTime += interval;
    m_nNextFrameTime = NextDeadline(m_nNextFrameTime, interval, m_pTimeline->Read().recorded);
}

/// False if the source has no picture, or none that can be used.
bool CVideoCaptureEncoder::EncodePicture(int64_t pts) {
    LockedFrame picture(*m_pSrcStream);
    if (!picture) return false;
    // A source that delivers JPEGs has made its stream's codec "MJPG".
    if (Codec() == FourCC("MJPG")) return EncodeMJPG(*picture, pts);
    return TraitsOf(Codec()).encoding == Encoding::kJpeg ? EncodeFastJPG(picture, pts) : EncodeFrame(picture, pts);
}

bool CVideoCaptureEncoder::EncodeMJPG(const MEDIA_FRAME& picture, int64_t pts) {
    return picture.format == IMAGE_FORMAT_PAYLOAD && WriteJpeg(BytesOf(picture), pts);
}

bool CVideoCaptureEncoder::EncodeFastJPG(LockedFrame<ICaptureStreamEx>& picture, int64_t pts) {
    if (!m_pFastJpeg) m_pFastJpeg = std::make_unique<FastJpeg>();
    FastJpeg& jpeg = *m_pFastJpeg;
    const auto info = Describe(*m_pSrcStream);
    if (!info || !jpeg.staging.CopyFrom(ViewOfSource(*picture, *info, m_nRecordType))) return false;
    picture.Unlock();
    return WriteJpeg(jpeg.compressor.Compress(jpeg.staging.Frame(), JpegQuality(m_nQuality), m_rcCrop), pts);
}

bool CVideoCaptureEncoder::WriteJpeg(std::span<uint8_t> jpeg, int64_t pts) {
    if (jpeg.empty()) return false;
    MEDIA_FRAME packet{.type = AV_STREAM_TYPE_VIDEO};
    packet.format = IMAGE_FORMAT_PAYLOAD;
    packet.data = jpeg.data();
    packet.size = packet.capacity = static_cast<int32_t>(jpeg.size());
    packet.pts = packet.dts = pts;
    Write(packet);
    return true;
}

bool CVideoCaptureEncoder::EncodeFrame(LockedFrame<ICaptureStreamEx>& picture, int64_t pts) {
    if (!NeedsWorkFrame(*picture)) {
        Submit(*picture, pts);
        return true;
    }
    CopyToWorkFrame(*picture);
    picture.Unlock();
    if (m_workFrame) Submit(*m_workFrame, pts);
    return m_workFrame.has_value();
}

/// An encoder that is not known to cope with any picture gets a copy of exactly the size that it was opened for.
bool CVideoCaptureEncoder::NeedsWorkFrame(const MEDIA_FRAME& picture) const {
    if (!TraitsOf(Codec()).needsWorkFrame) return false;
    const auto info = Describe(*m_pSrcStream);
    return picture.format == IMAGE_FORMAT_PLANES && !(info && info->fourcc == FourCC("YUV2"));
}

/// A picture that does not fit leaves the one before it in place, which is black at first.
void CVideoCaptureEncoder::CopyToWorkFrame(MEDIA_FRAME picture) {
    const int width = m_EncodeSetting.param.width;
    const int height = m_EncodeSetting.param.height;
    if (!IsPictureSize(width, height)) return;
    if (!m_workFrame) m_workFrame = OwnedFrame::Yuv420(width, height, OwnedFrame::kWithAlpha);

    const auto view = PictureView::Of(picture, AV_PIX_FMT_YUV420P);
    if (view.width != width || view.height != height || !view.IsComplete()) return;
    picture.layoutTag = kLayoutAllocated;  // Or a host's planes would be taken for a payload.
    CopyVideoFrame(&*m_workFrame, &picture, 0);
}

// ---- Push mode ----

HRESULT CVideoCaptureEncoder::EnablePushMode() {
    m_bPushMode = true;
    return S_OK;
}

HRESULT CVideoCaptureEncoder::SetNextPushFrameHandler(ICaptureStreamPushFrameHandler* handler) {
    const CSingleLock lock(m_pushLock);
    m_pNextPushHandler = ComPtr(handler);
    return S_OK;
}

HRESULT CVideoCaptureEncoder::PushFrame(MEDIA_FRAME* frame) {
    const CSingleLock lock(m_pushLock);
    if (m_bClosed) {
        ZRLogEx(L"[Capture-Video-Encoder] Error: PushFrame Failed m_bClosed Is TRUE");
        return E_FAIL;
    }
    if (!m_bStarted || !m_bPushMode || !frame) return E_FAIL;
    const Timeline::Moment moment = m_pTimeline->Read();
    if (moment.pausedSince || moment.stopped) return S_OK;

    const int64_t pts = ToTicks(moment.recorded);
    if (m_nLastTimePts <= 0) m_nLastTimePts = pts;
    if (pts - m_nLastTimePts > kTicksPerSecond) ReportRecordTime(m_nLastTimePts = pts);

    frame->pts = frame->dts = pts;
    if (m_pNextPushHandler) m_pNextPushHandler->PushFrame(frame);
    if (IsDiskBehind()) return S_OK;
    MEDIA_FRAME picture = *frame;
    if (picture.format == IMAGE_FORMAT_PIXEL_BUFFER) {
        picture.encoderPixelBuffer = std::exchange(picture.pixelBuffer, nullptr);
    }
    return Guarded("pushed picture", [&] { Submit(picture, pts); }) ? S_OK : E_FAIL;
}

// ---- From the encoder to the track ----

/// While the disk is behind, pictures are left out before they are encoded: a packet lost after the encoder would spoil
/// the pictures that follow it. The host hears when that begins and when it ends.
bool CVideoCaptureEncoder::IsDiskBehind() {
    const bool isBehind = m_pBacklog && !m_pBacklog->HasRoomForPictures();
    if (isBehind != std::exchange(m_bDiskBehind, isBehind)) m_events.Send(CAPTURE_MESSAGE_DISK_BEHIND, isBehind);
    return isBehind;
}

void CVideoCaptureEncoder::Submit(MEDIA_FRAME picture, int64_t pts) {
    if (!HasEncoder()) return;
    picture.pts = picture.dts = pts;
    picture.duration = 0;
    m_inputTimes.push_back(pts);
    const MEDIA_FRAME* packet = Encode(&picture);
    if (packet) {
        WriteOneLate(*packet);
    } else if (HasLostEncoded()) {
        m_inputTimes.pop_back();  // Or every later packet would take the time of the picture before it.
    }
}

/// Each packet waits for the next, because only the last one is given a duration.
void CVideoCaptureEncoder::WriteOneLate(const MEDIA_FRAME& packet) {
    // Some encoders know their parameter sets only once they have made a packet.
    if (!m_extradata.HasParameterSets()) {
        CreateExtraData();
        m_pOutputESStream->SetExtradata(&m_extradata);
    }
    if (m_pendingPacket) Write(*m_pendingPacket);

    OwnedFrame& pending =
        m_pendingPacket ? *m_pendingPacket : m_pendingPacket.emplace(OwnedFrame::Payload(AV_STREAM_TYPE_VIDEO));
    pending.Assign(BytesOf(packet));
    pending.flags = packet.flags;
    pending.pts = pending.dts = m_inputTimes.front();
    m_inputTimes.pop_front();
}

/// Writes all that is left, and lets the last picture stand until the end of the recording.
void CVideoCaptureEncoder::Drain() {
    BeginEnding();
    FlushEncoder();
    if (!m_pendingPacket) return;
    const int64_t rest = ToTicks(m_pTimeline->Read().recorded) - m_pendingPacket->pts;
    m_pendingPacket->duration = static_cast<int32_t>(std::clamp<int64_t>(rest, 0, INT32_MAX));
    Write(*m_pendingPacket);
    m_pendingPacket.reset();
}

void CVideoCaptureEncoder::FlushEncoder() {
    const DrainMarker drain = TraitsOf(Codec()).drain;
    if (drain == DrainMarker::kNone) return;
    const bool isAsynchronous = drain == DrainMarker::kPolled;
    const bool takesMarker = drain != DrainMarker::kNull;

    MEDIA_FRAME marker{.type = AV_STREAM_TYPE_VIDEO, .duration = kDrainDuration};
    marker.format = IMAGE_FORMAT_PLANES;
    for (int call = 0; call < kMostFlushCalls && HasEncoder() && !IsEndingOverdue("drain"); ++call) {
        const MEDIA_FRAME* packet = Encode(takesMarker ? &marker : nullptr);
        if (m_inputTimes.empty() || (!packet && !isAsynchronous)) return;
        if (packet) {
            WriteOneLate(*packet);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}
