// An engine that is linked into the test, and so runs on its clock and finds its plug-ins; and what stands around it.
#pragma once

#include <gmock/gmock.h>

#include <functional>

#include "ScreenCapture/CaptureEngineEx/CCaptureEngineEx.h"
#include "Tests/CaptureEngineEx/ScriptedMultiplexer.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/PatchFrames.h"
#include "Tests/Support/Recorder.h"
#include "Tests/Support/ScriptedStream.h"
#include "Tests/Support/TestAppFolder.h"
#include "Tests/Support/Wait.h"

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

inline constexpr int64_t kMs = kNanosecondsPerMillisecond;
inline constexpr int kWidth = 3 * kPatchSize;
inline constexpr int kHeight = 2 * kPatchSize;

/// Records into a file.
struct FileRecorder : Recorder {
    explicit FileRecorder(uint32_t container = FourCC("CMP4"))
        : Recorder(container, MakeComponent<CCaptureEngineEx>()) {}
};

/// Records into a ScriptedMultiplexer.
struct TrackRecorder : FileRecorder {
    TrackRecorder() : FileRecorder(0) { Engine()->SetCaptureMultiplexer(multiplexer.Get()); }
    ScriptedTrack& Track(size_t index = 0) const { return *multiplexer->tracks.at(index); }

    const ComPtr<ScriptedMultiplexer> multiplexer = MakeComponent<ScriptedMultiplexer>();
};

/// Stops a recording that runs on a manual clock.
HRESULT StopOn(ManualClock& clock, const Recorder& recorder);

/// Checks the size, and that each patch has its colour.
void ExpectPatches(const RgbPicture& picture, int width = kWidth, int height = kHeight, const DesktopView& view = {});

/// Shows the patches, whatever it is told.
ComPtr<ScriptedStream> StillSource(uint32_t fourcc = FourCC("YV12"),
                                   NLEScreenRecordingStreamType type = RECORD_TYPE_DESKTOP);
ComPtr<ScriptedStream> SoundSource(int sampleRate = 8000);
ComPtr<ScriptedStream> DataSource(uint32_t fourcc, NLEScreenRecordingStreamType type = RECORD_TYPE_UNKNOWN);
/// Queues a record, and waits until the filter has dealt with it.
void Deliver(ScriptedStream& source, const Bytes& record);
/// A mouse record that carries `shape`, or says that a shape of `claimedLength` is unchanged.
Bytes MouseBytes(uint8_t position, uint8_t event = 0, const Bytes& shape = {}, uint32_t claimedLength = 0);

/// Behaves as the screen sources do: colour and crop apply at the next Init, and it can push. It shows the patches
/// from their corner on, at the size of its crop or else at twice kWidth by twice kHeight.
class ScreenSource final
    : public scombase::Extends<ScriptedStream, ICaptureStreamPushFrameRegister, ICaptureStreamControlEx> {
public:
    ScreenSource() : Extends(VideoStreamInfo(0, 0, 0), RECORD_TYPE_DESKTOP) {}

    /// If set, it delivers this whatever it is asked for.
    uint32_t fixedColour = 0;
    bool canPush = true;
    ComPtr<ICaptureStreamPushFrameHandler> handler;
    IUnknown* parent = nullptr;

    HRESULT Push();

    HRESULT NonDelegatingQueryInterface(const GUID& riid, void** ppv) override;
    HRESULT Init() override;
    HRESULT Control(int code, void* arg) override;
    HRESULT RegisterPushFrameCallbackHandler(ICaptureStreamPushFrameHandler* newHandler) override;
    HRESULT SetParentStream(IUnknown* newParent) override;
    HRESULT ReSetCropRect(tagRECT rect) override;

private:
    bool m_bRunning = false;
    uint32_t m_colour = FourCC("NV12");
    tagRECT m_crop{};
};

/// A plug-in for any codec, for as long as it lives. Each packet is one byte: the number of its input, from 0.
class ScriptedEncoder {
public:
    explicit ScriptedEncoder(std::initializer_list<uint32_t> codecs);
    /// Leaves fnEncode out of its entries, which could still be opened.
    void RemoveEncode();

    // The script.
    size_t holdsBack = 0;          ///< Packets that come out only in the drain.
    int fruitlessPolls = 0;        ///< Drain calls that yield nothing at first.
    uint32_t refuses = 0;          ///< An entry that does not open.
    bool readsEveryInput = false;  ///< As a plug-in written for codecs that are never drained with a null picture.
    int failsAt = -1;              ///< The call, counted from 0, that answers `failure` and gives nothing.
    HRESULT failure = E_FAIL;
    /// Changes each packet as it is given, the number of the packet from 0: as a plug-in that lies.
    std::function<void(MEDIA_FRAME& packet, int index)> lie;
    int claimedSetBytes = 0;  ///< If not 0, the size that fnGetXPS gives for its two-byte sets.
    /// Runs at each call with its input, before anything else. It may throw, as a plug-in should not.
    std::function<void(const MEDIA_FRAME* input)> onEncode;

    // What it has seen. Read it after the recording.
    std::vector<std::pair<uint32_t, EncodeParam>> inits;
    std::vector<MEDIA_FRAME> inputs;
    Bytes firstLumas;  ///< Of the inputs that had planes.
    int nullInputs = 0;
    int drainMarkers = 0;
    int closes = 0;
    int calls = 0;  ///< Of fnEncode.

private:
    MEDIA_FRAME* Encode(const MEDIA_FRAME* input);

    TestAppFolder m_app;
    std::vector<EncoderItem> m_table;
    size_t m_nDelivered = 0;
    OwnedFrame m_packet = OwnedFrame::Payload(AV_STREAM_TYPE_VIDEO);
    MEDIA_FRAME m_lie{};
};
