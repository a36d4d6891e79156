#pragma once

// What the fixture CLAP plug-ins saw and what they are told to do, shared between the fixture
// bundles and the tests. The tests reach a bundle's probe through `quorl_fixture_probe`, looked
// up in the very image the host loaded (dlopen with RTLD_NOLOAD).

#include <cstdint>

namespace quorl::test::clapfixture {

inline constexpr const char* kInstrument = "org.quorl.fixture.instrument";
inline constexpr const char* kMidiOnly = "org.quorl.fixture.midi-only";
inline constexpr const char* kNoteEffect = "org.quorl.fixture.note-effect";
inline constexpr const char* kEffect = "org.quorl.fixture.effect";
inline constexpr const char* kWide = "org.quorl.fixture.wide";
inline constexpr const char* kSilent = "org.quorl.fixture.silent";  // does nothing; listed without a name
inline constexpr const char* kNoOutput = "org.quorl.fixture.no-output";
inline constexpr const char* kRefuseActivate = "org.quorl.fixture.refuse-activate";
inline constexpr const char* kRefuseInit = "org.quorl.fixture.refuse-init";
inline constexpr const char* kUnlisted = "org.quorl.fixture.unlisted";  // created, but no descriptor

// Parameter ids of the fixtures with parameters.
inline constexpr std::uint32_t kGain = 10;    // 0 to 2, default 1
inline constexpr std::uint32_t kMode = 20;    // stepped 0 to 4, default 2
inline constexpr std::uint32_t kMeter = 30;   // read-only, hidden
inline constexpr std::uint32_t kBypass = 40;  // stepped 0 to 1, the bypass switch
// The many-parameters bundle lists kManyCount in all: the four above, then ids kManyFirst up.
inline constexpr std::uint32_t kManyCount = 1000;
inline constexpr std::uint32_t kManyFirst = 1000;

struct RecordedEvent {
    std::uint16_t type;
    std::uint32_t time;
    std::int32_t noteId;
    std::int16_t port, channel, key;
    std::int32_t expressionId;
    std::uint32_t paramId;
    double value;  // velocity, expression value or parameter value
    std::uint8_t midi[3];
};

struct OutputEvent {
    std::uint16_t type;  // a CLAP core event type
    std::uint32_t time;
    std::uint32_t paramId;
    double value;         // parameter value or note velocity
    std::int16_t channel, key;
    std::uint8_t midi[3];
    std::uint16_t space;  // 0 for the core space
};

enum Request : int { kRequestCallback = 0, kRequestFlush = 1, kRequestResize = 2 };

struct Probe {
    int initCalls;
    // Processing
    int startCalls;
    int refuseStarts;  // refuse this many start_processing calls
    bool processError;
    std::uint32_t lastFrames;
    std::int64_t lastSteadyTime;
    std::uint32_t eventCount;
    RecordedEvent events[2048];
    std::uint32_t inputPorts, outputPorts;
    std::uint32_t inputChannels[8], outputChannels[8];
    std::uint32_t transportFlags;
    std::int64_t songBeats, songSeconds, loopStartBeats, loopEndBeats, barStart;
    double tempo;
    std::int32_t barNumber;
    std::uint16_t tsigNum, tsigDenom;
    int resetCalls;
    // Output events pushed in the next process or flush
    std::uint32_t emitCount;
    OutputEvent emit[64];
    bool emitResults[64];
    // Parameters and the main thread
    int flushCalls;
    std::uint32_t flushEventCount;
    std::uint32_t flushLastId;
    double flushLastValue;
    int mainThreadCalls;
    std::uint32_t lastTextId;
    double lastTextValue;
    // Render mode and latency
    int renderMode;
    int renderCalls;
    std::uint32_t latency;
    // State: saved in three writes; loaded four bytes at a time up to loadLimit
    char state[64];
    std::uint32_t stateSize;
    std::uint32_t loadLimit;
    std::uint32_t loadedSize;
    char loaded[64];
    bool refuseLoad;
    // Presets
    char presetFolder[1024];
    int loadedKind;
    char loadedLocation[1024];
    char loadedKey[256];
    bool refusePreset;
    // Editor: the calls made on the gui extension, in order, joined by spaces
    char guiCalls[2048];
    bool guiGetSize;
    std::uint32_t guiWidth, guiHeight;
    bool guiCanResize;
    bool guiRefuseParent;
    std::uint32_t adjustWidth, adjustHeight;
    std::uint64_t parentWindow;
    bool guiKeepRegistrations;  // leave the timer and fd registered at destroy
    bool timerRegistered, fdRegistered;
    int timerFires, fdFires;
    int fdPipe[2];
    std::uint32_t lastSetWidth, lastSetHeight;
    bool lastResizeAnswer;
};

} // namespace quorl::test::clapfixture

extern "C" quorl::test::clapfixture::Probe* quorl_fixture_probe();
// Makes `kind` (a Request) through the host the last instance was created with, from a new
// thread (waiting for it) or from the calling one; returns the host's answer.
extern "C" bool quorl_fixture_request(int kind, std::uint32_t width, std::uint32_t height, bool onThisThread);
struct clap_host;
// The host the last instance was created with.
extern "C" const clap_host* quorl_fixture_host();
