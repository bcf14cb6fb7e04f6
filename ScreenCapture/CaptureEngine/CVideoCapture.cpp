#include "ScreenCapture/CaptureEngine/CVideoCapture.h"

#include "Common/Media/CodecTraits.h"
#include "Common/Media/LockedFrame.h"
#include "Common/Media/Yuv420.h"
#include "Common/Text/Utf8.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureBase/Clock.h"

namespace {

constexpr uint32_t kQueueFullWaitMs = 10;
constexpr uint32_t kNoPictureWaitMs = 1;

}  // namespace

const StreamInfo* CVideoCapture::GetStreamInfo() const {
    ZRLogEx(L"[CaptureEngine] CVideoCapture::GetStreamInfo m_pVideoCaptureSource:0x%08x",
            LowWord(m_pVideoCaptureSource.Get()));
    const StreamInfo* info = m_pVideoCaptureSource ? m_pVideoCaptureSource->GetStreamInfo() : nullptr;
    ZRLogEx(L"[CaptureEngine] CVideoCapture::GetStreamInfo return:0x%08x", LowWord(info));
    return info;
}

bool CVideoCapture::Init() {
    if (!RequireClock(L"[Video-Capture]")) return false;

    uint32_t& codec = m_param.video.fourcc;
    const uint32_t fallBack = TraitsOf(codec).fallBack;
    if (m_encoder.Open(codec, m_param) != PlugInEncoder::kOpened && fallBack != 0) {
        codec = fallBack;
        m_encoder.Open(codec, m_param);
    }
    return m_encoder.IsOpen();
}

bool CVideoCapture::Start() {
    if (const auto setting = Query<ICaptureStreamSetting>(m_pVideoCaptureSource)) setting->SetEncodeParam(&m_param);
    return !Failed(m_pVideoCaptureSource->Start()) && BaseThread::Start();
}

void CVideoCapture::svc() {
    const int64_t interval = FrameInterval(m_param.video.frameRate);
    m_staging = OwnedFrame::Yuv420(m_param.video.width, m_param.video.height, OwnedFrame::kWithAlpha);
    m_staging.duration = static_cast<int32_t>(std::min<int64_t>(ToTicks(interval), INT32_MAX));

    const int64_t start = NowNs();
    m_firstTimeStamp = ToTicks(start);
    int64_t deadline = start;
    do {  // A recording that is stopped at once still gets its first picture.
        if (m_ready.IsFull()) {
            WaitForAbort(kQueueFullWaitMs);
            continue;
        }
        const int64_t late = SleepToNs(deadline, *this);
        if (NowNs() < deadline) continue;  // A stop cut the sleep short.

        // A little lateness is hidden, which keeps the times regular. More of it moves the whole schedule.
        const int64_t time = deadline + (late > interval / 3 ? late : 0);
        if (CapturePicture(ToTicks(time - start))) {
            deadline = time + interval;
        } else {
            WaitForAbort(kNoPictureWaitMs);
        }
    } while (!IsAborted());
    Drain();
}

bool CVideoCapture::CapturePicture(int64_t pts) {
    LockedFrame picture(*m_pVideoCaptureSource);
    if (!picture) return false;

    if (m_pInlineFile) {
        MEDIA_FRAME stamped = *picture;
        stamped.pts = stamped.dts = pts;
        m_bEncodeStarted = true;
        m_pInlineFile->WriteVideo(stamped);
        return true;
    }

    // A copy, so that the stream can go on while the encoder works.
    CropAndScale(*picture, {0, 0, picture->width, picture->height}, m_staging);
    picture.Unlock();
    m_staging.pts = m_staging.dts = pts;
    if (m_encoder.CanEncode()) m_timeStamps.push_back(pts);
    Encode(&m_staging);
    return true;
}

bool CVideoCapture::Encode(const MEDIA_FRAME* picture) {
    const MEDIA_FRAME* packet = m_encoder.Encode(picture);
    if (!packet) return false;

    auto copy = OwnedFrame::Payload(AV_STREAM_TYPE_VIDEO, BytesOf(*packet));
    copy.flags = packet->flags;
    copy.pts = copy.dts = m_timeStamps.front();
    m_timeStamps.pop_front();
    m_ready.Push({std::move(copy)});
    return true;
}

void CVideoCapture::Drain() {
    const DrainMarker drain = TraitsOf(m_param.video.fourcc).drain;
    if (drain == DrainMarker::kNone) return;
    m_staging.duration = kDrainDuration;
    const MEDIA_FRAME* request = drain == DrainMarker::kNull ? nullptr : &m_staging;
    while (!m_timeStamps.empty()) {
        if (!Encode(request)) return;
    }
}
