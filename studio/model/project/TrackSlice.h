#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

// What one track header or mixer strip draws, gathered from across the state.
struct TrackSlice {
    std::vector<Processor> devices; // in stage order
    std::vector<Send> sends;
    std::map<std::string, std::string> sendNames; // send id to its bus's name
    bool silenced = false;
    int takeLanes = 0;
    int feeds = 0;
    std::optional<std::string> outputName;
    std::optional<std::string> sourceName;
    bool gainAutomated = false;
    bool panAutomated = false;
    bool freezeBlocked = false;
    bool nameShortensInMiddle = false;
    friend bool operator==(const TrackSlice&, const TrackSlice&) = default;
};

// The slices of the last state asked for, made again only when what they show may differ:
// the tracks' names, routing, mute and solo, the devices, sends, takes and automation, and
// which tracks hold a clip. A fader move or a clip edit keeps them, whatever the song's size.
class TrackSliceCache {
public:
    const std::map<std::string, TrackSlice>& slices(const ProjectState& state);

private:
    // What of a track its own and the others' slices read.
    struct TrackKey {
        std::string id;
        std::string name;
        bool muted = false;
        bool soloed = false;
        std::optional<std::string> output;
        std::optional<InstrumentOutput> source;
        friend bool operator==(const TrackKey&, const TrackKey&) = default;
    };
    struct Made {
        TrackList tracks;
        std::vector<TrackKey> keys;
        SharedList<Processor> processors;
        SharedList<Send> sends;
        ClipList<AudioClip> audioClips, takes;
        ClipList<MidiClip> midiClips, midiTakes;
        SharedList<AutomationLane> automation;
        std::vector<bool> holdsClips;
        std::map<std::string, TrackSlice> slices;
    };
    static std::vector<TrackKey> keysOf(const ProjectState& state);
    // `keys` were taken from the tracks of `before`.
    static bool sameKeys(const std::vector<TrackKey>& keys, const TrackList& before, const ProjectState& state);
    std::optional<Made> made_;
};

} // namespace quorl::studio
