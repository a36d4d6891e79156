// The paired-device store on a temporary INI and a temporary data folder: what stored entries
// read back as, what a save leaves behind, the move of keys out of the settings, and that a
// key never shows in the settings or the key file's folder is open to others.
#include "studio/model/remote/FileKeyStore.h"
#include "studio/model/remote/KeyStoreChain.h"
#include "studio/model/remote/RemoteDevices.h"
#include "studio/model/remote/SecretServiceKeyStore.h"
#include "studio/model/seams/Preferences.h"

#include "remotelink/wire/Base64.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace quorl::studio {
namespace {

using remotelink::Bytes;
using json = nlohmann::json;

// 32 bytes is the size the store of devices accepts; the tests ask for 31 and 33 to get keys that
// must be turned down.
Bytes keyOf(std::uint8_t fill, std::size_t size = 32) { return Bytes(size, fill); }

// A key store in memory that counts its calls and can be made to refuse.
class MemoryKeyStore final : public IKeyStore {
public:
    // Only `available` looks at this. Reads and writes go on working when it is false, so a test
    // can tell whether the caller asked first.
    bool answers = true;
    bool refusesWrites = false;
    // Counts lookups that find nothing as well.
    int reads = 0;
    std::map<std::string, Bytes> keys;

    bool available() override { return answers; }
    std::optional<Bytes> read(const std::string& id) override {
        ++reads;
        const auto found = keys.find(id);
        return found == keys.end() ? std::nullopt : std::optional<Bytes>(found->second);
    }
    bool write(const std::string& id, const Bytes& key) override {
        if (refusesWrites) return false;
        keys[id] = key;
        return true;
    }
    // Succeeds for an unknown id, and also while writes are refused, so an old copy can still be
    // cleared from a store that takes no new key.
    bool remove(const std::string& id) override {
        keys.erase(id);
        return true;
    }
};

class RemoteDevicesTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the preferences and the key file are gone before the
    // folder under them is deleted.
    QTemporaryDir folder;
    std::unique_ptr<Preferences> preferences =
        std::make_unique<Preferences>(folder.filePath("prefs.ini").toStdString());
    FileKeyStore file{folder.filePath("data").toStdString()};

    void store(const json& devices) { preferences->set("remoteDevices", devices.dump()); }
    // A setting that was never written gives JSON null, and text that doesn't parse gives a
    // discarded value instead of an exception.
    json stored() { return json::parse(preferences->text("remoteDevices").value_or("null"), nullptr, false); }
    std::string iniText() {
        // Pending changes have to be in the file before it is read, or the search for a leaked key
        // would look at old text.
        preferences->sync();
        std::ifstream in(folder.filePath("prefs.ini").toStdString());
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static RemoteDevice phone(std::string id = "phone/1") {
        RemoteDevice device;
        device.id = std::move(id);
        device.name = "Test Phone";
        device.model = "iPhone15,2";
        device.key = keyOf(7);
        device.access = RemoteDevice::Access::project();
        // The odd 250 ms show whether fractions of a second survive, since the stored date is a
        // number of seconds.
        device.paired = RemoteDevice::Time(std::chrono::milliseconds(1700000000250));
        return device;
    }
};

TEST_F(RemoteDevicesTest, StoredEntriesReadBackWithTheirDefaults) {
    const std::string good = remotelink::base64::encode(keyOf(1));
    // Eight entries, of which four are usable. A key of 31 or 33 bytes, one that isn't base64 and
    // a value that isn't an object rule an entry out; a wrong date or access word only falls back
    // to a default.
    store({{"short", {{"name", "A"}, {"key", remotelink::base64::encode(keyOf(2, 31))}, {"paired", 5}}},
           {"long", {{"name", "B"}, {"key", remotelink::base64::encode(keyOf(3, 33))}, {"paired", 5}}},
           {"badtext", {{"name", "C"}, {"key", "not base64!"}, {"paired", 5}}},
           {"trackless", {{"access", "track"}, {"key", good}, {"paired", 30.5}, {"name", "T"}}},
           {"odd", {{"access", "admin"}, {"key", good}, {"paired", 20}, {"name", "O"}}},
           {"tracked", {{"access", "track"}, {"trackId", "t9"}, {"key", good}, {"paired", 10}, {"name", "K"},
                        {"lastSeen", 11.25}}},
           {"bare", {{"key", good}, {"paired", "yesterday"}}},
           {"notadict", 5}});
    const auto devices = RemoteDevices::all(*preferences, file);
    // Sorted by pairing date: "bare" at 0 because its date is text, then "tracked" at 10, "odd" at
    // 20 and "trackless" at 30.5.
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].id, "bare") << "a missing pairing date is 1970, before every other";
    EXPECT_EQ(devices[0].name, "Device");
    EXPECT_EQ(devices[0].model, "");
    EXPECT_EQ(devices[0].paired, RemoteDevice::Time{});
    EXPECT_EQ(devices[1].id, "tracked");
    EXPECT_EQ(devices[1].access, RemoteDevice::Access::track("t9"));
    EXPECT_EQ(devices[1].lastSeen, RemoteDevice::Time(std::chrono::milliseconds(11250)));
    EXPECT_EQ(devices[2].id, "odd");
    EXPECT_EQ(devices[2].access, RemoteDevice::Access::read()) << "an unknown word reads as read only";
    EXPECT_EQ(devices[3].id, "trackless");
    EXPECT_EQ(devices[3].access, RemoteDevice::Access::read()) << "\"track\" without \"trackId\"";
    EXPECT_EQ(devices[3].key, keyOf(1));
    EXPECT_FALSE(RemoteDevices::device(*preferences, "short", file));
    EXPECT_FALSE(RemoteDevices::device(*preferences, "long", file));
    // Taken after the reads, because reading can rewrite the setting when it moves keys out of it.
    const json after = stored();
    for (const char* kept : {"short", "long", "badtext", "notadict"})
        EXPECT_TRUE(after.contains(kept)) << kept << ": skipped entries stay as they were";
    EXPECT_TRUE(after["short"].contains("key"));
}

TEST_F(RemoteDevicesTest, ALegacyKeyMovesIntoTheStoreAndLeavesTheEntryOnlyOnceStored) {
    MemoryKeyStore keys;
    keys.refusesWrites = true;
    store({{"old", {{"name", "Old"}, {"key", remotelink::base64::encode(keyOf(9))}, {"paired", 1}}}});
    // The device is still listed although the move failed: its key is then taken from the entry
    // itself.
    ASSERT_EQ(RemoteDevices::all(*preferences, keys).size(), 1u);
    EXPECT_TRUE(stored()["old"].contains("key")) << "a failed move keeps the key where it was";

    keys.refusesWrites = false;
    const auto devices = RemoteDevices::all(*preferences, keys);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].key, keyOf(9));
    EXPECT_EQ(keys.keys["old"], keyOf(9));
    EXPECT_FALSE(stored()["old"].contains("key"));
    EXPECT_EQ(stored()["old"]["name"], "Old");
    EXPECT_EQ(RemoteDevices::all(*preferences, keys).size(), 1u) << "read from the store from now on";
}

TEST_F(RemoteDevicesTest, ASaveReplacesTheEntryWholeAndKeepsEveryOther) {
    store(json::array({1, 2})); // not a dictionary: replaced by the first save
    RemoteDevice device = phone();
    device.access = RemoteDevice::Access::track("t1");
    device.lastSeen = RemoteDevice::Time(std::chrono::seconds(1700000100));
    ASSERT_TRUE(RemoteDevices::save(*preferences, device, file));
    json entry = stored()[device.id];
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(entry["access"], "track");
    EXPECT_EQ(entry["trackId"], "t1");
    // 1700000000250 ms become 1700000000.25 s, a value a double holds exactly.
    EXPECT_DOUBLE_EQ(entry["paired"].get<double>(), 1700000000.25);
    EXPECT_TRUE(entry.contains("lastSeen"));

    // Puts a neighbour with a numeric name and an undecodable key beside the device, to see that a
    // save carries over what it cannot interpret.
    store(json{{device.id, stored()[device.id]}, {"other", {{"name", 3}, {"key", "x"}}}});
    device.access = RemoteDevice::Access::project();
    // Access and last visit both lose a field compared with the first save, so an entry that was
    // merged instead of replaced would show the leftovers.
    device.lastSeen.reset();
    ASSERT_TRUE(RemoteDevices::save(*preferences, device, file));
    entry = stored()[device.id];
    EXPECT_EQ(entry["access"], "project");
    EXPECT_FALSE(entry.contains("trackId")) << "nothing of the earlier entry survives";
    EXPECT_FALSE(entry.contains("lastSeen"));
    EXPECT_EQ(stored()["other"], (json{{"name", 3}, {"key", "x"}})) << "an unreadable entry is kept as read";
    EXPECT_EQ(RemoteDevices::device(*preferences, device.id, file), device) << "the id's \"/\" is no group";

    // Compared as text, so removing an unknown id may not even reorder or reformat the setting.
    const std::string before = preferences->text("remoteDevices").value_or("");
    RemoteDevices::remove(*preferences, "unknown", file);
    EXPECT_EQ(preferences->text("remoteDevices").value_or(""), before);
    RemoteDevices::remove(*preferences, device.id, file);
    EXPECT_FALSE(stored().contains(device.id));
    EXPECT_FALSE(file.read(device.id));
}

TEST_F(RemoteDevicesTest, ASaveWhoseKeyIsNotStoredReportsItAndLeavesNoEntry) {
    MemoryKeyStore keys;
    keys.refusesWrites = true;
    EXPECT_FALSE(RemoteDevices::save(*preferences, phone(), keys));
    EXPECT_FALSE(preferences->text("remoteDevices")) << "no record that `all` would skip forever";
    RemoteDevice shortKey = phone();
    // The memory store takes a key of whatever size and accepts writes again, so this refusal can
    // only come from `save` checking for 32 bytes.
    shortKey.key = keyOf(1, 31);
    keys.refusesWrites = false;
    EXPECT_FALSE(RemoteDevices::save(*preferences, shortKey, keys));
}

TEST_F(RemoteDevicesTest, AllAsksTheStoreOncePerDevice) {
    MemoryKeyStore keys;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(RemoteDevices::save(*preferences, phone("p" + std::to_string(i)), keys));
    // Reset after the saves, so that only the lookups made by `all` are counted.
    keys.reads = 0;
    EXPECT_EQ(RemoteDevices::all(*preferences, keys).size(), 10u);
    EXPECT_EQ(keys.reads, 10);
}

TEST_F(RemoteDevicesTest, MacIDIsMadeOnceAsAnUpperCaseUUID) {
    const std::string first = RemoteDevices::macID(*preferences);
    // 32 hexadecimal digits and four hyphens.
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(first.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(first[8], '-');
    EXPECT_EQ(RemoteDevices::macID(*preferences), first);
    // The id belongs to the computer, not to a device, so removing devices must leave it alone.
    RemoteDevices::remove(*preferences, "anything", file);
    EXPECT_EQ(RemoteDevices::macID(*preferences), first);
}

// ---------------------------------------------------------------- keeping keys secret

std::string hexOf(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST_F(RemoteDevicesTest, TheKeyNeverReachesTheSettingsAndItsFileIsClosedWhateverTheUmask) {
    RemoteDevice device = phone();
    // Mixed bytes instead of one repeated value, so that a match in the settings text could hardly
    // be chance.
    device.key = Bytes{0x3f, 0xa2, 0x19, 0x88, 0x01, 0xfe, 0x77, 0x42, 0x10, 0x55, 0xc3, 0x9d, 0x2e, 0x61, 0xb0, 0x04,
                       0xde, 0xad, 0xbe, 0xef, 0x13, 0x37, 0x80, 0x08, 0x44, 0x21, 0x6c, 0xf1, 0x0a, 0x9b, 0x5e, 0x73};
    // With a umask of 0 nothing is masked off, so the modes checked below must come from the store
    // itself. The umask belongs to the whole process and is put back before an assertion can leave
    // the test.
    const mode_t old = umask(0);
    const bool saved = RemoteDevices::save(*preferences, device, file);
    umask(old);
    ASSERT_TRUE(saved);
    const std::string ini = iniText();
    EXPECT_EQ(ini.find(remotelink::base64::encode(device.key)), std::string::npos);
    EXPECT_EQ(ini.find(hexOf(device.key)), std::string::npos);
    // Without this, an empty or unwritten file would pass the two searches above.
    EXPECT_NE(ini.find("Test Phone"), std::string::npos) << "the record itself is there";

    struct stat info {};
    ASSERT_EQ(stat(file.folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(file.file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(file.read(device.id), device.key);

    // A file or folder others may read is refused, not trusted.
    ASSERT_EQ(chmod(file.file().c_str(), 0644), 0);
    EXPECT_FALSE(file.read(device.id));
    EXPECT_FALSE(file.write("another", keyOf(1))) << "nothing is added to a file open to others";
    // The file is closed again before the folder is opened, so each is shown to cause a refusal
    // alone. The last read shows that the refusals left the key in place.
    ASSERT_EQ(chmod(file.file().c_str(), 0600), 0);
    ASSERT_EQ(chmod(file.folder().c_str(), 0755), 0);
    EXPECT_FALSE(file.read(device.id));
    ASSERT_EQ(chmod(file.folder().c_str(), 0700), 0);
    EXPECT_EQ(file.read(device.id), device.key);
}

TEST(KeyStoreChain, AWriteGoesToTheFirstThatTakesItAndLeavesTheOtherWithout) {
    MemoryKeyStore first, second;
    KeyStoreChain chain(first, second);
    // An older key in the second store, which has to go once the first has taken the new one: two
    // stores with different keys for one id would make a read depend on their order.
    second.keys["d"] = keyOf(1);
    ASSERT_TRUE(chain.write("d", keyOf(2)));
    EXPECT_EQ(first.keys["d"], keyOf(2));
    EXPECT_FALSE(second.keys.count("d"));

    // The same the other way round: the second store takes the key, and the first must give up the
    // one it got above.
    first.refusesWrites = true;
    ASSERT_TRUE(chain.write("d", keyOf(3)));
    EXPECT_EQ(second.keys["d"], keyOf(3));
    EXPECT_FALSE(first.keys.count("d"));
    EXPECT_EQ(chain.read("d"), keyOf(3)) << "reads try both";

    first.answers = false; // a locked or absent secret service
    // The first store would take the key if it were asked, so finding "e" in the second shows that
    // the chain went by `available`.
    first.refusesWrites = false;
    ASSERT_TRUE(chain.write("e", keyOf(4)));
    EXPECT_EQ(second.keys["e"], keyOf(4));
    second.refusesWrites = true;
    EXPECT_FALSE(chain.write("f", keyOf(5)));
}

TEST(SecretServiceKeyStore, WithoutASessionBusItIsUnavailableAndTheFileTakesTheKey) {
    // An address nobody listens on: the probe fails at once instead of starting a bus or asking.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorl-test-bus", 1);
    // Made after the address is set, so whenever it looks for the bus it finds the dead one.
    SecretServiceKeyStore secrets;
    EXPECT_FALSE(secrets.available());
    EXPECT_FALSE(secrets.read("d"));
    EXPECT_FALSE(secrets.write("d", keyOf(1)));
    QTemporaryDir folder;
    FileKeyStore file(folder.path().toStdString());
    KeyStoreChain chain(secrets, file);
    EXPECT_TRUE(chain.write("d", keyOf(1)));
    EXPECT_EQ(file.read("d"), keyOf(1));
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace
} // namespace quorl::studio
