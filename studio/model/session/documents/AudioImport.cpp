/*
 * Decides by extension alone whether a path is importable audio, checking it against one fixed
 * table without opening the file.
 */
#include "studio/model/session/documents/AudioImport.h"

#include "studio/model/text/LowerCase.h"

#include <algorithm>
#include <string>

namespace quorl::studio {

const std::vector<std::string_view>& AudioImport::extensions() {
    static const std::vector<std::string_view> table{"wav", "wave", "aif", "aiff", "aifc", "caf", "mp3",
                                                     "m4a", "aac",  "flac", "ogg", "oga",  "opus"};
    return table;
}

bool AudioImport::isAudioFile(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    // A name such as ".wav" has no extension to std::filesystem, so it is refused here too.
    if (extension.size() < 2) return false; // none, or a bare trailing dot
    // The table is lower case without dots, so "Take.WAV" is looked up as "wav".
    const std::string wanted = asciiLowercased(extension.substr(1));
    const auto& table = extensions();
    return std::find(table.begin(), table.end(), wanted) != table.end();
}

} // namespace quorl::studio
