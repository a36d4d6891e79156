#pragma once

#include "core/media/WavDecodeResult.h"
#include "core/media/PredecodedMediaStore.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorl::media {

// The rate and overview resolution of every decode for a project.
inline constexpr double kMediaRateHz = 48000.0;
inline constexpr std::size_t kMediaFramesPerPoint = 256;

// [any-thread] The key under which a file's predecoded result waits: the path made
// absolute against the current folder (links are not resolved), 0x1F, the size in bytes,
// 0x1F, the last-write time in nanoseconds of the file-system clock. A file changed on disk
// gets another key. A size that cannot be read is 18446744073709551615 and a time that
// cannot be read is the clock's earliest value, so a missing file still has a key. Never
// throws for a bad path.
std::string predecodeKey(const std::filesystem::path& file);

// The key, and whether the file was a regular file (or a link to one) when it was made.
struct PredecodeStamp {
    std::string key;
    bool regularFile = false;
    // The size and time the key holds.
    std::uintmax_t size = static_cast<std::uintmax_t>(-1);
    std::int64_t writtenNs = 0;
    // No entry at the path when the key was made: neither the file nor a link by its name
    // (a dangling link is no absent file, since its target may appear anywhere).
    bool absent = false;
};
// [any-thread] predecodeKey with what the same look at the file told of its kind.
PredecodeStamp predecodeStamp(const std::filesystem::path& file);
// [any-thread] predecodeStamp, given the stamp `last` made of the file before: when this look
// finds the file as that one did (an absolute path, the same size, time and kind), `last`
// comes back without its key being made again.
PredecodeStamp predecodeStamp(const std::filesystem::path& file, PredecodeStamp last);

// What one look at a folder told: its device, inode and times (nanoseconds since the epoch),
// or that nothing is at its path; with the system clock read just before the look.
struct FolderLook {
    enum class Kind : std::uint8_t { none, missing, found };  // none: no look, or one that failed otherwise
    Kind kind = Kind::none;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::int64_t clockNs = 0;
    // The same folder as far as a look tells: the clock is not part of it.
    bool sameFolder(const FolderLook& other) const noexcept;
};

// A file comes into a folder only by a new entry, which moves the folder's modification and
// change times to the time of the change, unless the change falls in the tick the times
// already hold. Times older than this before the look are past any common file system's
// tick (FAT keeps two seconds), so a later entry must move them.
inline constexpr std::int64_t kSettledFolderAgeNs = 3'000'000'000;

// [any-thread] Whether the look vouches for every later look that finds the folder alike:
// the folder was missing, or both its times lie more than kSettledFolderAgeNs before the
// clock read just ahead of the look.
bool folderLookSettled(const FolderLook& look) noexcept;

// [any-thread] Whether a file found absent after the look `whenAbsent` at its folder is still
// absent, told by the look `now` at the folder alone: `whenAbsent` was settled and `now`
// finds the same folder (or the folder missing again). A changed device or inode catches a
// folder replaced, or a link on the way repointed.
bool stillAbsent(const FolderLook& whenAbsent, const FolderLook& now) noexcept;

// [any-thread] Reads the clock, then looks at the folder (links followed). A folder must be
// looked at before the files in it whose absence the look is to vouch for: a file made
// between a look at it and a later look at its folder would be missed for good.
FolderLook lookAtFolder(const std::filesystem::path& folder);

// [any-thread] Decodes the file at 48000 Hz with 256 frames per overview point, outside the
// store's lock, and adds {key, result} to `store`, failures too. True when the file
// decoded. An empty path returns false and adds nothing; so does any exception (memory).
//
// The key is made before the decode: a file rewritten while it is being decoded then
// leaves an entry under its old key, which the new contents never match.
bool predecodeAudio(const std::filesystem::path& file,
                    PredecodedMediaStore& store = PredecodedMediaStore::shared()) noexcept;

// [any-thread] The file's audio at 48000 Hz: the oldest waiting predecoded result for the
// file's current key when there is one (taken out of the store: a later call decodes
// again), else a fresh decode outside the store's lock. On failure (a predecoded failure
// included, without decoding again) returns nothing and sets `error` to the decoder's
// message; `error` is left alone on success. Throws only std::bad_alloc.
std::optional<media::DecodedWav> decodeMedia(const std::filesystem::path& file, std::string& error,
                                                PredecodedMediaStore& store = PredecodedMediaStore::shared());
// [any-thread] The same, kept in the media cache in `mediaCache` (none when empty): a file
// whose content was converted before is not decoded again, and what is decoded is stored
// there; either way the audio comes back streamed from its cache file (`streamed` set, the
// sample lists empty). When the cache cannot store it the audio comes back held.
std::optional<media::DecodedWav> decodeMedia(const std::filesystem::path& file, std::string& error,
                                                const std::filesystem::path& mediaCache,
                                                PredecodedMediaStore& store = PredecodedMediaStore::shared());

// [any-thread] Files converted to the project's rate by the decoders in this process (the
// predecodes and decodes of the calls here; media cache hits convert nothing).
std::uint64_t mediaConversions() noexcept;

// What decodeMedia gave for one file: the audio, or nothing and the decoder's message.
struct MediaDecode {
    std::optional<media::DecodedWav> wav;
    std::string error;
};

// [any-thread] Decodes at most this many files at once in the process: one per core (at
// least one). predecodeAudio and decodeMediaFiles wait for a turn, so however many callers
// decode, the machine is not oversubscribed.
unsigned decodeConcurrency() noexcept;

// [control-thread] decodeMedia for every file, on up to one thread per core, each result in
// its file's place: the same results as decoding them one after another. A path that is no
// regular file (missing, a folder, a device) gets the decoders' refusal on the calling
// thread without being opened, so a list without a readable file starts no thread. Throws only std::bad_alloc for the result
// list itself: a file whose decoding throws comes back undecoded.
std::vector<MediaDecode> decodeMediaFiles(std::span<const std::filesystem::path> files,
                                          PredecodedMediaStore& store = PredecodedMediaStore::shared());
// [control-thread] The same with each file's stamp (`stamps[i]` of `files[i]`) already made,
// so the files are not looked at again before their decode.
// With `mediaCache` not empty, each file goes through the media cache as decodeMedia's does.
std::vector<MediaDecode> decodeMediaFiles(std::span<const std::filesystem::path> files,
                                          std::span<const PredecodeStamp> stamps,
                                          PredecodedMediaStore& store = PredecodedMediaStore::shared(),
                                          const std::filesystem::path& mediaCache = {});

// [any-thread] predecodeAudio for every file, on up to one thread per core. Returns the files
// that decoded.
std::size_t predecodeAudioFiles(std::span<const std::filesystem::path> files,
                                PredecodedMediaStore& store = PredecodedMediaStore::shared()) noexcept;

} // namespace quorl::media
