#pragma once

#include "studio/model/devices/sampler/SamplerPatch.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorl::studio {

// Sampler preset files: one JSON object holding a patch and the paths of the sound files its
// zones play. In the stored patch a zone source "#" + n plays entry n of the file list; "@keys"
// and sources the saving project did not know are kept as they were. Main thread.
namespace SamplerPresets {

inline constexpr const char* extension = "quorlsampler";

// Why a preset could not be written or read, in one sentence.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A preset file's five members, as stored.
struct File {
    std::string format; // always "quorl.sampler"
    std::int64_t version = 1;
    std::string name;
    std::string patch; // the one-line patch text, zone sources as "#" + index
    std::vector<std::string> files;
};

struct Loaded {
    std::string name;
    SamplerPatch patch; // zone sources still "#" + index
    std::vector<std::filesystem::path> files;
};

// The file path of a project source by id; none for a source the project lacks.
using SourcePath = std::function<std::optional<std::string>(const std::string&)>;

// The preset folder: the user's music folder (else "Music" in the home folder), then
// "Quorl/Sampler Presets". Every call makes it with its missing parents; a failure to make it
// is ignored.
std::filesystem::path folder();
// The presets directly inside the folder (extension exactly "quorlsampler"), ordered as a file
// browser orders names: letters without regard to case, runs of digits by their value. Empty
// when the folder cannot be listed.
std::vector<std::filesystem::path> saved();

// Replaces `file` atomically with the preset; the patch given is not changed. Throws `Error`.
void save(const SamplerPatch& patch, const std::string& name, const std::filesystem::path& file,
          const SourcePath& path);
// Reads a preset; relative file entries are taken from the preset's folder. Throws `Error`
// when the file cannot be read or is not a preset whose patch reads.
Loaded load(const std::filesystem::path& file);

} // namespace SamplerPresets

} // namespace quorl::studio
