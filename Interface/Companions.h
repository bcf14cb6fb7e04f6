// The five companion libraries that stand beside libScreenCapture.so in the application folder.
#pragma once

#include "Interface/Com.h"
#include "Interface/Frames.h"

// ---- The clock: libTrelmund.dylib, opened by name. Safe from any thread. ----

/// Nanoseconds of a monotonic clock. A stream stamps its frames with this, divided by 100.
SC_API int64_t ZR_GetTimeNS();
/// The reading of CLOCK_MONOTONIC, in nanoseconds, at which ZR_GetTimeNS counts 0.
SC_API int64_t ZR_GetTimeBaseNS();
/// Sleeps until ZR_GetTimeNS reaches `deadline`. Returns the nanoseconds by which it is late; 0 within a millisecond.
SC_API int64_t ZR_SleepToNS(int64_t deadline);

// ---- Log and folders: libZR_Log.so. Safe from any thread. ----

/// Writes one line from a wprintf format. SCREENCAPTURE_LOG names a file to append to, or "stderr". When it is unset,
/// only the lines that report an error or a failure are written, to standard error.
SC_API void ZRLogEx(const wchar_t* format, ...);
/// The folder of the companion libraries, without a closing "/". Empty if it does not fit `capacity` characters.
SC_API void GetAppPath(wchar_t* buffer, int capacity);
/// The folder of Dll_Info_Config.xml, which is the same one.
SC_API void GetAppResourcePath(wchar_t* buffer, int capacity);

// ---- COM support: libVessoran.dylib. ----

/// Reads the 36-character form of an identifier.
SC_API HRESULT CLSIDFromString(const wchar_t* text, GUID* out);
/// Atomic; both return the new value.
SC_API int32_t InterlockedIncrement(int32_t* value);
SC_API int32_t InterlockedDecrement(int32_t* value);
/// Creates CLSID_CXMLRead, CLSID_NLECaptureMgr or a class of libScreenCapture.so. `context` is 1.
SC_API HRESULT ZRCreateInstance(const GUID* clsid, IUnknown* outer, uint32_t context, const GUID* riid, void** ppv);

enum DllInfoKind : int32_t {
    DLL_INFO_ENCODERS = 2,
    DLL_INFO_FILE_FORMATS = 3,
};

struct DllInfoRow {
    uint32_t fourcc;
    wchar_t fileName[258];  ///< In the folder PlugIns.
};
static_assert(sizeof(DllInfoRow) == 1036 && offsetof(DllInfoRow, fileName) == 4);

SC_IID(IXMLReadLodaDLL, "03244199-C5F1-4DD1-AAF4-BD7704F63D71");
/// Reads the list of plug-ins. Rows stay valid until CloseFile. Class CLSID_CXMLRead.
struct IXMLReadLodaDLL : IUnknown {
    virtual HRESULT LoadFile(const wchar_t* path, DllInfoKind kind) = 0;
    virtual HRESULT CloseFile() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Reserved6() = 0;
    /// The rows of a codec, in the file's order, and their number. Null if there are none.
    virtual const DllInfoRow* GetDllInfoList(uint32_t fourcc, int32_t* count) = 0;
    /// The row of a container, or null.
    virtual const DllInfoRow* GetDllInfo(uint32_t fourcc, int32_t* reserved) = 0;
};

// ---- Picture conversion: libZR_Image.so. ----

struct IppiSize {
    int32_t width;
    int32_t height;
};

struct IppiRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;

    friend constexpr bool operator==(const IppiRect&, const IppiRect&) = default;
};

/// Converts packed B, G, R, A rows to BT.709 limited range: Y, then Cr, then Cb, back to back. Each chroma plane has
/// (width + 1) / 2 by (height + 1) / 2 bytes.
SC_API HRESULT ippRGB32ToYUV420CSC709(const uint8_t* src, uint8_t* dst, int width, int height);
/// The same conversion.
SC_API HRESULT ippRGB32ToYUV420(const uint8_t* src, uint8_t* dst, int width, int height);
/// The same conversion from rows `srcPitch` bytes apart, into the three planes of `dst` at its size.
SC_API HRESULT zr_RGB32ToPlanes709(const uint8_t* src, int srcPitch, const MEDIA_FRAME* dst);

inline constexpr int kInterpolationLinear = 2;

/// Scales the region `srcRoi` of one 8-bit plane, clipped to `srcSize`, so that it fills `dstSize`. The factors follow
/// from the two sizes, and the interpolation is always linear.
SC_API HRESULT zr_ippiResize_8u_C1R(const uint8_t* src, IppiSize srcSize, int srcStep, IppiRect srcRoi, uint8_t* dst,
                                    int dstStep, IppiSize dstSize, double xFactor, double yFactor, int interpolation);

// ---- Picture files: ZR_ImageProc.dylib. Pixels are premultiplied B, G, R, A, top row first. ----

/// A new, empty picture; null on failure.
SC_API void* DICreate();
SC_API void DIDestroy(void* image);
/// Loads a PNG, BMP or JPEG file, from a path as the engine takes it. After a failure the picture is empty.
SC_API HRESULT DILoadImage(void* image, const wchar_t* path);
/// These answer null or 0 for an empty picture.
SC_API BITMAPINFOHEADER* DIGetBitmapInfo(void* image);
SC_API uint8_t* DIGetBits(void* image);
SC_API int32_t DIGetWidth(void* image);
SC_API int32_t DIGetHeight(void* image);
SC_API int32_t DIGetPitch(void* image);
SC_API int32_t DIGetDataSize(void* image);
