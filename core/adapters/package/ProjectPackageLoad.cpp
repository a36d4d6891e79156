#include "core/adapters/package/ProjectPackage.h"

#include "core/adapters/DurableWrite.h"
#include "core/adapters/package/PackageLinks.h"
#include "core/adapters/ProjectTextFields.h"
#include "core/adapters/package/PackageLines.h"
#include "core/adapters/ProjectFile.h"
#include "core/foundation/BesideThread.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl::adapters {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view packageHeader = "QUORL_PACKAGE\t1";
constexpr std::string_view packagePrefix = "QUORL_PACKAGE\t";

PackageLoadResult failure(std::string message) {
    PackageLoadResult result;
    result.message = std::move(message);
    return result;
}

enum class ReadOutcome { Read, Unreadable, TooLarge };

// A first load faults the pages of a fresh buffer in one at a time, which for a file of
// megabytes costs more than reading it. The whole 2 MiB runs inside the buffer are offered
// to the kernel as huge pages, and the 4 KiB pages that the `size` bytes to come take
// outside them are made in one call, about half of what faulting them in one by one costs.
// Both are hints: a kernel may ignore the first and refuse the second, and the pages then
// fault in as before. (Huge pages are left to fault in: made at once, they were seen to
// wait while the kernel gathered free memory for them.)
void prepareBuffer(std::string& text, std::uint64_t size) {
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t end = start + static_cast<std::uintptr_t>(std::min<std::uint64_t>(size, text.capacity()));
    std::uintptr_t from = end;
    std::uintptr_t to = end;
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    from = (start + huge - 1) & ~(huge - 1);
    to = (start + text.capacity()) & ~(huge - 1);
    if (to > from) {
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    } else {
        from = to = end;
    }
#endif
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto populate = [page](std::uintptr_t first, std::uintptr_t last) {
        first &= ~(page - 1);
        last = (last + page - 1) & ~(page - 1);
        if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    };
    populate(start, std::min(from, end));
    if (end > to) populate(to, end);
#else
    (void)from;
    (void)to;
#endif
}

// The room a read of a file of `size` bytes reserves: one more byte than the file, and for
// a file of megabytes one huge page more, so that every whole huge page from the buffer's
// first huge page boundary on lies inside the buffer (an allocation that large is placed
// anywhere in its first huge page, which without the margin would leave a file of a few
// megabytes no whole huge page at all, and every 4 KiB page of it a fault).
std::size_t bufferFor(std::uint64_t size) {
    constexpr std::uint64_t huge = std::uint64_t{2} << 20;
    return static_cast<std::size_t>(size + 1 + (size >= huge ? huge : 0));
}

// The whole file into `text`, read into one buffer of about the file's size. Unreadable when
// it cannot be opened or is not a regular file (a pipe or device named "project.state"
// would otherwise block the load); TooLarge past `limit` bytes, before reading a byte.
// With `noFollow`, a link in the last component is not followed either (a package's state
// file, already resolved, must not become a link between the check and the read).
ReadOutcome readRegularFile(const fs::path& path, std::string& text, bool noFollow, std::uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) return ReadOutcome::Unreadable;
    struct stat info {};
    ReadOutcome outcome = ReadOutcome::Unreadable;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        outcome = ReadOutcome::Read;
        if (static_cast<std::uint64_t>(info.st_size) > limit) {
            outcome = ReadOutcome::TooLarge;
        } else {
            // The size is a hint (the file may change while read): the text grows past it
            // only by doubling, and never past the limit.
            text.reserve(bufferFor(static_cast<std::uint64_t>(info.st_size)));
            prepareBuffer(text, static_cast<std::uint64_t>(info.st_size));
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    outcome = ReadOutcome::Unreadable;
                    break;
                }
                if (n == 0) break;
                if (text.size() + static_cast<std::uint64_t>(n) > limit) {
                    outcome = ReadOutcome::TooLarge;
                    break;
                }
                text.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fd);
    if (outcome != ReadOutcome::Read) text = std::string();
    return outcome;
}

// The start of the first line at or after `from` (a line's start) that begins with '[',
// where a section's name may stand, or the text's end: the lines between are passed over
// unsplit.
std::size_t bracketLine(std::string_view text, std::size_t from) {
    for (std::size_t search = from; search < text.size();) {
        const void* found = std::memchr(text.data() + search, '[', text.size() - search);
        if (found == nullptr) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        if (at == from || text[at - 1] == '\n') return at;
        search = at + 1;
    }
    return text.size();
}

// The lines of a package file as views into its text, split as detail::splitLines does.
class LineViews {
public:
    explicit LineViews(std::string_view text) : text_(text) {}
    // Where the next line starts.
    std::size_t position() const noexcept { return std::min(from_, text_.size()); }
    bool next(std::string_view& line) {
        if (from_ >= text_.size()) return false;
        std::size_t end = text_.find('\n', from_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(from_, end - from_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        from_ = end + 1;
        return true;
    }
    // Moves past `run` and the line feed after it when the unread text starts with both,
    // answering where `run` stood; null otherwise.
    const char* skipIf(std::string_view run) {
        const std::string_view rest = text_.substr(position());
        if (rest.size() <= run.size() || rest[run.size()] != '\n' || !rest.starts_with(run)) return nullptr;
        from_ += run.size() + 1;
        return rest.data();
    }
    // Moves on to `at`, the start of a line (or the end).
    void moveTo(std::size_t at) noexcept { from_ = at; }
    // Moves on to the next line that starts with '[' (see bracketLine).
    void skipToBracketLine() {
        if (from_ < text_.size()) from_ = bracketLine(text_, from_);
    }

private:
    std::string_view text_;
    std::size_t from_ = 0;
};

enum class Section { None, State, Settings, Ledger };

// Whether the line names a section ("[state]", "[settings]", "[ledger]"), which it then
// makes the current one.
bool enterSection(std::string_view line, Section& section) {
    if (line == "[state]") {
        section = Section::State;
    } else if (line == "[settings]") {
        section = Section::Settings;
    } else if (line == "[ledger]") {
        section = Section::Ledger;
    } else {
        return false;
    }
    return true;
}

// Where the section whose lines start at `from` ends: the start of the next line that
// names a section, or the end of the text.
std::size_t sectionEnd(std::string_view text, std::size_t from) {
    for (std::size_t at = bracketLine(text, from); at < text.size();) {
        const std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? text.size() - at : end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        Section ignored = Section::None;
        if (enterSection(line, ignored)) return at;
        if (end == std::string_view::npos) break;
        at = bracketLine(text, end + 1);
    }
    return text.size();
}

// Only asset and picture records name media (as findMediaReference reads them). Every
// stored line of the state and the history passes here, so the rest (note records above
// all) are turned away by their first two bytes.
bool mayNameMedia(std::string_view line) {
    if (line.size() < 6) return false;
    if (line[0] == 'a' && line[1] == 's') return line.starts_with("asset\t");
    if (line[0] == 'm' && line[1] == 'e') return line.starts_with("metadata-picture\t");
    return false;
}

// Relative media paths become absolute inside the package, resolved in the text only. With
// `own`, an audio file so named that sits directly in the package's "media" folder (where
// saves put their copies) joins it; one deeper down could be reached through a link.
void resolveMediaPath(std::string& line, const fs::path& folder, std::set<std::string>* own) {
    if (!mayNameMedia(line)) return;
    auto reference = detail::findMediaReference(line);
    if (!reference || reference->path.empty()) return;
    const fs::path path(reference->path);
    if (path.has_root_directory()) return;
    const fs::path resolved = (folder / path).lexically_normal();
    if (own && line.starts_with("asset\t")) {
        const fs::path relative = resolved.lexically_relative(folder / "media");
        const bool direct = std::distance(relative.begin(), relative.end()) == 1 && relative != "." && relative != "..";
        if (direct) own->insert(resolved.string());
    }
    line = detail::withMediaPath(line, *reference, resolved.string());
}

// The lines of a section that start as an asset or picture record does, the only state
// lines whose media paths are resolved (see mayNameMedia), each found by one search rather
// than line by line. Asked with positions that only grow.
class MediaLines {
public:
    // The section's lines are text[.., end).
    MediaLines(std::string_view text, std::size_t end) : text_(text.substr(0, end)) {}
    // The start of the first such line at `from` (a line's start) or after it, or the end.
    std::size_t next(std::size_t from) {
        if (asset_ == kUnknown || asset_ < from) asset_ = find(from, "\nasset\t");
        if (picture_ == kUnknown || picture_ < from) picture_ = find(from, "\nmetadata-picture\t");
        return std::min(asset_, picture_);
    }

private:
    static constexpr std::size_t kUnknown = std::string_view::npos;
    // `start` is the record's name after the line feed before it.
    std::size_t find(std::size_t from, std::string_view start) const {
        const std::string_view rest = text_.substr(from);
        if (rest.starts_with(start.substr(1))) return from;
        const void* at = ::memmem(rest.data(), rest.size(), start.data(), start.size());
        return at == nullptr ? text_.size()
                             : static_cast<std::size_t>(static_cast<const char*>(at) - text_.data()) + 1;
    }

    std::string_view text_;
    std::size_t asset_ = kUnknown;
    std::size_t picture_ = kUnknown;
};

// How a state file this version writes begins.
constexpr std::string_view packageOpening = "QUORL_PACKAGE\t1\n[state]\n";

// Where the empty line stands that announces a count of lines at the file's end: after the state's
// header and revision lines, as this version writes them. npos when there is none.
std::size_t linesAnnouncement(std::string_view text) {
    if (!text.starts_with(packageOpening) || !text.substr(packageOpening.size()).starts_with("QUORL_PROJECT\t"))
        return std::string_view::npos;
    const std::size_t header = text.find('\n', packageOpening.size());
    if (header == std::string_view::npos || !text.substr(header + 1).starts_with("revision\t"))
        return std::string_view::npos;
    const std::size_t revision = text.find('\n', header + 1);
    if (revision == std::string_view::npos || revision + 1 >= text.size() || text[revision + 1] != '\n')
        return std::string_view::npos;
    return revision + 1;
}

// Whether the text ends with its state's revision line: cut short, whatever wrote it, since
// every writer follows that line with records (a clock at least) and the other sections.
bool endsAfterRevision(std::string_view text) {
    if (!text.starts_with(packageOpening)) return false;
    const std::size_t header = text.find('\n', packageOpening.size());
    if (header == std::string_view::npos || !text.substr(header + 1).starts_with("revision\t")) return false;
    const std::size_t revision = text.find('\n', header + 1);
    return revision == std::string_view::npos || revision + 1 == text.size();
}

// Where the count of lines at the end of the text starts ("[settings]" of its section) when
// the text ends with one that counts exactly the lines before it; npos otherwise.
std::size_t linesMark(std::string_view text) {
    if (text.size() < 2 || !text.ends_with('\n')) return std::string_view::npos;
    // The line feeds that end the section's name and the line before it.
    const std::size_t named = text.rfind('\n', text.size() - 2);
    if (named == std::string_view::npos || named == 0) return std::string_view::npos;
    const std::size_t before = text.rfind('\n', named - 1);
    if (before == std::string_view::npos) return std::string_view::npos;
    const std::size_t section = before + 1;
    const std::string_view mark = text.substr(section, text.size() - 1 - section);
    if (!mark.starts_with(detail::kFileLinesSection)) return std::string_view::npos;
    std::uint64_t lines = 0;
    if (!detail::parseNumber(mark.substr(detail::kFileLinesSection.size()), lines) ||
        lines != static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(section), '\n')))
        return std::string_view::npos;
    return section;
}

// What a load of a file cut short (or otherwise changed) says it read.
std::string incompleteMessage(std::size_t tracks, const std::optional<ProjectLedger>& ledger) {
    std::string message = "The project file is incomplete: ";
    if (tracks == 0) {
        message += "none of its tracks";
    } else {
        message += std::to_string(tracks) + (tracks == 1 ? " track" : " tracks") + " of its tracks";
    }
    message += " and ";
    const std::size_t steps = ledger ? ledger->commits.size() : 0;
    if (steps == 0) {
        message += "no history";
    } else {
        message += std::to_string(steps) + (steps == 1 ? " history step" : " history steps");
    }
    return message + " could be read";
}

// `state` is the package's resolved state file, or nothing for a plain project text file.
PackageLoadResult loadFile(const fs::path& path, const std::optional<fs::path>& state, std::uint64_t limit,
                           bool leavePlainText) {
    std::error_code ec;
    const bool folderGiven = fs::is_directory(path, ec);
    const fs::path file = state ? *state : path;
    // A bare file name has an empty parent, which absolute() refuses: its folder is the
    // current one, or relative media paths would come back relative.
    fs::path parent = folderGiven ? path : path.parent_path();
    if (parent.empty()) parent = ".";
    const fs::path folder = fs::absolute(parent, ec).lexically_normal();

    std::string text;
    const ReadOutcome read = readRegularFile(file, text, state.has_value(), limit);
    if (read == ReadOutcome::TooLarge) {
        PackageLoadResult result = failure("The project file is too large");
        result.tooLarge = true;
        return result;
    }
    if (read != ReadOutcome::Read) return failure("Unable to open the project");

    std::string_view firstLine = std::string_view(text).substr(0, text.find('\n'));
    if (firstLine.ends_with('\r')) firstLine.remove_suffix(1);
    if (firstLine != packageHeader) {
        if (firstLine.starts_with(packagePrefix)) {
            return failure(std::string(ProjectFile::newerVersionMessage));
        }
        if (leavePlainText) {
            PackageLoadResult result;
            result.ok = true;
            result.plainText = true;
            result.contents.text = std::move(text);
            result.message = "Project loaded";
            return result;
        }
        ProjectLoadResult plain = ProjectFile::decode(text);
        if (!plain.ok) return failure(std::move(plain.message));
        PackageLoadResult result;
        result.ok = true;
        result.contents.revision = plain.revision;
        result.contents.state = std::move(plain.state);
        result.contents.text = std::move(text);
        result.message = "Project loaded";
        return result;
    }

    // A file that announces its count of lines and does not end with it is read as far as
    // its whole lines go, and said to be incomplete, as is one of any age that stops at its
    // revision line. The announcement is taken out of the text by moving the lines before it
    // over it, so the state stays one run of the file's text.
    const std::size_t announcement = linesAnnouncement(text);
    const bool incomplete = announcement != std::string_view::npos ? linesMark(text) == std::string_view::npos
                                                                   : endsAfterRevision(text);
    if (incomplete && announcement != std::string_view::npos && !text.ends_with('\n'))
        text.resize(text.rfind('\n') + 1);
    if (announcement != std::string_view::npos) {
        std::memmove(text.data() + packageOpening.size() + 1, text.data() + packageOpening.size(),
                     announcement - packageOpening.size());
    }

    // Lines are views into the one text: a copy per line costs tens of bytes per line feed,
    // which a file of empty lines turns into many times its own size.
    LineViews lines(text);
    std::string_view line;
    lines.next(line);  // the header, checked above
    Section section = Section::None;
    // The state while it is one run of the file's text (as a file this version saves has
    // it): read in place. Only a state in pieces, or with lines that change, is copied out.
    std::string_view stateRun;
    std::string stateText;
    bool stateCopied = false;
    const auto copyState = [&] {
        if (stateCopied) return;
        stateCopied = true;
        stateText.reserve(text.size());  // the state is part of the file: no regrowth copies
        stateText.append(stateRun);
    };
    std::map<std::string, std::string> settings;
    std::set<std::string> ownMedia;
    bool hasLedger = false;
    // State lines taken as they stand are copied in runs: a run grows while each line
    // follows the last in the file with a line feed of its own, so a state without media
    // or carriage returns is a single copy rather than one per line.
    const char* const textEnd = text.data() + text.size();
    const char* runFrom = nullptr;
    std::size_t runSize = 0;
    const auto endRun = [&] {
        if (runSize == 0) return;
        if (!stateCopied && stateRun.empty()) {
            stateRun = std::string_view(runFrom, runSize);
        } else {
            copyState();
            stateText.append(runFrom, runSize);
        }
        runSize = 0;
    };
    // In a state section whose lines all end in a line feed alone, the lines up to the next
    // one that may name media are each taken as they stand, so they join the run as one:
    // the same run the lines would make one by one.
    std::optional<MediaLines> plainLines;
    const auto takeAsTheyStand = [&] {
        if (!plainLines) return;
        const std::size_t from = lines.position();
        const std::size_t to = plainLines->next(from);
        if (to <= from) return;
        const char* const at = text.data() + from;
        if (runSize > 0 && at == runFrom + runSize) {
            runSize += to - from;
        } else {
            endRun();
            runFrom = at;
            runSize = to - from;
        }
        lines.moveTo(to);
    };
    // Where each "[ledger]" section's lines lie in the text, so the history's walk below
    // reads those alone rather than every line of the state again.
    std::vector<std::pair<std::size_t, std::size_t>> ledgerSections;
    while (lines.next(line)) {
        const Section was = section;
        if (enterSection(line, section)) {
            plainLines.reset();
            if (was == Section::Ledger) ledgerSections.back().second = static_cast<std::size_t>(line.data() - text.data());
            if (section == Section::Ledger) {
                ledgerSections.emplace_back(lines.position(), text.size());
                // This first pass needs only where the history's sections end once it
                // knows the history is not empty; the history's own read splits its lines.
                if (hasLedger) lines.skipToBracketLine();
            } else if (section == Section::State) {
                if (announcement != std::string_view::npos && lines.position() == packageOpening.size())
                    lines.moveTo(packageOpening.size() + 1);
                // A section without carriage returns, ended by a line feed (as this version
                // saves a state), has its lines between media records taken in runs at once.
                const std::size_t from = lines.position();
                const std::size_t to = sectionEnd(text, from);
                const std::string_view all = std::string_view(text).substr(from, to - from);
                plainLines.reset();
                if (!all.empty() && all.back() == '\n' && std::memchr(all.data(), '\r', all.size()) == nullptr)
                    plainLines.emplace(text, to);
                takeAsTheyStand();
            }
            continue;
        }
        if (section == Section::None) {
            return failure("Project package is malformed");
        } else if (section == Section::State) {
            const char* const after = line.data() + line.size();
            // A record whose media path resolves to another text is copied out resolved;
            // one whose path stands as it is (an absolute one) stays in the run, so a state
            // that names its media by such paths alone is still read in place.
            std::optional<std::string> resolved;
            if (mayNameMedia(line) && detail::findMediaReference(line)) {
                std::string inPackage(line);
                resolveMediaPath(inPackage, folder, &ownMedia);
                if (inPackage != line) resolved = std::move(inPackage);
            }
            if (resolved) {
                endRun();
                copyState();
                stateText.append(*resolved).push_back('\n');
            } else if (after == textEnd || *after != '\n') {
                endRun();
                copyState();
                stateText.append(line).push_back('\n');
            } else if (runSize > 0 && line.data() == runFrom + runSize) {
                runSize += line.size() + 1;
            } else {
                endRun();
                runFrom = line.data();
                runSize = line.size() + 1;
            }
            takeAsTheyStand();
        } else if (section == Section::Settings) {
            if (line.empty()) continue;
            const std::size_t second = line.find('\t', 8);
            std::string key;
            std::string value;
            if (!line.starts_with("setting\t") || second == std::string_view::npos ||
                !detail::decodeField(line.substr(8, second - 8), key) ||
                !detail::decodeField(line.substr(second + 1), value)) {
                return failure("Project settings are malformed");
            }
            settings.insert_or_assign(std::move(key), std::move(value));
        } else if (!line.empty()) {
            hasLedger = true;
            lines.skipToBracketLine();
        }
    }
    endRun();

    // The history is read from the same text, its records handed over as views (sections
    // may come in any order and more than once, so a second walk goes through them), on a
    // thread of its own while this one decodes the state: the two share nothing but the
    // file's text, which stays until both are done, and an open then costs about the
    // larger of the two rather than their sum. Its media paths are resolved line by line as
    // each is read, so the head body rebuilt from them comes out resolved. The state's
    // refusal still comes first when both are bad.
    std::optional<ProjectLedger> ledger;
    std::string ledgerError;
    std::set<std::string> ledgerMedia;
    const auto readLedger = [&] {
        std::size_t at = 0;
        LineViews again(std::string_view(text).substr(ledgerSections[0].first,
                                                      ledgerSections[0].second - ledgerSections[0].first));
        ledger = ProjectLedger::decode(
            [&](std::string_view& record) {
                for (;;) {
                    while (again.next(record)) {
                        if (!record.empty()) return true;
                    }
                    if (++at == ledgerSections.size()) return false;
                    again = LineViews(std::string_view(text).substr(ledgerSections[at].first,
                                                                    ledgerSections[at].second - ledgerSections[at].first));
                }
            },
            ledgerError, [&](std::string& stored) { resolveMediaPath(stored, folder, &ledgerMedia); },
            [&](std::string_view run) { return again.skipIf(run); });
    };
    // Declared after everything the read touches, so that leaving early (a refused state, a
    // throw) waits for the read before any of it goes.
    foundation::BesideThread<void> reading;
    if (hasLedger) {
        try {
            reading = foundation::BesideThread<void>(readLedger);
        } catch (const std::system_error&) {
            readLedger();  // no thread to be had: one after the other
        }
    }

    // With no history to read, a state copied out of the file no longer needs the file.
    if (!hasLedger && stateCopied) text = std::string();
    ProjectLoadResult decoded = ProjectFile::decode(stateCopied ? std::string_view(stateText) : stateRun);
    if (reading.valid()) reading.get();  // rethrows what the read threw
    if (!decoded.ok) return failure(std::move(decoded.message));
    // What is left of the history of a file cut short is kept when it reads; when it does
    // not, the state opens without it.
    if (incomplete && hasLedger && !ledger) {
        hasLedger = false;
        ledgerMedia.clear();
    }
    ownMedia.merge(ledgerMedia);
    if (hasLedger && !stateCopied && !stateRun.empty()) {
        // The state's text, kept for the caller, is the run narrowed in place: no second
        // buffer the size of the file.
        const std::size_t from = static_cast<std::size_t>(stateRun.data() - text.data());
        text.resize(from + stateRun.size());
        text.erase(0, from);
        stateText = std::move(text);
    }
    text = std::string();
    if (!hasLedger) stateText = std::string();

    PackageLoadResult result;
    if (hasLedger) {
        if (!ledger) return failure(std::move(ledgerError));
        result.contents.ledger = std::move(ledger);
        result.contents.text = std::move(stateText);
    }
    result.ok = true;
    result.incomplete = incomplete;
    result.message = incomplete ? incompleteMessage(decoded.state.tracks.size(), result.contents.ledger)
                                : std::string("Project loaded");
    result.contents.revision = decoded.revision;
    result.contents.state = std::move(decoded.state);
    settings.erase(std::string(detail::kFileLinesKey));
    result.contents.settings = std::move(settings);
    result.contents.ownMedia = std::move(ownMedia);
    return result;
}

} // namespace

namespace {

PackageLoadResult loadPath(const fs::path& path, std::uint64_t maxStateBytes, bool leavePlainText) {
    try {
        std::error_code ec;
        const bool folder = fs::is_directory(path, ec);
        // A package is given as its folder or its state file; either way its folder may
        // hold no link that leaves it, or media would be read (and leftovers removed)
        // elsewhere. A plain project text file names no package.
        std::optional<fs::path> state;
        std::optional<PackageFolders> folders;
        if (folder || path.filename() == "project.state") {
            const fs::path package = folder ? path : path.parent_path();
            folders = resolvePackageFolders(package.empty() ? fs::path(".") : package);
            if (!folders) {
                PackageLoadResult refused = failure(std::string(kPackageLinkLeavesMessage));
                refused.linkLeaves = true;
                return refused;
            }
            state = folders->state;
        }
        // Leftovers of a save that was killed before its rename; a save still running,
        // in this process or another, keeps its file.
        removeStaleTemporaries(folders ? folders->package / "project.state" : path, false);
        if (folder) removeStalePartials(folders->media, false);
        return loadFile(path, state, maxStateBytes, leavePlainText);
    } catch (const std::exception&) {
        return failure(std::string(kDamagedMessage));
    }
}

} // namespace

PackageLoadResult ProjectPackage::load(const fs::path& path, std::uint64_t maxStateBytes) {
    return loadPath(path, maxStateBytes, false);
}

PackageLoadResult ProjectPackage::loadLeavingPlainText(const fs::path& path, std::uint64_t maxStateBytes) {
    return loadPath(path, maxStateBytes, true);
}

} // namespace quorl::adapters
