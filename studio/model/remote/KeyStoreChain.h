#pragma once

#include "studio/model/remote/IKeyStore.h"

namespace quorl::studio {

// Two key stores tried in order: the desktop's secret store, then the key file. A read asks
// both (a key may sit in either after the secret service came or went); a write goes to the
// first that takes it and takes the id out of the other, so one key never lives in two places.
// Main thread.
class KeyStoreChain final : public IKeyStore {
public:
    KeyStoreChain(IKeyStore& first, IKeyStore& second) : first_(first), second_(second) {}

    bool available() override { return first_.available() || second_.available(); }
    std::optional<remotelink::Bytes> read(const std::string& id) override;
    bool write(const std::string& id, const remotelink::Bytes& key) override;
    bool remove(const std::string& id) override;

private:
    IKeyStore& first_;
    IKeyStore& second_;
};

} // namespace quorl::studio
