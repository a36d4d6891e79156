#pragma once

#include "studio/model/project/Selection.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::studio {

class Session;
class TimerService;
enum class ThemeID;

// A size in points.
struct LaunchSize {
    double width = 0, height = 0;
    friend bool operator==(const LaunchSize&, const LaunchSize&) = default;
};

// The flags the studio was started with. Read once from the copied command line and never
// changed afterwards; the start-up sequence and the snapshot step read single fields.
struct LaunchOptions {
    std::optional<std::string> projectPath;
    bool demo = false;
    std::optional<std::string> demoSong;
    bool editor = false;
    std::optional<std::int64_t> editorLane;
    std::optional<std::string> pitchEditor;
    bool tempoDemo = false;
    bool warp = false;
    bool slides = false;
    bool historyMap = false;
    bool fit = false;
    bool keys = false;
    bool sampler = false;
    bool drums = false;
    bool deviceWindow = false;
    bool pads = false;
    bool padsCheck = false;
    std::optional<std::string> settingsTab;
    bool spaceCheck = false;
    bool scrollCheck = false;
    bool scrollCheckPlaying = false;
    bool resizeCheck = false;
    bool tilesCheck = false;
    bool arrangementCheck = false;
    bool pluginWindowCheck = false;
    std::optional<std::string> layoutSweep;
    bool windowOrderCheck = false;
    bool exportSheet = false; // the "--export" flag ("export" is a keyword)
    bool songInfo = false;
    bool about = false;
    bool acknowledgements = false;
    bool opening = false;
    bool openingCheck = false;
    bool accessibilityCheck = false;
    bool infoCheck = false;
    bool stringsCheck = false;
    std::optional<ThemeID> theme;
    std::optional<std::string> plugin;
    std::optional<std::string> selectTrack;
    std::optional<LowerPanel> dock;
    std::optional<LaunchSize> size;
    std::optional<std::string> snapshotPath;

    friend bool operator==(const LaunchOptions&, const LaunchOptions&) = default;

    // The record for an argument list whose first entry is the program path. Pure.
    static LaunchOptions parse(std::span<const std::string> arguments);

    // The process's record, parsed on first use from the arguments given to `setArguments`
    // (the copy `main` makes before any Qt object exists). Never changes afterwards.
    static const LaunchOptions& current();
    static void setArguments(std::vector<std::string> arguments);

    // A snapshot launch plays audio only with QUORL_SNAPSHOT_PLAY exactly "1".
    bool snapshotPlays() const;
    // Whether a built-in check runs (the opening check among them): nobody watches the screen.
    bool runsCheck() const;
    // No document, demo, settings tab, snapshot or check (other than the opening check).
    bool isOrdinaryLaunch() const;

    // Turns the options into session actions at the end of start-up, in a fixed order: theme,
    // document, selection, panels, windows, the demonstration scenes, a plug-in, silent playback
    // for a snapshot that plays, and last the snapshot schedule, which puts `snapshotStep` on the
    // timers after the snapshot delay. A step whose object is missing does nothing.
    void apply(Session& session, TimerService& timers, std::function<void()> snapshotStep) const;
};

// The delay before the snapshot step from QUORL_SNAPSHOT_DELAY's text: none when absent or not a
// finite number; a negative delay counts as none. The step itself waits for the first paint.
double snapshotDelaySeconds(const char* text);

// What a command line asks before the studio opens anything: to start, to print the launch
// options or the version, or to stop on a mistake whose one-line text is `problem`.
struct CommandLineAnswer {
    enum class Kind { start, help, version, mistake };
    Kind kind = Kind::start;
    std::string problem;
    friend bool operator==(const CommandLineAnswer&, const CommandLineAnswer&) = default;
};

// Reads an argument list whose first entry is the program path against the options `parse`
// reads. "--help" or "--version" answers at once; a word of two dashes that is none of them, or
// an option whose value is absent (or is itself an option), is a mistake. Qt's and the desktop's
// own options ("-style", "-session", "-platform", "-display", "-name", "-title", "-reverse",
// "-qwindowgeometry", "-qwindowtitle", "-stylesheet", with one dash or two) pass with their
// value, and every other word, one-dash words among them, is left alone, as `parse` leaves it;
// everything after "--files" is a document. Pure.
CommandLineAnswer readCommandLine(std::span<const std::string> arguments);

// The arguments Qt is given: the program path, then those of Qt's and the desktop's own options
// before "--files", each with one dash and its value as a word of its own. Pure.
std::vector<std::string> toolkitArguments(std::span<const std::string> arguments);

// The text "--help" prints: a usage line, then one line for every launch option.
std::string launchHelp();
// The line "--version" prints: the product's name, its version and build number.
std::string launchVersion();
// The hint after a mistake on the command line.
inline constexpr std::string_view launchHelpHint = "Run \"QuorlMac --help\" to see the launch options.";

} // namespace quorl::studio
