/*
 * Sends one note through the machine's real sequencer and checks that MidiInput hands it back
 * decoded. A second client, opened by the test, finds the input's port by name, connects to it and
 * sends a note-on straight to that address. The note comes back through a callback, so a mutex and
 * a condition variable pass it to the waiting test body.
 */
#include "studio/model/input/MidiInput.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace quorl::studio;

namespace {

// Runs only where the machine has a sequencer; a second client of the test plays the source.
TEST(AlsaMidiSystem, AppearsToOthersAndTurnsANoteIntoWords) {
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0) GTEST_SKIP() << "no ALSA sequencer on this machine";
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<MidiInput::Note> notes;
    // Declared after the mutex, the condition and the vector its callback refers to, so it is
    // destroyed before them.
    auto input = MidiInput::make(
        [&](const MidiInput::Note& note) {
            std::lock_guard guard(lock);
            notes.push_back(note);
            arrived.notify_all();
        },
        [](const MidiInput::Controller&) {}, [](const std::vector<std::string>&) {}, makeAlsaMidiSystem());
    ASSERT_NE(input, nullptr);

    snd_seq_t* player = nullptr;
    ASSERT_GE(snd_seq_open(&player, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
    snd_seq_set_client_name(player, "Quorl Test Player");
    // Capabilities are seen from the other clients: they may read from this port and subscribe to
    // it, which makes it a source.
    const int out = snd_seq_create_simple_port(player, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                               SND_SEQ_PORT_TYPE_MIDI_GENERIC);
    ASSERT_GE(out, 0);

    // Our client and port are in the system's list under their names.
    int quorlClient = -1, quorlPort = -1;
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(player, client) >= 0) {
        if (std::string(snd_seq_client_info_get_name(client)) != "Quorl") continue;
        snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
        // The query returns the port after the one set here, so each client's walk starts again
        // from -1.
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(player, port) >= 0)
            if (std::string(snd_seq_port_info_get_name(port)) == "Quorl Input") {
                quorlClient = snd_seq_port_info_get_client(port);
                quorlPort = snd_seq_port_info_get_port(port);
            }
    }
    ASSERT_GE(quorlClient, 0);
    ASSERT_GE(quorlPort, 0);

    // Connected directly (the announce may not have reached the input yet).
    ASSERT_GE(snd_seq_connect_to(player, out, quorlClient, quorlPort), 0);
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_source(&event, out);
    snd_seq_ev_set_dest(&event, quorlClient, quorlPort);
    // Direct means no queue and no timestamp to wait for; the direct output call below also skips
    // the output buffer, so nothing needs draining.
    snd_seq_ev_set_direct(&event);
    snd_seq_ev_set_noteon(&event, 4, 61, 99);
    ASSERT_GE(snd_seq_event_output_direct(player, &event), 0);

    std::unique_lock guard(lock);
    // The predicate is checked before sleeping, so a note that arrived before this line still
    // counts.
    ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(10), [&] { return !notes.empty(); }));
    EXPECT_EQ(notes[0], (MidiInput::Note{61, 99, true, 4}));
    guard.unlock();
    snd_seq_close(player);
}

} // namespace
