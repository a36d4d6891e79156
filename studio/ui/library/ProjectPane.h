#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "studio/model/project/ProjectState.h"
#include "studio/ui/controls/panes/PaneRow.h"

class QMenu;
class QDrag;
class QMimeData;
class QToolButton;
class QVBoxLayout;

namespace quorl::studio {

class PaneRowList;
class PaneSearchField;
class PaneSectionHeader;
class Session;

// The library pane's "Project" tab: what the open project holds. A search field filters both
// sections at once: "Tracks", every track and bus with the devices on it and then the master,
// and "Audio", the project's pool of sources with their use counts and lengths, sorted, filtered
// to unused sounds, dragged onto the arrangement or a sampler and removed when nothing uses
// them. The four view settings ("project.audioSort", "project.unusedOnly", "project.audioOpen",
// "project.tracksOpen") belong to the user and live in the preferences. Everything shown is
// worked out again from the session's state on every change; the pane changes the project only
// through the session. Main thread only.
class ProjectPane final : public QWidget {
    Q_OBJECT
public:
    enum class AudioSort { added, name, length, use };
    static constexpr AudioSort allSorts[] = {AudioSort::added, AudioSort::name, AudioSort::length, AudioSort::use};
    // "added", "name", "length", "use".
    static std::string rawValue(AudioSort sort);
    static std::optional<AudioSort> audioSort(std::string_view raw);
    // "Order Added", "Name", "Length", "Most Used".
    static QString title(AudioSort sort);

    // ---------------------------------------------------------------- matching
    // One track (or the master, last) with its devices in chain order and the names the search
    // reads, made once per state so a keystroke only compares.
    struct TrackGroup {
        Track track;
        std::vector<Processor> devices;
        QString name;
        std::vector<QString> deviceNames;
        bool isMaster() const { return track.id == masterID; }
    };
    // Every track and bus in project order, then the master; the devices grouped by owner in
    // one pass over the project's devices.
    static std::vector<TrackGroup> trackGroups(const ProjectState& state);
    // A track shows when the search is empty, in its name, or in one of its devices' names; the
    // master likewise ("Master" is its name), but never without a device.
    static bool trackMatches(const TrackGroup& group, const QString& search);
    // The devices a row lists, as indices: all of them when the search is empty or in the row's
    // name, else those whose names hold it.
    static std::vector<std::size_t> shownDevices(const TrackGroup& group, const QString& search);
    struct TrackMatch {
        const TrackGroup* group;
        std::vector<std::size_t> shown;
    };
    // The rows of the tracks section for a search, in order.
    static std::vector<TrackMatch> matchingTracks(const std::vector<TrackGroup>& groups, const QString& search);
    // A note track without an instrument among its devices plays the built-in keys.
    static bool playsDefaultKeys(const Track& track, const std::vector<Processor>& devices);
    // "device-" and the name's runs of letters and digits, lower-cased, "Quorl " left out.
    static std::string manualPage(std::string_view deviceName);

    // ---------------------------------------------------------------- the audio pool
    // The file name without its extension.
    static QString sourceName(std::string_view path);
    static std::string_view sourceNameBytes(std::string_view path);
    // How many arrangement clips play each source, in one pass over the clips.
    static std::unordered_map<std::string_view, int> useCounts(const ProjectState& state);
    // The pool as the section lists it: kept when the search is in the source's name and,
    // with `unusedOnly`, when it is unused; then ordered by the stored sort text (an unknown
    // one keeps the project's order). Every sort is stable: equals keep the order added.
    static std::vector<AudioSource> sortedSources(const ProjectState& state, const std::vector<AudioSource>& unused,
                                                  const QString& search, std::string_view sort, bool unusedOnly);
    // "unused" or the use count and "×", two spaces, then the length ("3×  0:04.500").
    static QString sourceDetail(bool unused, int uses, std::int64_t frames);
    static QString sourceExplanation(bool unused, int uses);
    // "1 unused · Remove…" / "%lld unused · Remove…" and "Remove 1 Unused Sound…" /
    // "Remove %lld Unused Sounds…".
    static QString footerText(std::size_t unused);
    static QString removeAllTitle(std::size_t unused);
    // The drag text of a source: "quorl-source:" and its id.
    static QString sourceDragText(const AudioSource& source);
    // Where "Show in File Manager" goes: the folder that holds the file, never the file
    // itself, which could be a script or a launcher the desktop would run.
    static QString revealFolder(std::string_view path);

    explicit ProjectPane(Session& session, QWidget* parent = nullptr);

    Session& session() const { return session_; }
    QString search() const { return search_; }
    void setSearch(const QString& search);

    // The stored view settings, read afresh at every use.
    std::string audioSortText() const;
    bool unusedOnly() const;
    bool audioOpen() const;
    bool tracksOpen() const;

    // Asks through the session's prompter, then removes the sources in one step.
    void confirmRemoving(const std::vector<AudioSource>& sources);
    // Builds the options menu of the audio header into `menu`.
    void fillOptions(QMenu& menu);
    // Builds a source row's or a device row's context menu into `menu`.
    void fillSourceMenu(QMenu& menu, const AudioSource& source, bool unused);
    void fillDeviceMenu(QMenu& menu, const Processor& device);
    // The bypass toggle: one step, "Bypass Device" or "Enable Device".
    void toggleBypass(const Processor& device);
    // A drop onto a track row ("@master" for the master): only while a device drag of ours is
    // under way and only when the text names a device or an instrument; whether it was taken.
    bool dropDevice(const QMimeData& data, const std::string& trackID);
    // Starts the drag of a source row; `exec` replaces the platform's drag loop in tests.
    using DragExec = std::function<Qt::DropAction(QDrag&)>;
    Qt::DropAction dragSource(QWidget& row, const AudioSource& source, const DragExec& exec = {});

    // For tests and checks.
    PaneSearchField* searchField() const { return searchField_; }
    PaneSectionHeader* tracksHeader() const { return tracksHeader_; }
    PaneSectionHeader* audioHeader() const { return audioHeader_; }
    QToolButton* optionsButton() const { return options_; }
    PaneRowList* sourceList() const { return sources_; }
    // The track rows shown, in order; the master's id is "@master".
    const std::vector<std::pair<std::string, QWidget*>>& trackRows() const { return trackRows_; }
    // The sources listed, in order, with their unused flags.
    const std::vector<AudioSource>& listedSources() const { return listed_; }
    // The text shown in the audio section in place of rows, or empty.
    QString audioMessage() const;
    QWidget* footer() const { return footer_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void rebuildTracks();
    void regroup();
    void rebuildAudio();
    void bindSource(PaneRow& row, int index);

    Session& session_;
    QString search_;
    PaneSearchField* searchField_;
    PaneSectionHeader* tracksHeader_;
    QWidget* tracksBody_ = nullptr;
    QVBoxLayout* tracksColumn_ = nullptr;
    PaneSectionHeader* audioHeader_;
    QToolButton* options_;
    QWidget* audioBody_ = nullptr;
    QVBoxLayout* audioColumn_ = nullptr;
    PaneRowList* sources_ = nullptr;
    QWidget* audioMessage_ = nullptr;
    QWidget* footer_ = nullptr;
    std::vector<std::pair<std::string, QWidget*>> trackRows_;
    std::vector<TrackGroup> groups_; // of the state the pane last read
    std::vector<AudioSource> listed_;
    std::vector<bool> listedUnused_;
    std::unordered_map<std::string, int> listedUses_;
};

} // namespace quorl::studio
