/*
 * Keeps one wanted service announced through Avahi, whatever order the requests and the daemon's
 * events come in. Publishing and resetting change the wanted service on the main thread, and a
 * single commit step brings the daemon's entries in line with it. Avahi's callbacks do no work
 * themselves: they queue a commit, a rename or a new client for the main thread. A commit that
 * comes too early simply returns, because the client's running event queues another.
 */
#include "studio/model/remote/AvahiAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

// `service` is touched on the main thread alone and needs no lock; Avahi's client and group are
// used under the poll's lock while its thread runs. `toMain` and `self` are set before the poll
// starts, so its thread can read them.
struct AvahiAdvertiser::State {
    ToMain toMain;
    std::weak_ptr<State> self;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    struct Service {
        std::string name;
        std::string type;
        std::uint16_t port = 0;
        std::vector<std::string> txt;
    };
    // A rename is written back into it, so later commits keep the name that was found free.
    std::optional<Service> service; // what should be published

    struct Lock {
        AvahiThreadedPoll* poll;
        explicit Lock(AvahiThreadedPoll* p) : poll(p) { avahi_threaded_poll_lock(poll); }
        ~Lock() { avahi_threaded_poll_unlock(poll); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
    };

    // [avahi-thread or main, under the lock] Hands the reaction to the main thread.
    void later(void (State::*step)()) {
        // The weak pointer turns a step still queued after the advertiser is gone into nothing.
        // `toMain` has to queue the step instead of running it in place, as the steps take the
        // poll lock that the calling callback already runs under.
        toMain([weak = self, step] {
            if (const auto state = weak.lock()) (state.get()->*step)();
        });
    }

    // [main] Makes the poll and the client when there are none; false when Avahi is unreachable.
    bool ensureClient() {
        if (poll == nullptr) {
            poll = avahi_threaded_poll_new();
            if (poll == nullptr) return false;
            if (avahi_threaded_poll_start(poll) < 0) {
                avahi_threaded_poll_free(poll);
                poll = nullptr;
                return false;
            }
        }
        if (client != nullptr) return true;
        const Lock lock(poll);
        int error = 0;
        // NO_FAIL yields a client even while the daemon is down, so success here does not mean it
        // is running. The callback can fire before this call returns, when the member is still
        // null, which is why clientChanged uses its own argument.
        client = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &State::clientChanged, this,
                                  &error);
        return client != nullptr;
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* data) {
        auto* self = static_cast<State*>(data);
        if (state == AVAHI_CLIENT_S_RUNNING) self->later(&State::commit);
        else if (state == AVAHI_CLIENT_FAILURE && avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED)
            self->later(&State::recreate);
    }

    static void groupChanged(AvahiEntryGroup*, AvahiEntryGroupState state, void* data) {
        if (state == AVAHI_ENTRY_GROUP_COLLISION) static_cast<State*>(data)->later(&State::rename);
    }

    // [main] The daemon went away: a new client waits for it (NO_FAIL) and publishes then.
    void recreate() {
        if (poll == nullptr) return;
        {
            // The block releases the lock before ensureClient takes it again. Clearing the group
            // with the client makes the next commit create one on the new client.
            const Lock lock(poll);
            if (client != nullptr) avahi_client_free(client); // frees its group too
            client = nullptr;
            group = nullptr;
        }
        ensureClient();
    }

    // [main] Another service holds the name: Avahi's alternative ("Name #2") is tried.
    void rename() {
        // The service may have been withdrawn between the collision and this step.
        if (!service || poll == nullptr) return;
        char* alternative = avahi_alternative_service_name(service->name.c_str());
        service->name = alternative;
        avahi_free(alternative);
        commit();
    }

    // [main] Publishes `service` when the client runs; withdraws when there is none.
    void commit() {
        if (poll == nullptr || client == nullptr) return;
        const Lock lock(poll);
        if (avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING) return;
        if (group == nullptr) group = avahi_entry_group_new(client, &State::groupChanged, this);
        if (group == nullptr) return;
        // Resetting first drops the earlier entries, so a repeated commit does not add the service
        // twice; with no service wanted, the reset alone is the withdrawal.
        avahi_entry_group_reset(group);
        if (!service) return;
        AvahiStringList* txt = nullptr;
        // avahi_string_list_add puts each entry at the front, so walking backwards keeps the
        // caller's order.
        for (auto it = service->txt.rbegin(); it != service->txt.rend(); ++it)
            txt = avahi_string_list_add(txt, it->c_str());
        int result = AVAHI_ERR_COLLISION;
        // A name already taken on this host is reported by the add itself and retried here, up to
        // 16 times; a clash on the network arrives later through groupChanged. Starting from the
        // collision code lets the loop begin, and any other error ends it with nothing committed.
        for (int tries = 0; tries < 16 && result == AVAHI_ERR_COLLISION; ++tries) {
            result = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                          service->name.c_str(), service->type.c_str(), nullptr,
                                                          nullptr, service->port, txt);
            if (result == AVAHI_ERR_COLLISION) {
                char* alternative = avahi_alternative_service_name(service->name.c_str());
                service->name = alternative;
                avahi_free(alternative);
            }
        }
        avahi_string_list_free(txt);
        if (result >= 0) avahi_entry_group_commit(group);
    }
};

AvahiAdvertiser::AvahiAdvertiser(ToMain toMain) : state_(std::make_shared<State>()) {
    state_->toMain = std::move(toMain);
    // Set here because the weak pointer needs the finished shared_ptr; a strong one would keep the
    // state alive forever.
    state_->self = state_;
}

AvahiAdvertiser::~AvahiAdvertiser() {
    if (state_->poll == nullptr) return;
    // Stopping the poll ends its thread, so no callback can run and the client is freed without
    // the lock. The poll goes last because the client still uses it while being freed.
    avahi_threaded_poll_stop(state_->poll);
    if (state_->client != nullptr) avahi_client_free(state_->client);
    avahi_threaded_poll_free(state_->poll);
}

void AvahiAdvertiser::publish(const std::string& name, const std::string& type, std::uint16_t port,
                              const std::vector<std::string>& txt) {
    // Stored before the client is tried, so a daemon that starts later still finds it. A new
    // request starts from the caller's name, not from an earlier alternative.
    state_->service = State::Service{name, type, port, txt};
    if (state_->ensureClient()) state_->commit();
}

void AvahiAdvertiser::reset() {
    state_->service.reset();
    // Makes no client just to withdraw, and leaves an existing one ready for the next publish.
    state_->commit();
}

} // namespace quorl::studio
