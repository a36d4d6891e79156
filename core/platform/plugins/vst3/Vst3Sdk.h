#pragma once

// The host-side helpers of VST3 hosting, written on the VST3 binary interface: class ids, text
// conversion, the host application with its messages and attribute lists, parameter changes,
// event lists, memory streams and the process data with its bus buffers. The ABI's structs are
// only declared here; their layouts are known to the .cpp files alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/plugins/vst3/Vst3SdkUnknown.h"

struct v3_event;
struct v3_process_data;
struct v3_process_context;

namespace quorl::platform::vst3 {

// A class id: 16 bytes, written as 32 upper-case hexadecimal digits in memory order.
class UID {
public:
    UID() = default;
    explicit UID(const std::uint8_t* bytes) noexcept;
    // 32 characters, each pair one hexadecimal byte (a pair that is not hexadecimal reads as 0);
    // none for any other length.
    static std::optional<UID> fromString(std::string_view text) noexcept;
    std::string toString() const;
    const std::uint8_t* data() const noexcept { return bytes_.data(); }
    friend bool operator==(const UID&, const UID&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

// UTF-16 as VST3 carries it (16-bit units, zero-terminated within a fixed capacity) and UTF-8.
struct StringConvert {
    // The units up to the first 0 or `capacity`, as UTF-8; unpaired surrogates become U+FFFD.
    static std::string toUtf8(const std::int16_t* text, std::size_t capacity);
    // Writes `text` zero-terminated into `out`; false (and `out` empty) when it does not fit or is
    // not valid UTF-8.
    static bool toUtf16(std::string_view text, std::int16_t* out, std::size_t capacity) noexcept;
    static std::vector<std::int16_t> toUtf16(std::string_view text);
};

// The host application every component and controller is initialised with: its name, and the
// messages and attribute lists plug-ins create through it to talk between their halves.
class HostApplication : public FUnknownImpl {
public:
    HostApplication();
    // Writes the host's name into the 128-unit buffer.
    virtual std::int32_t getName(std::int16_t* name);
    // Makes a message or an attribute list when `cid` or `iid` names one and `iid` is answered.
    std::int32_t createInstance(Tuid cid, Tuid iid, void** object);

protected:
    ~HostApplication() override;

private:
    Face application_;
};

// One list of parameter changes handed into or read out of a process call: a fixed number of
// value queues, each with a fixed number of points, all made when constructed. Points of a
// queue stay in ascending offset order; a point at an offset already present replaces it; a
// full queue or a full list drops the newest. [audio-thread] Every operation after
// construction is allocation-free and lock-free.
class ParameterChanges : public FUnknownImpl {
public:
    ParameterChanges(std::size_t parameters, std::size_t pointsPerParameter);

    bool addPoint(std::uint32_t id, std::int32_t offset, double value) noexcept;
    std::size_t count() const noexcept { return used_; }
    std::uint32_t id(std::size_t index) const noexcept { return queues_[index].id; }
    std::size_t pointCount(std::size_t index) const noexcept { return queues_[index].count; }
    bool point(std::size_t index, std::size_t point, std::int32_t& offset, double& value) const noexcept;
    void clear() noexcept;
    void* interface() noexcept { return &changes_; }

    // The ABI entry points (`self` is a face of this list or of one of its queues).
    static std::int32_t paramCountThunk(void* self);
    static void* paramDataThunk(void* self, std::int32_t index);
    static void* addParamDataThunk(void* self, const std::uint32_t* id, std::int32_t* index);
    static std::int32_t queueQueryThunk(void* self, const std::uint8_t* iid, void** object);
    static std::uint32_t queueIdThunk(void* self);
    static std::int32_t queuePointCountThunk(void* self);
    static std::int32_t queuePointThunk(void* self, std::int32_t index, std::int32_t* offset, double* value);
    static std::int32_t queueAddPointThunk(void* self, std::int32_t offset, double value, std::int32_t* index);

protected:
    ~ParameterChanges() override;

private:
    struct Point {
        std::int32_t offset;
        double value;
    };
    struct Queue {
        Face face;
        std::uint32_t id = 0;
        std::size_t count = 0;
        Point* points = nullptr;
        bool add(std::int32_t offset, double value, std::size_t capacity, std::int32_t* at) noexcept;
    };
    Queue* queueFor(std::uint32_t id, std::int32_t* index) noexcept;

    Face changes_;
    std::vector<Queue> queues_;
    std::unique_ptr<Point[]> points_;
    std::size_t pointsPerQueue_;
    std::size_t used_ = 0;
};

// A list of events with a fixed capacity made when constructed; adding to a full list fails.
// [audio-thread] Every operation after construction is allocation-free and lock-free.
class EventList : public FUnknownImpl {
public:
    static constexpr std::size_t kDefaultCapacity = 1024;
    explicit EventList(std::size_t capacity = kDefaultCapacity);

    bool add(const v3_event& event) noexcept;
    std::size_t count() const noexcept { return count_; }
    std::size_t capacity() const noexcept { return capacity_; }
    const v3_event& at(std::size_t index) const noexcept;
    void clear() noexcept { count_ = 0; }
    void* interface() noexcept { return &list_; }

    static std::uint32_t countThunk(void* self);
    static std::int32_t getThunk(void* self, std::int32_t index, v3_event* event);
    static std::int32_t addThunk(void* self, v3_event* event);

protected:
    ~EventList() override;

private:
    Face list_;
    std::unique_ptr<v3_event[]> events_;
    std::size_t capacity_;
    std::size_t count_ = 0;
};

// A growable byte stream in memory (plug-in state travels through it). [control-thread]
class MemoryStream : public FUnknownImpl {
public:
    MemoryStream();
    MemoryStream(const std::uint8_t* data, std::size_t size);

    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
    void rewind() noexcept { position_ = 0; }
    void* interface() noexcept { return &stream_; }

    std::int32_t read(void* buffer, std::int32_t count, std::int32_t* done) noexcept;
    std::int32_t write(const void* buffer, std::int32_t count, std::int32_t* done);
    std::int32_t seek(std::int64_t position, std::int32_t mode, std::int64_t* result) noexcept;
    std::int32_t tell(std::int64_t* position) noexcept;

protected:
    ~MemoryStream() override;

private:
    Face stream_;
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// The data of one process call with a buffer for every channel of every audio bus of the
// component, sized from the arrangements read back from the plug-in after it was set up.
class HostProcessData {
public:
    HostProcessData();
    ~HostProcessData();
    HostProcessData(const HostProcessData&) = delete;
    HostProcessData& operator=(const HostProcessData&) = delete;

    // [control-thread] `component` and `processor` are the plug-in's interface pointers. Makes
    // every buffer for `maxFrames` 32-bit samples; false when the buses cannot be read.
    bool prepare(void* component, void* processor, std::int32_t maxFrames);
    // [control-thread] Frees every buffer; the data then has no buses.
    void release() noexcept;

    // [audio-thread] The record handed to `process`, and the context it points at.
    v3_process_data& data() noexcept;
    v3_process_context& context() noexcept;
    std::int32_t busCount(bool output) const noexcept;
    std::int32_t channelCount(bool output, std::int32_t bus) const noexcept;
    // Null for a bus or channel that does not exist.
    float* channel(bool output, std::int32_t bus, std::int32_t channel) const noexcept;

private:
    struct Storage;
    std::unique_ptr<Storage> storage_;
};

} // namespace quorl::platform::vst3
