// The functions and tables that libScreenCapture.so exports.
#pragma once

#include "Interface/Files.h"
#include "Interface/PlugIns.h"

// ---- Creating objects ----

/// The IClassFactory of a class in Identifiers.h, with one reference. `riid` is IID_IClassFactory or IID_IUnknown.
SC_API HRESULT DllGetClassObject(const GUID& rclsid, const GUID& riid, void** ppv);
/// These three do nothing and answer S_OK.
SC_API HRESULT DllCanUnloadNow();
SC_API HRESULT DllRegisterServer();
SC_API HRESULT DllUnregisterServer();

// Each returns a new object's identity with one reference, and stores S_OK. `outer` is ignored; `result` may be null.
SC_API IUnknown* CDesktopCaptureMgr_CreateInstance(IUnknown* outer, HRESULT* result);
SC_API IUnknown* CCaptureMgrEx_CreateInstance(IUnknown* outer, HRESULT* result);
SC_API IUnknown* CCursorAnimation_CreateInstance(IUnknown* outer, HRESULT* result);
SC_API IUnknown* CCaptureEngine_CreateInstance(IUnknown* outer, HRESULT* result);
SC_API IUnknown* CCaptureEngineEx_CreateInstance(IUnknown* outer, HRESULT* result);
SC_API IUnknown* CLocalFileMuxerMgr_CreateInstance(IUnknown* outer, HRESULT* result);
SC_API IUnknown* CCapturePlayer_CreateInstance(IUnknown* outer, HRESULT* result);
SC_API IUnknown* CCaptureLossConverter_CreateInstance(IUnknown* outer, HRESULT* result);
SC_API IUnknown* CCaptureAudioMixer_CreateInstance(IUnknown* outer, HRESULT* result);
namespace CaptureMetaData {
SC_VISIBLE IUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
}

// ---- Recording files ----

/// A new QuickTime multiplexer, with one reference.
SC_API HRESULT CreateMP4CaptureMuxerPlugin(ICaptureMuxerPlugin** out);
/// A new FFmpeg multiplexer, with one reference.
SC_API HRESULT CreateCaptureMuxerPlugin(ICaptureMuxerPlugin** out);
/// Completes an interrupted recording, in place, from the recovery index at `path` + ".midx", and then deletes the
/// index. Any other file is left as it is, and so is a path that the library does not take (see
/// ICaptureEngineEx::SetOutputFile). Not for a recording that is still being written.
SC_API void CaptureFixMP4File(const wchar_t* path);
/// The AVCodecID of a codec, or 0.
SC_API int32_t CodecFourCC_2_CodecID(uint32_t fourcc);
/// The FFmpeg muxer of a container, or null.
SC_API const FFFormatEntry* GetFFOutputFormat(uint32_t fourcc);

// ---- Finding plug-ins ----

/// The encoder of a codec, from the last plug-in listed that has it; or null. `reserved` is not used.
SC_API const EncoderItem* FindEncoderInfo(void* reserved, uint32_t fourcc);
/// The container that takes both codecs (0: no such stream), or null. For a codec that it takes inline, its own encoder
/// is stored.
SC_API const FileFormatItem* FindFileFormat(void* reserved, uint32_t format, uint32_t videoCodec, uint32_t audioCodec,
                                            const EncoderItem** videoInline, const EncoderItem** audioInline);

// ---- The screen ----

/// A new stream of the desktop, with one reference, not yet initialised. The argument is not used.
SC_API ICaptureStream* CreateAVFCaptureStream(int reserved);
/// Wraps an "MJPG" stream as a "BGRA" one, with one reference.
SC_API HRESULT CreateCaptureDecoder(ICaptureStreamEx* source, ICaptureStreamEx** out);

enum CSCaptureFrameType : int32_t {
    CS_FRAME_NV12 = 0,
    CS_FRAME_BGRA = 1,
    CS_FRAME_YV12 = 2,  ///< Y, Cb, Cr
    CS_FRAME_2VUY = 3,  ///< U, Y, V, Y
};

/// The latest picture of a capture object. Its planes lie back to back, without padding; an odd size rounds the chroma
/// up. YUV is BT.709 in limited range.
struct _CSCaptureFrame {
    CSCaptureFrameType type;
    uint8_t* planes[8];
    int32_t pitches[8];
    int32_t width;
    int32_t height;
    int32_t planeCount;  ///< 0 for the packed formats.
    int64_t sequence;    ///< Counts the object's pictures from 0.
};
static_assert(sizeof(_CSCaptureFrame) == 128);
static_assert(offsetof(_CSCaptureFrame, planes) == 8 && offsetof(_CSCaptureFrame, pitches) == 72);
static_assert(offsetof(_CSCaptureFrame, width) == 104 && offsetof(_CSCaptureFrame, planeCount) == 112);
static_assert(offsetof(_CSCaptureFrame, sequence) == 120);

/// Called on the capture thread, with no lock of the object held. `picture` is valid during the call.
using AVFFrameCallback = void (*)(void* user, const PixelBuffer* picture);

/// A new capture object: one display, without the stream interfaces. Settings apply at the next AVFCaptureInit.
SC_API void* CreateAVFCaptureSource();
SC_API void DestroyAVFCaptureSource(void* source);
/// Starts capturing a display (the main one for an unknown index) and waits for a picture. 1 on success, else 0.
SC_API int AVFCaptureInit(void* source, int displayIndex);
/// Stops capturing. The last picture stays readable.
SC_API void AVFCaptureUninit(void* source);
/// The latest picture, or null. It stays as it is until UnlockAVCaptureFrame, which follows either way.
SC_API _CSCaptureFrame* LockAVFCaptureFrame(void* source);
SC_API void UnlockAVCaptureFrame(void* source);
/// Hands pictures to `callback` instead of keeping them, until it is set to null or the next AVFCaptureInit. Returns
/// once no call of the earlier callback is at work, but for the call that it is made from, if any, which goes on.
SC_API void SetAVFFrameCallback(void* source, void* user, AVFFrameCallback callback);
/// In points from the display's corner. What lies beyond the display is black.
SC_API void SetAVCaptureCrop(void* source, const tagRECT* crop);
/// "NV12" (the default), "BGRA", "YV12" or "YUV2".
SC_API void SetAVCaptureColor(void* source, const uint32_t* fourcc);
/// At least 1; the default is 60.
SC_API void SetAVCaptureFPS(void* source, const double* framesPerSecond);
/// Above 0.01, at most 2.
SC_API void SetAVCaptureScaleFactor(void* source, const float* factor);
/// The captured area in screen points.
SC_API void GetAVCaptureSourceSize(void* source, int* width, int* height);
/// Ends the capture as AVFCaptureUninit does. A capture thread gives back its reference to `source` itself as it ends.
SC_API void AVFCleanStaff(void* source);
/// The AVFFrameCallback through which a desktop stream, given as `user`, feeds its push handler.
SC_API void FuncAVFFrameCallback(void* user, const PixelBuffer* picture);

// ---- The cursor. Pictures have 4 bytes a pixel, no padding and the top row first; overlays are premultiplied. ----

/// Blends `image` into `frame` with its corner at (x, y). A negative coordinate counts as 0.
SC_API void MACMixImage(uint8_t* frame, int frameWidth, int frameHeight, const uint8_t* image, int imageWidth,
                        int imageHeight, int x, int y);
/// Blends the cursor into `frame`. The scales are pixels per screen point; 0 or less means 1.
SC_API void MixCursorImage(uint8_t* frame, int frameWidth, int frameHeight, float xScale, float yScale);

/// The room that CopyFromCursorImage needs: a cursor of 256 by 256 pixels. A larger one is not copied.
inline constexpr size_t kCursorImageCapacity = size_t{256} * 256 * 4;

/// Copies the cursor to `image`, which has kCursorImageCapacity bytes, and stores its corner and size. 0, or -1.
SC_API int CopyFromCursorImage(uint8_t* image, int* x, int* y, int* width, int* height, float xScale, float yScale);

// ---- Pixels ----

struct PixelFormatEntry {
    uint32_t fourcc;  ///< 0 ends the table.
    int32_t pixelFormat;
    IMAGE_FORMAT imageFormat;
};
static_assert(sizeof(PixelFormatEntry) == 12);

SC_API const PixelFormatEntry formatlist[];
/// The AVPixelFormat of a pixel format, or -1.
SC_API int32_t mapFourCC2PixelFormat(uint32_t fourcc);
/// The kind of frame that carries a pixel format; IMAGE_FORMAT_PLANES for an unknown one.
SC_API IMAGE_FORMAT mapFourCC2ImageFormat(uint32_t fourcc);

/// Copies planes into the target's own planes if both frames are kLayoutAllocated, or a payload if both are
/// kLayoutInPlace; a payload buffer that is too small is replaced (delete[], new[]). With `copyHeader`, the times,
/// flags, format and layoutTag are copied first.
SC_API void CopyVideoFrame(MEDIA_FRAME* dst, const MEDIA_FRAME* src, int copyHeader);

/// Builds the tables below, once. Call it before the converters that follow.
SC_API void table_init();
SC_API int32_t bTableInitted;
/// Each component's share of full-range BT.601 Y, Cb (U) and Cr (V), in 16.16 fixed point.
SC_API int32_t RY[256], GY[256], BY[256], RU[256], GU[256], BU[256], RV[256], GV[256], BV[256];
/// The shares of green and blue together, at green * 256 + blue.
SC_API int32_t GBY[65536], GBU[65536], GBV[65536];

/// Convert "BGRA" and "RB10" to Y, Cb and Cr planes, back to back, of the size rounded up to even. Both return 0.
/// With an odd width the last column is repeated; with an odd height `src` must hold one row more.
SC_API int fast_RGB32ToYUV420(const uint8_t* src, uint8_t* dst, int width, int height);
SC_API int fast_R10G10B10A2ToYUV420(const uint8_t* src, uint8_t* dst, int width, int height);
/// Their luma step, over width * height pixels.
SC_API void calc_lum_y(const uint32_t* pixels, uint8_t* dstY, int width, int height);
SC_API void calc_lum_y_r10g10b10a2(const uint32_t* pixels, uint8_t* dstY, int width, int height);
/// Their chroma step: Cb with RU and GBU, Cr with RV and GBV. `srcStride` counts pixels.
SC_API void calc_lum_u(const uint32_t* pixels, uint8_t* dstPlane, int halfWidth, int halfHeight, int srcStride,
                       const int32_t* rTable, const int32_t* gbTable);
SC_API void calc_lum_u_r10g10b10a2(const uint32_t* pixels, uint8_t* dstPlane, int halfWidth, int halfHeight,
                                   int srcStride, const int32_t* rTable, const int32_t* gbTable);

// ---- Sound ----

/// Mixes `b` into `a` as far as both reach. A buffer that is used up becomes null with a count of 0; the other moves
/// past the mixed samples. Returns the position in `a` after them, or null if both are used up.
SC_API int16_t* MixAudio(int16_t** a, int* na, int16_t** b, int* nb);

/// Names a sound device; 0 is none.
using AudioDeviceID = uint32_t;

/// Before any listing: non-zero for a sandboxed host, which hands the output to the driver by a query, not a setting.
SC_API void CaptureInit(int appStore);
/// 1 if there is a real output for "System Audio Recorder" to record, else 0.
SC_API int isSupportSystemAudioRecorder();
/// Gives "System Audio Recorder" the sample rate of the speakers.
SC_API void ResetSystemRecordAudioDevice();
/// The default output, or the first real output if the default is a loopback device.
SC_API AudioDeviceID getDefaultAudieoDevice();
/// The device with inputs that has exactly this UTF-8 name.
SC_API AudioDeviceID getInPutAudioDeviceIDForName(const char* name);
/// The sound server's name for the real output, or null. The caller frees it with free().
SC_API char* getDefaultAuidoEnginePath();
/// Non-zero if the system-audio driver is present and of this class.
SC_API uint32_t getServicesObjectByClass(const char* className);
/// Tells the system-audio driver which output is the real one, once in a process; later calls return 1.
SC_API int32_t launchAudioDeviceWithClassName(const char* className);
