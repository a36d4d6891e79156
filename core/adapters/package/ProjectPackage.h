#pragma once

#include "core/adapters/package/PackageLoadResult.h"
#include "core/adapters/package/PackageSaveResult.h"
#include "core/adapters/ledger/ProjectLedger.h"
#include "core/application/ProjectSnapshot.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace quorl::adapters {

// A project on disk: a folder holding "project.state" (the project text, the settings
// and the history ledger text) and "media" (copies of the audio files and pictures the
// project or any step of its history refers to).
class ProjectPackage {
public:
    // [any-thread] Writes the package in one call and makes it self-contained: every
    // regular file referred to outside the package is copied into "media" (reusing an
    // identical copy) and the stored paths are rewritten relative to the package. Media
    // copies are flushed before the state file is replaced durably, so a crash at any
    // moment leaves a previous or the new package that opens whole. Saves of one
    // package are serialised by a per-package mutex; saves of different packages run
    // in parallel. Blocks on disk writes: never on the audio thread. Changes nothing in
    // memory. Throws std::filesystem::filesystem_error for a file system fault other
    // than absence while examining the package folder or a "media" candidate.
    //
    // With `collectable`, an audio asset's file outside the package is copied only when
    // its stored path is in the set (the files that decoded as audio for this project);
    // any other counts as missing and keeps its path, so a received project cannot make
    // a resave copy an arbitrary readable file into the package. With it too, a song
    // picture's file is copied only when it is a JPEG or PNG picture (by its signature, at
    // most 16 MiB) of the type its line gives. Every save also removes the partial media
    // copies (see partialName) of writers that are gone. A package that is itself a
    // link, or whose "media" or "project.state" is a link leading out of it, is refused
    // with kPackageLinkLeavesMessage before anything is written (see PackageLinks.h).
    static PackageSaveResult save(const std::filesystem::path& package,
                                  const application::ProjectSnapshot& snapshot,
                                  const ProjectLedger& ledger,
                                  const std::map<std::string, std::string>& settings,
                                  const std::set<std::string>* collectable = nullptr);
    // The same from a view of the ledger taken earlier, as a background save holds it.
    static PackageSaveResult save(const std::filesystem::path& package,
                                  const application::ProjectSnapshot& snapshot,
                                  const ProjectLedger::Saved& history,
                                  const std::map<std::string, std::string>& settings,
                                  const std::set<std::string>* collectable = nullptr);

    // [any-thread] Reads a package folder, its "project.state", or a plain project text
    // file. Takes no lock; writes nothing but removing temporary state files whose writer
    // no longer runs. Relative media paths come back absolute inside the package. A
    // package (a folder, or a file named "project.state" in one) with a link leading out
    // of it is refused, as save refuses it, with `linkLeaves` set and nothing removed.
    // Never throws: every failure is a result with one sentence. A file larger than
    // `maxStateBytes` is refused unread with "The project file is too large" and
    // `tooLarge` set (tests give a small limit to reach it without a large file).
    static PackageLoadResult load(const std::filesystem::path& path, std::uint64_t maxStateBytes = kMaxStateBytes);
    // As load, but a plain project text file is handed back as read, undecoded, with
    // `plainText` set: `contents.text` is the file and the caller decodes it, so it can
    // start work on the text before that decode. A package comes back as from load.
    static PackageLoadResult loadLeavingPlainText(const std::filesystem::path& path,
                                                  std::uint64_t maxStateBytes = kMaxStateBytes);
};

} // namespace quorl::adapters
