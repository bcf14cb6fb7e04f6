// The capture object behind plain functions, a thin front for hosts over CaptureSourceAVF. Each does nothing for a
// null object or a null setting.

#include "Common/Media/StreamQueries.h"
#include "Common/Threading/Guarded.h"
#include "ScreenCapture/CaptureSourceAVF/CaptureSourceAVF.h"

namespace {

// The cast checks nothing: `source` must hold the very CaptureSourceAVF pointer that
// CreateAVFCaptureSource returned, since a pointer to one of its bases may have another address.
CaptureSourceAVF& ObjectOf(void* source) {
    return *static_cast<CaptureSourceAVF*>(source);
}

}  // namespace

void* CreateAVFCaptureSource() {
    CaptureSourceAVF* source = nullptr;
    // Detach hands the object's reference to the host, which gives it back through
    // DestroyAVFCaptureSource. If the making does not finish, `source` is still null.
    Guarded(__func__, [&] { source = MakeComponent<CaptureSourceAVF>().Detach(); });
    return source;
}

void DestroyAVFCaptureSource(void* source) {
    // Adopt takes over the reference that creation handed out and adds none. The temporary ComPtr
    // lives to the end of the statement, so Uninit runs before that reference is dropped. The
    // pointer must not be used afterwards.
    if (source) ComPtr<CaptureSourceAVF>::Adopt(&ObjectOf(source))->Uninit();
}

void AVFCleanStaff(void* source) {
    if (source) ObjectOf(source).DoAVFCleanStaff();
}

int AVFCaptureInit(void* source, int displayIndex) {
    bool isRunning = false;
    // The flag is set only once Init has returned, so a call that is cut short reports 0, as does
    // a null object.
    if (source) Guarded(__func__, [&] { isRunning = ObjectOf(source).Init(displayIndex); });
    return isRunning ? 1 : 0;
}

void AVFCaptureUninit(void* source) {
    if (source) ObjectOf(source).Uninit();
}

_CSCaptureFrame* LockAVFCaptureFrame(void* source) {
    return source ? ObjectOf(source).LockFrame() : nullptr;
}

void UnlockAVCaptureFrame(void* source) {
    if (source) ObjectOf(source).UnlockFrame();
}

void SetAVFFrameCallback(void* source, void* user, AVFFrameCallback callback) {
    if (source) ObjectOf(source).SetFrameCallback(callback, user);
}

void SetAVCaptureCrop(void* source, const tagRECT* crop) {
    if (source && crop) ObjectOf(source).SetCrop(*crop);
}

void SetAVCaptureColor(void* source, const uint32_t* fourcc) {
    if (source && fourcc) ObjectOf(source).SetColor(*fourcc);
}

void SetAVCaptureFPS(void* source, const double* framesPerSecond) {
    if (source && framesPerSecond) ObjectOf(source).SetFPS(*framesPerSecond);
}

void SetAVCaptureScaleFactor(void* source, const float* factor) {
    if (source && factor) ObjectOf(source).SetScaleFactor(*factor);
}

void GetAVCaptureSourceSize(void* source, int* width, int* height) {
    // Without an object both outputs stay as the caller left them; they are not zeroed.
    if (!source) return;
    const IppiSize size = ObjectOf(source).GetSourceSize();
    Answer(width, size.width);
    Answer(height, size.height);
}
