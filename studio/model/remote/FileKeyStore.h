#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "studio/model/remote/IKeyStore.h"

namespace quorl::studio {

// The device keys in one JSON file, "Quorl/remote-keys.json" under the data folder, for
// desktops where no secret service answers: an object from device id to the key in base64.
// The folder is made 0700 and the file 0600 whatever the umask; a file or folder that others
// may read or that another user owns is refused rather than trusted. Main thread.
class FileKeyStore final : public IKeyStore {
public:
    // `dataFolder` empty: $XDG_DATA_HOME, else ~/.local/share.
    explicit FileKeyStore(std::filesystem::path dataFolder = {});

    bool available() override;
    std::optional<remotelink::Bytes> read(const std::string& id) override;
    bool write(const std::string& id, const remotelink::Bytes& key) override;
    bool remove(const std::string& id) override;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path file() const { return folder_ / "remote-keys.json"; }

private:
    // The whole file: an object text, "{}" when there is none yet; none when it may not be
    // trusted or read.
    std::optional<std::string> load();
    bool store(const std::string& text);
    // Makes the folder 0700 (and ours) when it is not; false when it cannot be.
    bool prepareFolder();

    std::filesystem::path folder_;
};

} // namespace quorl::studio
