#pragma once

// Reference counting and interface lookup for the VST3 objects on both sides of the ABI: the
// objects the host makes (handler, frame, streams, parameter changes, event lists) and the
// counted references it keeps to objects a plug-in made. The binary interface is the COM-like
// one of VST3: an interface pointer points at a pointer to a table of functions, the first three
// of which are query, add-reference and release. No SDK or ABI header is included here.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace quorl::platform::vst3 {

// 16 bytes naming an interface or a class, compared byte for byte.
using Tuid = const std::uint8_t*;
bool sameTuid(Tuid a, Tuid b) noexcept;

// The VST3 result codes of this platform (non-COM numbering).
enum Result : std::int32_t {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// A counted reference to an object that a plug-in (or we) made, held as its interface pointer.
// Destroying it releases the reference.
class PluginRef {
public:
    PluginRef() = default;
    // Takes over one reference the caller already owns.
    static PluginRef adopt(void* object) noexcept;
    // Adds a reference of its own.
    static PluginRef share(void* object) noexcept;

    PluginRef(const PluginRef& other) noexcept;
    PluginRef& operator=(const PluginRef& other) noexcept;
    PluginRef(PluginRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    PluginRef& operator=(PluginRef&& other) noexcept;
    ~PluginRef();

    void* get() const noexcept { return object_; }
    // The interface pointer typed as the ABI's `T**`.
    template <typename T> T** as() const noexcept { return static_cast<T**>(object_); }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    // The object's answer to `iid` as a new reference; empty when it does not answer.
    PluginRef query(Tuid iid) const noexcept;
    void reset() noexcept;

private:
    void* object_ = nullptr;
};

// The base of the objects the host hands to plug-ins: an atomic reference count (the object
// deletes itself when the last reference goes) and a table of the interfaces it answers. Each
// interface is a `Face`: the table pointer the plug-in sees, then the owner, so one object can
// answer several interfaces at distinct addresses.
class FUnknownImpl {
public:
    struct Face {
        const void* vtable = nullptr;
        FUnknownImpl* owner = nullptr;
        void* part = nullptr;  // for sub-objects (a value queue inside its list)
    };

    FUnknownImpl(const FUnknownImpl&) = delete;
    FUnknownImpl& operator=(const FUnknownImpl&) = delete;

    // [any-thread] Atomic; `release` deletes the object at zero.
    std::uint32_t addRef() noexcept;
    std::uint32_t release() noexcept;
    std::uint32_t references() const noexcept { return references_.load(std::memory_order_acquire); }
    // [any-thread] Answers FUnknown and every registered interface with a new reference.
    std::int32_t queryInterface(Tuid iid, void** object) noexcept;
    // The pointer of the first registered interface (what a plug-in is given).
    void* unknown() noexcept { return faceCount_ > 0 ? faces_[0] : nullptr; }

    // The three entries every table of ours starts with; `self` is a Face.
    static std::int32_t queryThunk(void* self, const std::uint8_t* iid, void** object);
    static std::uint32_t refThunk(void* self);
    static std::uint32_t unrefThunk(void* self);
    template <typename T> static T* self(void* face) noexcept {
        return static_cast<T*>(static_cast<Face*>(face)->owner);
    }

protected:
    FUnknownImpl() = default;
    virtual ~FUnknownImpl();
    // Answers `iid` with `face`, whose function table is `vtable`; the first face registered
    // also answers FUnknown.
    void addInterface(Tuid iid, Face& face, const void* vtable) noexcept;

private:
    static constexpr std::size_t kMaxFaces = 8;
    std::atomic<std::uint32_t> references_{1};
    std::array<Tuid, kMaxFaces> ids_{};
    std::array<Face*, kMaxFaces> faces_{};
    std::size_t faceCount_ = 0;
};

// Holds one reference to an object of ours, released on destruction.
template <typename T>
class Own {
public:
    Own() = default;
    explicit Own(T* object) noexcept : object_(object) {}  // takes over the creation reference
    Own(const Own&) = delete;
    Own& operator=(const Own&) = delete;
    Own(Own&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Own& operator=(Own&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~Own() { reset(); }
    void reset() noexcept {
        if (object_) std::exchange(object_, nullptr)->release();
    }
    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

} // namespace quorl::platform::vst3
