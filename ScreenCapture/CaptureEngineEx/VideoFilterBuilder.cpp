#include "ScreenCapture/CaptureEngineEx/VideoFilterBuilder.h"

#include "Common/Media/StreamQueries.h"
#include "ScreenCapture/CaptureEngineEx/CColorConverterSourceEx.h"
#include "ScreenCapture/CaptureEngineEx/VideoRules.h"

namespace {

bool NeedsConverter(const StreamInfo& info) {
    return !IsOneOf<FourCC("YV12"), FourCC("H264"), FourCC("MJPG")>(info.fourcc);
}

}  // namespace

VideoFilterBuilder::VideoFilterBuilder(ICaptureStreamEx& source, const _CaptureStreamSetting& setting,
                                       NLEScreenRecordingStreamType recordType, std::shared_ptr<Timeline> timeline)
    : m_source(source), m_setting(setting), m_nRecordType(recordType), m_pTimeline(std::move(timeline)) {
    m_setting.encode.param.frameRate = FrameRateOrDefault(setting.encode.param.frameRate);
}

StreamFilter VideoFilterBuilder::Build() {
    const uint32_t wanted = Codec();
    const CodecTraits traits = TraitsOf(wanted);
    ConfigureSource();
    if (traits.isPushed) {
        if (StreamFilter pushed = CreateDirectHWCapture(); pushed.filter) return pushed;
        ResetCaptureFormat();
    } else if (traits.StandsForItsFallBack()) {
        ResetCaptureFormat();
    } else if (traits.sourceFormat != 0) {
        AskForColour(traits.sourceFormat);
    }

    const auto info = m_source.Init() == S_OK ? Describe(m_source) : std::nullopt;
    if (!info) return {};

    if (traits.isPushed && info->fourcc == FourCC("YUV2")) {
        Codec() = wanted;
        if (StreamFilter pulled = CreateVTHWCapture(); pulled.filter) return pulled;
        ResetCaptureFormat();
    } else if (traits.takesAnyPicture && traits.fallBack != 0) {
        // Its fall-back may not take any picture: that is found out now, while the source can still be asked.
        if (StreamFilter unconverted = CreateUnconvertedCapture(); unconverted.filter) return unconverted;
        ResetCaptureFormat();
    }
    if (TraitsOf(Codec()).takesAnyPicture || !NeedsConverter(*info)) return CreateFilter(m_source);
    const auto converter = CreateConverter(*info);
    return converter ? CreateFilter(*converter) : StreamFilter{};
}

void VideoFilterBuilder::ConfigureSource() {
    LogCrop("Original Crop");
    if (!m_setting.keepCrop) m_setting.crop = EvenCrop(m_setting.crop);
    LogCrop("Crop");

    const auto control = Query<ICaptureStreamControl>(&m_source);
    if (!control) return;
    const auto send = [&](int code, auto value) { return control->Control(code, &value); };
    if (const double rate = m_setting.encode.param.frameRate; rate > 1.0) send(CAPTURESTREAM_CONTROL_SET_FPS, rate);
    send(CAPTURESTREAM_CONTROL_SET_CROP, m_setting.crop);
    if (m_setting.scaleFactor > 0.01F && m_setting.scaleFactor < 2.0F) {
        send(CAPTURESTREAM_CONTROL_SET_SCALE_FACTOR, m_setting.scaleFactor);
    }
    if (m_nRecordType == RECORD_TYPE_DESKTOP) {
        ZRLogEx(L"[CCaptureEngineEx]AddCaptureStream Type: DeskTop Video ScreenID:%d", m_setting.screenId);
        send(CAPTURESTREAM_CONTROL_SET_SCREEN_ID, m_setting.screenId);
    }
}

void VideoFilterBuilder::LogCrop(const char* which) const {
    const tagRECT& crop = m_setting.crop;
    ZRLogEx(
        L"[CCaptureEngineEx]AddCaptureStream %s Left:%d, Right:%d, Top:%d, Bottom:%d, ScaleFactor:%f, "
        L"Encode Width:%d, Height:%d",
        which, crop.left, crop.right, crop.top, crop.bottom, m_setting.scaleFactor, m_setting.encode.param.width,
        m_setting.encode.param.height);
}

void VideoFilterBuilder::AskForColour(uint32_t fourcc) {
    SendControl(&m_source, CAPTURESTREAM_CONTROL_SET_COLOR, &fourcc);
}

void VideoFilterBuilder::ResetCaptureFormat() {
    Codec() = kSoftwareCodec;
}

/// The push path. If the encoder cannot be opened, the source is left pulling and delivering "YV12".
StreamFilter VideoFilterBuilder::CreateDirectHWCapture() {
    const auto pusher = Query<ICaptureStreamPushFrameRegister>(&m_source);
    if (!pusher) return {};
    AskForColour(FourCC("YUV2"));
    if (m_source.Init() != S_OK) return {};

    StreamFilter built = CreateVTHWCapture();
    if (built.video) {
        built.pusher = pusher;
        built.video->EnablePushMode();
    } else {
        AskForColour(FourCC("YV12"));
        SendControl(&m_source, CAPTURESTREAM_CONTROL_RESET_CAPTURE);
    }
    pusher->RegisterPushFrameCallbackHandler(built.video.Get());
    return built;
}

/// A filter straight on the source, if its encoder can be opened. That is tried now, while there is still a choice.
StreamFilter VideoFilterBuilder::CreateVTHWCapture() {
    StreamFilter built = CreateFilter(m_source);
    return built.video->Init() == S_OK ? built : StreamFilter{};
}

/// A filter straight on the source, for a codec that takes any picture as it is. Nothing if it has fallen back to one
/// that does not, and that cannot read the source's.
StreamFilter VideoFilterBuilder::CreateUnconvertedCapture() {
    StreamFilter built = CreateFilter(m_source);
    built.video->Init();
    const uint32_t opened = built.video->Setting().param.fourcc;
    if (opened == Codec()) return built;

    // A screen source that is running goes on in the format that it has.
    AskForColour(TraitsOf(opened).sourceFormat);
    const auto info = Describe(m_source);
    return info && IsEncoderInput(info->fourcc) ? built : StreamFilter{};
}

ComPtr<ICaptureStreamEx> VideoFilterBuilder::CreateConverter(const StreamInfo& info) {
    MediaEncodeParam& video = m_setting.encode.param;
    if (video.width <= 0 || video.height <= 0) {
        video.width = info.vidInfo.width;
        video.height = info.vidInfo.height;
    }
    video.height -= video.height % 2;

    uint8_t isOtherSource = m_nRecordType != RECORD_TYPE_DESKTOP && m_nRecordType != RECORD_TYPE_GAME &&
                            m_nRecordType != RECORD_TYPE_WEBCAM;
    const auto converter = MakeComponent<CColorConverterSourceEx>();
    converter->Control(CAPTURESTREAM_CONTROL_OTHER_SOURCE_FLAG, &isOtherSource);
    converter->SetOutputResolution(video.width, video.height);
    converter->SetInputStream(&m_source);
    converter->SetOutputFormat(FourCC("YV12"));
    converter->BecomeParent(m_setting.crop);  // It does not repeat a crop that the source has applied.

    ComPtr<ICaptureStreamEx> output;
    converter->GetOutputStream(output.Put());
    return output;
}

StreamFilter VideoFilterBuilder::CreateFilter(ICaptureStreamEx& input) const {
    const auto filter = MakeComponent<CVideoCaptureEncoder>(m_pTimeline);
    filter->SetEncodeSetting(&m_setting.encode);
    filter->SetQuality(m_setting.quality);
    filter->SetInputStream(&input);
    return {.filter = filter, .video = filter};
}
