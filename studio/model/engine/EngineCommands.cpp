/*
 * Carries commands, settings and text across the boundary between C++ and the engine's C
 * interface. An edit goes through run, which draws a fresh command id, lets the given body call
 * the engine, and returns the new revision or an error built from the status and message. Text
 * coming back is cut at its first NUL and repaired into valid UTF-8, and text going in is copied
 * first so that it ends in a NUL. commitAs wraps a whole edit in a label and an origin, and brings
 * its result or exception back through a C callback.
 */
#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "studio/model/engine/Engine.h"

namespace quorl::studio {

namespace {

// One generator per process, seeded once from the system's entropy source; the mutex lets
// any thread draw from it.
std::uint64_t randomWord() {
    static std::mutex mutex;
    // The language makes this initialization run once even when threads race to it, so the lock
    // below only has to guard the draws.
    static std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::lock_guard lock(mutex);
    return generator();
}

} // namespace

// Returns "ui-" followed by a UUID in upper-case hex: 3 characters plus 36, the 39 reserved below.
std::string Engine::commandID() {
    // A version-4 UUID: 122 random bits, the version nibble 4 and the variant bits 10.
    std::uint64_t high = randomWord();
    // Each draw takes the lock separately, so another thread may draw in between; no word is
    // handed out twice by that.
    std::uint64_t low = randomWord();
    // Bits 12 to 15 are the first digit of the third group, which becomes 4.
    high = (high & ~std::uint64_t{0xF000}) | 0x4000;
    // Only the top two bits are fixed, as 10, so the fourth group starts with 8, 9, A or B.
    low = (low & ~(std::uint64_t{0xC} << 60)) | (std::uint64_t{0x8} << 60);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string id = "ui-";
    id.reserve(39);
    auto put = [&](std::uint64_t word, int from, int to) {
        // Nibble 0 is the most significant: it is shifted by 60, and nibble 15 by 0. The upper
        // bound is exclusive, so 0 to 8 writes eight digits.
        for (int nibble = from; nibble < to; ++nibble)
            id.push_back(digits[(word >> (60 - 4 * nibble)) & 0xF]);
    };
    put(high, 0, 8);
    id.push_back('-');
    put(high, 8, 12);
    id.push_back('-');
    put(high, 12, 16);
    id.push_back('-');
    put(low, 0, 4);
    id.push_back('-');
    put(low, 4, 16);
    return id;
}

// The id and the zeroed result live in this frame, so body may use both pointers only during its
// call. Each run draws a new id, which makes a repeated edit a separate command.
EngineResult<std::uint64_t> Engine::run(const CommandBody& body) const {
    const std::string id = commandID();
    quorl_result result{};
    const quorl_status status = body(id.c_str(), &result);
    if (status == QUORL_STATUS_OK)
        return result.revision;
    return error(status, result);
}

// Meant for failures: a status without its own case, QUORL_STATUS_OK included, comes out as
// invalid. The message is copied into the error, so the result need not outlive it.
EngineError Engine::error(quorl_status status, const quorl_result& result) {
    EngineError error;
    switch (status) {
    case QUORL_STATUS_CONFLICT: error.kind = EngineError::Kind::conflict; break;
    case QUORL_STATUS_UNAUTHORIZED: error.kind = EngineError::Kind::unauthorized; break;
    case QUORL_STATUS_REALTIME: error.kind = EngineError::Kind::realtime; break;
    case QUORL_STATUS_NOT_FOUND: error.kind = EngineError::Kind::notFound; break;
    case QUORL_STATUS_UNAVAILABLE: error.kind = EngineError::Kind::unavailable; break;
    case QUORL_STATUS_INTERNAL: error.kind = EngineError::Kind::internalError; break;
    default: error.kind = EngineError::Kind::invalid; break;
    }
    error.message = resultMessage(result);
    if (error.message.empty())
        error.message = "The engine rejected the change";
    return error;
}

std::string Engine::resultMessage(const quorl_result& result) {
    const char* field = result.message;
    // The search stops at the field's size, so a message that fills the array without a NUL is
    // taken whole and not read past its end.
    const void* end = std::memchr(field, '\0', sizeof result.message);
    const std::size_t length =
        end == nullptr ? sizeof result.message : static_cast<std::size_t>(static_cast<const char*>(end) - field);
    return decodeUTF8(std::string_view(field, length));
}

std::string Engine::decodeUTF8(std::string_view bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    // Ids and names are nearly always plain ASCII: copied whole, without the walk below.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // The sequence length and the range of its second byte (which excludes overlong
        // forms, surrogates and code points past U+10FFFF).
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        // Bytes 80 to BF cannot start a sequence, C0 and C1 would only begin overlong forms, and
        // F5 upward lies beyond Unicode. They match no branch and keep length 0.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        }
        if (length == 0) {
            out += replacement;
            ++i;
            continue;
        }
        // A broken sequence is replaced by one U+FFFD for its longest valid start.
        std::size_t taken = 1;
        // For E2 82 41 the loop stops at 41 with two bytes taken: one replacement is written and
        // 41 is read next as the letter A. The size test ends a sequence cut off by the end of the
        // input.
        while (taken < length && i + taken < size) {
            const unsigned char next = data[i + taken];
            const unsigned char from = taken == 1 ? low : 0x80;
            const unsigned char to = taken == 1 ? high : 0xBF;
            if (next < from || next > to)
                break;
            ++taken;
        }
        if (taken == length)
            out.append(bytes.data() + i, length);
        else
            out += replacement;
        i += taken;
    }
    return out;
}

std::string Engine::decode(quorl_string_view view) {
    if (view.data == nullptr)
        return {};
    return decodeUTF8(std::string_view(view.data, static_cast<std::size_t>(view.length)));
}

// The edit runs inside the engine's call, while the label is in force. Its result or exception is
// parked in the local run, because the C callback can return neither.
EngineResult<std::uint64_t> Engine::commitAs(std::string_view label, std::string_view origin,
                                             const std::function<EngineResult<std::uint64_t>()>& edit) const {
    // The label travels with this one edit: one that commits nothing leaves none for the next.
    struct Run {
        const std::function<EngineResult<std::uint64_t>()>& edit;
        std::optional<EngineResult<std::uint64_t>> result;
        std::exception_ptr thrown;
    } run{edit, std::nullopt, nullptr};
    const std::string labelText(label), originText(origin);
    const quorl_commit_info info{labelText.c_str(), originText.c_str()};
    quorl_project_commit_with_info(
        handle(), &info,
        [](quorl_project*, void* context) {
            Run& r = *static_cast<Run*>(context);
            // An exception must not unwind through the engine's C frames, so it is caught here and
            // rethrown once the call has returned.
            try {
                r.result.emplace(r.edit());
            } catch (...) {
                r.thrown = std::current_exception();
            }
        },
        &run);
    if (run.thrown) std::rethrow_exception(run.thrown);
    // Without a project the call runs nothing: the edit answers for itself, as before.
    if (!run.result) return edit();
    return std::move(*run.result);
}

void Engine::beginBatch(std::string_view label) const {
    // The temporary string lives until the end of the full statement, so its pointer is valid
    // throughout the call.
    quorl_project_begin_batch(handle(), std::string(label).c_str());
}

void Engine::setBatchOwner(std::string_view owner) const {
    quorl_project_set_batch_owner(handle(), std::string(owner).c_str());
}

std::optional<std::string> Engine::setting(std::string_view key) const {
    const quorl_string_view value = quorl_project_get_setting(handle(), std::string(key).c_str());
    // Null data means no value; an empty value with a non-null pointer gives an empty string
    // instead.
    if (value.data == nullptr)
        return std::nullopt;
    return decode(value);
}

void Engine::setSetting(std::string_view key, std::optional<std::string_view> value) const {
    // Keeps the difference between no value, sent as a null pointer, and an empty value, sent as a
    // pointer to an empty string.
    const std::optional<std::string> copy = value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
    quorl_project_set_setting(handle(), std::string(key).c_str(), copy ? copy->c_str() : nullptr);
}

std::string Engine::text(std::size_t capacity, const std::function<std::int64_t(char*, std::size_t)>& body) {
    std::string buffer(capacity, '\0');
    const std::int64_t length = body(buffer.data(), capacity);
    // The returned length only tells whether there is text. The end is found by the first NUL
    // within the buffer, so a reported 700 with a capacity of 512 still reads at most 512 bytes.
    if (length < 1)
        return {};
    const std::size_t end = buffer.find('\0');
    return decodeUTF8(std::string_view(buffer).substr(0, end == std::string::npos ? capacity : end));
}

} // namespace quorl::studio
