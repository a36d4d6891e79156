#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "studio/model/library/LibraryItem.h"
#include "studio/model/seams/TimerService.h"

namespace quorl::studio {

class AuditionOutput;
class BackgroundExecutor;
class Preferences;
class Session;

// A sound file's basic facts, as its container states them.
struct LibraryPreviewInfo {
    double duration = 0;   // seconds
    double sampleRate = 0; // Hz
    int channels = 0;
    bool operator==(const LibraryPreviewInfo&) const = default;
};

// One file's information and overview, filled in as the background reads them.
class LibraryPreviewEntry final : public QObject {
    Q_OBJECT
public:
    const std::optional<LibraryPreviewInfo>& info() const { return info_; }
    // 256 peaks in 0 to 1 when read.
    const std::optional<std::vector<float>>& overview() const { return overview_; }
    void setInfo(const std::optional<LibraryPreviewInfo>& info);
    void setOverview(std::optional<std::vector<float>> overview);
signals:
    void infoChanged();
    void overviewChanged();

private:
    std::optional<LibraryPreviewInfo> info_;
    std::optional<std::vector<float>> overview_;
};

// The application's one audition player: a sound of the library heard at once, outside the
// project, through the open document's output (see AuditionOutput). With tempo matching on
// and a tempo in the sound's name, it follows the project tempo with its pitch kept. It also reads, once per file and in the
// background, each sound's information and a 256-point overview for the library views.
// Observable: each property signals only when its value changed, while the setters' side
// effects run on every assignment. Main thread only.
class LibraryPreview final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* matchTempoKey = "library.matchTempo";
    static constexpr int overviewPoints = 256;
    static constexpr int overviewBlockFrames = 16384;

    using Info = LibraryPreviewInfo;
    using Entry = LibraryPreviewEntry;

    // What the player runs on. All must outlive it.
    struct Services {
        Preferences* preferences = nullptr;
        TimerService* timers = nullptr;
        BackgroundExecutor* background = nullptr;
        AuditionOutput* output = nullptr;
    };

    // The process's player, made on first use on the services given to `useServices`, or on
    // the program's own (the user's preferences, a Qt timer, one background thread, and no
    // document's engine: silent).
    static LibraryPreview& shared();
    // Releases the shared player, so the next use makes it afresh on `services` (empty
    // services: on the program's own).
    static void useServices(Services services);
    // The shared player, whichever it is then, follows the session: the project tempo at once
    // and after every refresh, and the space bar ends an audition before it starts anything.
    static void follow(Session& session);

    explicit LibraryPreview(Services services, QObject* parent = nullptr);
    ~LibraryPreview() override;

    const std::optional<std::string>& playingPath() const { return playingPath_; }
    double progress() const { return progress_; }
    float volume() const { return volume_; }
    bool matchTempo() const { return matchTempo_; }
    double projectTempo() const { return projectTempo_; }
    double rate() const { return rate_; }
    // How often the rate has been worked out and applied.
    int rateApplications() const { return rateApplications_; }

    void setVolume(float volume);
    void setMatchTempo(bool on);
    void setProjectTempo(double tempo);

    // Auditions the item, replacing any audition; a file that can't be opened or a sampler
    // preset leaves the player idle.
    void play(const LibraryItem& item);
    void stop();
    Entry& entry(const std::string& path);
    void loadInfo(const LibraryItem& item);
    void load(const LibraryItem& item);

    // [any-thread] From the container's header alone; none when the file can't be opened.
    static std::optional<Info> info(const std::filesystem::path& file);
    // [any-thread] The information and the 256 peaks, in one pass over 16384-frame blocks;
    // a read error keeps the peaks gathered so far.
    static std::optional<std::pair<Info, std::vector<float>>> read(const std::filesystem::path& file);

    // The rate an audition plays at with these settings.
    static double rateFor(bool matchTempo, std::optional<int> soundTempo, double projectTempo);

signals:
    void playingPathChanged();
    void progressChanged();
    void volumeChanged();
    void matchTempoChanged();
    void projectTempoChanged();
    void rateChanged();

private:
    void applyRate();
    void tick();
    void setPlayingPath(std::optional<std::string> path);
    void setProgress(double progress);
    void playedBack(std::uint64_t generation);

    Services services_;
    std::optional<std::string> playingPath_;
    double progress_ = 0;
    std::map<std::string, std::unique_ptr<Entry>> entries_;
    float volume_ = 0.8f;
    bool matchTempo_ = false;
    double projectTempo_ = 120.0;
    double rate_ = 1.0;
    std::optional<int> playingTempo_;
    std::int64_t playingFrames_ = 0;
    double playingRate_ = 48000.0;
    std::uint64_t generation_ = 0;
    Timer timer_;
    std::set<std::string> loading_;
    std::set<std::string> loadingOverview_;
    int rateApplications_ = 0;
};

} // namespace quorl::studio
