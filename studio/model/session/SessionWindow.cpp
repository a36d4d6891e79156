// The studio window's seams on the session: the demo songs.

#include "studio/model/session/Session.h"

namespace quorl::studio {

const std::vector<Session::DemoSong>& Session::demoSongs() {
    static const std::vector<DemoSong> songs{
        {"Vigil", "A hymn: organ, choir, flute and cello over slow drums and an 808."},
        {"Daybreak", "Euphoric house: supersaw chords, piano and a pumping four-on-the-floor."},
        {"Night Bus", "Late-night trip-hop: dusty breakbeat, Rhodes, upright bass and a muted trumpet."},
    };
    return songs;
}

void Session::openDemoSong(const DemoSong& song) {
    // The demo projects ship with the demo song feature; until then no build has them.
    show("\u201C" + song.name + "\u201D is missing from this build", Notice::Tone::warning);
}

} // namespace quorl::studio
