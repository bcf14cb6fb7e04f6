#include "ScreenCapture/CaptureSource/LoopPlayer.h"

#include <algorithm>
#include <utility>

#include "Interface/Companions.h"
#include "ScreenCapture/CaptureSource/AudioDevices.h"

namespace {

constexpr int kLongestQueueMs = 500;
/// The two devices move sound in pieces of different sizes. Without some in hand, the output would stutter.
constexpr int kInHandMs = 40;
constexpr uint32_t kVolumePollMs = 500;
constexpr uint32_t kQueueCheckMs = 5;

size_t SamplesIn(int ms, const Platform::SoundInput& input) {
    return static_cast<size_t>(input.sampleRate) * ms / 1000 * input.channels;
}

}  // namespace

LoopPlayer::LoopPlayer(Platform::SoundDeviceId loopDevice, Platform::SoundDeviceId realOutput, Slider slider)
    : BaseThread("play-through"), m_loopDevice(loopDevice), m_realOutput(realOutput) {
    CopySampleRate(realOutput, loopDevice);
    // The user's slider now belongs to the loopback device, and starts where it was. Both devices are set before the
    // first sound, so that it is heard as loud as the slider says.
    const auto [from, to] =
        slider == Slider::kRealOutput ? std::pair(realOutput, loopDevice) : std::pair(loopDevice, realOutput);
    if (const auto volume = Platform::OutputVolume(from)) Platform::SetOutputVolume(to, *volume);
    if (const auto gain = Platform::LoopbackInputGain(m_loopDevice)) m_inputGain = *gain;
}

LoopPlayer::~LoopPlayer() {
    StopThread();
    m_output.reset();
    if (m_input.stream) m_input.stream->Stop();
}

bool LoopPlayer::Play() {
    if (!m_output) {
        m_input = Platform::OpenSoundInput(m_loopDevice, [this](const Platform::SoundBlock& block) { OnInput(block); });
        if (!m_input.stream) return false;
        m_output = Platform::OpenSoundOutput(m_realOutput, m_input.sampleRate, m_input.channels,
                                             [this](std::span<float> samples) { OnOutput(samples); });
        Start();
    }
    // The output first: what piles up while it starts would stay in the queue as a delay.
    return m_output->Start() && m_input.stream->Start();
}

void LoopPlayer::OnInput(const Platform::SoundBlock& block) {
    // The real output turns the sound down by the slider, so it must not come turned down already.
    const float gain = m_inputGain;
    const float undo = gain > 0 ? 1 / gain : 0;
    std::unique_lock lock(m_queueLock);
    const size_t frames = block.Frames();
    for (size_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < block.channels; ++channel)
            m_queue.push_back(std::clamp(block.samples[channel * frames + frame] * undo, -1.0F, 1.0F));
    }
    m_queued += block.samples.size();

    const size_t limit = SamplesIn(kLongestQueueMs, m_input);
    if (m_queue.size() <= limit / 2) m_bDropping = false;
    if (m_queue.size() <= limit) return;
    KeepNewest(limit);
    if (std::exchange(m_bDropping, true)) return;
    lock.unlock();
    ZRLogEx(L"Warn: [CCaptureMgrEx] The play-through is half a second behind, dropping the oldest sound");
}

void LoopPlayer::OnOutput(std::span<float> samples) {
    const CSingleLock lock(m_queueLock);
    // What piled up while nobody played, as while the real output was gone, would be heard late from now on.
    if (std::exchange(m_bDropping, false)) KeepNewest(SamplesIn(kInHandMs, m_input));
    if (m_bRanDry && m_queue.size() < SamplesIn(kInHandMs, m_input)) return;

    m_bRanDry = m_queue.size() < samples.size();
    const auto end = m_bRanDry ? m_queue.end() : m_queue.begin() + std::ssize(samples);
    std::copy(m_queue.begin(), end, samples.begin());
    m_played += end - m_queue.begin();
    m_queue.erase(m_queue.begin(), end);
}

void LoopPlayer::KeepNewest(size_t samples) {
    if (m_queue.size() <= samples) return;
    m_played += m_queue.size() - samples;
    m_queue.erase(m_queue.begin(), m_queue.end() - static_cast<ptrdiff_t>(samples));
}

/// The gain that undoes the loopback device's volume and the volume of the real output change the loudness of what is
/// heard in opposite ways, and each at its own time: the one as sound is queued, the other as it is heard. So a fall
/// turns the output down first, and a rise turns it up only once the sound queued before has been heard.
void LoopPlayer::FollowSlider(float volume, bool isRise) {
    const auto gain = Platform::LoopbackInputGain(m_loopDevice);
    if (!isRise) Platform::SetOutputVolume(m_realOutput, volume);
    if (gain) m_inputGain = *gain;
    if (!isRise) return;
    AwaitQueued();
    Platform::SetOutputVolume(m_realOutput, volume);
}

void LoopPlayer::AwaitQueued() {
    const auto queued = [&] {
        const CSingleLock lock(m_queueLock);
        return m_queued;
    }();
    const auto played = [&] {
        const CSingleLock lock(m_queueLock);
        return m_played;
    };
    for (int waited = 0; played() < queued && waited < kLongestQueueMs; waited += kQueueCheckMs) {
        if (WaitForAbort(kQueueCheckMs)) return;
    }
    WaitForAbort(Platform::kOutputLatencyMs);
}

void LoopPlayer::svc() {
    std::optional<float> last;
    while (!WaitForAbort(kVolumePollMs)) {
        // A real output that was lost, or its server, is played to again once it is back. The input takes its device
        // back by itself.
        if (!m_output->Start()) continue;
        // A volume that cannot be read changes nothing: the loopback device may just have gone away.
        const auto volume = Platform::OutputVolume(m_loopDevice);
        if (!volume || volume == last) continue;
        FollowSlider(*volume, last && *volume > *last);
        last = volume;
    }
}
