#pragma once

// A seeded branching history for the history benches: 5 % of steps fork from an earlier one,
// labels repeat in runs as a dragged fader makes them, one in ten steps comes from a client, a
// checkpoint every 997 steps. The head is the newest step.

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "studio/model/history/HistoryIndex.h"

namespace quorl::bench {

inline std::vector<studio::HistoryEntry> seededHistory(std::size_t count, std::uint32_t seed, std::string& head) {
    static const std::vector<std::string> labels{"Master Volume", "Pan", "Add Track", "Move Clip", "Track Volume",
                                                 "Add Notes", "Rename Track", "Tempo", "Add Device", "Mute"};
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::vector<studio::HistoryEntry> entries;
    entries.reserve(count);
    std::string label = labels[0];
    for (std::size_t i = 0; i < count; ++i) {
        studio::HistoryEntry entry;
        entry.id = "commit-" + std::to_string(i) + "-" + std::to_string(random() % 100000);
        if (i > 0) {
            const bool fork = chance(random) < 0.05;
            entry.parentID = fork ? entries[random() % i].id : entries[i - 1].id;
        }
        if (chance(random) > 0.7) label = labels[random() % labels.size()];
        entry.label = label;
        entry.origin = chance(random) < 0.1 ? "api:Mix Helper" : "ui";
        entry.date = std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000 + std::int64_t(i)));
        if (i % 997 == 0) entry.checkpoint = "Checkpoint " + std::to_string(i / 997 + 1);
        entries.push_back(std::move(entry));
    }
    std::unordered_map<std::string_view, studio::HistoryEntry*> byID;
    for (auto& entry : entries) byID.emplace(entry.id, &entry);
    for (const auto& entry : entries)
        if (!entry.parentID.empty()) ++byID[entry.parentID]->childCount;
    entries.back().isHead = true;
    head = entries.back().id;
    return entries;
}

} // namespace quorl::bench
