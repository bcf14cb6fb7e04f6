#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "Common/Threading/Locks.h"
#include "Interface/ComPtr.h"
#include "Interface/Engines.h"
#include "Tests/Support/PatchFrames.h"
#include "Tests/Support/Wait.h"

/// A host's view of a player: it keeps what the show callback is given.
class Preview {
public:
    explicit Preview(ComPtr<ICapturePlayer> player) : m_pPlayer(std::move(player)) {
        Query<ICapturePlayerShowCallback>(m_pPlayer)->SetShowCallback(Show, this);
    }
    ~Preview() { m_pPlayer->Stop(); }

    ICapturePlayer* operator->() const { return m_pPlayer.Get(); }
    ICapturePlayer* Player() const { return m_pPlayer.Get(); }

    /// Runs last in each show callback. Set it before Start.
    std::function<void()> onShow;

    size_t Count() const {
        const CSingleLock lock(m_lock);
        return m_shown.size();
    }

    /// Waits for the picture with this index.
    RgbPicture Picture(size_t index) const {
        EXPECT_TRUE(WaitUntil([&] { return Count() > index; }));
        const CSingleLock lock(m_lock);
        return m_shown.at(index);
    }

private:
    static int Show(void* user, int width, int height, unsigned char* pixels) {
        auto& self = *static_cast<Preview*>(user);
        {
            const CSingleLock lock(self.m_lock);
            self.m_shown.push_back(ToRgb(width, height, pixels));
        }
        if (self.onShow) self.onShow();
        return 0;
    }

    const ComPtr<ICapturePlayer> m_pPlayer;
    mutable CCritical m_lock;
    std::vector<RgbPicture> m_shown;
};
