#pragma once

#include <optional>
#include <string>
#include <vector>

#include "studio/model/remote/IKeyStore.h"
#include "studio/model/remote/RemoteDevice.h"

namespace quorl::studio {

class Preferences;

// The paired remotes. Their records live in the user defaults as "remoteDevices", one JSON
// text of a dictionary from device id to its entry (ids come from peers and may hold "/", so
// an id is never a settings group or a file name), and "remoteMacID", this computer's id for
// remotes. Their keys live in a key store and never in the settings. Every call reads afresh;
// nothing is cached. Main thread.
struct RemoteDevices {
    // The process's key store: the desktop's secret service when one answers, then the key
    // file under the data folder; the store a `KeyStoreScope` put in its place while one lives.
    static IKeyStore& keyStore();

    // Puts `store` in place of the process's key store for as long as it lives (scopes nest),
    // so every reader (the listener's proof checks, the API's hello, the settings pane) finds
    // the same keys. Test programs that run at once share one home and one data folder: each
    // test gives itself a key file in a folder of its own this way. Main thread.
    class KeyStoreScope {
    public:
        explicit KeyStoreScope(IKeyStore& store);
        ~KeyStoreScope();
        KeyStoreScope(const KeyStoreScope&) = delete;
        KeyStoreScope& operator=(const KeyStoreScope&) = delete;

    private:
        IKeyStore* previous_;
    };

    // Every device with a readable 32-byte key, oldest pairing first. An entry still holding
    // its key in the settings (as earlier versions stored it) has the key moved into the
    // store, and the entry loses it only once that write succeeded.
    static std::vector<RemoteDevice> all(Preferences& preferences, IKeyStore& keys = keyStore());
    static std::optional<RemoteDevice> device(Preferences& preferences, const std::string& id,
                                              IKeyStore& keys = keyStore());
    // Stores the device's key, then its entry whole in place of an earlier one of its id.
    // False when the key could not be stored: the entry is then left as it was, so no record
    // without a key is ever left behind for a remote that was told it is paired.
    [[nodiscard]] static bool save(Preferences& preferences, const RemoteDevice& device,
                                   IKeyStore& keys = keyStore());
    // Deletes the entry and the key; an unknown id changes nothing.
    static void remove(Preferences& preferences, const std::string& id, IKeyStore& keys = keyStore());
    // Made as a new upper-case UUID text and stored on first use; never changes afterwards.
    static std::string macID(Preferences& preferences);
};

} // namespace quorl::studio
