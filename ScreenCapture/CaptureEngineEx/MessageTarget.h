#pragma once

#include "Interface/Messages.h"

/// A callback with its user value. Without a callback, messages go nowhere.
struct MessageTarget {
    CaptureMessageCallback callback = nullptr;
    void* user = nullptr;

    void Send(int message, int param1, int param2 = 0) const {
        if (callback) callback(user, message, param1, param2);
    }
};
