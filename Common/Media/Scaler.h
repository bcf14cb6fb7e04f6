#pragma once

#include <array>
#include <tuple>

#include "Common/Media/Ffmpeg.h"

/// Where a picture lies and how to read it. It owns nothing.
struct PictureView {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    std::array<uint8_t*, 4> planes{};
    std::array<int, 4> pitches{};
    /// For YUV: BT.709, as the screen's pictures are, in place of libswscale's BT.601.
    bool bt709 = false;

    /// The view of a bitmap or plane frame whose pixels have `format`.
    static PictureView Of(const MEDIA_FRAME& frame, AVPixelFormat format, bool bt709 = false);
    static PictureView Of(const AVFrame& frame);

    /// Whether it has a size, and every plane that its format needs, with rows long enough.
    bool IsComplete() const;
    /// The same one-plane picture, from its last row upwards.
    PictureView Flipped() const;
};

/// Converts and scales with libswscale. The context is kept for as long as formats and sizes stay the same.
class Scaler {
public:
    explicit Scaler(int algorithm = SWS_BILINEAR) : m_algorithm(algorithm) {}

    /// False if a view is incomplete or libswscale cannot do it.
    [[nodiscard]] bool Scale(const PictureView& source, const PictureView& target);

private:
    using Shape = std::tuple<AVPixelFormat, int, int, bool>;

    bool Prepare(const PictureView& source, const PictureView& target);

    int m_algorithm;
    std::pair<Shape, Shape> m_shapes;
    AVPtr<SwsContext> m_context;
};
