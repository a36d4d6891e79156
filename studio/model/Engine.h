#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorl/quorl.h"
#include "studio/model/History.h"
#include "studio/model/MainThreadScheduler.h"
#include "studio/model/ProjectState.h"

namespace quorl::studio {

// The error of every failing bridge operation: what kind of refusal, and one sentence for
// the user, as the engine worded it.
struct EngineError {
    // The order follows the engine's statuses 3 to 8, with `invalid` for every other one.
    enum class Kind { invalid, conflict, unauthorized, realtime, notFound, unavailable, internalError };

    Kind kind = Kind::invalid;
    std::string message;

    friend bool operator==(const EngineError&, const EngineError&) = default;
};

// A `T` or the `EngineError` that kept the operation from giving one. Every fallible member
// of `Engine` answers with it; nothing in the bridge throws.
template <typename T>
class EngineResult {
public:
    EngineResult(T value) : value_(std::in_place_index<0>, std::move(value)) {}
    EngineResult(EngineError error) : value_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return value_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // Only on success.
    T& value() & { return std::get<0>(value_); }
    const T& value() const& { return std::get<0>(value_); }
    T&& value() && { return std::get<0>(std::move(value_)); }
    T* operator->() { return &std::get<0>(value_); }
    const T* operator->() const { return &std::get<0>(value_); }

    // Only on failure.
    const EngineError& error() const& { return std::get<1>(value_); }

    friend bool operator==(const EngineResult&, const EngineResult&) = default;

private:
    std::variant<T, EngineError> value_;
};

// Success without a value, or the error.
template <>
class EngineResult<void> {
public:
    EngineResult() = default;
    EngineResult(EngineError error) : error_(std::move(error)) {}

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    const EngineError& error() const& { return *error_; }

    friend bool operator==(const EngineResult&, const EngineResult&) = default;

private:
    std::optional<EngineError> error_;
};

// The studio's one gateway to the engine for the open document: it owns the document's
// project handle from creation to destruction, runs every edit as one command against a
// base revision, and rebuilds `ProjectState` from engine snapshots.
//
// Every member runs on the main thread, except `loadInBackground` and `predecode`. An
// `Engine` is move-only; a moved-from one holds no handle. When the last owner releases it
// on another thread, the handle's destruction is posted to the main thread through the
// scheduler it was made with, which must outlive it.
class Engine final {
public:
    struct ProjectDeleter {
        void operator()(quorl_project* project) const noexcept { quorl_project_destroy(project); }
    };
    using ProjectPointer = std::unique_ptr<quorl_project, ProjectDeleter>;

    // An opened project on its way from a background thread to the main thread. It owns its
    // handle: one dropped without `adopt` destroys it.
    struct Loaded {
        ProjectPointer handle;            // absent when the load failed
        std::optional<EngineError> error; // present when the load failed
        std::string message;              // the engine's load message; empty on failure

        Loaded() = default;
        Loaded(Loaded&&) noexcept = default;
        Loaded& operator=(Loaded&&) noexcept = default;
        Loaded(const Loaded&) = delete;
        Loaded& operator=(const Loaded&) = delete;
    };

    struct Opened;

    // A save running on the engine's save thread. The caller owns it from `beginSave` until
    // it hands it to `finishSave`; one dropped unfinished is finished (waited for) by its
    // destructor, so its thread and memory never stay behind.
    class SaveJob {
    public:
        SaveJob() = default;
        explicit SaveJob(quorl_save_job* job) noexcept : job(job) {}
        SaveJob(SaveJob&& other) noexcept : job(std::exchange(other.job, nullptr)) {}
        SaveJob& operator=(SaveJob&& other) noexcept;
        SaveJob(const SaveJob&) = delete;
        SaveJob& operator=(const SaveJob&) = delete;
        ~SaveJob();

        // Gives up ownership of the engine's job.
        quorl_save_job* release() noexcept { return std::exchange(job, nullptr); }

        quorl_save_job* job = nullptr;
    };

    Engine(Engine&& other) noexcept;
    Engine& operator=(Engine&& other) noexcept;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    // ---------------------------------------------------------------- creation

    // A new engine on a new empty project.
    static EngineResult<Engine> init(MainThreadScheduler& scheduler);
    // Opens a package (or a project text file) on the main thread.
    static EngineResult<Opened> load(const std::filesystem::path& package, MainThreadScheduler& scheduler);
    // [any-thread] Opens a package; touches no `Engine`. The handle in the result is used by
    // nobody until `adopt` takes it on the main thread.
    static Loaded loadInBackground(const std::string& path);
    // Takes a background load's handle into a new engine.
    static EngineResult<Opened> adopt(Loaded loaded, MainThreadScheduler& scheduler);

    // The document's handle, for the few calls other studio code makes directly (ending a
    // batch, undo and redo, transport…). Valid while this engine lives; null once moved from.
    quorl_project* handle() const noexcept { return handle_.get(); }

    // ---------------------------------------------------------------- command path

    // A fresh command id: "ui-" and an upper-case random UUID, 39 characters.
    static std::string commandID();

    // Runs one committing interface call: a fresh command id and a zero-filled result go to
    // `body`, which makes exactly one call and returns its status. Status 0 gives the result's
    // revision, any other the engine's error. No checks, retries or refreshes of its own.
    using CommandBody = std::function<quorl_status(const char* commandID, quorl_result* result)>;
    EngineResult<std::uint64_t> run(const CommandBody& body) const;

    // The error of a failed call: the kind from the status, the message from the result
    // ("The engine rejected the change" when it is empty).
    static EngineError error(quorl_status status, const quorl_result& result);

    // The result's message field up to its first NUL (all of it when there is none),
    // decoded as UTF-8 with replacement.
    static std::string resultMessage(const quorl_result& result);
    // Bytes decoded as UTF-8, every invalid sequence replaced by U+FFFD.
    static std::string decodeUTF8(std::string_view bytes);
    // A text view decoded as UTF-8 with replacement; no pointer gives the empty text.
    static std::string decode(quorl_string_view view);

    // ---------------------------------------------------------------- history labels and batches

    // Names the next commit the engine records.
    void setNextCommit(std::string_view label, std::string_view origin) const;
    // Opens a batch, or one more nesting level; the user ends each with `quorl_project_end_batch`.
    void beginBatch(std::string_view label) const;
    void setBatchOwner(std::string_view owner) const;

    // ---------------------------------------------------------------- settings

    // None when the key has no value; a key set to the empty text reads as the empty text.
    std::optional<std::string> setting(std::string_view key) const;
    // A missing value erases the key. Reports nothing.
    void setSetting(std::string_view key, std::optional<std::string_view> value) const;

    // ---------------------------------------------------------------- texts

    // Hands `body` NUL-terminated copies of `texts` (a valid pointer even for none), frees
    // them when it returns, and returns its result.
    template <typename Body>
    static auto withCStrings(const std::vector<std::string>& texts, Body&& body) {
        std::vector<std::string> copies(texts.begin(), texts.end());
        std::vector<const char*> pointers;
        pointers.reserve(copies.size() + 1);
        for (const auto& copy : copies)
            pointers.push_back(copy.c_str());
        pointers.push_back(nullptr); // keeps data() valid for an empty list
        return std::forward<Body>(body)(static_cast<const char* const*>(pointers.data()));
    }

    // Copies a text the engine writes into a buffer of `capacity` bytes; `body` calls the copy
    // function and returns the text's full length. A longer text arrives cut at capacity - 1.
    static std::string text(std::size_t capacity, const std::function<std::int64_t(char*, std::size_t)>& body);

    // ---------------------------------------------------------------- snapshots

    // The state of the project, read from one engine snapshot; the empty state when none can
    // be taken. Unchanged MIDI sources keep the notes read before (the notes cache).
    ProjectState snapshot();

    // The notes of one MIDI source of a snapshot.
    static std::vector<MidiNote> notes(const quorl_snapshot* snapshot, std::uint64_t source, std::uint64_t count);
    // What an automation lane record moves; unknown kind codes read as gain.
    static AutomationParameter automationParameter(const quorl_automation_lane_view& lane);
    // True when the sampler patch text holds "kit=1" as a whole token.
    static bool isKit(std::string_view patch);
    // A clip's name: the last component of its source path without the extension.
    static std::string clipName(std::string_view sourcePath);

    // The notes cache: per MIDI source id, the note list version and the notes read for it.
    struct CachedNotes {
        std::uint64_t version = 0;
        SharedList<MidiNote> notes;
    };
    const std::map<std::string, CachedNotes>& builtNotes() const noexcept { return builtNotes_; }

    // ---------------------------------------------------------------- history and saving

    // Every commit, in ledger order, each with its checkpoint name.
    std::vector<HistoryEntry> history() const;
    // The named commits in the engine's order.
    std::vector<HistoryCheckpoint> checkpoints() const;
    std::optional<HistoryEntry> historyEntry(std::uint64_t index,
                                             const std::map<std::string, std::string>& named) const;
    // Moves the history head; the new revision.
    EngineResult<std::uint64_t> checkout(std::string_view commitID) const;
    // Names a commit, or removes its name when `name` is none; the current revision.
    EngineResult<std::uint64_t> setCheckpoint(std::string_view commitID, std::optional<std::string_view> name) const;
    // Writes the whole package before returning.
    EngineResult<void> save(const std::filesystem::path& package) const;
    // Starts writing the package on the engine's save thread and returns at once.
    EngineResult<SaveJob> beginSave(const std::filesystem::path& package) const;
    // Waits for the job without blocking the main thread: asks whether it is done now and
    // then every 10 ms through the scheduler, then always finishes it and hands the outcome
    // to `done` on the main thread. A job already done is finished, and `done` called,
    // before this returns.
    void finishSave(SaveJob job, std::function<void(EngineResult<void>)> done) const;

    // ---------------------------------------------------------------- runtime readings

    // The render load, average and peak as fractions of a block's time.
    struct DSPLoad {
        double average = 0;
        double peak = 0;
        std::uint64_t overloads = 0;
        std::int64_t latencyFrames = 0;
        std::int64_t chainsAtRest = 0;
        std::uint64_t invalidBlocks = 0;
        friend bool operator==(const DSPLoad&, const DSPLoad&) = default;
    };
    // The transport after the newest block.
    struct TransportReading {
        std::int64_t position = 0;
        bool playing = false;
        std::int64_t countInFrames = 0;
        // None when the engine's loop start is not below its end.
        std::optional<std::pair<std::int64_t, std::int64_t>> loop;
        // Steps on every seek the engine performs and every timing gap of the device.
        std::uint64_t epoch = 0;
    };
    // The newest meter reading: linear peaks, one per requested track (0 past what the
    // engine reported), the master pair and the running count of clipped output samples.
    struct MeterReading {
        std::vector<float> levels;
        float masterLeft = 0;
        float masterRight = 0;
        std::uint64_t clippedSamples = 0;
    };

    // None when no block was rendered since the last reading.
    std::optional<TransportReading> readTransport() const;
    // None when no meter reading was queued since the last call. Reuses `into`'s storage.
    bool readMeters(std::size_t trackCount, MeterReading& into) const;
    std::optional<MeterReading> readMeters(std::size_t trackCount) const;
    // None when the engine could not be asked.
    std::optional<DSPLoad> dspLoad() const;
    // What the last plans held beyond the engine's capacity (all 0 when everything fits).
    quorl_engine_limits limits() const;
    // The id of the processor whose plug-in last made output that was not a number.
    std::optional<std::string> invalidProcessor() const { return invalidProcessorOf(handle()); }
    static std::optional<std::string> invalidProcessorOf(quorl_project* project);
    std::uint32_t renderThreads() const;
    // 0 chooses automatically; answers the count in force.
    std::uint32_t setRenderThreads(std::uint32_t count) const;

    // ---------------------------------------------------------------- predecoding

    // Decodes audio files ahead of their import on at most as many background workers as
    // there are online cores, taking the files in list order, and posts `done` to the main
    // thread once every file has decoded or failed. Needs no project.
    static void predecode(std::vector<std::filesystem::path> files, MainThreadScheduler& scheduler,
                          std::function<void()> done);

private:
    Engine(ProjectPointer handle, MainThreadScheduler& scheduler) noexcept;
    void release() noexcept;

    ProjectPointer handle_;
    std::map<std::string, CachedNotes> builtNotes_;
    MainThreadScheduler* scheduler_ = nullptr;
};

// An opened project: the engine and the engine's load message ("Project loaded" when it
// had no remarks).
struct Engine::Opened {
    Engine engine;
    std::string message;
};

} // namespace quorl::studio
