// Destructive edits of a clip's audio, written by the engine into new files beside the takes,
// and the two steps of noise reduction.

#include "studio/model/text/Localized.h"
#include "studio/model/document/Document.h"
#include "studio/model/clips/Clips.h"
#include "studio/model/transport/Transport.h"
#include "studio/model/document/SessionSupport.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <type_traits>

namespace quorl::studio {

namespace {

constexpr std::size_t baseCharacters = 80;
constexpr std::int64_t shortestNoisePrint = 2400; // 50 ms

// UTF-8 bytes of the form 10xxxxxx continue a character; whichever other byte comes up starts a
// new one.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `count` characters (UTF-8 code points) of `text`.
std::string firstCharacters(const std::string& text, std::size_t count) {
    // Stops at the lead byte of the character after the last one wanted, so a multi-byte character
    // is kept whole. With `count` 2, "aéb" ends at byte 3: one byte for "a" and two for "é".
    // Shorter text comes back entire.
    std::size_t end = 0, seen = 0;
    while (end < text.size()) {
        if (!continuation(text[end])) {
            if (seen == count) break;
            ++seen;
        }
        ++end;
    }
    return text.substr(0, end);
}

// Whether the edit moves audio in time (everything after the range shifts).
bool changesTiming(const Engine::AudioEdit& edit) {
    return std::holds_alternative<Engine::AudioEdit::InsertSilence>(edit.value) ||
           std::holds_alternative<Engine::AudioEdit::Delete>(edit.value);
}

} // namespace

// Gives the first free name of the form "Name (edit N).wav". Only the name is chosen here;
// `editClipAudio` has the engine write the file.
std::filesystem::path Clips::editedAudioURL(const AudioClip& clip) const {
    std::string base = clip.name;
    for (char& c : base)
        if (c == '/' || c == ':') c = '-';
    // An edit of an edit counts on instead of nesting: "Vox (edit 2)" goes back to "Vox", and with
    // files 1 and 2 present the next is "Vox (edit 3).wav".
    if (const auto marker = base.find(" (edit "); marker != std::string::npos) base.resize(marker);
    base = firstCharacters(base, baseCharacters);
    const std::filesystem::path folder = transport_.takeURL(std::nullopt).parent_path();
    // The name is cut again for each number because the suffix grows with it. The limit of 80
    // characters is not enough alone: at four bytes each they take 320 bytes.
    for (std::uint64_t number = 1;; ++number) {
        const std::string suffix = " (edit " + std::to_string(number) + ").wav";
        const std::filesystem::path candidate =
            folder / (support::cutToBytes(base, support::longestFileName - suffix.size()) + suffix);
        std::error_code error;
        if (!std::filesystem::exists(candidate, error) && !error) return candidate;
        // The same error would likely meet each further number, so going on could loop without
        // end.
        if (error && error != std::errc::no_such_file_or_directory) return candidate; // the engine says why
    }
}

bool Clips::editClipAudio(const std::string& clipID, const Engine::AudioEdit& edit,
                          std::optional<FrameRange> timeline, const std::string& label) {
    const AudioClip* found = document_.state().audioClip(clipID);
    if (found == nullptr) return false;
    const AudioClip clip = *found;
    // The engine edits source frames, not timeline frames. Without a timeline range, a clip with
    // offset 1000 and length 500 gives [1000, 1500).
    const FrameRange range =
        timeline ? sourceRange(clip, *timeline) : FrameRange{clip.sourceOffset, clip.sourceOffset + clip.length};
    const std::filesystem::path file = editedAudioURL(clip);
    const bool ok =
        document_.commit(label, "ui",
                        [&](std::uint64_t base) {
                            return document_.engine().editClipAudio(clipID, edit, range, file, base);
                        });
    // A refused edit may have left part of a file. The `error_code` overload keeps a failed
    // removal from throwing, and a file that was never made counts as no error.
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return false;
    }
    // After an insertion or deletion, the stored frames would point at other audio. A noise print
    // learned from another clip stays, and edits that keep the timing leave both values alone.
    if (changesTiming(edit)) {
        setClipSelection(std::nullopt);
        if (noiseSample() && noiseSample()->clipID == clipID) setNoiseSample(std::nullopt);
    }
    return true;
}

void Clips::learnNoise(const std::string& clipID, FrameRange timeline) {
    const AudioClip* clip = document_.state().audioClip(clipID);
    if (clip == nullptr) return;
    const FrameRange range = sourceRange(*clip, timeline);
    // The length is measured in source frames, after the conversion from the timeline. Exactly
    // 2400 passes; 2399 only warns and leaves an earlier print in place.
    if (range.end - range.start >= shortestNoisePrint) {
        setNoiseSample(NoiseSample{clipID, range});
        document_.show(localized("Noise learned: now select what to clean (or nothing, for the whole clip) and Reduce Noise"),
                      Notice::Tone::info);
    } else {
        document_.show(localized("Select at least 50 ms of noise alone"), Notice::Tone::warning);
    }
}

void Clips::reduceNoise(const std::string& clipID, std::optional<FrameRange> timeline, double decibels) {
    // The print is a range of one clip's source frames, so it means nothing for another clip.
    if (!noiseSample() || noiseSample()->clipID != clipID) {
        document_.show(localized("Select a stretch of noise alone and Learn Noise first"), Notice::Tone::warning);
        return;
    }
    // The engine refuses what it cannot do; a value that is not a number says so here.
    if (!std::isfinite(decibels)) {
        document_.reportExternal(localized("Reduce the noise by up to 48 dB"));
        return;
    }
    // Only the label's number is clamped and truncated, so that the cast to an integer stays
    // defined; 12.7 reads "12 dB" while the engine still gets 12.7.
    const FrameRange noise = noiseSample()->range;
    const std::string label =
        localized("Reduce Noise ") + std::to_string(static_cast<long long>(std::trunc(std::clamp(decibels, -1e9, 1e9)))) +
        localized(" dB");
    editClipAudio(clipID, Engine::AudioEdit{Engine::AudioEdit::ReduceNoise{decibels, noise.start, noise.end}},
                  timeline, label);
}

} // namespace quorl::studio
