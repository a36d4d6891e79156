/*
 * Implements the host's half of the VST3 binary interface: id and text conversion, the objects a
 * plug-in calls back into, and the buffers handed to its process call. Each callback object
 * exposes a Face whose table holds C functions; these recover the C++ object from the `self`
 * pointer and forward to it. ParameterChanges and EventList allocate their storage in the
 * constructor, so filling, reading and clearing them later needs no allocation and a full list
 * refuses the new entry. MemoryStream grows as it is written. HostProcessData must be prepared
 * from a component and its processor before it has any buses, and preparing it again replaces
 * everything it handed out before.
 */
#include "core/platform/plugins/vst3/Vst3Sdk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <variant>

#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/events.h"
#include "travesty/host.h"
#include "travesty/message.h"

namespace quorl::platform::vst3 {

// ---------------------------------------------------------------------------------------------
// UID

UID::UID(const std::uint8_t* bytes) noexcept { std::memcpy(bytes_.data(), bytes, bytes_.size()); }

namespace {
// Returns -1 for a character that is not a hexadecimal digit, so callers must test the sign before
// combining two digits.
int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::optional<UID> UID::fromString(std::string_view text) noexcept {
    // Exactly 32 characters are required, which also keeps `text[2 * i + 1]` in range for i up to
    // 15.
    if (text.size() != 32) return std::nullopt;
    UID uid;
    for (std::size_t i = 0; i < 16; ++i) {
        // Byte i comes from characters 2i and 2i + 1, high digit first, in plain memory order
        // without regrouping: a leading "1F" gives byte 0 the value 1 * 16 + 15 = 31.
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        uid.bytes_[i] = (high < 0 || low < 0) ? 0 : static_cast<std::uint8_t>(high * 16 + low);
    }
    return uid;
}

// Writes the same byte order that `fromString` reads, in upper case, so a lower-case id comes back
// in capitals after a round trip.
std::string UID::toString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(32, '0');
    for (std::size_t i = 0; i < 16; ++i) {
        text[2 * i] = digits[bytes_[i] >> 4];
        text[2 * i + 1] = digits[bytes_[i] & 15];
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// StringConvert

namespace {
// Expects a valid code point: neither surrogates nor values above 0x10FFFF are tested here,
// `toUtf8` keeps them out. The lead byte carries the top bits and each following byte six more, so
// U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one code point from `text` at `i`; false for malformed UTF-8.
bool decodeUtf8(std::string_view text, std::size_t& i, char32_t& c) noexcept {
    // The bytes are read as unsigned because plain char may be signed, and then the range tests
    // below would misjudge bytes from 0x80 up.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(i);
    std::size_t length = 0;
    if (first < 0x80) {
        c = first;
        length = 1;
    } else if ((first & 0xE0) == 0xC0) {
        c = first & 0x1F;
        length = 2;
    } else if ((first & 0xF0) == 0xE0) {
        c = first & 0x0F;
        length = 3;
    } else if ((first & 0xF8) == 0xF0) {
        c = first & 0x07;
        length = 4;
    } else {
        // A continuation byte (0x80 to 0xBF) in lead position, or a byte from 0xF8 up, cannot
        // start a sequence.
        return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
    // is refused instead of read past it.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by sequence length, this is the least value that needs that many bytes. It refuses
    // overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and values above
    // 0x10FFFF are refused too, and `i` moves only on success.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
    return true;
}
} // namespace

// Stops at the terminator or at `capacity`, whichever comes first, so a fixed-size array filled to
// its last unit needs no terminator. Null text gives an empty string.
std::string StringConvert::toUtf8(const std::int16_t* text, std::size_t capacity) {
    std::string out;
    if (text == nullptr) return out;
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        const char16_t unit = static_cast<char16_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < capacity) {
            const char16_t next = static_cast<char16_t>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // Joins a surrogate pair, ten bits from each half: D83D DE00 gives 0x10000 + (0x3D
                // << 10) + 0x200 = 0x1F600. The extra `++i` steps over the second half, which
                // would otherwise be converted again as a lone surrogate.
                appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner has no UTF-8 form, so it becomes the replacement
        // character U+FFFD and conversion goes on.
        appendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(unit));
    }
    return out;
}

// All or nothing: malformed UTF-8 or text that does not fit leaves an empty string in `out` and
// returns false, never a shortened text. With a null `out` or zero capacity nothing is written.
bool StringConvert::toUtf16(std::string_view text, std::int16_t* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) return false;
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        if (!decodeUtf8(text, i, c)) {
            out[0] = 0;
            return false;
        }
        const std::size_t units = c >= 0x10000 ? 2 : 1;
        // The `>=` keeps one unit free for the terminator: a capacity of 4 takes at most 3 units.
        // Counting both units of a pair at once keeps a pair from being split.
        if (written + units >= capacity) {
            out[0] = 0;
            return false;
        }
        if (units == 2) {
            // The reverse of the join in `toUtf8`: for U+1F600 the remainder 0xF600 splits into
            // 0x3D and 0x200, giving D83D DE00.
            out[written++] = static_cast<std::int16_t>(0xD800 + ((c - 0x10000) >> 10));
            out[written++] = static_cast<std::int16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[written++] = static_cast<std::int16_t>(c);
        }
    }
    out[written] = 0;
    return true;
}

std::vector<std::int16_t> StringConvert::toUtf16(std::string_view text) {
    // No UTF-8 byte yields more than one UTF-16 unit (four bytes give two), so this size always
    // suffices and the conversion can fail only on malformed text. The result is then a lone
    // terminator, so `data()` is a valid empty string either way.
    std::vector<std::int16_t> out(text.size() * 2 + 1, 0);
    if (!toUtf16(text, out.data(), out.size())) return {0};
    // Keeps everything up to and including the first zero unit, so a zero character inside `text`
    // ends the result there. The search always finds at least the terminator.
    out.resize(std::find(out.begin(), out.end(), 0) - out.begin() + 1);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Messages and attribute lists

namespace {

// A typed key-value store that plug-ins fill and read through the interface. An id holds one value
// of one type: setting it again replaces the value even if the type differs, and a getter of
// another type then reports V3_FALSE.
class AttributeList final : public FUnknownImpl {
public:
    AttributeList() { addInterface(v3_attribute_list_iid, face_, &kTable); }
    void* interface() noexcept { return &face_; }

private:
    using Value = std::variant<std::int64_t, double, std::vector<std::int16_t>, std::vector<std::uint8_t>>;
    // Null for a null id, an unknown id or a value stored as another type, which lets the getters
    // treat the three cases alike. No number conversion takes place: an integer is not readable
    // through `getFloat`.
    template <typename T> T* find(const char* id) {
        if (id == nullptr) return nullptr;
        auto found = values_.find(id);
        return found == values_.end() ? nullptr : std::get_if<T>(&found->second);
    }
    static AttributeList& of(void* self) { return *FUnknownImpl::self<AttributeList>(self); }

    static v3_result V3_API setInt(void* self, const char* id, int64_t value) {
        if (!id) return V3_INVALID_ARG;
        of(self).values_[id] = std::int64_t{value};
        return V3_OK;
    }
    static v3_result V3_API getInt(void* self, const char* id, int64_t* value) {
        auto* found = of(self).find<std::int64_t>(id);
        if (!found || !value) return V3_FALSE;
        *value = *found;
        return V3_OK;
    }
    static v3_result V3_API setFloat(void* self, const char* id, double value) {
        if (!id) return V3_INVALID_ARG;
        of(self).values_[id] = value;
        return V3_OK;
    }
    static v3_result V3_API getFloat(void* self, const char* id, double* value) {
        auto* found = of(self).find<double>(id);
        if (!found || !value) return V3_FALSE;
        *value = *found;
        return V3_OK;
    }
    static v3_result V3_API setString(void* self, const char* id, const int16_t* text) {
        if (!id || !text) return V3_INVALID_ARG;
        std::vector<std::int16_t> copy;
        // The interface passes no length, so `text` must end with a zero unit. The copy keeps that
        // terminator, and `getString` counts on a stored string having at least one unit.
        for (std::size_t i = 0; text[i] != 0; ++i) copy.push_back(text[i]);
        copy.push_back(0);
        of(self).values_[id] = std::move(copy);
        return V3_OK;
    }
    // `size` counts bytes, as the interface defines it.
    static v3_result V3_API getString(void* self, const char* id, int16_t* text, uint32_t size) {
        auto* found = of(self).find<std::vector<std::int16_t>>(id);
        if (!found || !text || size < sizeof(std::int16_t)) return V3_FALSE;
        // Rounds an odd byte count down to whole units. With "hello" stored as 6 units and `size`
        // 6, units is 3 and the caller gets "he" and a terminator; when the whole string fits, the
        // line that writes the zero just rewrites the stored one.
        const std::size_t units = std::min<std::size_t>(found->size(), size / sizeof(std::int16_t));
        std::memcpy(text, found->data(), units * sizeof(std::int16_t));
        text[units - 1] = 0;
        return V3_OK;
    }
    static v3_result V3_API setBinary(void* self, const char* id, const void* data, uint32_t size) {
        // Null data is accepted with size 0 and stores an empty value, which `getBinary` later
        // finds and reports with size 0.
        if (!id || (!data && size > 0)) return V3_INVALID_ARG;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        of(self).values_[id] = std::vector<std::uint8_t>(bytes, bytes + size);
        return V3_OK;
    }
    // Hands out a pointer into the stored vector, not a copy. It holds until the id is set again
    // or the list is destroyed.
    static v3_result V3_API getBinary(void* self, const char* id, const void** data, uint32_t* size) {
        auto* found = of(self).find<std::vector<std::uint8_t>>(id);
        if (!found || !data || !size) return V3_FALSE;
        *data = found->data();
        *size = static_cast<uint32_t>(found->size());
        return V3_OK;
    }

    // The order is the binary contract: the three base functions first, then the list's own in the
    // order the interface declares them. Reordering entries makes a plug-in call the wrong
    // function.
    static constexpr v3_attribute_list_cpp kTable{
        {queryThunk, refThunk, unrefThunk},
        {setInt, getInt, setFloat, getFloat, setString, getString, setBinary, getBinary}};

    Face face_;
    std::map<std::string, Value, std::less<>> values_;
};

// Carries an id and one attribute list, created together with the message, so `attributes` has a
// list to return from the start.
class Message final : public FUnknownImpl {
public:
    Message() : attributes_(new AttributeList) { addInterface(v3_message_iid, face_, &kTable); }
    void* interface() noexcept { return &face_; }

private:
    static Message& of(void* self) { return *FUnknownImpl::self<Message>(self); }
    // The returned text belongs to the message and holds only until the next `setMessageId` or the
    // message's destruction.
    static const char* V3_API messageId(void* self) { return of(self).id_.c_str(); }
    // A null id is stored as the empty string, since assigning a null pointer to a std::string is
    // undefined.
    static void V3_API setMessageId(void* self, const char* id) { of(self).id_ = id ? id : ""; }
    // Not a new reference: the list lives as long as the message.
    static v3_attribute_list** V3_API attributes(void* self) {
        return static_cast<v3_attribute_list**>(of(self).attributes_->interface());
    }

    static constexpr v3_message_cpp kTable{{queryThunk, refThunk, unrefThunk},
                                           {messageId, setMessageId, attributes}};

    Face face_;
    std::string id_;
    Own<AttributeList> attributes_;
};

// Hands a fresh object out through `iid` and drops our creation reference.
template <typename T>
std::int32_t handOut(Tuid iid, void** object) {
    Own<T> made(new T);
    return made->queryInterface(iid, object);
}

} // namespace

namespace {
v3_result V3_API applicationName(void* self, v3_str_128 name) {
    return FUnknownImpl::self<HostApplication>(self)->getName(name);
}
v3_result V3_API applicationCreate(void* self, v3_tuid cid, v3_tuid iid, void** object) {
    return FUnknownImpl::self<HostApplication>(self)->createInstance(cid, iid, object);
}
constexpr v3_host_application_cpp kApplicationTable{
    {FUnknownImpl::queryThunk, FUnknownImpl::refThunk, FUnknownImpl::unrefThunk},
    {applicationName, applicationCreate}};
} // namespace

HostApplication::HostApplication() { addInterface(v3_host_application_iid, application_, &kApplicationTable); }

HostApplication::~HostApplication() = default;

std::int32_t HostApplication::getName(std::int16_t*) { return V3_NOT_IMPLEMENTED; }

std::int32_t HostApplication::createInstance(Tuid cid, Tuid iid, void** object) {
    // The result is cleared before the class is chosen, so a caller that ignores the return code
    // finds null for an unknown class.
    if (object == nullptr) return V3_INVALID_ARG;
    *object = nullptr;
    // Either id may name the class. Messages are tested first, so if one id names a message and
    // the other an attribute list, a Message is made and asked for `iid`.
    if (sameTuid(cid, v3_message_iid) || sameTuid(iid, v3_message_iid)) return handOut<Message>(iid, object);
    if (sameTuid(cid, v3_attribute_list_iid) || sameTuid(iid, v3_attribute_list_iid))
        return handOut<AttributeList>(iid, object);
    return V3_FALSE;
}

// ---------------------------------------------------------------------------------------------
// ParameterChanges

namespace {
// The class's thunks return `void*`, which does not fit the function type the table declares; this
// wrapper and the next supply the exact type.
v3_param_value_queue** V3_API paramData(void* self, int32_t index) {
    return static_cast<v3_param_value_queue**>(ParameterChanges::paramDataThunk(self, index));
}
v3_param_value_queue** V3_API addParamData(void* self, v3_param_id* id, int32_t* index) {
    return static_cast<v3_param_value_queue**>(ParameterChanges::addParamDataThunk(self, id, index));
}
constexpr v3_param_changes_cpp kChangesTable{
    {FUnknownImpl::queryThunk, FUnknownImpl::refThunk, FUnknownImpl::unrefThunk},
    {ParameterChanges::paramCountThunk, paramData, addParamData}};
// A queue's query function is its own, while reference counting uses the shared thunks, which find
// the counted object through the queue's Face.
constexpr v3_param_value_queue_cpp kQueueTable{
    {ParameterChanges::queueQueryThunk, FUnknownImpl::refThunk, FUnknownImpl::unrefThunk},
    {ParameterChanges::queueIdThunk, ParameterChanges::queuePointCountThunk, ParameterChanges::queuePointThunk,
     ParameterChanges::queueAddPointThunk}};
} // namespace

// Both sizes are raised to at least 1, so a newly taken queue always has room for its first point.
// `points_` is sized from `queues_`, so `queues_` has to be declared before it in the class.
ParameterChanges::ParameterChanges(std::size_t parameters, std::size_t pointsPerParameter)
    : queues_(std::max<std::size_t>(parameters, 1)),
      // Left uninitialised: pages of a queue never used are never touched.
      points_(new Point[queues_.size() * std::max<std::size_t>(pointsPerParameter, 1)]),
      pointsPerQueue_(std::max<std::size_t>(pointsPerParameter, 1)) {
    addInterface(v3_param_changes_iid, changes_, &kChangesTable);
    for (std::size_t i = 0; i < queues_.size(); ++i) {
        // The plug-in holds the address of this Face, and `part` holds the address of the queue,
        // so `queues_` must never be resized after this loop.
        queues_[i].face = Face{&kQueueTable, this, &queues_[i]};
        // One block is cut into equal slices: with 128 points per queue, queue 2 starts at point
        // 256.
        queues_[i].points = points_.get() + i * pointsPerQueue_;
    }
}

ParameterChanges::~ParameterChanges() = default;

bool ParameterChanges::Queue::add(std::int32_t offset, double value, std::size_t capacity, std::int32_t* at) noexcept {
    // Offsets stay ascending; an equal offset replaces the point already there.
    std::size_t position = count;
    while (position > 0 && points[position - 1].offset > offset) --position;
    // Tested before the capacity, so a point can still be replaced in a full queue.
    if (position > 0 && points[position - 1].offset == offset) {
        points[position - 1].value = value;
        if (at) *at = static_cast<std::int32_t>(position - 1);
        return true;
    }
    if (count >= capacity) return false;
    // Moves later points up by one, from the end so that none is overwritten. Adding offset 96 to
    // 0, 64, 128 stops at position 2, moves 128 to index 3 and puts 96 at index 2.
    for (std::size_t k = count; k > position; --k) points[k] = points[k - 1];
    points[position] = Point{offset, value};
    ++count;
    if (at) *at = static_cast<std::int32_t>(position);
    return true;
}

// Finds the queue of `id` or takes the next unused one, so a parameter has at most one queue
// between two clears. Queues below `used_` are in use; the search is linear over those. Null means
// all are taken, and `index` is then left unwritten.
ParameterChanges::Queue* ParameterChanges::queueFor(std::uint32_t id, std::int32_t* index) noexcept {
    for (std::size_t i = 0; i < used_; ++i) {
        if (queues_[i].id == id) {
            if (index) *index = static_cast<std::int32_t>(i);
            return &queues_[i];
        }
    }
    if (used_ >= queues_.size()) return nullptr;
    Queue& queue = queues_[used_];
    queue.id = id;
    queue.count = 0;
    if (index) *index = static_cast<std::int32_t>(used_);
    ++used_;
    return &queue;
}

// False when the parameter finds no queue or its queue is full at a new offset; the lists are
// unchanged in both cases.
bool ParameterChanges::addPoint(std::uint32_t id, std::int32_t offset, double value) noexcept {
    Queue* queue = queueFor(id, nullptr);
    return queue != nullptr && queue->add(offset, value, pointsPerQueue_, nullptr);
}

bool ParameterChanges::point(std::size_t index, std::size_t point, std::int32_t& offset, double& value) const noexcept {
    if (index >= used_ || point >= queues_[index].count) return false;
    offset = queues_[index].points[point].offset;
    value = queues_[index].points[point].value;
    return true;
}

// Costs time only for the queues in use and frees nothing. Queue addresses stay the same, but
// after a clear the same queue may serve another parameter, so a queue pointer must not be kept
// across it.
void ParameterChanges::clear() noexcept {
    for (std::size_t i = 0; i < used_; ++i) queues_[i].count = 0;
    used_ = 0;
}

std::int32_t ParameterChanges::paramCountThunk(void* self) {
    return static_cast<std::int32_t>(FUnknownImpl::self<ParameterChanges>(self)->used_);
}

void* ParameterChanges::paramDataThunk(void* self, std::int32_t index) {
    auto* changes = FUnknownImpl::self<ParameterChanges>(self);
    if (index < 0 || static_cast<std::size_t>(index) >= changes->used_) return nullptr;
    // The address of the Face is the interface pointer. No reference is added, so the caller must
    // not release it.
    return &changes->queues_[static_cast<std::size_t>(index)].face;
}

void* ParameterChanges::addParamDataThunk(void* self, const std::uint32_t* id, std::int32_t* index) {
    if (id == nullptr) return nullptr;
    // Asking for a parameter that already has a queue returns that queue, not a second one.
    // `index` may be null.
    Queue* queue = FUnknownImpl::self<ParameterChanges>(self)->queueFor(*id, index);
    return queue ? &queue->face : nullptr;
}

namespace {
// Valid for queue pointers only: `self` is the address of a queue's Face, whose `owner` is the
// ParameterChanges and whose `part` is the Queue.
ParameterChanges::Face& queueFace(void* self) { return *static_cast<FUnknownImpl::Face*>(self); }
} // namespace

std::int32_t ParameterChanges::queueQueryThunk(void* self, const std::uint8_t* iid, void** object) {
    if (object == nullptr) return V3_INVALID_ARG;
    if (sameTuid(iid, v3_param_value_queue_iid) || sameTuid(iid, v3_funknown_iid)) {
        // A queue has no count of its own. The reference goes to the owner, so a queue held by the
        // plug-in keeps the whole object, and with it the points, alive.
        queueFace(self).owner->addRef();
        *object = self;
        return V3_OK;
    }
    *object = nullptr;
    return V3_NO_INTERFACE;
}

std::uint32_t ParameterChanges::queueIdThunk(void* self) { return static_cast<Queue*>(queueFace(self).part)->id; }

std::int32_t ParameterChanges::queuePointCountThunk(void* self) {
    return static_cast<std::int32_t>(static_cast<Queue*>(queueFace(self).part)->count);
}

std::int32_t ParameterChanges::queuePointThunk(void* self, std::int32_t index, std::int32_t* offset, double* value) {
    const Queue& queue = *static_cast<Queue*>(queueFace(self).part);
    if (index < 0 || static_cast<std::size_t>(index) >= queue.count || !offset || !value) return V3_FALSE;
    *offset = queue.points[index].offset;
    *value = queue.points[index].value;
    return V3_OK;
}

std::int32_t ParameterChanges::queueAddPointThunk(void* self, std::int32_t offset, double value, std::int32_t* index) {
    auto* changes = static_cast<ParameterChanges*>(queueFace(self).owner);
    Queue& queue = *static_cast<Queue*>(queueFace(self).part);
    // The queue does not know its own limit, so it is taken from the owner. V3_FALSE tells the
    // plug-in that the point was dropped.
    return queue.add(offset, value, changes->pointsPerQueue_, index) ? V3_OK : V3_FALSE;
}

// ---------------------------------------------------------------------------------------------
// EventList

namespace {
constexpr v3_event_list_cpp kEventListTable{
    {FUnknownImpl::queryThunk, FUnknownImpl::refThunk, FUnknownImpl::unrefThunk},
    {EventList::countThunk, EventList::getThunk, EventList::addThunk}};
} // namespace

// The events are left uninitialised; those below `count_` have been written by `add`, and the
// readers must stay below it.
EventList::EventList(std::size_t capacity) : events_(new v3_event[capacity]), capacity_(capacity) {
    addInterface(v3_event_list_iid, list_, &kEventListTable);
}

EventList::~EventList() = default;

bool EventList::add(const v3_event& event) noexcept {
    if (count_ >= capacity_) return false;
    // Copies the struct itself. An event that refers to text or bytes by pointer still points at
    // the sender's memory, which must outlive the use of the list.
    events_[count_++] = event;
    return true;
}

// Does no range check: `index` must be below the number of events held. `getThunk`, which takes
// its index from the plug-in, checks it.
const v3_event& EventList::at(std::size_t index) const noexcept { return events_[index]; }

std::uint32_t EventList::countThunk(void* self) {
    return static_cast<std::uint32_t>(FUnknownImpl::self<EventList>(self)->count_);
}

std::int32_t EventList::getThunk(void* self, std::int32_t index, v3_event* event) {
    const EventList& list = *FUnknownImpl::self<EventList>(self);
    if (index < 0 || static_cast<std::size_t>(index) >= list.count_ || event == nullptr) return V3_INVALID_ARG;
    *event = list.events_[static_cast<std::size_t>(index)];
    return V3_OK;
}

std::int32_t EventList::addThunk(void* self, v3_event* event) {
    if (event == nullptr) return V3_INVALID_ARG;
    return FUnknownImpl::self<EventList>(self)->add(*event) ? V3_OK : V3_FALSE;
}

// ---------------------------------------------------------------------------------------------
// MemoryStream

namespace {
v3_result V3_API streamRead(void* self, void* buffer, int32_t count, int32_t* done) {
    return FUnknownImpl::self<MemoryStream>(self)->read(buffer, count, done);
}
v3_result V3_API streamWrite(void* self, void* buffer, int32_t count, int32_t* done) {
    // Growing the stream can throw when memory runs out, and an exception must not pass through
    // the C interface into the plug-in, so it becomes a result code.
    try {
        return FUnknownImpl::self<MemoryStream>(self)->write(buffer, count, done);
    } catch (...) {
        return V3_NOMEM;
    }
}
v3_result V3_API streamSeek(void* self, int64_t position, int32_t mode, int64_t* result) {
    return FUnknownImpl::self<MemoryStream>(self)->seek(position, mode, result);
}
v3_result V3_API streamTell(void* self, int64_t* position) {
    return FUnknownImpl::self<MemoryStream>(self)->tell(position);
}
// Puts the base functions directly before the stream's own, giving the one continuous table that
// callers index into.
struct StreamTable {
    v3_funknown unknown;
    v3_bstream stream;
};
constexpr StreamTable kStreamTable{{FUnknownImpl::queryThunk, FUnknownImpl::refThunk, FUnknownImpl::unrefThunk},
                                   {streamRead, streamWrite, streamSeek, streamTell}};
} // namespace

MemoryStream::MemoryStream() { addInterface(v3_bstream_iid, stream_, &kStreamTable); }

// Copies the bytes, so the caller's buffer may go away afterwards. Reading starts at position 0,
// and writing there overwrites the copy.
MemoryStream::MemoryStream(const std::uint8_t* data, std::size_t size) : MemoryStream() {
    if (data && size) bytes_.assign(data, data + size);
}

MemoryStream::~MemoryStream() = default;

// A short read is a success, so callers must look at `done`: with 10 bytes, position 8 and count 4
// it copies 2, moves to 10 and reports 2. At the end it reports 0. `done` may be null.
std::int32_t MemoryStream::read(void* buffer, std::int32_t count, std::int32_t* done) noexcept {
    if (done) *done = 0;
    if (count < 0 || (buffer == nullptr && count > 0)) return V3_INVALID_ARG;
    const std::size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const std::size_t taken = std::min<std::size_t>(available, static_cast<std::size_t>(count));
    if (taken) std::memcpy(buffer, bytes_.data() + position_, taken);
    position_ += taken;
    if (done) *done = static_cast<std::int32_t>(taken);
    return V3_OK;
}

std::int32_t MemoryStream::write(const void* buffer, std::int32_t count, std::int32_t* done) {
    if (done) *done = 0;
    if (count < 0 || (buffer == nullptr && count > 0)) return V3_INVALID_ARG;
    // Overwrites from the current position and grows only past the end: 4 bytes written at
    // position 3 of a 5-byte stream replace two and extend it to 7. As the position never exceeds
    // the size, no gap can arise.
    const std::size_t end = position_ + static_cast<std::size_t>(count);
    if (end > bytes_.size()) bytes_.resize(end);
    if (count) std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ = end;
    if (done) *done = count;
    return V3_OK;
}

std::int32_t MemoryStream::seek(std::int64_t position, std::int32_t mode, std::int64_t* result) noexcept {
    std::int64_t base = 0;
    if (mode == V3_SEEK_CUR) base = static_cast<std::int64_t>(position_);
    else if (mode == V3_SEEK_END) base = static_cast<std::int64_t>(bytes_.size());
    else if (mode != V3_SEEK_SET) return V3_INVALID_ARG;
    // Overflow-safe: positions are kept between 0 and the stream's size.
    std::int64_t target = 0;
    // A target before the start fails and leaves the position alone, while one past the end is cut
    // to the size. With 10 bytes and position 4, a relative seek of -5 is refused and one of +20
    // lands on 10.
    if (__builtin_add_overflow(base, position, &target) || target < 0) return V3_INVALID_ARG;
    position_ = std::min<std::size_t>(static_cast<std::size_t>(target), bytes_.size());
    if (result) *result = static_cast<std::int64_t>(position_);
    return V3_OK;
}

std::int32_t MemoryStream::tell(std::int64_t* position) noexcept {
    if (!position) return V3_INVALID_ARG;
    *position = static_cast<std::int64_t>(position_);
    return V3_OK;
}

// ---------------------------------------------------------------------------------------------
// HostProcessData

struct HostProcessData::Storage {
    v3_process_data data{};
    v3_process_context context{};
    std::vector<v3_audio_bus_buffers> buses[2];  // inputs, outputs
    std::vector<std::vector<float*>> pointers[2];
    std::vector<float> samples;
};

HostProcessData::HostProcessData() : storage_(std::make_unique<Storage>()) {}

// Defined here because destroying `storage_` needs the complete Storage type.
HostProcessData::~HostProcessData() = default;

// Asks the plug-in for its buses first, then lays out all channels in one block. Everything is
// built in a new Storage and swapped in at the end, so a refused argument or a failed allocation
// leaves the old buffers intact. References from `data()` and `context()` and channel pointers
// taken earlier are invalid after success.
bool HostProcessData::prepare(void* component, void* processor, std::int32_t maxFrames) {
    if (!component || !processor || maxFrames <= 0) return false;
    auto** comp = static_cast<v3_component**>(component);
    auto** proc = static_cast<v3_audio_processor**>(processor);
    auto* compTable = reinterpret_cast<v3_component_cpp*>(*comp);
    auto* procTable = reinterpret_cast<v3_audio_processor_cpp*>(*proc);
    auto fresh = std::make_unique<Storage>();
    std::size_t totalChannels = 0;
    std::vector<std::int32_t> counts[2];
    for (int side = 0; side < 2; ++side) {
        const int32_t direction = side == 0 ? V3_INPUT : V3_OUTPUT;
        const int32_t buses = std::max(0, compTable->comp.get_bus_count(comp, V3_AUDIO, direction));
        for (int32_t bus = 0; bus < buses; ++bus) {
            v3_speaker_arrangement arrangement = 0;
            int32_t channels = 0;
            if (procTable->proc.get_bus_arrangement(proc, direction, bus, &arrangement) == V3_OK) {
                // An arrangement has one bit per speaker, so the number of set bits is the channel
                // count: 0b11 is stereo, 2 channels.
                channels = std::popcount(arrangement);
            } else {
                // Used when the processor gives no arrangement. The reported count is clamped
                // before it sizes memory. If this fails too, the bus is still listed with 0
                // channels, so later buses keep the plug-in's numbering.
                v3_bus_info info{};
                if (compTable->comp.get_bus_info(comp, V3_AUDIO, direction, bus, &info) == V3_OK)
                    channels = std::clamp(info.channel_count, 0, 64);
            }
            counts[side].push_back(channels);
            totalChannels += static_cast<std::size_t>(channels);
        }
    }
    // Sized once before any pointer is taken, since a later growth would move the samples. Stereo
    // input, stereo sidechain and stereo output at 4096 frames need 6 * 4096 = 24576 floats, and
    // the first output channel starts at 16384.
    fresh->samples.assign(totalChannels * static_cast<std::size_t>(maxFrames), 0.0f);
    float* next = fresh->samples.data();
    for (int side = 0; side < 2; ++side) {
        fresh->buses[side].resize(counts[side].size());
        fresh->pointers[side].resize(counts[side].size());
        for (std::size_t bus = 0; bus < counts[side].size(); ++bus) {
            auto& pointers = fresh->pointers[side][bus];
            for (std::int32_t c = 0; c < counts[side][bus]; ++c) {
                pointers.push_back(next);
                next += maxFrames;
            }
            v3_audio_bus_buffers& buffers = fresh->buses[side][bus];
            buffers.num_channels = counts[side][bus];
            buffers.channel_silence_bitset = 0;
            // Taken after the last push_back, because growing the vector would move the pointer
            // array. A bus without channels gets null.
            buffers.channel_buffers_32 = pointers.empty() ? nullptr : pointers.data();
        }
    }
    v3_process_data& data = fresh->data;
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    // Zero until the caller sets the length of a block, which must not exceed the `maxFrames`
    // given here, as each channel has room for no more.
    data.nframes = 0;
    data.num_input_buses = static_cast<int32_t>(fresh->buses[0].size());
    data.num_output_buses = static_cast<int32_t>(fresh->buses[1].size());
    data.inputs = fresh->buses[0].empty() ? nullptr : fresh->buses[0].data();
    data.outputs = fresh->buses[1].empty() ? nullptr : fresh->buses[1].data();
    data.ctx = &fresh->context;
    storage_ = std::move(fresh);
    return true;
}

void HostProcessData::release() noexcept {
    Storage& s = *storage_;
    for (int side = 0; side < 2; ++side) {
        // Swapping with an empty vector gives the memory back, where `clear` would keep the
        // capacity.
        std::vector<v3_audio_bus_buffers>().swap(s.buses[side]);
        std::vector<std::vector<float*>>().swap(s.pointers[side]);
    }
    std::vector<float>().swap(s.samples);
    // Counts and pointers are reset along with the vectors, so the struct does not refer to freed
    // memory. `storage_` itself stays, so `data()` and `context()` remain usable and `busCount`
    // returns 0.
    s.data.num_input_buses = 0;
    s.data.num_output_buses = 0;
    s.data.inputs = nullptr;
    s.data.outputs = nullptr;
}

v3_process_data& HostProcessData::data() noexcept { return storage_->data; }

v3_process_context& HostProcessData::context() noexcept { return storage_->context; }

std::int32_t HostProcessData::busCount(bool output) const noexcept {
    return static_cast<std::int32_t>(storage_->buses[output ? 1 : 0].size());
}

std::int32_t HostProcessData::channelCount(bool output, std::int32_t bus) const noexcept {
    const auto& buses = storage_->buses[output ? 1 : 0];
    if (bus < 0 || static_cast<std::size_t>(bus) >= buses.size()) return 0;
    return buses[static_cast<std::size_t>(bus)].num_channels;
}

// Null for a bus or channel that does not exist, so callers can probe for optional ones. The
// samples are writable although the method is const, and the pointer holds until the next
// `prepare` or `release`.
float* HostProcessData::channel(bool output, std::int32_t bus, std::int32_t channel) const noexcept {
    const auto& pointers = storage_->pointers[output ? 1 : 0];
    if (bus < 0 || static_cast<std::size_t>(bus) >= pointers.size()) return nullptr;
    const auto& channels = pointers[static_cast<std::size_t>(bus)];
    if (channel < 0 || static_cast<std::size_t>(channel) >= channels.size()) return nullptr;
    return channels[static_cast<std::size_t>(channel)];
}

} // namespace quorl::platform::vst3
