// Live notes and controllers, and the audio input device, through the public header. The
// queued records are read back by draining the instrument bank's queues in place of the
// audio thread, which does not run: nothing pumps the scripted device unless a test does.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/interface/EngineHandle.h"

namespace {

using quorl::instrument::LiveNote;

// Sends live events to a single track, "keys", through short wrappers that leave their outcome in
// the fixture's result. Messages checked after a wrapper call are therefore those of the latest
// call.
class LiveInput : public EngineHandle {
protected:
    void SetUp() override { addTrack("keys", 2); }

    // Takes records until the queue reports none left, so a second drain returns just what was
    // queued since the first. It stands in for the consumer and must not run while another thread
    // pumps the device.
    std::vector<LiveNote> drainAuditions() {
        std::vector<LiveNote> notes;
        LiveNote note;
        while (project->engine.instrumentBank().takeAudition(note)) notes.push_back(note);
        return notes;
    }
    std::vector<LiveNote> drainRemote() {
        std::vector<LiveNote> notes;
        LiveNote note;
        while (project->engine.instrumentBank().takeRemote(note)) notes.push_back(note);
        return notes;
    }
    // An unknown track gives 0, so a test that compares targets first has to check that this one
    // is not 0.
    std::uint32_t target() const { return project->engine.bridge->targetFor(quorl::domain::EntityId("keys")).value_or(0); }

    quorl_status note(std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity, bool on,
                      const char* track = "keys") {
        return quorl_project_audition_note_on_channel(project.get(), track, channel, pitch, velocity, on, &result);
    }
    quorl_status controller(std::uint8_t channel, std::uint16_t number, std::uint8_t key, std::uint16_t value,
                            const char* track = "keys") {
        return quorl_project_audition_controller_on_channel(project.get(), track, channel, number, key, value, &result);
    }
    quorl_status remote(std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity, bool on,
                        std::uint16_t number, std::uint16_t value, const char* track = "keys") {
        return quorl_project_remote_live_event(project.get(), track, channel, pitch, velocity, on, number, value,
                                               &result);
    }
    // A job no progress call has collected: the export runs as far as every live call can tell.
    void beginExport() {
        // Both the job and the flag are set because the calls look at different ones: the audition
        // calls at the job, the remote call at the flag. Setting one alone would refuse only half
        // of them.
        project->exportJob = std::make_unique<quorl_project::ExportJob>();
        project->exporting.store(true);
    }
};

// The fields of a record as one line, so a mismatch shows the whole record.
std::string fields(const LiveNote& n) {
    // A ten-digit target, three-digit bytes, a controller of -32768 and a value of 65535 come to
    // 97 characters, so such a record fits without being cut.
    char line[128];
    std::snprintf(line, sizeof line, "target %u pitch %u velocity %u on %u controller %d value %u channel %u key %u",
                  n.trackKey, n.pitch, n.velocity, n.on, n.controller, n.value, n.channel, n.key);
    return line;
}

// When several things are wrong at once, the status must name the first in a fixed order:
// arguments, then a running export, then the track. Each stage below sets up a later fault as
// well, to show that the earlier one wins.
TEST_F(LiveInput, ArgumentsAreCheckedBeforeTheExportAndTheExportBeforeTheTrack) {
    quorl_project* p = project.get();
    const char* noteMessage = "Track, pitch, and velocity are required";
    const char* controllerMessage = "Track, controller and value are required";
    const char* remoteMessage = "Track and a valid note or controller are required";
    struct Case {
        const char* name;
        std::function<quorl_status(quorl_result*)> call;
        const char* message;
    };
    // Each row has one bad argument and is otherwise acceptable. The numeric ones lie just outside
    // the accepted values: channel 16 after 15, key and velocity 128 after 127, bend 16384 after
    // 16383, controller 131 after 130. For the remote call 65535 means a note, so 65534 is refused
    // as a controller number.
    const Case cases[] = {
        {"note: channel 16", [&](quorl_result* r) { return quorl_project_audition_note_on_channel(p, "keys", 16, 60, 90, true, r); }, noteMessage},
        {"note: key 128", [&](quorl_result* r) { return quorl_project_audition_note_on_channel(p, "keys", 0, 128, 90, true, r); }, noteMessage},
        {"note: velocity 128", [&](quorl_result* r) { return quorl_project_audition_note_on_channel(p, "keys", 0, 60, 128, false, r); }, noteMessage},
        {"note: empty track", [&](quorl_result* r) { return quorl_project_audition_note_on_channel(p, "", 0, 60, 90, true, r); }, noteMessage},
        {"note: no project", [&](quorl_result* r) { return quorl_project_audition_note_on_channel(nullptr, "keys", 0, 60, 90, true, r); }, noteMessage},
        {"controller: 131", [&](quorl_result* r) { return quorl_project_audition_controller_on_channel(p, "keys", 0, 131, 0, 0, r); }, controllerMessage},
        {"controller: bend 16384", [&](quorl_result* r) { return quorl_project_audition_controller_on_channel(p, "keys", 0, 128, 0, 16384, r); }, controllerMessage},
        {"controller: cc 7 at 128", [&](quorl_result* r) { return quorl_project_audition_controller_on_channel(p, "keys", 0, 7, 0, 128, r); }, controllerMessage},
        {"controller: key 128", [&](quorl_result* r) { return quorl_project_audition_controller_on_channel(p, "keys", 0, 130, 128, 1, r); }, controllerMessage},
        {"controller: channel 16", [&](quorl_result* r) { return quorl_project_audition_controller_on_channel(p, "keys", 16, 7, 0, 1, r); }, controllerMessage},
        {"controller: null track", [&](quorl_result* r) { return quorl_project_audition_controller_on_channel(p, nullptr, 0, 7, 0, 1, r); }, controllerMessage},
        {"remote: controller 65534", [&](quorl_result* r) { return quorl_project_remote_live_event(p, "keys", 0, 60, 90, true, 65534, 0, r); }, remoteMessage},
        {"remote: controller 131", [&](quorl_result* r) { return quorl_project_remote_live_event(p, "keys", 0, 60, 0, false, 131, 0, r); }, remoteMessage},
        {"remote: cc 1 at 128", [&](quorl_result* r) { return quorl_project_remote_live_event(p, "keys", 0, 0, 0, false, 1, 128, r); }, remoteMessage},
        {"remote: note velocity 128", [&](quorl_result* r) { return quorl_project_remote_live_event(p, "keys", 0, 60, 128, true, 65535, 0, r); }, remoteMessage},
        {"remote: channel 16", [&](quorl_result* r) { return quorl_project_remote_live_event(p, "keys", 16, 60, 90, true, 65535, 0, r); }, remoteMessage},
    };
    // With an export running, so each refusal shows that the arguments come first.
    beginExport();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorl_result r{};
        // A revision other than 0 beforehand shows that a refusal resets the field and does not
        // merely leave it alone.
        r.revision = 7;
        EXPECT_EQ(c.call(&r), QUORL_STATUS_INVALID_ARGUMENT);
        EXPECT_STREQ(r.message, c.message);
        EXPECT_EQ(r.revision, 0u);
        // The result is optional: with null the status is still the same.
        EXPECT_EQ(c.call(nullptr), QUORL_STATUS_INVALID_ARGUMENT);
    }
    // Then the export, before the track.
    EXPECT_EQ(note(0, 60, 90, true, "nowhere"), QUORL_STATUS_UNAVAILABLE);
    // The track "nowhere" would give NOT_FOUND by itself, so UNAVAILABLE here proves the export is
    // checked first.
    EXPECT_STREQ(result.message, "Exporting");
    EXPECT_EQ(controller(0, 7, 0, 1, "nowhere"), QUORL_STATUS_UNAVAILABLE);
    EXPECT_EQ(remote(0, 60, 90, true, 65535, 0, "nowhere"), QUORL_STATUS_UNAVAILABLE);

    // The audition calls follow the job, the remote call the flag.
    project->exportJob->collected = true;
    // With the job collected but the flag still up, the audition goes through and the remote call
    // is refused. Lowering the flag then opens the remote call too.
    EXPECT_EQ(note(0, 60, 90, true), QUORL_STATUS_OK);
    EXPECT_EQ(remote(0, 60, 90, true, 65535, 0), QUORL_STATUS_UNAVAILABLE);
    project->exporting.store(false);
    EXPECT_EQ(remote(0, 60, 90, true, 65535, 0), QUORL_STATUS_OK);
    EXPECT_EQ(note(0, 60, 90, true, "nowhere"), QUORL_STATUS_NOT_FOUND);
    EXPECT_STREQ(result.message, "Track has no instrument");
    EXPECT_EQ(result.revision, 0u);
    // Of all the calls above, one audition and one remote event were accepted, and the queues hold
    // exactly these.
    EXPECT_EQ(drainAuditions().size(), 1u) << "a refused call leaves nothing queued";
    EXPECT_EQ(drainRemote().size(), 1u);
}

// Sends edge values through the three calls and compares whole records, in order. In a record,
// controller -1 marks a note; a controller record carries pitch, velocity and on as 0.
TEST_F(LiveInput, EachCallQueuesOneRecordWithTheVelocityAndControllerRules) {
    // Read before any event, to show at the end that live playing leaves the project's revision
    // alone.
    const std::uint64_t base = revision();
    ASSERT_EQ(note(3, 60, 0, true), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Note queued");
    EXPECT_EQ(result.revision, 0u);
    ASSERT_EQ(note(3, 60, 0, false), QUORL_STATUS_OK);
    ASSERT_EQ(note(15, 127, 127, true), QUORL_STATUS_OK);
    ASSERT_EQ(controller(2, 128, 9, 16383), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Controller queued");
    ASSERT_EQ(controller(1, 130, 64, 127), QUORL_STATUS_OK);
    const std::uint32_t t = target();
    // Without this check a failed lookup would put 0 in the expected records and blur what a
    // mismatch means.
    ASSERT_NE(t, 0u);
    const auto line = [&](std::uint8_t pitch, std::uint8_t velocity, std::uint8_t on, int number, std::uint16_t value,
                          std::uint8_t channel, std::uint8_t key) {
        // The values are given in the declaration order of LiveNote, so a reordering of its fields
        // has to be followed here.
        return fields(LiveNote{t, pitch, velocity, on, static_cast<std::int16_t>(number), value, channel, key});
    };
    std::vector<std::string> queued;
    for (const LiveNote& n : drainAuditions()) queued.push_back(fields(n));
    EXPECT_EQ(queued, (std::vector<std::string>{
                          line(60, 100, 1, -1, 0, 3, 0),  // a note-on at velocity 0 plays at 100
                          line(60, 0, 0, -1, 0, 3, 0),    // an off keeps its 0
                          line(127, 127, 1, -1, 0, 15, 0),
                          line(0, 0, 0, 128, 16383, 2, 9),
                          line(0, 0, 0, 130, 127, 1, 64),
                      }));

    // 65535 selects a note, so the value 999 is dropped and stored as 0. The note-on at velocity 0
    // becomes 100, the same rule as for auditions.
    ASSERT_EQ(remote(4, 62, 0, true, 65535, 999), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Queued");
    // With a controller number the note arguments change meaning: velocity 127 and on are dropped,
    // and for controller 130 the pitch argument 48 ends up in the key field.
    ASSERT_EQ(remote(0, 48, 127, true, 130, 33), QUORL_STATUS_OK);
    ASSERT_EQ(remote(0, 0, 0, false, 128, 16383), QUORL_STATUS_OK);
    queued.clear();
    for (const LiveNote& n : drainRemote()) queued.push_back(fields(n));
    EXPECT_EQ(queued, (std::vector<std::string>{
                          line(62, 100, 1, -1, 0, 4, 0),  // a note: the value is not used
                          line(0, 0, 0, 130, 33, 0, 48),  // poly pressure takes its key from the key argument
                          line(0, 0, 0, 128, 16383, 0, 0),
                      }));
    EXPECT_TRUE(drainAuditions().empty()) << "the remote queue is its own";
    EXPECT_EQ(revision(), base) << "nothing is committed";
}

// Fills each queue to its exact capacity without a consumer, then checks the first call past it.
// Capacities are 256 for auditions and 512 for remote events.
TEST_F(LiveInput, FullQueuesRefuseWithStatusFive) {
    // Notes and controllers alternate because they share one queue: 128 of each fill it, and then
    // both kinds are refused.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(i % 2 == 0 ? note(0, 60, 90, true) : controller(0, 7, 0, 64), QUORL_STATUS_OK) << i;
    EXPECT_EQ(note(0, 60, 90, true), QUORL_STATUS_REALTIME);
    EXPECT_STREQ(result.message, "Live note queue is full");
    // The status is the same as for the note, but the text differs between the two calls.
    EXPECT_EQ(controller(0, 7, 0, 64), QUORL_STATUS_REALTIME);
    EXPECT_STREQ(result.message, "Live queue is full");
    EXPECT_EQ(note(0, 60, 90, true, "nowhere"), QUORL_STATUS_NOT_FOUND) << "the track is looked at first";

    // The audition queue is still full at this point, so 512 accepted events also show that the
    // remote queue has room of its own.
    for (int i = 0; i < 512; ++i) ASSERT_EQ(remote(0, 60, 90, i % 2 == 0, 65535, 0), QUORL_STATUS_OK) << i;
    EXPECT_EQ(remote(0, 60, 90, true, 65535, 0), QUORL_STATUS_REALTIME);
    EXPECT_STREQ(result.message, "Live queue is full");

    // The refused calls left nothing behind: exactly the 256 accepted records come out.
    EXPECT_EQ(drainAuditions().size(), 256u);
    EXPECT_EQ(note(0, 60, 90, true), QUORL_STATUS_OK) << "room again once the audio side took them";
}

// Checks the whole path from the public call to the sound: the queued note is taken by the next
// rendered block and reaches the output.
TEST_F(LiveInput, ANoteQueuedBetweenTwoBlocksIsHeardInTheNextBlock) {
    startEngine();
    // The recording is cleared before the pump, so the peak belongs to this one block of 512
    // frames and not to earlier ones.
    const auto loudest = [&]() {
        device->clearRecording();
        EXPECT_EQ(device->pump(512), 0);
        const std::vector<float> left = device->recordedLeft();
        float peak = 0.0f;
        for (float v : left) peak = std::max(peak, std::fabs(v));
        return peak;
    };
    // Silence first, so that the sound in the next block can only come from the note.
    EXPECT_EQ(loudest(), 0.0f);
    ASSERT_EQ(note(0, 60, 110, true), QUORL_STATUS_OK);
    EXPECT_GT(loudest(), 0.001f) << "the track's instrument (the built-in keys) plays it";
}

// The remote queue is written from the remote's own thread while the main thread auditions and
// blocks take both queues on a third.
class LiveInputThreads : public LiveInput {};

// Meant above all for a run under a thread checker: two producers and one consumer work at the
// same time, each producer on its own queue. No order or count of records is checked, just that
// each call ends as queued or full.
TEST_F(LiveInputThreads, RemoteEventsAuditionsAndBlocksEachRunOnTheirOwnThread) {
    startEngine();
    quorl_project* p = project.get();
    std::atomic<bool> stop{false};
    // Counted from two threads, so it is atomic, and it is checked once both producers are done.
    std::atomic<int> refused{0};
    // A full queue is a normal outcome here, since 2000 events may outrun the blocks that empty a
    // queue of 256 or 512. Any other status counts as an error.
    const auto queuedOrFull = [&](quorl_status status) {
        if (status != QUORL_STATUS_OK && status != QUORL_STATUS_REALTIME) refused.fetch_add(1);
    };
    // This thread alone pumps the device, so both queues have a single consumer.
    std::thread audio([&] {
        while (!stop.load()) device->pump(128);
    });
    std::thread remoteQueue([&] {
        for (int i = 0; i < 2000; ++i) {
            // Each call gets a local result. The fixture's own result would be written from two
            // threads at once.
            quorl_result r{};
            // Pitches run from 60 to 71. Every third event is controller 7 at value 64, the others
            // are notes, on for even i and off for odd.
            queuedOrFull(quorl_project_remote_live_event(p, "keys", 0, static_cast<std::uint8_t>(60 + i % 12), 90,
                                                         i % 2 == 0, i % 3 == 0 ? 7 : 65535, 64, &r));
        }
    });
    for (int i = 0; i < 2000; ++i) {
        quorl_result r{};
        // Even steps are notes, on when i is a multiple of 4 and off otherwise; odd steps bend the
        // pitch to 8192.
        queuedOrFull(i % 2 == 0 ? quorl_project_audition_note_on_channel(p, "keys", 1, 64, 80, i % 4 == 0, &r)
                                : quorl_project_audition_controller_on_channel(p, "keys", 1, 128, 0, 8192, &r));
    }
    // The remote thread ends before stop is set, so blocks keep emptying the queues while events
    // still arrive. Both threads are joined before the locals they captured by reference go away.
    remoteQueue.join();
    stop.store(true);
    audio.join();
    EXPECT_EQ(refused.load(), 0);
}

// ---------------------------------------------------------------- the audio input device

class InputDevice : public EngineHandle {
protected:
    // Points the project at the scripted device's input, so opening it never reaches the system's
    // sound. The format has four channels, more than the project takes, and the latency parts add
    // up to 441 + 0 + 441 = 882 frames.
    void SetUp() override {
        project->inputDevice = &device->input();
        device->setDefaultInput(quorl::platform::AudioDeviceIdentity{"mic", "Desk microphone"});
        device->setInputFormat({44100.0, 4});
        device->setInputLatency(441, 0, 441);
    }
    // This call answers 0 for success and 1 for a refusal, as a plain number.
    quorl_input_info info() {
        quorl_input_info out{};
        EXPECT_EQ(quorl_project_input_info(project.get(), &out), 0);
        return out;
    }
};

TEST_F(InputDevice, InfoBeforeAnyOpenReportsNothing) {
    const quorl_input_info before = info();
    EXPECT_EQ(before.size, sizeof(quorl_input_info));
    EXPECT_EQ(before.open, 0);
    EXPECT_EQ(before.sample_rate, 0.0);
    EXPECT_EQ(before.channels, 0u);
    EXPECT_EQ(before.latency_frames, 0u);
    // With no device the name is an empty text and not null, so a caller can read it without a
    // check.
    ASSERT_NE(before.name, nullptr);
    EXPECT_STREQ(before.name, "");
    EXPECT_EQ(before.name_length, 0u);
    EXPECT_EQ(quorl_project_input_peak(project.get()), 0.0f);

    // A size of 5 that survives the call shows that nothing is written when the project is null.
    quorl_input_info untouched{};
    untouched.size = 5;
    EXPECT_EQ(quorl_project_input_info(nullptr, &untouched), 1);
    EXPECT_EQ(untouched.size, 5u);
    EXPECT_EQ(quorl_project_input_info(project.get(), nullptr), 1);
    EXPECT_EQ(quorl_project_input_peak(nullptr), 0.0f);
    // Closing is accepted with no project and with an input that was never opened. Neither call
    // gives an answer, so it is enough that they return.
    quorl_project_input_close(nullptr);
    quorl_project_input_close(project.get());
    EXPECT_EQ(quorl_project_input_open(nullptr, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Valid project is required");
}

TEST_F(InputDevice, OpenReportsTheDeviceAndAPeakIsTakenOnce) {
    ASSERT_EQ(quorl_project_input_open(project.get(), &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Input open");
    EXPECT_EQ(result.revision, 0u);
    const quorl_input_info opened = info();
    EXPECT_EQ(opened.open, 1);
    EXPECT_EQ(opened.sample_rate, 44100.0);
    EXPECT_EQ(opened.channels, 2u) << "at most two of its four";
    EXPECT_STREQ(opened.name, "Desk microphone");
    EXPECT_EQ(opened.name_length, std::string("Desk microphone").size());
    // 882 of its frames in, the scripted output's figures out: more than the input alone.
    EXPECT_GE(opened.latency_frames, 960u);

    // The peak is the largest magnitude over both channels, sign ignored: here 0.6, from the -0.6
    // on the left.
    const std::vector<float> left = {0.1f, -0.6f, 0.2f, 0.0f};
    const std::vector<float> right = {0.3f, 0.1f, -0.4f, 0.0f};
    ASSERT_TRUE(device->pumpInput(left.data(), right.data(), 4).has_value());
    EXPECT_FLOAT_EQ(quorl_project_input_peak(project.get()), 0.6f);
    EXPECT_EQ(quorl_project_input_peak(project.get()), 0.0f) << "taken and reset";

    // Opening again succeeds and leaves the running capture in place. The next pump feeds the
    // right-hand samples to both channels, so the peak is 0.4, from -0.4.
    ASSERT_EQ(quorl_project_input_open(project.get(), &result), QUORL_STATUS_OK) << "already open";
    ASSERT_TRUE(device->pumpInput(right.data(), right.data(), 4).has_value()) << "still capturing";
    EXPECT_FLOAT_EQ(quorl_project_input_peak(project.get()), 0.4f);

    quorl_project_input_close(project.get());
    EXPECT_EQ(info().open, 0);
    EXPECT_FALSE(device->inputRunning());
}

TEST_F(InputDevice, ARefusedOpenNamesTheCodeAndALaterOpenMaySucceed) {
    // The scripted failure applies to one open, so the second attempt below succeeds without any
    // reset in between.
    device->failNextInputOpen(-10875);
    EXPECT_EQ(quorl_project_input_open(project.get(), &result), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message,
                 "The input device could not open (status -10875). Check microphone access in system settings.");
    EXPECT_EQ(result.revision, 0u);
    EXPECT_EQ(info().open, 0);
    EXPECT_EQ(quorl_project_input_open(project.get(), &result), QUORL_STATUS_OK);
    EXPECT_EQ(info().open, 1);
}

// A close request must not cut off a take that is being recorded. The same request made after the
// take is finished does stop the device.
TEST_F(InputDevice, CloseLeavesATakeRecordingAndStopsAfterIt) {
    ASSERT_EQ(quorl_project_input_open(project.get(), &result), QUORL_STATUS_OK);
    const std::filesystem::path folder = ::testing::TempDir() + "input-close-take";
    std::filesystem::create_directories(folder);
    std::string error;
    // The take needs the device opened above and a folder that exists, hence the order of these
    // steps.
    ASSERT_TRUE(project->inputCapture->startTake(folder / "take.wav", error)) << error;
    quorl_project_input_close(project.get());
    EXPECT_EQ(info().open, 1) << "the take keeps the device";
    EXPECT_TRUE(device->inputRunning());
    project->inputCapture->finishTake();
    quorl_project_input_close(project.get());
    EXPECT_EQ(info().open, 0);
    std::filesystem::remove_all(folder);
}

TEST(InputDeviceHeadless, TheSystemsInputAnswersWithItsCode) {
    // No scripted device: the system's sound through RtAudio, which finds no input on a machine
    // without a sound card.
    quorl_project project(std::make_unique<quorl::platform::ScriptedAudioDevice>());
    quorl_result result{};
    const quorl_status status = quorl_project_input_open(&project, &result);
    // The outcome depends on the machine. A device that did open is closed before the skip,
    // because GTEST_SKIP returns from the test at once.
    if (status == QUORL_STATUS_OK) {
        quorl_project_input_close(&project);
        GTEST_SKIP() << "this machine has an input device";
    }
    EXPECT_EQ(status, QUORL_STATUS_UNAVAILABLE);
    const std::string message = result.message;
    // The code inside the message varies by system, so the text is checked on both sides of it.
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(message.rfind("The input device could not open (status ", 0), 0u) << message;
    EXPECT_NE(message.find("). Check microphone access in system settings."), std::string::npos) << message;
    quorl_input_info info{};
    ASSERT_EQ(quorl_project_input_info(&project, &info), 0);
    EXPECT_EQ(info.open, 0);
}

} // namespace
