/*
 * Turns the pictures of one source stream into the chosen format and size on a worker thread, and
 * lends the newest result to whoever calls LockFrame. StartRun starts and describes the source,
 * then svc calls ConvertFrame at a steady pace. ConvertFrame sends each new picture through
 * m_bitmaps or through m_scaler, and publishes the result in m_output, the one place where worker
 * and consumer meet. The format, size and flip must be set before Start, because the worker reads
 * them without a lock. A stop closes m_output for good, which ends the worker and makes a later
 * Start fail.
 */
#include "ScreenCapture/CaptureEngineEx/CColorConverterSourceEx.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include "Common/Media/RgbTables.h"
#include "Common/Media/StreamQueries.h"
#include "Common/Text/Utf8.h"
#include "Common/Threading/Guarded.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureBase/Clock.h"

namespace {

constexpr const wchar_t* kUnreadable = L"[Color-Converter] Error: the source's picture is not of its stream's format";

// AV_PIX_FMT_NONE stands for a code with no known pixel format, and CanConvert tests for it.
AVPixelFormat PixelFormatOf(uint32_t fourcc) {
    return static_cast<AVPixelFormat>(mapFourCC2PixelFormat(fourcc));
}

// Clears the lowest bit, so 1081 becomes 1080 and 1 becomes 0. Callers must be ready for a result
// of zero rows.
constexpr int RoundDownToEven(int value) {
    return value & ~1;
}

// An extent of 0 means that no crop is set, and one equal to the source's side cuts nothing. With
// a source 1920 wide, a crop 1280 wide gives true, while 0 or 1920 gives false. The subtraction is
// done in 64 bits so that extreme edges cannot overflow an int.
bool NeedsCrop(const tagRECT& crop, const StreamInfo& source) {
    const auto cuts = [](int64_t extent, int size) { return extent != 0 && extent != size; };
    const tagRECT pixels = CropInPixels(crop, source);
    return cuts(int64_t{pixels.right} - pixels.left, source.vidInfo.width) ||
           cuts(int64_t{pixels.bottom} - pixels.top, source.vidInfo.height);
}

}  // namespace

CColorConverterSourceEx::CColorConverterSourceEx() : BaseThread("colour") {
    table_init();
}

// The worker goes first, since it uses members that are destroyed after this body. The child is
// then told that it has no parent, so that it does not keep a pointer to an object that is gone.
CColorConverterSourceEx::~CColorConverterSourceEx() {
    StopThread();
    if (m_pChild) m_pChild->SetParentStream(nullptr);
}

HRESULT CColorConverterSourceEx::SetOutputFormat(uint32_t fourcc) {
    m_outputFourCC = fourcc;
    return S_OK;
}

HRESULT CColorConverterSourceEx::SetOutputResolution(int width, int height) {
    m_requestedSize = {width, height};
    return S_OK;
}

HRESULT CColorConverterSourceEx::SetFlip(int flip) {
    m_bFlipOutput = flip != 0;
    return S_OK;
}

void CColorConverterSourceEx::BecomeParent(const tagRECT& crop) {
    m_pChild = Query<ICaptureStreamControlEx>(m_input.Get());
    if (!m_pChild) return;
    m_pChild->SetParentStream(static_cast<IColorConverterFilter*>(this));
    m_pChild->ReSetCropRect(crop);
}

HRESULT CColorConverterSourceEx::Init() {
    return RequireClock(L"[Color-Converter]") ? S_OK : E_FAIL;
}

HRESULT CColorConverterSourceEx::Start() {
    if (!m_input.Get() || m_output.IsClosed()) return E_FAIL;
    // Only the upper limit is checked: a side of zero or less is valid and is filled in from the
    // first picture.
    if (m_requestedSize.width > kMaxPictureSide || m_requestedSize.height > kMaxPictureSide) {
        ZRLogEx(L"[Color-Converter] Error: no picture can be %d x %d", m_requestedSize.width, m_requestedSize.height);
        return E_FAIL;
    }
    return m_input.StartSealed([this](const ComPtr<ICaptureStreamEx>& source) { return StartRun(source); });
}

// Runs on the caller's thread before the worker exists, so the worker's members can be set here
// without a lock. The source is started before it is described, and the worker comes last, when
// all that it reads is in place.
HRESULT CColorConverterSourceEx::StartRun(const ComPtr<ICaptureStreamEx>& source) {
    m_pSrcStream = source;
    if (const HRESULT result = m_pSrcStream->Start(); result != S_OK) return result;
    const auto info = Describe(*m_pSrcStream);
    if (!info) return E_FAIL;

    m_sourceInfo = *info;
    m_recordType = RecordTypeOf(m_pSrcStream.Get());
    m_bFlipInput = m_recordType == RECORD_TYPE_WEBCAM && info->orientation != kTopRowFirst;
    m_bNeedCrop = NeedsCrop(m_bitmaps.Crop(), *info);
    // A copy, because NoteSourceSize fills in the open sides while GetStreamInfo goes on reading
    // the request.
    m_outputSize = m_requestedSize;
    ZRLogEx(L"[CaptureEngineEx]ColorConvert src:%ls", FourCCText(info->fourcc).c_str());
    ZRLogEx(L"[CaptureEngineEx]ColorConvert dst:%ls", FourCCText(m_outputFourCC).c_str());

    // Games and cameras may take long over their first picture.
    const bool readyAtOnce = m_recordType != RECORD_TYPE_GAME && m_recordType != RECORD_TYPE_WEBCAM;
    // Converting one picture here lets a consumer find one as soon as Start returns.
    // ConvertFrame's own answer is dropped, so a source that has no picture yet does not fail the
    // start.
    if (readyAtOnce && CanConvert() && !Guarded("colour", [this] { ConvertFrame(); })) return E_FAIL;
    return BaseThread::Start() ? S_OK : E_FAIL;
}

// The picture stays locked until UnlockFrame.
HRESULT CColorConverterSourceEx::LockFrame(MEDIA_FRAME** frame) NO_THREAD_SAFETY_ANALYSIS {
    const HRESULT result = Answer(frame, m_output.Lock());
    return m_output.IsClosed() ? E_FAIL : result;
}

HRESULT CColorConverterSourceEx::UnlockFrame(MEDIA_FRAME* /*frame*/) NO_THREAD_SAFETY_ANALYSIS {
    return m_output.Unlock() ? S_OK : E_FAIL;
}

// Describes the source and replaces only what was asked for. A 1920 x 1080 source with a request
// of 1280 x -1 is reported as 1280 x 1080: the open side is not scaled in proportion.
HRESULT CColorConverterSourceEx::GetStreamInfo(StreamInfo* info) {
    const auto source = m_input.Get();
    auto output = source ? Describe(*source) : std::nullopt;
    if (!output) return E_FAIL;
    if (m_outputFourCC != 0) output->fourcc = m_outputFourCC;
    if (m_requestedSize.width > 0) output->vidInfo.width = m_requestedSize.width;
    if (m_requestedSize.height > 0) output->vidInfo.height = m_requestedSize.height;
    return Answer(info, *output);
}

HRESULT CColorConverterSourceEx::SetInputStream(ICaptureStreamEx* source) {
    if (!source) m_input.RefuseNoStream(L"SetInputStream");
    if (!source || !m_input.Set(ComPtr(source), L"SetInputStream")) return E_FAIL;
    // The source is already set by now, so E_FAIL from here does not take it out again.
    return Describe(*source) ? S_OK : E_FAIL;
}

// The filter is its own output stream. The caller receives a counted reference and must release
// it.
HRESULT CColorConverterSourceEx::GetOutputStream(ICaptureStreamEx** out) {
    return m_input.Get() ? QueryInterface(IID_ICaptureStreamEx, reinterpret_cast<void**>(out)) : E_FAIL;
}

HRESULT CColorConverterSourceEx::SetCropRect(tagRECT rect) {
    m_bitmaps.SetCrop(rect);
    return S_OK;
}

HRESULT CColorConverterSourceEx::Control(int code, void* arg) {
    if (code == CAPTURESTREAM_CONTROL_OTHER_SOURCE_FLAG) return S_OK;
    if (code == CAPTURESTREAM_CONTROL_STOP || code == CAPTURESTREAM_CONTROL_STOP_NOTICE) {
        // Closing comes first, since the worker's loops also end on a closed output. The source
        // hears of the stop only afterwards, when the worker has been told to finish with it.
        m_output.Close();
        StopThread();
    }
    return SendControl(m_input.Get().Get(), code, arg);
}

HRESULT CColorConverterSourceEx::GetProperty(CaptureStreamPropertyEnum which, _CaptureStreamProperty* property) {
    const auto properties = Query<ICaptureStreamProperty>(m_input.Get());
    return properties && property ? properties->GetProperty(which, property) : S_FALSE;
}

void CColorConverterSourceEx::svc() {
    const int64_t interval = PullInterval(m_sourceInfo.vidInfo.frameRate);
    if (m_recordType == RECORD_TYPE_GAME && !WaitForGameFormat()) return;
    // Must follow the wait above, as a game's format may be unknown until then.
    if (!CanConvert()) {
        ZRLogEx(L"[Color-Converter] Error: cannot convert %ls to %ls", FourCCText(m_sourceInfo.fourcc).c_str(),
                FourCCText(m_outputFourCC).c_str());
        return;
    }

    // A stop that came during Start found no worker to abort.
    for (int64_t next = NowNs(); !IsAborted() && !m_output.IsClosed();) {
        if (ConvertFrame()) {
            // The next time is counted from the planned one, not from now, so conversion time does
            // not add up. With an interval of 40 ms and a conversion of 10 ms, the sleep is about
            // 30 ms. If the sleep does not return 0, or there was no picture, the plan starts
            // afresh from the present.
            next += interval;
            if (SleepToNs(next, *this) == 0) continue;
        } else {
            WaitForAbort(1);
        }
        next = NowNs();
    }
}

/// A game's stream learns its format from its first picture.
bool CColorConverterSourceEx::WaitForGameFormat() {
    // The temporary lock ends with each test of the condition, so the picture is already back with
    // the source when it is described below.
    while (!LockedFrame(*m_pSrcStream)) {
        if (WaitForAbort(1) || m_output.IsClosed()) return false;
    }
    m_sourceInfo = Describe(*m_pSrcStream).value_or(m_sourceInfo);
    return true;
}

bool CColorConverterSourceEx::CanConvert() const {
    return PixelFormatOf(m_sourceInfo.fourcc) != AV_PIX_FMT_NONE &&
           (m_outputFourCC == FourCC("YV12") || m_outputFourCC == FourCC("BGRA"));
}

// True means that the source had a picture, even if it was a repeat or was refused. The caller
// then waits a full interval instead of trying again at once.
bool CColorConverterSourceEx::ConvertFrame() {
    LockedFrame frame(*m_pSrcStream);
    if (!frame) return false;
    const int64_t pts = frame->pts;
    // The time is noted before the conversion, so a refused picture is not tried again either. The
    // first picture always passes, as an empty optional equals no time.
    if (std::exchange(m_lastPts, pts) == pts) return true;

    // A picture that must be turned over takes the scaler's path, where SourceView can flip it.
    // "RB10" counts as BGRA here and so takes the bitmap path to "YV12".
    const bool isBitmapToYuv =
        PixelFormatOf(m_sourceInfo.fourcc) == AV_PIX_FMT_BGRA && m_outputFourCC == FourCC("YV12") && !m_bFlipInput;
    if (OwnedFrame* const picture = isBitmapToYuv ? ConvertBitmap(frame) : ConvertWithScaler(frame)) {
        // Ends the run of refusals, so that the next one is logged again.
        m_bRefusing = false;
        m_output.Publish(*picture, pts);
    }
    return true;
}

OwnedFrame* CColorConverterSourceEx::ConvertBitmap(LockedFrame<ICaptureStreamEx>& frame) {
    const auto size = BitmapSize(*frame);
    // A single row would round down to none below.
    if (!size || size->height < 2) return Refuse(kUnreadable);
    if (NoteSourceSize(*size,
                       L"[CaptureEngineEx]IPP Resolution changed old width:%d height:%d new width:%d height:%d\r\n")) {
        ZRLogEx(
            L"[CaptureEngineEx]IPP Create new buffer frame width:%d height:%d"
            L"!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\r\n",
            size->width, size->height);
    }

    m_bitmaps.Read(m_sourceInfo.fourcc == FourCC("RB10") ? Rb10ToYv12 : ippRGB32ToYUV420CSC709, frame->bits,
                   {size->width, RoundDownToEven(size->height)});
    // The source gets its picture back before the cropping and scaling, which work from what
    // m_bitmaps has read.
    frame.Unlock();
    return &m_bitmaps.Fit(m_sourceInfo, m_outputSize, m_bNeedCrop);
}

OwnedFrame* CColorConverterSourceEx::ConvertWithScaler(LockedFrame<ICaptureStreamEx>& frame) {
    PictureView source = SourceView(*frame);
    if (!source.IsComplete()) return Refuse(kUnreadable);
    if (NoteSourceSize({source.width, source.height},
                       L"[CaptureEngineEx]Resolution changed old width:%d height:%d new width:%d height:%dr\n")) {
        ZRLogEx(L"[CaptureEngineEx]Create rescale src width:%d src height:%d output width:%d output height:%d\r\n",
                source.width, source.height, m_outputSize.width, m_outputSize.height);
    }

    // libswscale takes several times as long as a copy, and the source may be unable to capture until it has its frame.
    source = CopyOf(source);
    frame.Unlock();

    const IMAGE_FORMAT kind = mapFourCC2ImageFormat(m_outputFourCC);
    m_scaled.Reshape(kind, m_outputSize.width, m_outputSize.height);
    auto target = PictureView::Of(m_scaled, PixelFormatOf(m_outputFourCC));
    // Only a bitmap is turned over; a "YV12" picture ignores SetFlip.
    if (m_bFlipOutput && kind == IMAGE_FORMAT_BITMAP) target = target.Flipped();
    target.bt709 = m_recordType == RECORD_TYPE_DESKTOP || m_sourceInfo.fourcc == FourCC("RGBA");
    return m_scaler.Scale(source, target) ? &m_scaled : Refuse(L"[CaptureEngineEx]Create rescale error!!!!!!!!!!!");
}

/// The source's picture top row first, with an even number of rows.
PictureView CColorConverterSourceEx::SourceView(const MEDIA_FRAME& frame) const {
    // The table calls "RB10" BGRA for the size of its pixels only.
    const uint32_t fourcc = m_sourceInfo.fourcc;
    auto view = PictureView::Of(frame, fourcc == FourCC("RB10") ? AV_PIX_FMT_X2RGB10LE : PixelFormatOf(fourcc));
    // Rounded before the flip, so that the flip covers just the rows that are kept. An incomplete
    // view is returned unflipped, for the caller to refuse.
    view.height = RoundDownToEven(view.height);
    return m_bFlipInput && frame.format == IMAGE_FORMAT_BITMAP && view.IsComplete() ? view.Flipped() : view;
}

// The view returned points into m_sourceCopy, so it holds only until the next call.
PictureView CColorConverterSourceEx::CopyOf(const PictureView& picture) {
    AVFrame& copy = *m_sourceCopy;
    Reshape(copy, picture.format, picture.width, picture.height);
    const uint8_t* planes[] = {picture.planes[0], picture.planes[1], picture.planes[2], picture.planes[3]};
    av_image_copy(copy.data, copy.linesize, planes, picture.pitches.data(), picture.format, copy.width, copy.height);
    return PictureView::Of(copy);
}

/// True for the first picture, and for one whose size differs from the last.
bool CColorConverterSourceEx::NoteSourceSize(IppiSize size, const wchar_t* changeText) {
    const auto last = std::exchange(m_sourceSize, size);
    if (last && last->width == size.width && last->height == size.height) return false;
    if (last) ZRLogEx(changeText, last->width, last->height, size.width, size.height);
    // An open side is fixed by the first picture and stays so. If that was 1280 x 720, a later one
    // of 1920 x 1080 is still scaled to 1280 x 720.
    if (m_outputSize.width <= 0) m_outputSize.width = size.width;
    if (m_outputSize.height <= 0) m_outputSize.height = size.height;
    return true;
}

/// Leaves the last good picture in place. A run of refusals is logged once.
OwnedFrame* CColorConverterSourceEx::Refuse(const wchar_t* text) {
    if (!std::exchange(m_bRefusing, true)) ZRLogEx(L"%ls", text);
    return nullptr;
}
