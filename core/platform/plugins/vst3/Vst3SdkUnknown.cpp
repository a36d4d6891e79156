/*
 * Keeps reference counts balanced across the plug-in boundary in both directions. PluginRef calls
 * add-reference and release through the function table its interface pointer leads to.
 * FUnknownImpl receives such calls on a Face, whose thunks step to the owner holding the one count
 * its faces share.
 */
#include "core/platform/plugins/vst3/Vst3SdkUnknown.h"

#include <cstring>

#include "travesty/base.h"

namespace quorl::platform::vst3 {

bool sameTuid(Tuid a, Tuid b) noexcept {
    return a != nullptr && b != nullptr && std::memcmp(a, b, 16) == 0;
}

namespace {
v3_funknown* table(void* object) noexcept { return *static_cast<v3_funknown**>(object); }
} // namespace

PluginRef PluginRef::adopt(void* object) noexcept {
    PluginRef ref;
    ref.object_ = object;
    return ref;
}

PluginRef PluginRef::share(void* object) noexcept {
    // The reference is added here because adopt counts nothing; the caller's own reference stays
    // the caller's to release.
    if (object) table(object)->ref(object);
    return adopt(object);
}

PluginRef::PluginRef(const PluginRef& other) noexcept : object_(other.object_) {
    if (object_) table(object_)->ref(object_);
}

PluginRef& PluginRef::operator=(const PluginRef& other) noexcept {
    if (this != &other) {
        // The copy takes its reference before the old object is given up, and after the swap its
        // destructor releases the old one.
        PluginRef copy(other);
        std::swap(object_, copy.object_);
    }
    return *this;
}

PluginRef& PluginRef::operator=(PluginRef&& other) noexcept {
    if (this != &other) {
        reset();
        object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
}

PluginRef::~PluginRef() { reset(); }

void PluginRef::reset() noexcept {
    // The member is cleared first, so code run by the release finds this reference already empty.
    if (void* object = std::exchange(object_, nullptr)) table(object)->unref(object);
}

PluginRef PluginRef::query(Tuid iid) const noexcept {
    if (!object_) return {};
    void* answer = nullptr;
    if (table(object_)->query_interface(object_, iid, &answer) != V3_OK || answer == nullptr) return {};
    // A successful query has already added a reference for the caller, hence adopt and not share.
    return adopt(answer);
}

FUnknownImpl::~FUnknownImpl() = default;

std::uint32_t FUnknownImpl::addRef() noexcept {
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t FUnknownImpl::release() noexcept {
    // fetch_sub returns the count before the subtraction, so an old count of 1 leaves 0. The
    // acquire-release order makes other threads' earlier writes visible to the thread that
    // deletes.
    const std::uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

std::int32_t FUnknownImpl::queryInterface(Tuid iid, void** object) noexcept {
    if (object == nullptr) return V3_INVALID_ARG;
    *object = nullptr;
    for (std::size_t i = 0; i < faceCount_; ++i) {
        // FUnknown is answered by face 0 alone, so each query for it gives the same pointer, by
        // which COM-like objects are compared.
        if (sameTuid(iid, ids_[i]) || (i == 0 && sameTuid(iid, v3_funknown_iid))) {
            addRef();
            *object = faces_[i];
            return V3_OK;
        }
    }
    return V3_NO_INTERFACE;
}

void FUnknownImpl::addInterface(Tuid iid, Face& face, const void* vtable) noexcept {
    face.vtable = vtable;
    face.owner = this;
    if (faceCount_ < kMaxFaces) {
        ids_[faceCount_] = iid;
        faces_[faceCount_] = &face;
        ++faceCount_;
    }
}

std::int32_t FUnknownImpl::queryThunk(void* self, const std::uint8_t* iid, void** object) {
    return static_cast<Face*>(self)->owner->queryInterface(iid, object);
}

std::uint32_t FUnknownImpl::refThunk(void* self) { return static_cast<Face*>(self)->owner->addRef(); }

std::uint32_t FUnknownImpl::unrefThunk(void* self) { return static_cast<Face*>(self)->owner->release(); }

} // namespace quorl::platform::vst3
