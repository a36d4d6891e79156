// Checking and replacing the song metadata: the song's tags and pictures as one value.

#include <string>

#include "core/interface/MetadataEntries.h"
#include "core/interface/edits/CallFrame.h"

using quorl::interface::fillResult;
using quorl::interface::protect;
using quorl::interface::frame::given;
using quorl::interface::frame::required;
namespace domain = quorl::domain;

extern "C" {

// Needs no project: the entries are read into a value that is thrown away. Setting the metadata
// uses the same reader, so both calls report the same problem for the same input, and with no
// project involved the revision in the result is 0.
quorl_status quorl_metadata_validate(const quorl_metadata_entry* entries, size_t entry_count,
                                     const quorl_metadata_picture* pictures, size_t picture_count,
                                     quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        domain::SongMetadata scratch;
        std::string problem;
        if (!quorl::interface::readMetadata(entries, entry_count, pictures, picture_count, scratch, problem))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, problem);
        return fillResult(result, QUORL_STATUS_OK, 0, "Valid");
    });
}

// The command's value starts out empty and is filled from the arguments alone. Present tags and
// pictures are not merged in, so a caller changing one tag passes the others again.
quorl_status quorl_project_set_metadata(quorl_project* project, uint64_t base_revision,
                                        const quorl_metadata_entry* entries, size_t entry_count,
                                        const quorl_metadata_picture* pictures, size_t picture_count,
                                        const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(key)) return required(result, "Project and key are required");
        domain::SongMetadata metadata;
        std::string problem;
        // Reading finishes before a command exists, so a bad entry leaves the project unchanged.
        // This refusal reports revision 0, not the base revision.
        if (!quorl::interface::readMetadata(entries, entry_count, pictures, picture_count, metadata, problem))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, problem);
        std::vector<domain::Command> commands;
        commands.push_back(domain::SetSongMetadata{std::move(metadata)});
        return quorl::interface::frame::commitAll(*project, base_revision, key, std::move(commands),
                                                  "native-ui.metadata", result);
    });
}

} // extern "C"
