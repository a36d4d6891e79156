// The interface calls that write a project package, in the foreground or on a background
// thread, and open one into a new handle.

#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/adapters/package/PackageLoadResult.h"
#include "core/adapters/ProjectFile.h"
#include "core/adapters/ledger/ProjectLedger.h"
#include "core/adapters/package/ProjectPackage.h"
#include "core/application/ProjectSnapshot.h"
#include "core/foundation/BesideThread.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/Publish.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/include/quorl/quorl.h"

using quorl::interface::fillResult;
using quorl::interface::protect;

// A package write running on its own thread. The worker touches only the copies it was
// given and the job's fields; the caller reads `done` until it finishes the job, which
// joins the worker before it reads `ok` and `message`.
struct quorl_save_job {
    std::thread worker;
    // [any-thread] Set by the worker as its very last step (sequentially consistent), read
    // with acquire by `quorl_save_job_done`.
    std::atomic<bool> done{false};
    bool ok = false;
    std::string message = "Not saved";
    std::uint64_t revision = 0;
};

namespace {

constexpr const char* kNotPrepared = "Project loaded, but the audio engine could not be prepared";
// The first entry of a project opened without a history.
constexpr const char* kOpenedLabel = "Opened project";
constexpr const char* kSystemOrigin = "system";
// The size of a project text's body from which its lines and hash are taken beside its
// encode on an open: a helper thread starts on another core in tens of microseconds, about
// what hashing this much takes, and a 200 KiB text's lines and hash (most of a millisecond)
// then no longer wait for its encode.
constexpr std::size_t kHashBesideBytes = std::size_t{64} << 10;

std::string missingMediaMessage(std::uint64_t count) {
    std::array<char, 24> digits{};
    auto written = std::to_chars(digits.data(), digits.data() + digits.size(), count);
    std::string message(digits.data(), written.ptr);
    message += count == 1 ? " media file is" : " media files are";
    message += " missing; those clips will be silent";
    return message;
}

// A save's sentence with the system's reason for a failed step, when it has one.
std::string saveMessage(const quorl::adapters::PackageSaveResult& saved) {
    return saved.cause.empty() ? saved.message : saved.message + ": " + saved.cause;
}

// The body of a project text this version writes (every line after the revision), or
// nothing for a text of another version or an unexpected header.
std::optional<std::string_view> currentVersionBody(std::string_view text) {
    const std::string header = "QUORL_PROJECT\t" + std::to_string(quorl::adapters::ProjectFile::kCurrentVersion) + "\nrevision\t";
    if (!text.starts_with(header)) return std::nullopt;
    const std::size_t feed = text.find('\n', header.size());
    if (feed == std::string_view::npos) return std::nullopt;
    return text.substr(feed + 1);
}

// Whether `body` is exactly `lines`, each ended by a line feed.
bool sameLines(std::string_view body, const quorl::adapters::LedgerLines& lines) {
    for (const std::string& line : lines) {
        if (body.size() <= line.size() || !body.starts_with(line) || body[line.size()] != '\n') return false;
        body.remove_prefix(line.size() + 1);
    }
    return body.empty();
}

// Fills the project's commit memo from `text`, the project text `state` was just decoded
// from, when the history's head is that very body written by this version: the writer
// wrote it, so encoding the state again would give the same lines. False, leaving the memo
// empty, for anything else (an older or edited file), which the caller encodes. Expects a
// handle just made, with nothing recorded yet, and `state` a copy of its current state.
bool primeFromLoadedText(quorl_project& project, const quorl::domain::ProjectState& state, std::string_view text) {
    const std::optional<std::string_view> body = currentVersionBody(text);
    if (!body || !project.ledger || !sameLines(*body, project.ledger->headBody)) return false;
    std::lock_guard<std::mutex> lock(project.encodeLock);
    if (!quorl::adapters::ProjectFile::primeBody(state, *body, project.encodeCache)) return false;
    // The head's body is these segments, so the first commit compares only those that
    // change, as every later one does.
    project.recordedBodies.push_back({project.ledger->head, project.encodeCache.body});
    return true;
}

} // namespace

extern "C" {

quorl_status quorl_project_save(quorl_project* project, const char* path, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || path == nullptr || *path == '\0')
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Project and path are required");
        quorl::application::SnapshotAccessResult access = project->service.snapshot(project->principal);
        if (!access.allowed) return fillResult(result, QUORL_STATUS_UNAUTHORIZED, 0, access.message);
        if (!project->ledger) throw std::logic_error("Project history is not ready");
        const quorl::adapters::PackageSaveResult saved =
            quorl::adapters::ProjectPackage::save(path, access.snapshot, *project->ledger, project->settings,
                                                  &project->engine.decodedMediaPaths);
        return fillResult(result, saved.ok ? QUORL_STATUS_OK : QUORL_STATUS_UNAVAILABLE, access.snapshot.revision,
                          saveMessage(saved));
    });
}

quorl_status quorl_project_save_begin(quorl_project* project, const char* path, quorl_save_job** out,
                                      quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (out != nullptr) *out = nullptr;
        if (project == nullptr || path == nullptr || *path == '\0' || out == nullptr)
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Project, path and output are required");
        quorl::application::SnapshotAccessResult access = project->service.snapshot(project->principal);
        if (!access.allowed) return fillResult(result, QUORL_STATUS_UNAUTHORIZED, 0, access.message);
        if (!project->ledger) throw std::logic_error("Project history is not ready");

        auto job = std::make_unique<quorl_save_job>();
        job->revision = access.snapshot.revision;
        // Everything the worker reads is its own: the handle may change or go away. The
        // history is a view that shares the committed steps, so it costs the same however
        // long the history is.
        std::filesystem::path package(path);
        quorl::adapters::ProjectLedger::Saved ledger = project->ledger->saved();
        std::map<std::string, std::string> settings = project->settings;
        std::set<std::string> collectable = project->engine.decodedMediaPaths;
        quorl_save_job* target = job.get();
        // A thread that cannot start throws here; the copies and the job are freed.
        job->worker = std::thread(
            [target, package = std::move(package), snapshot = std::move(access.snapshot), ledger = std::move(ledger),
             settings = std::move(settings), collectable = std::move(collectable)]() noexcept {
                try {
                    const quorl::adapters::PackageSaveResult saved =
                        quorl::adapters::ProjectPackage::save(package, snapshot, ledger, settings, &collectable);
                    target->ok = saved.ok;
                    target->message = saveMessage(saved);
                } catch (const std::exception& error) {
                    target->ok = false;
                    try {
                        target->message = error.what();
                    } catch (...) {
                    }
                } catch (...) {
                    target->ok = false;
                    try {
                        target->message = "Unknown internal error";
                    } catch (...) {
                    }
                }
                target->done.store(true, std::memory_order_seq_cst);
            });
        const std::uint64_t revision = job->revision;
        *out = job.release();
        return fillResult(result, QUORL_STATUS_OK, revision, "Saving");
    });
}

uint32_t quorl_save_job_done(const quorl_save_job* job) {
    if (job == nullptr) return 1;
    return job->done.load(std::memory_order_acquire) ? 1 : 0;
}

quorl_status quorl_save_job_finish(quorl_save_job* job, quorl_result* result) {
    if (job == nullptr) return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "No save job");
    std::unique_ptr<quorl_save_job> owned(job);
    return protect(result, [&]() -> quorl_status {
        if (owned->worker.joinable()) owned->worker.join();
        return fillResult(result, owned->ok ? QUORL_STATUS_OK : QUORL_STATUS_UNAVAILABLE, owned->revision,
                          owned->message);
    });
}

quorl_status quorl_project_load(const quorl_create_options* options, const char* path, quorl_project** out,
                                quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (out != nullptr) *out = nullptr;
        if (options == nullptr || options->abi_version != QUORL_ABI_VERSION || path == nullptr || out == nullptr ||
            *path == '\0')
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Valid options, path, and output are required");

        // A plain project text comes back undecoded, so that the work on its text below
        // starts before its decode rather than after it.
        quorl::adapters::PackageLoadResult loaded = quorl::adapters::ProjectPackage::loadLeavingPlainText(path);
        if (!loaded.ok)
            return fillResult(result, loaded.tooLarge || loaded.linkLeaves ? QUORL_STATUS_UNAVAILABLE : QUORL_STATUS_INVALID_ARGUMENT, 0,
                              loaded.message);

        quorl::adapters::PackageContents& contents = loaded.contents;
        std::string loadedText = std::move(contents.text);
        const std::int64_t now = quorl::interface::nowSeconds();
        const bool decodedHistory = contents.ledger.has_value();
        // A project text without a history opens as one entry of its state's lines, and the
        // lines are known only once the state is encoded. When the file is a text this
        // version writes, those lines are most likely the file's own. For a large one, the
        // entry's lines and their hash are taken from the file in one pass on a thread of
        // its own while this one decodes it (that thread then makes the keyframe table
        // worker's threads, which the entry's lines are handed to, and which this thread
        // would otherwise make after the decode); another thread proves the file the
        // writer's by writing the decoded state's body once without a memo, while this one
        // fills the memo from the file's text, as a package's head fills it: the memo an
        // encode would leave, for about half an encode's work. A file the proof turns down
        // (an edited one) has that memo dropped and takes the encoder's lines, hashed from
        // them, as a small text does: that is not worth the threads.
        const std::optional<std::string_view> plainBody =
            decodedHistory ? std::nullopt : currentVersionBody(loadedText);
        using TextRoot = quorl::adapters::ProjectLedger::TextRoot;
        quorl::foundation::BesideThread<TextRoot> reading;
        if (plainBody && plainBody->size() >= kHashBesideBytes) {
            try {
                reading = quorl::foundation::BesideThread<TextRoot>([body = *plainBody, now] {
                    TextRoot root = quorl::adapters::ProjectLedger::textRoot(body, kOpenedLabel, kSystemOrigin, now);
                    try {
                        quorl::adapters::LedgerLines::startTableWorker();
                    } catch (const std::system_error&) {
                        // Made, or refused, by the entry's hand-over instead.
                    }
                    return root;
                });
            } catch (const std::system_error&) {
                // No thread to be had: the encoder's lines, hashed after the encode.
            }
        }
        if (loaded.plainText) {
            // Refused as the package's own read refuses a text that does not decode.
            quorl::adapters::ProjectLoadResult decoded;
            try {
                decoded = quorl::adapters::ProjectFile::decode(loadedText);
            } catch (const std::exception&) {
                return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, std::string(quorl::adapters::kDamagedMessage));
            }
            if (!decoded.ok) return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, decoded.message);
            contents.revision = decoded.revision;
            contents.state = std::move(decoded.state);
        }
        // The proof reads a copy of the state of its own (the lists' boxes, shared and never
        // written while shared) and the file's text, so it starts before the handle is made.
        quorl::foundation::BesideThread<bool> proving;
        if (reading.valid()) {
            try {
                proving = quorl::foundation::BesideThread<bool>(
                    [copy = contents.state, body = *plainBody] {
                        return quorl::adapters::ProjectFile::writesBody(copy, body);
                    });
            } catch (const std::system_error&) {
                // No thread to be had: the encode proves the text.
            }
        }
        auto project = std::make_unique<quorl_project>(
            quorl::application::ProjectSnapshot{contents.revision, std::move(contents.state)});
        project->settings = std::move(contents.settings);
        project->openedIncomplete = loaded.incomplete;
        project->engine.decodedMediaPaths = std::move(contents.ownMedia);

        quorl::application::SnapshotAccessResult access = project->service.snapshot(project->principal);
        if (!access.allowed) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, kNotPrepared);
        const quorl::domain::ProjectState& state = access.snapshot.state;

        // The runtime is prepared on a thread of its own while this one sets up the history
        // and the commit memo: the two share only the copy of the state, which both only
        // read (the history and the memo are this thread's alone, the runtime the other's
        // until it is joined). The memo's texts are this thread's allocations, made where
        // the decode's have just been let go.
        std::uint64_t undecodable = 0;
        const auto prepare = [&] {
            return project->engine.prepareRuntime(state, undecodable) &&
                   quorl::interface::republish(*project, true);
        };
        // Declared after everything the preparation touches, so that leaving early waits for
        // it before any of that goes.
        quorl::foundation::BesideThread<bool> preparing;
        try {
            preparing = quorl::foundation::BesideThread<bool>(prepare);
        } catch (const std::system_error&) {
            // No thread to be had: prepared below, after the history.
        }

        // The saved state wins: a history whose head is some other state gets that state
        // on top, so nothing saved is hidden behind an undo. A head that is the very text
        // just decoded needs no encode to tell: that text fills the commit memo as it is.
        if (decodedHistory) {
            project->ledger = std::move(*contents.ledger);
            if (!primeFromLoadedText(*project, state, loadedText)) {
                std::vector<std::string> body = project->bodyOf(state);
                if (project->ledger->headBody != body)
                    project->ledger->commit(std::move(body), "Recovered state", "system", now);
                project->recordHeadBody();
            }
        } else if (reading.valid()) {
            bool proved = false;
            if (proving.valid()) {
                std::lock_guard<std::mutex> lock(project->encodeLock);
                const bool primed = quorl::adapters::ProjectFile::primeBody(state, *plainBody, project->encodeCache);
                proved = proving.get() && primed;
                if (!proved) project->encodeCache = quorl::adapters::EncodeCache{};
            }
            std::optional<std::vector<std::string>> body;
            if (!proved) body = project->bodyUnlessText(state, *plainBody);
            TextRoot root = reading.get();
            if (!body) {
                project->ledger.emplace(std::move(root), kOpenedLabel, kSystemOrigin, now);
            } else {
                project->ledger.emplace(std::move(*body), kOpenedLabel, kSystemOrigin, now);
            }
        } else {
            project->ledger.emplace(project->bodyOf(state), kOpenedLabel, kSystemOrigin, now);
        }
        if (!decodedHistory) project->recordHeadBody();
        loadedText = std::string();

        // get() rethrows what the preparation threw.
        const bool prepared = preparing.valid() ? preparing.get() : prepare();
        if (!prepared) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, kNotPrepared);

        // The read handed the head keyframe's lines to the table workers; the first keyframe
        // committed after the open hashes the whole body through them, so the open ends once
        // they are filled (helping with them here), rather than leave that keyframe a plain
        // pass over the body.
        if (decodedHistory) project->ledger->awaitHeadKeyframeTables();
        const std::uint64_t revision = project->service.revision();
        *out = project.release();
        // A file cut short says so first: what it lost matters more than what is silent.
        if (loaded.incomplete) return fillResult(result, QUORL_STATUS_OK, revision, loaded.message);
        return fillResult(result, QUORL_STATUS_OK, revision,
                          undecodable == 0 ? std::string("Project loaded") : missingMediaMessage(undecodable));
    });
}

uint32_t quorl_project_opened_incomplete(const quorl_project* project) {
    return project != nullptr && project->openedIncomplete ? 1 : 0;
}

} // extern "C"
