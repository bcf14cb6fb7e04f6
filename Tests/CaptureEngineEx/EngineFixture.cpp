/*
 * Builds the actors that the engine tests share: sources with known pictures, sound or records, a
 * screen source that obeys crop and colour controls, and an encoder plug-in that runs no codec.
 * ScreenSource keeps what it is told and uses it when Init builds its picture. ScriptedEncoder
 * registers a table of callbacks, which reach the object through one global pointer, so only the
 * encoder built last gets the calls. It notes its inputs and answers with packets that contain
 * their own number, so that a test can see which are lost, late or out of order.
 */
#include "Tests/CaptureEngineEx/EngineFixture.h"

#include <cstring>

#include "ScreenCapture/CaptureEngineEx/VideoRules.h"

namespace {

// The callbacks are plain function pointers and can carry no object with them, and fnInit is
// called before there is any handle.
ScriptedEncoder* g_pEncoder = nullptr;

}  // namespace

// A thread that sleeps on the manual clock does not wake by itself, so the sleepers are released
// before Stop, which could otherwise wait for them.
HRESULT StopOn(ManualClock& clock, const Recorder& recorder) {
    clock.LetSleepersGo();
    return recorder->Stop();
}

void ExpectPatches(const RgbPicture& picture, int width, int height, const DesktopView& view) {
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_LE(PatchError(picture, view), 4);
}

ComPtr<ScriptedStream> StillSource(uint32_t fourcc, NLEScreenRecordingStreamType type) {
    auto source = MakeComponent<ScriptedStream>(VideoStreamInfo(fourcc, kWidth, kHeight), type);
    // The patches are drawn in the colour matrix that belongs to the type: BT.601 for a webcam,
    // BT.709 for the rest.
    source->Show(PatchFrame(fourcc, kWidth, kHeight, 1, type == RECORD_TYPE_WEBCAM ? Matrix::kBt601 : Matrix::kBt709));
    return source;
}

ComPtr<ScriptedStream> SoundSource(int sampleRate) {
    return MakeComponent<ScriptedStream>(AudioStreamInfo(sampleRate, 1), RECORD_TYPE_MICROPHONE);
}

ComPtr<ScriptedStream> DataSource(uint32_t fourcc, NLEScreenRecordingStreamType type) {
    return MakeComponent<ScriptedStream>(DataStreamInfo(fourcc), type);
}

// Returns only when the source has handed the record out, so a test may move the clock or deliver
// the next one without mixing them up.
void Deliver(ScriptedStream& source, const Bytes& record) {
    source.Queue(OwnedFrame::Payload(AV_STREAM_TYPE_DATA, record));
    ASSERT_TRUE(WaitUntil([&] { return source.IsDrained(); }));
}

// A record is a header of 44 bytes with the shape behind it. MouseBytes(2, 9) has 2 at bytes 0 and
// 12, 9 at byte 8 and nothing else. Bytes 16 and 31 repeat the first byte of the shape, so another
// shape looks different in the header too. claimedLength counts only without a shape and lets a
// record announce bytes that it does not have.
Bytes MouseBytes(uint8_t position, uint8_t event, const Bytes& shape, uint32_t claimedLength) {
    Bytes record(44 + shape.size());
    record[0] = record[12] = position;
    record[8] = event;
    record[16] = record[31] = shape.empty() ? 0 : shape[0];
    const auto length = shape.empty() ? claimedLength : static_cast<uint32_t>(shape.size());
    std::memcpy(&record[32], &length, sizeof length);
    std::ranges::copy(shape, record.begin() + 44);
    return record;
}

HRESULT ScreenSource::Push() {
    // Frame and picture live on the stack, so the handler may use them only during the call. A
    // handler has to be registered before.
    const PixelBuffer picture{.fourcc = info.fourcc, .width = kWidth, .height = kHeight};
    MEDIA_FRAME frame{.type = AV_STREAM_TYPE_VIDEO};
    frame.format = IMAGE_FORMAT_PIXEL_BUFFER;
    frame.pixelBuffer = &picture;
    return handler->PushFrame(&frame);
}

HRESULT ScreenSource::NonDelegatingQueryInterface(const GUID& riid, void** ppv) {
    if (!canPush && riid == IID_ICaptureStreamPushFrameRegister) return E_NOINTERFACE;
    return Extends::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT ScreenSource::Init() {
    // A second call changes nothing while the source runs; a reset has to clear the flag first.
    if (std::exchange(m_bRunning, true)) return S_OK;
    const uint32_t colour = fixedColour ? fixedColour : m_colour;
    // The screen is twice kWidth by twice kHeight, and the crop decides how much of it becomes the
    // picture.
    const tagRECT area = KeptByCrop(m_crop, 2 * kWidth, 2 * kHeight);
    info = VideoStreamInfo(colour, static_cast<int>(CropWidth(area)), static_cast<int>(CropHeight(area)));
    Show(PatchFrame(colour, info.vidInfo.width, info.vidInfo.height, 1));
    return S_OK;
}

HRESULT ScreenSource::Control(int code, void* arg) {
    // Colour and crop are only stored here. They show in the picture at the next Init, either the
    // first one or the one that a reset runs.
    if (code == CAPTURESTREAM_CONTROL_SET_COLOR) m_colour = *static_cast<uint32_t*>(arg);
    if (code == CAPTURESTREAM_CONTROL_SET_CROP) m_crop = *static_cast<tagRECT*>(arg);
    if (code == CAPTURESTREAM_CONTROL_RESET_CAPTURE) {
        m_bRunning = false;
        Init();
    }
    return Extends::Control(code, arg);
}

HRESULT ScreenSource::RegisterPushFrameCallbackHandler(ICaptureStreamPushFrameHandler* newHandler) {
    handler = ComPtr(newHandler);
    return S_OK;
}

HRESULT ScreenSource::SetParentStream(IUnknown* newParent) {
    parent = newParent;
    return S_OK;
}

HRESULT ScreenSource::ReSetCropRect(tagRECT rect) {
    return Query<IColorConverterFilter>(parent)->SetCropRect(rect);
}

ScriptedEncoder::ScriptedEncoder(std::initializer_list<uint32_t> codecs) {
    g_pEncoder = this;
    EncoderItem item{};
    item.fnInit = [](uint32_t fourcc, const EncodeParam* param) -> void* {
        // Noted before the refusal is decided, so that refused attempts appear in inits too.
        g_pEncoder->inits.emplace_back(fourcc, *param);
        return fourcc == g_pEncoder->refuses ? nullptr : g_pEncoder;
    };
    item.fnEncode = [](void*, const MEDIA_FRAME* in, MEDIA_FRAME** out, int**) -> int32_t {
        ScriptedEncoder& self = *g_pEncoder;
        if (self.onEncode) self.onEncode(in);
        *out = nullptr;
        // Counted from 0 over all calls, those without a picture included: with failsAt at 2 the
        // third call fails, and later ones work again.
        if (self.calls++ == self.failsAt) return self.failure;
        *out = self.Encode(in);
        // The change is made to a copy, so m_packet stays as it was. Encode has counted the packet
        // already, hence the - 1: the first packet has index 0.
        if (*out && self.lie) {
            self.m_lie = **out;
            self.lie(self.m_lie, static_cast<int>(self.m_nDelivered) - 1);
            *out = &self.m_lie;
        }
        return S_OK;
    };
    item.fnClose = [](void*) { ++g_pEncoder->closes; };
    // As a hardware encoder does, it knows its parameter sets only with its first packet.
    item.fnGetXPS = [](void*, uint8_t** data1, int* size1, uint8_t** data2, int* size2) {
        // Static, because the caller gets pointers to these bytes and reads them after the call.
        static uint8_t sets[] = {'p', 's'};
        *data1 = &sets[0];
        *data2 = &sets[1];
        *size1 = 1;
        *size2 = g_pEncoder->m_nDelivered > 0;
        // Both sets are claimed to have this size, although only one byte stands behind each
        // pointer.
        if (g_pEncoder->claimedSetBytes != 0) *size1 = *size2 = g_pEncoder->claimedSetBytes;
    };
    for (const uint32_t codec : codecs) m_table.emplace_back(item).fourcc = codec;
    // The empty row marks the end of the table. The table is handed over only when complete,
    // because adding rows may move it in memory.
    m_table.emplace_back();
    m_app.AddPlugIn(m_table.data());
}

void ScriptedEncoder::RemoveEncode() {
    for (EncoderItem& item : m_table) item.fnEncode = nullptr;
}

MEDIA_FRAME* ScriptedEncoder::Encode(const MEDIA_FRAME* input) {
    if (!input && readsEveryInput) {
        ADD_FAILURE() << "a null picture, which this plug-in would read";
        return nullptr;
    }
    // A null input and a frame with the drain duration both ask for packets held back, and are
    // counted apart. With fruitlessPolls at 2, two such requests yield nothing before packets
    // come; once as many are delivered as were taken in, nothing more follows.
    if (!input || input->duration == kDrainDuration) {
        ++(input ? drainMarkers : nullInputs);
        if (fruitlessPolls-- > 0 || m_nDelivered == inputs.size()) return nullptr;
    } else {
        inputs.push_back(*input);
        if (input->type == AV_STREAM_TYPE_VIDEO && input->format == IMAGE_FORMAT_PLANES) {
            // The first brightness value is read now, while the planes are at hand; the list of
            // inputs keeps only the frame structure.
            firstLumas.push_back(input->planes[0][0]);
        }
        // With holdsBack at 2 the first two inputs return nothing and the third returns packet 0.
        // Packets 1 and 2 are then left for the drain.
        if (inputs.size() <= holdsBack) return nullptr;
    }
    // The same packet object is filled anew each time, so a result holds only until the next one
    // is made. Its single byte is its number, which starts again at 0 after 255.
    m_packet.Assign(Bytes{static_cast<uint8_t>(m_nDelivered++)});
    return &m_packet;
}
