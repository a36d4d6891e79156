#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quorl::studio {

// One step of the engine's branching history as the document controller mirrors it.
struct HistoryEntry {
    std::string id;
    std::string parentID;
    std::string label;
    // "ui", "api:<client>", "device:<device id>:<client>", "remote:<name>", or empty.
    std::string origin;
    std::chrono::sys_seconds date{};
    int depth = 0;
    int childCount = 0;
    bool isHead = false;
    std::optional<std::string> checkpoint;
    std::optional<std::string> clientName;

    // The name of the client behind the step; none for the studio's own edits.
    std::optional<std::string> originLabel() const;

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// A commit the user named; its identity is `commitID`.
struct HistoryCheckpoint {
    std::string commitID;
    std::string name;
    std::chrono::sys_seconds date{};
    friend bool operator==(const HistoryCheckpoint&, const HistoryCheckpoint&) = default;
};

// The one transient message of the studio window. Every posted notice gets a fresh random
// id, so a newer notice with the same text is a different notice.
struct Notice {
    enum class Tone { info, success, warning };

    std::string id;
    std::string text;
    Tone tone = Tone::info;
    std::optional<std::uint64_t> undoRevision;
    std::optional<std::string> reveal; // a file path to show in the file manager

    static Notice make(std::string text, Tone tone, std::optional<std::uint64_t> undoRevision = std::nullopt,
                       std::optional<std::string> reveal = std::nullopt);

    friend bool operator==(const Notice&, const Notice&) = default;
};

} // namespace quorl::studio
