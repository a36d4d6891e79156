/*
 * Mutes groups of clips and finds and removes audio sources that nothing in the project refers to.
 * A source counts as used when a clip, a take or a sampler patch names it. The list of unused
 * sources is computed from the project state and kept until the revision or the document changes,
 * so it can be asked for often. Removal works on whatever IDs the caller gives and does not check
 * them against that list.
 */
#include "studio/model/document/Document.h"
#include "studio/model/clips/Clips.h"

#include "studio/model/text/Localized.h"

#include <algorithm>
#include <unordered_set>

namespace quorl::studio {

// Mutes the whole group unless every clip in it is already muted, so a mixed group becomes muted
// first and unmuted on the next call. Walking the document's clips drops unknown IDs and
// duplicates.
void Clips::toggleClipsMuted(const std::vector<std::string>& clipIDs) {
    const std::unordered_set<std::string> given(clipIDs.begin(), clipIDs.end());
    std::vector<std::string> kept;
    bool allMuted = true;
    for (const auto& clip : document_.state().allClips()) {
        if (!given.contains(clip.id())) continue;
        kept.push_back(clip.id());
        if (!(clip.audio() ? clip.audio()->muted : clip.midi()->muted)) allMuted = false;
    }
    if (kept.empty()) return;
    setClipsMuted(kept, !allMuted);
}

// The returned reference is to the cache, so its contents change when a later call rebuilds it.
// The document generation is part of the key because another document could have the same revision
// number.
const std::vector<AudioSource>& Clips::unusedSources() const {
    auto& cache = unusedSourcesCache_;
    if (!cache || cache->revision != document_.state().revision || cache->document != document_.documentGeneration())
        cache = UnusedSourcesCache{document_.state().revision, document_.documentGeneration(),
                                  unusedSourcesOf(document_.state())};
    return cache->sources;
}

std::vector<AudioSource> Clips::unusedSourcesOf(const ProjectState& state) {
    // The views point into the state's own strings, so they hold only while the state stays
    // unchanged, as it does here.
    std::unordered_set<std::string_view> used;
    for (const auto& clip : state.audioClips.notes()) used.insert(clip.sourceID);
    for (const auto& clip : state.takes.notes()) used.insert(clip.sourceID);
    // Patches name their sources as "src:<id>" ended by "|" or by the end of the text. Every
    // such reference is read out once, so the check does not grow with sources × patches; an id
    // that itself holds a "|" is searched for in the texts as they are.
    std::vector<std::string_view> patches;
    std::unordered_set<std::string_view> referred;
    for (const auto& device : state.processors.notes()) {
        if (!device.samplerPatch) continue;
        const std::string_view patch = *device.samplerPatch;
        patches.push_back(patch);
        for (auto at = patch.find("src:"); at != std::string_view::npos; at = patch.find("src:", at + 1)) {
            // Skips the four characters of "src:". The text "src:a|x|src:b" yields "a" and "b".
            const auto from = at + 4;
            const auto bar = patch.find('|', from);
            referred.insert(patch.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
        }
    }
    // The ID must be followed by a bar or end the text, so that looking for "a|b" does not match
    // "src:a|bc".
    const auto searched = [&](const std::string& id) {
        const std::string needle = "src:" + id;
        return std::any_of(patches.begin(), patches.end(), [&](std::string_view patch) {
            return patch.find(needle + "|") != std::string_view::npos ||
                   (patch.size() >= needle.size() && patch.substr(patch.size() - needle.size()) == needle);
        });
    };
    std::vector<AudioSource> unused;
    for (const auto& source : state.sources.notes()) {
        if (used.contains(source.id)) continue;
        const bool patched =
            source.id.find('|') == std::string::npos ? referred.contains(source.id) : searched(source.id);
        if (!patched) unused.push_back(source);
    }
    return unused;
}

// Returns false for an empty list or a failed commit, and shows a notice only after success.
bool Clips::removeSources(const std::vector<std::string>& given) {
    if (given.empty()) return false;
    const std::vector<std::string> sourceIDs = given; // the caller's list may be the cache
    const std::size_t count = sourceIDs.size();
    const std::string label = count == 1 ? localized("Remove Audio")
                                         : localized("Remove ") + std::to_string(count) + localized(" Unused Sounds");
    if (!document_.commit(label, "ui",
                         [&](std::uint64_t base) {
                             return document_.engine().removeSources(sourceIDs, base);
                         })) return false;
    if (count == 1) {
        document_.show(localized("Removed the audio from the project"), Notice::Tone::info, true);
    } else {
        std::string text = localized("Removed %lld unused sounds");
        // The number goes in after translation, wherever the translated text has its mark.
        if (const auto mark = text.find("%lld"); mark != std::string::npos) text.replace(mark, 4, std::to_string(count));
        document_.show(text, Notice::Tone::info, true);
    }
    return true;
}

} // namespace quorl::studio
