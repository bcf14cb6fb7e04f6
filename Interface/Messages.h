// What the library tells its host, and through which callbacks.
#pragma once

#include "Interface/Com.h"

/// `message` is a CaptureMessage; `param2` is 0.
using CaptureMessageCallback = int (*)(void* user, int message, int param1, int param2);

enum CaptureMessage : int {
    /// From a level meter, on the sound device's thread: the level, 0 to 100.
    CAPTURE_MESSAGE_AUDIO_VOLUME = 2,
    /// From the player, on its thread: the stream's Start answered E_DEVICE_FAILED or E_DEVICE_IN_USE.
    CAPTURE_MESSAGE_WEBCAM_OCCUPIED = 6,
    /// From the engine, on its thread: the milliseconds recorded.
    CAPTURE_MESSAGE_RECORD_TIME = 0x11000,
    /// From the engine, on its thread: the snapshot's identifier, or 0 if its caller waited for it.
    CAPTURE_MESSAGE_SNAPSHOT_SUCCESS = 0x11003,
    CAPTURE_MESSAGE_SNAPSHOT_FAILED = 0x11004,
    /// From the engine, on its thread: 1 when the disk falls behind and pictures are left out, 0 when it has caught up.
    CAPTURE_MESSAGE_DISK_BEHIND = 0x11005,
};

// How the Start of an external device's stream says that another program has the device.
inline constexpr auto E_DEVICE_FAILED = static_cast<HRESULT>(0x80004005);
inline constexpr auto E_DEVICE_IN_USE = static_cast<HRESULT>(0x88080001);

/// Called on the converter's thread. `event` is a CaptureConvertMessage; `param2` is 0.
using CaptureConvertCallback = int (*)(void* user, unsigned int event, long param1, long param2);

/// A conversion reports its start, then either one error, or rising progress up to 100 and its end.
enum CaptureConvertMessage : unsigned int {
    CAPTURE_CONVERT_MESSAGE_START = 1,
    CAPTURE_CONVERT_MESSAGE_PROGRESS = 2,  ///< With the percentage.
    CAPTURE_CONVERT_MESSAGE_ERROR = 3,     ///< With a CaptureConvertError.
    CAPTURE_CONVERT_MESSAGE_END = 4,
};

enum CaptureConvertError : long {
    CAPTURE_CONVERT_ERROR_OPEN_INPUT = 0x30000,
    CAPTURE_CONVERT_ERROR_INPUT_FORMAT = 0x30001,
    CAPTURE_CONVERT_ERROR_OUTPUT_FORMAT = 0x30002,
    CAPTURE_CONVERT_ERROR_WRITE_HEADER = 0x30004,  ///< The output could not be opened or written.
    CAPTURE_CONVERT_ERROR_NO_OUTPUT_STREAM = 0x30005,
};

/// Called on the player's thread with rows of `width` pixels of B, G, R, A, top row first, valid during the call.
using CaptureShowCallback = int (*)(void* user, int width, int height, unsigned char* pixels);
