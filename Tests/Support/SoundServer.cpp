#include "Tests/Support/SoundServer.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "Tests/Support/Wait.h"

namespace {

/// Without norewinds, an idle null sink runs two seconds ahead.
std::string NullSink(const std::string& name, int sampleRate, const std::string& description) {
    return "sink_name=" + name + " rate=" + std::to_string(sampleRate) +
           " norewinds=1 sink_properties=\"device.description='" + description + "'\"";
}

/// What is played into the room is heard on the microphone.
constexpr auto kMicrophoneModule =
    "module-remap-source master=room.monitor source_name=mic source_properties=device.description=Microphone";

}  // namespace

SoundServer::SoundServer() {
    // Clients would otherwise keep their cookie and their runtime files in the home of whoever runs the test.
    WriteText(m_folder / "client.conf", "autospawn = no\n");
    setenv("PULSE_CLIENTCONFIG", (m_folder / "client.conf").c_str(), 1);
    setenv("PULSE_COOKIE", (m_folder / "cookie").c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (m_folder / "run").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + (m_folder / "socket").string()).c_str(), 1);
    Restart();
}

void SoundServer::Restart() {
    m_server.reset();
    const fs::path socket = m_folder / "socket";
    fs::remove(socket);

    // The socket comes last, so that a server that answers has all its devices.
    const std::string folder = m_folder.Path();
    m_server.emplace(Command{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",  //
                             "-L", "module-null-sink " + NullSink(kSpeakers, 48000, "Speakers"),                //
                             "-L", "module-null-sink " + NullSink(kRoom, 44100, "Room"),                        //
                             "-L", std::string(kMicrophoneModule), "-L",
                             "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string()},
                     std::vector{"HOME=" + folder, "XDG_RUNTIME_DIR=" + folder, "XDG_CONFIG_HOME=" + folder});

    const auto answers = [&] {
        return fs::exists(socket) && Process({"pactl", "set-default-sink", kSpeakers}).Wait() == 0;
    };
    if (!WaitUntil(answers)) throw std::runtime_error("the sound server did not start: " + m_server->Errors());
}

std::unique_ptr<Process> SoundServer::Play(const Sound& sound, const std::string& sink, int times,
                                           const std::string& position) {
    const fs::path file = m_folder / ("sound" + std::to_string(++m_sounds) + ".raw");
    {
        std::ofstream out(file, std::ios::binary);
        const auto bytes = std::as_bytes(std::span(sound.samples));
        for (int i = 0; i < times; ++i) out.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
    }
    // With all of a short sound in the server's hands, a player that is kept waiting leaves no gap in it.
    Command player{"paplay",
                   "--raw",
                   "--format=s16le",
                   "--channels=1",
                   "--rate=" + std::to_string(sound.sampleRate),
                   "--latency-msec=5000",
                   file};
    if (!sink.empty()) player.insert(player.end() - 1, "--device=" + sink);
    // A stream of one position goes into that channel alone.
    if (!position.empty()) player.insert(player.end() - 1, {"--channel-map=" + position, "--no-remix"});
    return std::make_unique<Process>(player);
}

Sound SoundServer::Listen(const std::string& sink, double seconds) const {
    constexpr int kRate = 48000;
    Process listener({"parec", "--raw", "--format=s16le", "--channels=1", "--rate=" + std::to_string(kRate),
                      "--latency-msec=20", "--device=" + sink + ".monitor"});
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    listener.Stop(SIGTERM);
    const std::string bytes = listener.Output();
    Sound heard{kRate, std::vector<int16_t>(bytes.size() / sizeof(int16_t))};
    std::memcpy(heard.samples.data(), bytes.data(), heard.samples.size() * sizeof(int16_t));
    return heard;
}

std::string SoundServer::AddLoopback(const std::string& description) {
    return Control({"load-module", "module-null-sink", NullSink(kLoopback, 44100, description)});
}

std::string SoundServer::Control(Command arguments) const {
    arguments.insert(arguments.begin(), "pactl");
    std::string output = RunTool(arguments, {"LC_ALL=C"});
    if (output.ends_with('\n')) output.pop_back();
    return output;
}
