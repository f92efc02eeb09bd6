// Runs quorbell-synth against a JACK server with the dummy back end, started by the
// test under a name of its own, and plays it from test clients in this process.
#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine_port.h"
#include "midi_message.h"

// After the engine's header: alsa-lib defines MIDI_CHANNELS as a macro.
#include <alsa/asoundlib.h>

namespace quorbell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t Rate = 48000;
constexpr uint32_t Period = 512;

bool jackdInstalled() { return std::system("command -v jackd >/dev/null 2>&1") == 0; }

std::string readFile(const fs::path &path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Polls until the condition holds; false after the time limit.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A child process; its standard error goes to a file. It is told to stop when the test
// ends in any way, a crash or a kill by the test runner included, so that no JACK server
// outlives its test and holds on to its entry in JACK's table of servers.
class Child {
public:
    void start(const std::vector<std::string> &arguments, const fs::path &errors, const std::string &server) {
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
            setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
            const int descriptor = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(descriptor, STDERR_FILENO);
            dup2(descriptor, STDOUT_FILENO);
            std::vector<char *> argv;
            for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    // Sends the signal and waits for the exit; the exit status, -1 for none in time.
    int stop(int signal = SIGTERM, std::chrono::milliseconds limit = 5000ms) {
        if (pid_ <= 0) return -1;
        if (signal != 0) kill(pid_, signal);
        return wait(limit);
    }
    int wait(std::chrono::milliseconds limit = 5000ms) {
        int status = 0;
        const bool ended = waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Child() {
        if (pid_ > 0) stop(SIGTERM);
    }

private:
    pid_t pid_ = -1;
};

// One scheduled MIDI message, at a frame counted from the start of the recording.
struct Scheduled {
    uint32_t frame;
    std::vector<uint8_t> bytes;
};

class JackProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!jackdInstalled()) GTEST_SKIP() << "jackd is not installed";
        // Until the server is up, every try to reach it would print its complaint.
        jack_set_error_function([](const char *) {});
        jack_set_info_function([](const char *) {});
        server = serverName();
        directory = fs::temp_directory_path() / (server + "-" + std::to_string(getpid()));
        fs::create_directories(directory);
        jackd.start({"jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", std::to_string(Rate), "-p",
                     std::to_string(Period)},
                    directory / "jackd.txt", server);
        ASSERT_TRUE(waitFor([&] { return (observer = openClient("observer")) != nullptr; }))
            << "the JACK server did not start: " << readFile(directory / "jackd.txt");
    }

    void TearDown() override {
        closeTestClients();
        if (observer) jack_client_close(observer);
        synth.stop(SIGTERM);
        jackd.stop(SIGTERM, 20000ms);
        if (!directory.empty()) fs::remove_all(directory);
    }

    // JACK keeps a machine-wide table of its servers, eight at most, and frees the entry
    // of a server that died without cleaning up only when one of the same name starts.
    // So the name is the same on every run from one build, and differs between builds.
    static std::string serverName() {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(QUORBELL_SYNTH_PROGRAM));
        return std::string("quorbell-test-") + hash;
    }

    jack_client_t *openClient(const char *name) {
        jack_status_t status{};
        return jack_client_open(name, JackOptions(JackNoStartServer | JackServerName), &status, server.c_str());
    }

    void startSynth(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), QUORBELL_SYNTH_PROGRAM);
        synth.start(arguments, directory / "synth.txt", server);
    }
    bool synthPortsUp() {
        return waitFor([&] { return jack_port_by_name(observer, "Quorbell:out_right") != nullptr; });
    }
    std::string synthErrors() { return readFile(directory / "synth.txt"); }

    // How the server runs the periods of a recording. In freewheel it runs one after
    // the other with no deadline, so however busy the machine it misses none; at its own
    // pace a busy machine can make it miss some, whose frames then stay NaN.
    enum class Pace { Freewheel, RealTime };

    // Sends the messages into Quorbell:midi_in and records both of its outputs for the
    // frames; one client sends, another records, so the graph runs sender, synthesizer,
    // recorder within each period. False, with the reason reported, when the recording
    // could not be made.
    bool playAndRecord(std::vector<Scheduled> messages, uint32_t frames, Pace pace = Pace::Freewheel,
                       bool throughJack = true) {
        closeTestClients();
        sender = openClient("sender");
        recorder = openClient("recorder");
        if (!sender || !recorder) ADD_FAILURE() << "cannot open the test clients";
        if (!sender || !recorder) return false;
        midiOut = jack_port_register(sender, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        leftIn = jack_port_register(recorder, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        rightIn = jack_port_register(recorder, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        schedule = std::move(messages);
        nextMessage = 0;
        startFrame = NoStart;
        recorded = false;
        left.assign(frames, NAN);
        right.assign(frames, NAN);
        jack_set_process_callback(sender, sendPeriod, this);
        jack_set_process_callback(recorder, recordPeriod, this);
        jack_set_freewheel_callback(
            recorder, [](int starting, void *self) { static_cast<JackProgram *>(self)->freewheeling = starting != 0; },
            this);
        const bool connected =
            jack_activate(sender) == 0 && jack_activate(recorder) == 0 &&
            (!throughJack || jack_connect(sender, jack_port_name(midiOut), "Quorbell:midi_in") == 0) &&
            jack_connect(recorder, "Quorbell:out_left", jack_port_name(leftIn)) == 0 &&
            jack_connect(recorder, "Quorbell:out_right", jack_port_name(rightIn)) == 0;
        if (!connected) ADD_FAILURE() << "cannot connect the test clients: " << synthErrors();
        if (!connected) return false;
        if (pace == Pace::Freewheel &&
            (jack_set_freewheel(sender, 1) != 0 || !waitFor([&] { return freewheeling.load(); }))) {
            ADD_FAILURE() << "the server does not freewheel";
            return false;
        }
        armed = true;
        const bool done = waitFor([&] { return recorded.load(); }, 30000ms);
        armed = false;
        stopFreewheeling();
        if (!done) ADD_FAILURE() << "the recording did not end: " << synthErrors();
        return done;
    }

    void stopFreewheeling() {
        if (freewheeling && jack_set_freewheel(sender, 0) == 0) waitFor([&] { return !freewheeling.load(); });
    }
    void closeTestClients() {
        if (sender) stopFreewheeling();
        if (sender) jack_client_close(sender);
        if (recorder) jack_client_close(recorder);
        sender = recorder = nullptr;
    }

    // The frame of the period that begins now, counted from the start of the recording.
    // The first period either client runs once armed sets the start a few periods on, so
    // that both count from the same frame whichever of them runs first.
    int64_t recordingFrame(jack_nframes_t now) {
        int64_t expected = NoStart;
        startFrame.compare_exchange_strong(expected, int64_t(jack_nframes_t(now + SettlePeriods * Period)));
        return int32_t(now - jack_nframes_t(startFrame.load()));
    }

    static int sendPeriod(jack_nframes_t frames, void *context) {
        auto &self = *static_cast<JackProgram *>(context);
        void *buffer = jack_port_get_buffer(self.midiOut, frames);
        jack_midi_clear_buffer(buffer);
        if (!self.armed) return 0;
        const int64_t periodStart = self.recordingFrame(jack_last_frame_time(self.sender));
        for (; self.nextMessage < self.schedule.size(); ++self.nextMessage) {
            const Scheduled &message = self.schedule[self.nextMessage];
            if (int64_t(message.frame) >= periodStart + frames) break;
            // A message of a period the sender missed goes out at the start of this one.
            const int64_t offset = std::max<int64_t>(0, int64_t(message.frame) - periodStart);
            if (jack_midi_event_write(buffer, jack_nframes_t(offset), message.bytes.data(), message.bytes.size()) != 0)
                ++self.refusedBySender;
        }
        return 0;
    }

    static int recordPeriod(jack_nframes_t frames, void *context) {
        auto &self = *static_cast<JackProgram *>(context);
        if (!self.armed) return 0;
        const auto *l = static_cast<const float *>(jack_port_get_buffer(self.leftIn, frames));
        const auto *r = static_cast<const float *>(jack_port_get_buffer(self.rightIn, frames));
        const int64_t periodStart = self.recordingFrame(jack_last_frame_time(self.recorder));
        for (jack_nframes_t i = 0; i < frames; ++i) {
            const int64_t at = periodStart + i;
            if (at < 0 || at >= int64_t(self.left.size())) continue;
            self.left[size_t(at)] = l[i];
            self.right[size_t(at)] = r[i];
        }
        if (periodStart + frames >= int64_t(self.left.size())) self.recorded = true;
        return 0;
    }

    // The loudest sample of the recording's left side from the frame on, NaN passed over.
    float loudestLeft(size_t from = 0) const {
        float loudest = 0;
        for (size_t i = from; i < left.size(); ++i)
            if (!std::isnan(left[i])) loudest = std::max(loudest, std::fabs(left[i]));
        return loudest;
    }

    static constexpr int64_t NoStart = -1;
    // Enough for the connections just made to be part of the graph.
    static constexpr uint32_t SettlePeriods = 8;

    std::string server;
    fs::path directory;
    Child jackd;
    Child synth;
    jack_client_t *observer = nullptr;
    jack_client_t *sender = nullptr;
    jack_client_t *recorder = nullptr;
    jack_port_t *midiOut = nullptr;
    jack_port_t *leftIn = nullptr;
    jack_port_t *rightIn = nullptr;
    std::vector<Scheduled> schedule;
    size_t nextMessage = 0;
    std::atomic<int> refusedBySender{0};
    std::vector<float> left, right;
    std::atomic<bool> armed{false};
    std::atomic<bool> recorded{false};
    std::atomic<bool> freewheeling{false};
    std::atomic<int64_t> startFrame{NoStart};
};

// The engine playing the messages at their frames after an idle stretch, as the
// program has played one before the recording starts.
std::vector<int16_t> renderDirectly(const std::vector<Scheduled> &messages, uint32_t frames, uint32_t idleFrames) {
    EnginePort engine;
    EXPECT_TRUE(engine.start(Rate));
    engine.selectDrumChannel(DrumChannel::Ten);
    std::vector<int16_t> idle(size_t(idleFrames) * 2);
    engine.generate(idle);
    std::vector<int16_t> out(size_t(frames) * 2);
    uint32_t position = 0;
    for (const Scheduled &message : messages) {
        engine.generate({out.data() + size_t(position) * 2, size_t(message.frame - position) * 2});
        position = message.frame;
        if (message.bytes[0] == 0xF0)
            engine.sendSysex(message.bytes);
        else
            engine.sendMessage(*packChannelMessage(message.bytes));
    }
    engine.generate({out.data() + size_t(position) * 2, size_t(frames - position) * 2});
    return out;
}

const std::vector<Scheduled> song = {
    {0, {0xC0, 19}},                               // church organ
    {37, {0x90, 60, 100}},                         // offset 37 in the first period
    {128 + 101, {0x99, 38, 110}},                  // a snare drum on channel 10, offset 229
    {Period + 127, {0xB0, 7, 90}},                 // offset 127 in the second period
    {1000, {0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7}},  // SysEx the engine passes over
    {6000, {0x80, 60, 0}},
    {6400, {0x91, 67, 90}},
};

TEST_F(JackProgram, PlaysJackMidiAtItsFramesOnBothOutputs) {
    const uint32_t frames = 12000;
    startSynth({"-q"});
    ASSERT_TRUE(synthPortsUp()) << synthErrors();
    ASSERT_TRUE(playAndRecord(song, frames));
    EXPECT_EQ(refusedBySender, 0);

    std::vector<int16_t> recording(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        ASSERT_EQ(left[i], right[i]) << "frame " << i;
        recording[i * 2] = recording[i * 2 + 1] = int16_t(std::lround(left[i] * 32768.0f));
    }
    // Nothing sounds before the first note.
    for (uint32_t i = 1; i <= 37; ++i) ASSERT_EQ(recording[i * 2], recording[0]) << "frame " << i;

    // The engine renders a passage alike after any idle stretch, so the program's own,
    // of unknown length, makes no difference.
    const std::vector<int16_t> reference = renderDirectly(song, frames, 48000);
    // The same frames as the engine played directly: no period of delay, no jitter.
    for (uint32_t i = 0; i < frames * 2; ++i) ASSERT_EQ(recording[i], reference[i]) << "frame " << i / 2;
}

// At the server's own pace only what a missed period cannot change is certain: a note sounds.
TEST_F(JackProgram, SoundsANoteAtTheServersPace) {
    startSynth({"-q"});
    ASSERT_TRUE(synthPortsUp()) << synthErrors();
    ASSERT_TRUE(playAndRecord({{0, {0x90, 60, 100}}}, Rate / 4, Pace::RealTime));
    EXPECT_GT(loudestLeft(), 0.01f) << "the note did not sound";
    EXPECT_EQ(synth.stop(SIGTERM), 0) << synthErrors();
}

TEST_F(JackProgram, ReportsItsLatencyAndStopsCleanlyOnSigtermAndSigint) {
    // Connected or not, the latency is that of the way to the playback ports.
    for (const int signal : {SIGTERM, SIGINT}) {
        startSynth(signal == SIGTERM ? std::vector<std::string>{"--autoconnect"} : std::vector<std::string>{});
        ASSERT_TRUE(synthPortsUp()) << synthErrors();
        ASSERT_TRUE(waitFor([&] { return synthErrors().find("output latency") != std::string::npos; }));
        EXPECT_EQ(synth.stop(signal), 0) << synthErrors();
        EXPECT_NE(synthErrors().find("JACK at 48000 Hz, 512-frame periods, output latency 1024 frames (21.3 ms); "
                                     "MIDI from JACK port Quorbell:midi_in"),
                  std::string::npos)
            << synthErrors();
        EXPECT_TRUE(waitFor([&] { return jack_port_by_name(observer, "Quorbell:out_left") == nullptr; }))
            << "the ports outlived the program";
    }
}

TEST_F(JackProgram, EndsWithAMessageWhenTheServerGoesAway) {
    startSynth({});
    // Playing: past the start line, which comes once the client is active.
    ASSERT_TRUE(waitFor([&] { return synthErrors().find("output latency") != std::string::npos; })) << synthErrors();
    jack_client_close(observer);
    observer = nullptr;
    jackd.stop(SIGTERM, 20000ms);
    EXPECT_EQ(synth.wait(), 1);
    EXPECT_NE(synthErrors().find("quorbell-synth: the JACK server went away"), std::string::npos) << synthErrors();
}

TEST_F(JackProgram, ConnectsAJackMidiSourceAtStart) {
    jack_port_t *source = jack_port_register(observer, "keyboard", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(jack_activate(observer), 0);
    startSynth({"-q", "--connect", jack_port_name(source)});
    ASSERT_TRUE(synthPortsUp()) << synthErrors();
    EXPECT_TRUE(waitFor([&] { return jack_port_connected_to(source, "Quorbell:midi_in") != 0; })) << synthErrors();
    EXPECT_EQ(synth.stop(SIGTERM), 0) << synthErrors();
}

TEST_F(JackProgram, RefusesAPortThatDoesNotExist) {
    startSynth({"-q", "--connect", "nobody:out"});
    EXPECT_EQ(synth.wait(), 1);
    EXPECT_NE(synthErrors().find("no JACK port 'nobody:out' (see jack_lsp)"), std::string::npos) << synthErrors();
    EXPECT_EQ(jack_port_by_name(observer, "Quorbell:out_left"), nullptr);
}

TEST_F(JackProgram, KeepsPlayingThroughAFloodAndSysexOfAnyLength) {
    startSynth({"-q"});
    ASSERT_TRUE(synthPortsUp()) << synthErrors();
    // Three messages a frame, 144,000 a second, for half a second, with SysEx long and
    // short among them.
    std::vector<Scheduled> flood;
    const uint32_t frames = Rate / 2;
    for (uint32_t frame = 0; frame < frames - Period; ++frame) {
        const uint8_t channel = uint8_t(frame % 16);
        const uint8_t key = uint8_t(36 + frame % 48);
        flood.push_back({frame, {uint8_t(0x90 | channel), key, 100}});
        flood.push_back({frame, {uint8_t(0x80 | channel), key, 0}});
        flood.push_back({frame, {uint8_t(0xB0 | channel), 7, uint8_t(frame % 128)}});
        if (frame % 4096 == 0) {
            std::vector<uint8_t> sysex(frame % 8192 == 0 ? 2000 : 2, 0x55);
            sysex.front() = 0xF0;
            sysex.back() = 0xF7;
            flood.push_back({frame, sysex});
        }
    }
    flood.push_back({frames - Period, {0x90, 72, 127}});
    ASSERT_TRUE(playAndRecord(flood, frames + 4 * Period));
    EXPECT_GT(loudestLeft(frames - Period), 0.0f) << "the last note did not sound";
    EXPECT_EQ(synth.stop(SIGTERM), 0) << synthErrors();
}

TEST_F(JackProgram, PlaysFromTheAlsaSequencerAndTakesSysexOfAnyLength) {
    if (access("/dev/snd/seq", R_OK | W_OK) != 0) GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq)";
    startSynth({"-q", "--midi", "alsa"});
    ASSERT_TRUE(synthPortsUp()) << synthErrors();
    snd_seq_t *sequencer = nullptr;
    ASSERT_GE(snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_OUTPUT, 0), 0);
    const int port = snd_seq_create_simple_port(sequencer, "test", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_addr_t synthesizer{};
    ASSERT_GE(snd_seq_parse_address(sequencer, &synthesizer, "Quorbell:0"), 0);
    ASSERT_GE(snd_seq_connect_to(sequencer, port, synthesizer.client, synthesizer.port), 0);
    const auto send = [&](snd_seq_event_t event) {
        snd_seq_ev_set_source(&event, port);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        snd_seq_event_output_direct(sequencer, &event);
    };
    std::thread player([&] {
        std::vector<uint8_t> sysex(100000, 0x22);
        sysex.front() = 0xF0;
        sysex.back() = 0xF7;
        snd_seq_event_t event{};
        snd_seq_ev_set_sysex(&event, sysex.size(), sysex.data());
        send(event);
        std::this_thread::sleep_for(200ms);
        snd_seq_ev_clear(&event);
        snd_seq_ev_set_noteon(&event, 0, 60, 100);
        send(event);
    });
    // The sequencer's messages are placed by the clock, which freewheeling would outrun.
    playAndRecord({}, Rate / 2, Pace::RealTime, false);
    player.join();
    snd_seq_close(sequencer);
    EXPECT_GT(loudestLeft(), 0.01f) << "the sequencer's note did not sound";
    EXPECT_EQ(synth.stop(SIGINT), 0) << synthErrors();
}

TEST(SynthProgram, SaysWhenThereIsNoJackServer) {
    const fs::path errors = fs::temp_directory_path() / ("quorbell-synth-" + std::to_string(getpid()) + ".txt");
    Child synth;
    synth.start({QUORBELL_SYNTH_PROGRAM, "-q"}, errors, "quorbell-no-such-server");
    EXPECT_EQ(synth.wait(), 1);
    EXPECT_EQ(readFile(errors),
              "quorbell-synth: no JACK server is running (start one, or play through --alsa-device)\n");
    fs::remove(errors);
}

TEST(SynthProgram, RefusesABadBankAndAMissingAlsaDeviceBeforePlaying) {
    const fs::path bank = fs::temp_directory_path() / ("quorbell-bad-" + std::to_string(getpid()) + ".bnk");
    const fs::path errors = bank.string() + ".txt";
    std::ofstream(bank) << "not a bank";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"--bank", bank.string()}, 1, bank.string() + ": not an AdLib BNK instrument bank this synthesizer can use"},
        {{"--bank", "/nonexistent/x.bnk"}, 1, "/nonexistent/x.bnk: cannot open: No such file or directory"},
        {{"--alsa-device", "hw:97"}, 1, "cannot open ALSA device 'hw:97'"},
        {{"--drums", "11"}, 2, "--drums must be 10 or 16, not '11'"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), QUORBELL_SYNTH_PROGRAM);
        Child synth;
        synth.start(arguments, errors, "quorbell-no-such-server");
        EXPECT_EQ(synth.wait(), c.status) << c.message;
        EXPECT_NE(readFile(errors).find("quorbell-synth: " + c.message), std::string::npos) << readFile(errors);
    }
    fs::remove(bank);
    fs::remove(errors);
}

}  // namespace
}  // namespace quorbell
