/*
 * Describes the plug-ins of a VST3 or CLAP bundle as one line of JSON and ends the process.
 * runDescribe first moves standard output out of the plug-ins' reach, then has describe build the
 * line and the exit status, and writes the line to the saved descriptor. Text taken from a bundle
 * passes through json, which keeps the line valid whatever bytes it contains.
 */
#include "pluginhost/Describe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/platform/plugins/clap/ClapPlugin.h"
#include "core/platform/plugins/vst3/Vst3Class.h"

namespace quorl::pluginhost {

namespace {

using Role = instrument::PluginProcessor::Role;

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence that starts at `at`, or 0 when none does (a stray
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF, a cut sequence).
std::size_t utf8Sequence(std::string_view bytes, std::size_t at) {
    // Reads without a bounds check, so each use past the lead byte must come after a test of the
    // bytes left.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char lead = byte(0);
    const std::size_t left = bytes.size() - at;
    if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && continuation(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !continuation(byte(1)) || !continuation(byte(2))) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
        if (lead == 0xED && byte(1) > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !continuation(byte(1)) || !continuation(byte(2)) || !continuation(byte(3))) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
        if (lead == 0xF4 && byte(1) > 0x8F) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

const char* roleWord(Role role) {
    switch (role) {
    case Role::Instrument: return "instrument";
    case Role::NoteEffect: return "noteEffect";
    default: return "effect";
    }
}

void appendObject(std::string& buffer, bool& first, const std::string& id, const std::string& name,
                  const std::string& vendor, const std::string& version, const char* role,
                  const std::string& categories) {
    // The flag starts true and is cleared by the first object, so commas stand only between
    // objects. describe also reads it to learn whether anything was added.
    if (!first) buffer += ',';
    first = false;
    buffer += "{\"id\":" + json(id) + ",\"name\":" + json(name) + ",\"vendor\":" + json(vendor) +
              ",\"version\":" + json(version) + ",\"role\":\"" + role + "\",\"categories\":" + json(categories) + "}";
}

void writeAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        // A pipe may accept only part of the text, so the loop goes on with the rest. An
        // interrupted call is repeated; other failures end the writing silently.
        const ssize_t n = ::write(descriptor, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

} // namespace

std::string json(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    out.reserve(bytes.size() + 2);
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8Sequence(bytes, i);
            if (length == 0) {
                // Only the one bad byte is replaced and scanning resumes right after it, so a
                // valid character that follows a cut sequence survives.
                out += "\\ufffd";
                ++i;
            } else {
                out.append(bytes.substr(i, length));
                i += length;
            }
            continue;
        }
        if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

DescribeOutput describe(std::string_view format, const std::string& bundle) {
    std::string error;
    std::string buffer = "[";
    bool first = true;
    if (format.size() != 4 || (format != "vst3" && format != "clap")) {
        error = "Unknown format";
    } else if (format == "vst3") {
        for (const platform::Vst3Class& entry : platform::describeVst3Bundle(bundle, error)) {
            const char* role = entry.instrument ? "instrument" : entry.noteEffect ? "noteEffect" : "effect";
            appendObject(buffer, first, entry.id, entry.name, entry.vendor, entry.version, role, entry.subCategories);
        }
    } else {
        for (const platform::ClapDescriptor& entry : platform::describeClapBundle(bundle, error))
            appendObject(buffer, first, entry.id, entry.name, entry.vendor, entry.version, roleWord(entry.role),
                         entry.features);
    }
    // An empty result is an error with status 2, with a general message when the loader gave none.
    // Once one plug-in was found, the status is 0 and any error text is dropped.
    if (first) return {"{\"error\":" + json(error.empty() ? std::string("No plug-ins in this bundle") : error) + "}\n", 2};
    return {buffer + "]\n", 0};
}

void runDescribe(std::string_view format, const std::string& bundle) {
    std::fflush(stdout);
    // Plug-ins print while they load; only the one line may reach the scanner's pipe.
    const int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
    const DescribeOutput output = describe(format, bundle);
    // Text the plug-ins left in the stdio buffer is flushed while standard output still leads to
    // standard error.
    std::fflush(stdout);
    writeAll(saved >= 0 ? saved : STDOUT_FILENO, output.line);
    // Ends at once without exit handlers or static destructors, so code of the loaded plug-ins
    // doesn't run again on the way out.
    _exit(output.status);
}

} // namespace quorl::pluginhost
