#pragma once

#include <memory>
#include <optional>
#include <string>

#include "studio/model/remote/IKeyStore.h"

namespace quorl::studio {

// The device keys in the desktop's secret store (the Secret Service over the session bus): one
// item per device id under our own schema, its secret the 32 raw bytes. The service is probed
// once, on first use. Nothing here unlocks a collection or shows a prompt: a locked item reads
// as absent (and is left in place), and a write into a locked collection fails, so the caller
// falls back to its file. Main thread.
class SecretServiceKeyStore final : public IKeyStore {
public:
    SecretServiceKeyStore();
    ~SecretServiceKeyStore() override;
    SecretServiceKeyStore(const SecretServiceKeyStore&) = delete;
    SecretServiceKeyStore& operator=(const SecretServiceKeyStore&) = delete;

    bool available() override;
    std::optional<remotelink::Bytes> read(const std::string& id) override;
    bool write(const std::string& id, const remotelink::Bytes& key) override;
    bool remove(const std::string& id) override;

    // The schema's name and the attribute holding the device id.
    static constexpr const char* schemaName = "org.quorl.RemoteDeviceKey";
    static constexpr const char* idAttribute = "device";

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quorl::studio
