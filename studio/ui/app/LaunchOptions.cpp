/*
 * Turns the command line into launch settings and carries them out on a session. readCommandLine()
 * judges the words against the table launchFlags and answers mistakes, help and version, while
 * LaunchOptions::parse() is lenient and passes over words it does not know. setArguments() has to
 * come before the first current(), which parses once and keeps the result. apply() opens documents
 * first and then runs the scenes on what the session holds. toolkitArguments() picks out the words
 * meant for Qt, and launchHelp() prints the same table that readCommandLine() checks against.
 */
#include "studio/ui/app/LaunchOptions.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/TimerService.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/ui/support/Brand.h"
#include "studio/ui/support/BuildConstants.h"
#include "studio/ui/app/LaunchScenes.h"
#include "studio/ui/commands/SessionCommands.h"
#include "studio/ui/support/SecondaryWindows.h"

#include <QPointer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace quorl::studio {

namespace {

// Whole numbers and decimals in the C locale's notation only: no sign "+", no spaces, and the
// whole text must read, so "74x" is no number.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, value);
    // std::from_chars stops at the first character it cannot use without calling that an error, so
    // last has to be compared with the end. A leading "-" is read: "-3" gives -3.
    if (error != std::errc{} || last != end || text.empty()) return std::nullopt;
    return value;
}

std::optional<double> finiteNumber(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, value);
    // std::from_chars also reads "inf" and "nan" as numbers; the last test turns those away.
    if (error != std::errc{} || last != end || text.empty() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Splits at each "x" and keeps the pieces that read as numbers; only the count at the end decides.
// "1200x800" gives 1200 and 800, while "1200" gives one number and so no size.
std::optional<LaunchSize> readSize(const std::string& text) {
    std::vector<double> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t cut = text.find('x', start);
        if (cut == std::string::npos) cut = text.size();
        if (cut > start)
            if (auto number = finiteNumber(std::string_view(text).substr(start, cut - start))) numbers.push_back(*number);
        // After the last piece cut is text.size(), so start moves one past it and the loop ends.
        start = cut + 1;
    }
    if (numbers.size() != 2) return std::nullopt;
    return LaunchSize{numbers[0], numbers[1]};
}

// A function-local static is built on first use, so setArguments() can be called at any time, even
// while other statics are still being set up.
std::vector<std::string>& storedArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

} // namespace

// Looks at each word in turn, the first included. The word after a flag is only peeked at, not
// skipped: in "--open song --demo" the word "song" gets its own turn and matches nothing. When a
// flag is repeated, the later value usually replaces the earlier one.
LaunchOptions LaunchOptions::parse(std::span<const std::string> arguments) {
    LaunchOptions o;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        const std::optional<std::string> next =
            i + 1 < arguments.size() ? std::optional<std::string>(arguments[i + 1]) : std::nullopt;
        if (flag == "--open") o.projectPath = next;
        else if (flag == "--demo") o.demo = true;
        else if (flag == "--demo-song") o.demoSong = next && next->rfind("--", 0) != 0 ? *next : std::string("Vigil");
        else if (flag == "--editor") o.editor = true;
        else if (flag == "--pitch-editor") o.pitchEditor = next;
        else if (flag == "--editor-lane") {
            // Asking for a lane implies the editor. A lane that does not read, such as "74x",
            // still opens the editor but leaves the lane unset.
            o.editor = true;
            o.editorLane = next ? wholeNumber(*next) : std::nullopt;
        } else if (flag == "--tempo-demo") o.tempoDemo = true;
        else if (flag == "--warp") o.warp = true;
        else if (flag == "--slides") o.slides = true;
        else if (flag == "--history-map") o.historyMap = true;
        else if (flag == "--fit") o.fit = true;
        else if (flag == "--keys") o.keys = true;
        else if (flag == "--sampler") o.sampler = true;
        else if (flag == "--drums") o.drums = true;
        else if (flag == "--device-window") o.deviceWindow = true;
        else if (flag == "--pads") o.pads = true;
        else if (flag == "--pads-check") o.padsCheck = true;
        else if (flag == "--settings") o.settingsTab = next;
        else if (flag == "--space-check") o.spaceCheck = true;
        else if (flag == "--scroll-check") o.scrollCheck = true;
        else if (flag == "--resize-check") o.resizeCheck = true;
        else if (flag == "--resize-check-playing") o.resizeCheck = o.scrollCheckPlaying = true;
        else if (flag == "--tiles-check") o.tilesCheck = true;
        else if (flag == "--arrangement-check") o.arrangementCheck = true;
        else if (flag == "--plugin-window-check") o.pluginWindowCheck = true;
        else if (flag == "--layout-sweep") o.layoutSweep = next;
        else if (flag == "--window-order-check") o.pluginWindowCheck = o.windowOrderCheck = true;
        else if (flag == "--scroll-check-playing") o.scrollCheck = o.scrollCheckPlaying = true;
        else if (flag == "--export") o.exportSheet = true;
        else if (flag == "--song-info") o.songInfo = true;
        else if (flag == "--about") o.about = true;
        else if (flag == "--acknowledgements") o.acknowledgements = true;
        else if (flag == "--opening") o.opening = true;
        else if (flag == "--opening-check") o.opening = o.openingCheck = true;
        else if (flag == "--a11y-check") o.accessibilityCheck = true;
        else if (flag == "--info-check") o.infoCheck = true;
        else if (flag == "--strings-check") o.stringsCheck = true;
        else if (flag == "--theme") o.theme = next ? themeFromRaw(*next) : std::nullopt;
        else if (flag == "--plugin") o.plugin = next;
        else if (flag == "--select") o.selectTrack = next;
        else if (flag == "--dock") o.dock = next ? lowerPanelFromRaw(*next) : std::nullopt;
        else if (flag == "--size") {
            // A size that does not read leaves o.size as it was, unlike the theme and the dock,
            // which are cleared by a name that is not known.
            if (auto size = readSize(next.value_or(std::string()))) o.size = size;
        } else if (flag == "--snapshot") o.snapshotPath = next;
    }
    return o;
}

void LaunchOptions::setArguments(std::vector<std::string> arguments) { storedArguments() = std::move(arguments); }

// The static is filled on the first call. Arguments stored after that change nothing here, and the
// reference stays good until the program ends.
const LaunchOptions& LaunchOptions::current() {
    static const LaunchOptions options = parse(storedArguments());
    return options;
}

bool LaunchOptions::snapshotPlays() const {
    if (!snapshotPath) return false;
    // The variable counts only together with a snapshot path, and only when it is exactly "1";
    // "true" or "01" does not play.
    const char* play = std::getenv("QUORL_SNAPSHOT_PLAY");
    return play != nullptr && std::string_view(play) == "1";
}

// The playing variants and the window order check need no mention: parse() sets scrollCheck,
// resizeCheck or pluginWindowCheck along with them. A new check flag of its own has to be added
// here.
bool LaunchOptions::runsCheck() const {
    return padsCheck || spaceCheck || scrollCheck || resizeCheck || tilesCheck || arrangementCheck ||
           pluginWindowCheck || layoutSweep || accessibilityCheck || infoCheck || stringsCheck || openingCheck;
}

// A snapshot, a demo, a project, a demo song or a settings tab also makes a launch not ordinary,
// though none of them is a check.
bool LaunchOptions::isOrdinaryLaunch() const {
    return !snapshotPath && !padsCheck && !spaceCheck && !scrollCheck && !resizeCheck && !tilesCheck &&
           !arrangementCheck && !pluginWindowCheck && !layoutSweep && !accessibilityCheck && !infoCheck &&
           !stringsCheck && !demo && !projectPath && !demoSong && !settingsTab;
}

namespace {

// The match is exact, case included. With several tracks of one name the first is returned, and
// null when there is none.
const Track* trackNamed(const ProjectState& state, const std::string& name) {
    for (const Track& track : state.tracks.notes())
        if (track.name == name) return &track;
    return nullptr;
}

// Adds the catalogue component with that identifier to the named track (else the first
// track that takes notes for an instrument, else the first track) and opens its window.
void addLaunchPlugin(Session& session, const std::string& identifier, const std::optional<std::string>& trackID) {
    const auto& components = PluginCatalogStore::shared().components();
    const auto component = std::find_if(components.begin(), components.end(),
                                        [&](const PluginComponent& c) { return c.identifier == identifier; });
    if (component == components.end()) return;
    // Copied, so that the steps below do not lean on an element of the shared catalogue list.
    const PluginComponent chosen = *component;
    const auto& tracks = session.state().tracks.notes();
    const Track* track = nullptr;
    // An id that finds no track leaves the pointer null, and the choice by role below takes over.
    if (trackID) track = session.state().track(*trackID);
    if (track == nullptr) {
        // The two choices do not chain: an instrument in a project where no track takes notes
        // leaves the pointer null, and nothing is added.
        if (chosen.role == PluginRole::instrument) {
            const auto notes = std::find_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.input.notes; });
            if (notes != tracks.end()) track = &*notes;
        } else if (!tracks.empty()) {
            track = &tracks.front();
        }
    }
    if (track == nullptr) return;
    // The id is copied because the calls below act on the session that the track pointer reaches
    // into.
    const std::string id = track->id;
    session.selectTrack(id, false, false);
    // This is not put back afterwards, so it holds for plug-in windows beyond this one too. It is
    // set ahead of addPlugin(), which is asked to open the window.
    PluginControls::expandedByDefault = true;
    const auto processor = session.devices().addPlugin(chosen, id, true);
    if (chosen.role == PluginRole::instrument) {
        session.selectTrack(id, false, false);
        // apply() has already set the panel asked for with --dock, so for an instrument this one
        // replaces it.
        session.setLowerPanel(LowerPanel::instrument);
    }
    if (!processor) return;
    const char* preset = std::getenv("QUORL_STOCK_PRESET");
    // The null test comes first because wholeNumber() takes a std::string, which cannot be made
    // from a null pointer. "3" asks for preset 3; "3a" or an unset variable loads none.
    const auto number = preset != nullptr ? wholeNumber(preset) : std::nullopt;
    if (!number) return;
    // The plug-in may finish loading after the session is gone. QPointer becomes null when the
    // session is destroyed, so the callback then does nothing; a plain pointer would dangle. The
    // processor is captured by copy, since the local optional ends with this function.
    QPointer<Session> alive(&session);
    session.plugins().whenLoaded(*processor, [alive, processor = *processor, n = *number] {
        if (alive) alive->devices().loadPluginPreset(processor, PluginPreset{n, {}, false});
    });
}

} // namespace

void LaunchOptions::apply(Session& session, TimerService& timers, std::function<void()> snapshotStep) const {
    // A window snapshot wants a quiet window: the demo then closes without its notice.
    Session::snapshotLaunch = snapshotPath.has_value();
    if (theme) ThemeStore::shared().select(*theme);
    // Documents are opened before anything below looks up a track, since names are searched in the
    // state the session has at that moment. The three are not exclusive: given together, they run
    // in this order.
    if (projectPath) session.openNow(*projectPath);
    if (demo) session.loadDemo();
    if (demoSong) session.openDemoSongNow(*demoSong);
    if (selectTrack)
        if (const Track* track = trackNamed(session.state(), *selectTrack)) {
            // Copied first, so that selectTrack() is not handed a string inside the state it works
            // on.
            const std::string id = track->id;
            session.selectTrack(id, false, false);
        }
    if (dock) session.setLowerPanel(*dock);
    if (tempoDemo) LaunchScenes::tempo(session);
    if (exportSheet) session.setShowsExport(true);
    if (songInfo) SecondaryWindows::shared().show(SecondaryWindows::Kind::songInfo, session);
    if (about) SecondaryWindows::shared().show(SecondaryWindows::Kind::about, session);
    if (acknowledgements) SecondaryWindows::shared().show(SecondaryWindows::Kind::acknowledgements, session);
    if (slides) LaunchScenes::slides(session);
    if (warp) LaunchScenes::warp(session);
    if (historyMap) LaunchScenes::history(session);
    // The name is looked up again instead of reusing the id from above, because the scenes in
    // between work on the session and may have changed its tracks. When nothing matches, this
    // stays empty and addLaunchPlugin() chooses a track by the plug-in's role.
    std::optional<std::string> resolved;
    if (selectTrack)
        if (const Track* track = trackNamed(session.state(), *selectTrack)) resolved = track->id;
    if (editor) LaunchScenes::editor(session, resolved, editorLane);
    // During the plug-in window check the plug-in is left alone here: as its help text says, that
    // check times adding it.
    if (plugin && !pluginWindowCheck) addLaunchPlugin(session, *plugin, resolved);
    if (snapshotPlays()) {
        // A snapshot that plays is silent.
        session.tracks().setMasterGain(-144);
        // Started only after the gain is down, or the first moments could be heard.
        session.transport().startPlayback();
    }
    if (drums) LaunchScenes::drums(session);
    if (sampler) LaunchScenes::sampler(session);
    if (deviceWindow) LaunchScenes::deviceWindow(session);
    if (pads) LaunchScenes::pads(session, sampler);
    if (keys) LaunchScenes::keys(session);
    if (pitchEditor) LaunchScenes::pitchEditor(session, *pitchEditor);
    // An empty function counts as no step. Everything above has been applied by now, so only the
    // picture is left out.
    if (!snapshotPath || !snapshotStep) return;
    const double delay = snapshotDelaySeconds(std::getenv("QUORL_SNAPSHOT_DELAY"));
    // The delay goes through a duration of double seconds to keep its fraction: 0.25 becomes
    // 250000000 nanoseconds, where a cast to whole seconds would give 0.
    timers.singleShot(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(delay)),
                      std::move(snapshotStep));
}

double snapshotDelaySeconds(const char* text) {
    // The snapshot step waits for the window's first paint itself: a delay is only ever asked for.
    if (text == nullptr) return 0.0;
    // finiteNumber() wants the whole text, so "0.5" gives half a second, while "0.5s" and "-2"
    // both end as 0. The null test above has to come first, as a string_view cannot be made from a
    // null pointer.
    auto value = finiteNumber(text);
    if (!value) return 0.0;
    return *value < 0 ? 0.0 : *value;
}

namespace {

// How readCommandLine() treats the word after a flag: none leaves it for the next turn, required
// calls its absence a mistake, optional takes it if it is there, and rest ends the reading.
enum class FlagValue { none, required, optional, rest };

// Every option `LaunchOptions::parse` reads, in the order the help lists them, plus the three
// the program itself answers. A test checks that each one here changes what `parse` returns.
struct LaunchFlag {
    std::string_view name;
    FlagValue value;
    // The placeholder shown in the help and in the message for a missing value; empty for flags
    // that take none.
    std::string_view argument;
    std::string_view help;
};

// A new option needs both a row here and a branch in parse(). Without the row readCommandLine()
// reports it as unknown; without the branch it is accepted and has no effect. The value kind has
// to agree with what parse() does with the next word.
constexpr LaunchFlag launchFlags[] = {
    {"--open", FlagValue::required, "PATH", "Opens the project at PATH."},
    {"--files", FlagValue::rest, "FILE...", "Opens the documents that follow (every word after it)."},
    {"--demo", FlagValue::none, "", "Opens the demo project."},
    {"--demo-song", FlagValue::optional, "[NAME]", "Opens a demo song (\"Vigil\" when no name follows)."},
    {"--theme", FlagValue::required, "NAME", "Uses the theme NAME: ultramarine, pitchBlack, playful or daylight."},
    {"--select", FlagValue::required, "TRACK", "Selects the track named TRACK."},
    {"--dock", FlagValue::required, "PANEL", "Shows PANEL in the lower dock: mixer, editor or instrument."},
    {"--size", FlagValue::required, "WxH", "Sizes the window to W by H points."},
    {"--fit", FlagValue::none, "", "Zooms the arrangement to fit the song."},
    {"--settings", FlagValue::required, "TAB", "Opens the settings on TAB: recording, transport, appearance, library, "
                                               "keyboard, audio, plugins or connections."},
    {"--plugin", FlagValue::required, "ID", "Adds the plug-in ID (as the catalogue names it) to a track and opens its window."},
    {"--editor", FlagValue::none, "", "Shows a MIDI clip in the editor with a demonstration lane."},
    {"--editor-lane", FlagValue::required, "N", "As --editor, with the demonstration in controller lane N."},
    {"--pitch-editor", FlagValue::required, "FILE", "Imports FILE and opens its take in the pitch editor."},
    {"--tempo-demo", FlagValue::none, "", "Sets a tempo of 72 at the start of bar 5."},
    {"--warp", FlagValue::none, "", "Warps the first audio clip with onset markers pinned."},
    {"--slides", FlagValue::none, "", "Slides two notes of the last MIDI clip into the next ones."},
    {"--history-map", FlagValue::none, "", "Makes an edit history with branches and opens the history map."},
    {"--keys", FlagValue::none, "", "Shows musical typing with a chord held."},
    {"--sampler", FlagValue::none, "", "Sends the first audio source to a shaped sampler."},
    {"--drums", FlagValue::none, "", "Loads slices of the first audio source into a drum kit."},
    {"--device-window", FlagValue::none, "", "Opens the first sampler's device window."},
    {"--pads", FlagValue::none, "", "Turns the trackpad pads on with one pad lit."},
    {"--export", FlagValue::none, "", "Opens the export window."},
    {"--song-info", FlagValue::none, "", "Opens the song information window."},
    {"--about", FlagValue::none, "", "Opens the About window."},
    {"--acknowledgements", FlagValue::none, "", "Opens the acknowledgements window."},
    {"--opening", FlagValue::none, "", "Plays the opening animation."},
    {"--snapshot", FlagValue::required, "FILE", "Writes a picture of the window to FILE (a PNG) and pictures of its "
                                                "transport bar, track headers and library beside it, and ends."},
    {"--opening-check", FlagValue::none, "", "Checks the opening animation; prints PASS or FAIL lines and ends."},
    {"--pads-check", FlagValue::none, "", "Checks the trackpad pads; prints PASS or FAIL lines and ends."},
    {"--space-check", FlagValue::none, "", "Checks that Space plays and stops from every window; prints PASS or FAIL lines."},
    {"--scroll-check", FlagValue::none, "", "Measures the frame times of scrolling, prints them and ends."},
    {"--scroll-check-playing", FlagValue::none, "", "As --scroll-check, while the song plays."},
    {"--resize-check", FlagValue::none, "", "Measures the frame times of resizing the window, prints them and ends."},
    {"--resize-check-playing", FlagValue::none, "", "As --resize-check, while the song plays."},
    {"--tiles-check", FlagValue::none, "", "Checks the arrangement's drawing tiles; prints PASS or FAIL lines and ends."},
    {"--arrangement-check", FlagValue::none, "", "Plays, scrolls, re-themes and resizes the arrangement, checking that "
                                                 "the canvas, headers and window stay in step; prints PASS or FAIL lines and ends."},
    {"--plugin-window-check", FlagValue::none, "", "Times opening every plug-in window of the project (and adding the "
                                                   "plug-in of --plugin ID); prints the times and any FAIL lines and ends."},
    {"--window-order-check", FlagValue::none, "", "Checks how a plug-in window of the studio and one of the host program "
                                                  "stack among the studio's windows and in full screen; prints PASS or "
                                                  "FAIL lines and ends."},
    {"--layout-sweep", FlagValue::required, "FOLDER", "Photographs every built-in device editor at nine sizes, one sheet "
                                                      "each in FOLDER; prints SWEPT or FAIL lines and ends."},
    {"--a11y-check", FlagValue::none, "", "Checks that every control of every window and built-in editor has an "
                                          "accessible name; prints PASS or FAIL lines and ends."},
    {"--info-check", FlagValue::none, "", "Checks that the status bar's info strip explains a knob and clears after; "
                                          "prints PASS or FAIL lines and ends."},
    {"--strings-check", FlagValue::none, "", "Lists the texts the windows show without translation; prints them, a FAIL "
                                             "line when nothing could be read, and ends."},
    {"--help", FlagValue::none, "", "Prints these options and ends."},
    {"--version", FlagValue::none, "", "Prints the version and ends."},
};

// Compares whole words, so "--open=song" finds nothing and is reported as unknown: the studio's
// own options take their value from the next word only. The pointer is into the constant table and
// stays valid.
const LaunchFlag* findFlag(std::string_view name) {
    for (const LaunchFlag& flag : launchFlags)
        if (flag.name == name) return &flag;
    return nullptr;
}

// The options Qt and the X session protocol own (a session manager restores the studio with
// "-session ID"), with one dash or two, their value after them or after "=". All but "-reverse"
// take a value.
struct ToolkitOption {
    std::string_view name; // with one dash
    // True when the value came in the same word, after "=", so that the next word is not taken for
    // it.
    bool inlineValue = false;
};

// "--platform=xcb" loses one dash, the "=" is found at 9, and the name "-platform" matches with an
// inline value. Without "=" the position is npos and substr() keeps the whole word. "-reverse=1"
// matches nothing. The name returned is the one from the static list, not a view into the word, so
// it outlives the argument.
std::optional<ToolkitOption> toolkitOption(std::string_view word) {
    static constexpr std::string_view names[] = {"-style",  "-session", "-platform", "-display",        "-name",
                                                 "-title",  "-reverse", "-qwindowgeometry", "-qwindowtitle",
                                                 "-stylesheet"};
    if (word.starts_with("--")) word.remove_prefix(1);
    const std::size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    for (std::string_view known : names)
        if (name == known && (equals == std::string_view::npos || known != "-reverse"))
            return ToolkitOption{known, equals != std::string_view::npos};
    return std::nullopt;
}

bool takesValue(const ToolkitOption& option) { return option.name != "-reverse" && !option.inlineValue; }

} // namespace

// Rewrites what it finds into one form, a single dash with the value as a word of its own:
// "--platform=xcb" becomes "-platform" and "xcb". The program name always leads, with a stand-by
// when the list is empty, because Qt takes the first argument for it.
std::vector<std::string> toolkitArguments(std::span<const std::string> arguments) {
    std::vector<std::string> out{arguments.empty() ? std::string("QuorlMac") : arguments.front()};
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // What follows are documents, even when one is named like a toolkit option.
        if (word == "--files") break;
        const auto option = toolkitOption(word);
        if (!option) continue;
        out.emplace_back(option->name);
        // "-style=" passes on an empty value, which keeps the name and value in pairs.
        if (option->inlineValue) out.push_back(word.substr(word.find('=') + 1));
        else if (takesValue(*option) && i + 1 < arguments.size()) out.push_back(arguments[++i]);
    }
    return out;
}

// Reads from left to right and returns at the first word that settles the answer: "--help --bogus"
// asks for help, while "--bogus --help" is a mistake. It only judges; the values themselves are
// not checked, so a theme name that does not exist passes.
CommandLineAnswer readCommandLine(std::span<const std::string> arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word.empty() || word.front() != '-') continue;
        if (const auto option = toolkitOption(word)) {
            // Skips the value, so that in "-title --help" the second word is a title and not a
            // call for help.
            if (takesValue(*option)) ++i;
            continue;
        }
        const LaunchFlag* flag = findFlag(word);
        // Words of one dash belong to the toolkit and the desktop, which may pass more than Qt
        // reads: only a word shaped like the studio's own options is a mistake.
        if (flag == nullptr && !word.starts_with("--")) continue;
        if (flag == nullptr) return {CommandLineAnswer::Kind::mistake, "Unknown option: " + word};
        if (flag->name == "--help") return {CommandLineAnswer::Kind::help, {}};
        if (flag->name == "--version") return {CommandLineAnswer::Kind::version, {}};
        if (flag->value == FlagValue::rest) break;
        // Only two dashes mark the next word as an option, so "--editor-lane -1" has a value.
        // parse() uses the same test for --demo-song, and the two must agree: in "--demo-song
        // --fit" both see no name.
        const bool valueFollows = i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0;
        if (flag->value == FlagValue::required && !valueFollows)
            return {CommandLineAnswer::Kind::mistake, "Missing value for " + word + " (" + std::string(flag->argument) + ")"};
        // The value is stepped over, or one such as "-name" would be read as a toolkit option on
        // the next turn.
        if (flag->value != FlagValue::none && valueFollows) ++i;
    }
    return {};
}

std::string launchHelp() {
    std::string text = "Usage: QuorlMac [option...] [--files FILE...]\n\nOptions:\n";
    // Texts wrap at word breaks within 100 columns, their further lines under the first.
    constexpr std::size_t indent = 30, width = 100;
    for (const LaunchFlag& flag : launchFlags) {
        std::string line = "  " + std::string(flag.name);
        if (!flag.argument.empty()) line += " " + std::string(flag.argument);
        // Pads the flag to column 30, where the help text starts: "  --open PATH" has 13
        // characters and gets 17 spaces. A flag of 30 or more would still get one space, so that
        // the two never touch.
        line.resize(std::max<std::size_t>(line.size() + 1, indent), ' ');
        std::string_view rest = flag.help;
        while (true) {
            // Normally 100 - 30 = 70 characters. The zero for a longer flag keeps the unsigned
            // subtraction from wrapping round to a huge number.
            const std::size_t room = width > line.size() ? width - line.size() : 0;
            std::size_t cut = rest.size();
            if (rest.size() > room) {
                // A space at position 70 is allowed, since the 70 characters before it just fill
                // the line.
                cut = rest.rfind(' ', room);
                // A first word longer than the room is not split: the cut moves to the next space,
                // or to the end of the text when there is none, and that line runs past the width.
                if (cut == std::string_view::npos) cut = std::min(rest.find(' '), rest.size());
            }
            text += line + std::string(rest.substr(0, cut)) + "\n";
            // The one extra character is the space at the break, which would otherwise start the
            // next line. After the last piece there is no such space, and the minimum keeps the
            // removal within the text.
            rest.remove_prefix(std::min(cut + 1, rest.size()));
            if (rest.empty()) break;
            line.assign(indent, ' ');
        }
    }
    return text;
}

std::string launchVersion() {
    // Both values may be empty, and the text then still has its full shape, ending in "0.0.0 (1)".
    // With "1.4" and "12" it ends in "1.4 (12)".
    const std::string_view version = QUORL_BUNDLE_SHORT_VERSION, build = QUORL_BUNDLE_VERSION;
    return Brand::name() + " " + std::string(version.empty() ? "0.0.0" : version) + " (" +
           std::string(build.empty() ? "1" : build) + ")";
}

} // namespace quorl::studio
