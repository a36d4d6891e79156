/*
 * Keeps device keys as items in the desktop's secret store through libsecret's blocking calls.
 * Reading, writing and removing each go through one lazy probe of the service and fail at once
 * when it found none. An item is found by schema and device id, and locked items and collections
 * are checked for and passed over before a call that would need them unlocked. The GLib objects
 * are reference counted by hand, so each path releases what it obtained.
 */
#include "studio/model/remote/SecretServiceKeyStore.h"

#include <libsecret/secret.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quorl::studio {

namespace secret_key_store {

const SecretSchema* schema() {
    // The null name ends the attribute list. The schema is static because libsecret is handed a
    // pointer to it on each search and store. With SECRET_SCHEMA_NONE a search also matches the
    // schema's name, so another program's item with the same attribute is not found.
    static const SecretSchema made = {
        SecretServiceKeyStore::schemaName,
        SECRET_SCHEMA_NONE,
        {{SecretServiceKeyStore::idAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &made;
}

// Whether a session bus can be reached without starting one: an address in the environment,
// or the user's bus socket. Without either, GLib would try to launch a bus of its own.
bool sessionBusNamed() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && address[0] != '\0')
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') return false;
    struct stat info {};
    // The path has to be a socket: a plain file or directory called bus does not count.
    return stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// A one-entry attribute table for a search or a store. It keeps bare pointers and neither copies
// nor frees the strings, so the id passed in must outlive the object.
struct Attributes {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    explicit Attributes(const std::string& id) {
        g_hash_table_insert(table, const_cast<char*>(SecretServiceKeyStore::idAttribute), const_cast<char*>(id.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

// The items of `id`, unlocked or not; never unlocks them.
GList* itemsOf(SecretService* service, const std::string& id, bool withSecrets) {
    const Attributes attributes(id);
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL the service returns a single match. Secrets are loaded just for
    // reading; removal works without them.
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | (withSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GList* items = secret_service_search_sync(service, schema(), attributes.table, flags, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return items;
}

} // namespace secret_key_store

// Two fields, because a null service alone could not tell "not tried yet" from "tried and failed".
struct SecretServiceKeyStore::State {
    bool probed = false;
    SecretService* service = nullptr;
};

SecretServiceKeyStore::SecretServiceKeyStore() : state_(std::make_unique<State>()) {}

SecretServiceKeyStore::~SecretServiceKeyStore() {
    if (state_->service != nullptr) g_object_unref(state_->service);
}

bool SecretServiceKeyStore::available() {
    if (!state_->probed) {
        // Set before the attempt, so a failure is remembered as well: a service that appears later
        // is not noticed by this object.
        state_->probed = true;
        if (secret_key_store::sessionBusNamed()) {
            GError* error = nullptr;
            // Opening a session is a call the service itself answers: a bus without a secret
            // service fails here instead of on the first key.
            SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
            if (error != nullptr) {
                g_error_free(error);
                if (service != nullptr) g_object_unref(service);
            } else {
                state_->service = service;
            }
        }
    }
    return state_->service != nullptr;
}

std::optional<remotelink::Bytes> SecretServiceKeyStore::read(const std::string& id) {
    if (!available()) return std::nullopt;
    GList* items = secret_key_store::itemsOf(state_->service, id, true);
    std::optional<remotelink::Bytes> key;
    // The first unlocked item that yields a secret wins; locked ones before it are stepped over.
    for (GList* at = items; at != nullptr && !key; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        if (secret_item_get_locked(item)) continue; // skipped, never unlocked, never deleted
        SecretValue* value = secret_item_get_secret(item);
        if (value == nullptr) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // Copied out here because the bytes belong to the value, which is released two lines on.
        key = remotelink::Bytes(reinterpret_cast<const std::uint8_t*>(bytes),
                                reinterpret_cast<const std::uint8_t*>(bytes) + length);
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    return key;
}

bool SecretServiceKeyStore::write(const std::string& id, const remotelink::Bytes& key) {
    if (!available()) return false;
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync(
        state_->service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    // A store without a default collection gives null with no error, so the pointer is tested and
    // not the error.
    if (collection == nullptr) return false;
    // Creating an item in a locked collection would ask the person to unlock it.
    if (secret_collection_get_locked(collection)) {
        g_object_unref(collection);
        return false;
    }
    const secret_key_store::Attributes attributes(id);
    // The length is passed explicitly since a raw key may contain zero bytes, which would cut
    // short a text value.
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(key.data()), gssize(key.size()),
                                          "application/octet-stream");
    const std::string label = "Quorl Remote key for " + id;
    // Cleared because the earlier call may have left a pointer to a freed error, and GLib expects
    // null on entry.
    error = nullptr;
    // SECRET_ITEM_CREATE_REPLACE overwrites the item with the same attributes, so writing an id
    // twice leaves one item and not two.
    SecretItem* item = secret_item_create_sync(collection, secret_key_store::schema(), attributes.table, label.c_str(),
                                               value, SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
    secret_value_unref(value);
    g_object_unref(collection);
    const bool stored = error == nullptr && item != nullptr;
    if (error != nullptr) g_error_free(error);
    if (item != nullptr) g_object_unref(item);
    return stored;
}

bool SecretServiceKeyStore::remove(const std::string& id) {
    if (!available()) return false;
    GList* items = secret_key_store::itemsOf(state_->service, id, false);
    // Stays true when no item is found, so removing an absent id succeeds. One failure turns the
    // result false, yet the remaining items are still tried.
    bool removed = true;
    for (GList* at = items; at != nullptr; at = at->next) {
        GError* error = nullptr;
        // A locked item cannot be deleted without unlocking it; it stays.
        if (secret_item_get_locked(static_cast<SecretItem*>(at->data))) {
            removed = false;
            continue;
        }
        if (!secret_item_delete_sync(static_cast<SecretItem*>(at->data), nullptr, &error)) removed = false;
        if (error != nullptr) g_error_free(error);
    }
    g_list_free_full(items, g_object_unref);
    return removed;
}

} // namespace quorl::studio
