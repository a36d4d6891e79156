// The secret-store keys against a real Secret Service: gnome-keyring on a private session bus
// of this test program's own, with its keyring in a temporary home. Without the daemons the
// tests skip with the reason.
#include "studio/model/remote/FileKeyStore.h"
#include "studio/model/remote/KeyStoreChain.h"
#include "studio/model/remote/SecretServiceKeyStore.h"

#include <libsecret/secret.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace quorl::studio {
namespace {

using remotelink::Bytes;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        while (fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
        pclose(pipe);
    }
    return out;
}

// One private bus and keyring for the whole program: GLib keeps the first session bus it meets.
class PrivateKeyring : public ::testing::Environment {
public:
    static inline std::string skipReason;
    static inline pid_t busPid = 0;
    std::unique_ptr<QTemporaryDir> home;

    void SetUp() override {
        if (run("command -v dbus-daemon && command -v gnome-keyring-daemon").find("gnome-keyring-daemon") == std::string::npos) {
            skipReason = "dbus-daemon or gnome-keyring-daemon is not installed";
            return;
        }
        home = std::make_unique<QTemporaryDir>();
        const std::string root = home->path().toStdString();
        const std::string runtime = root + "/run";
        mkdir(runtime.c_str(), 0700);
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const std::string bus = run("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        const auto newline = bus.find('\n');
        if (newline == std::string::npos) {
            skipReason = "a private session bus could not be started";
            return;
        }
        const std::string address = bus.substr(0, newline);
        busPid = pid_t(std::atoi(bus.c_str() + newline + 1));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // A password makes and unlocks the login keyring (an empty one makes none); the daemon
        // leaves with its bus.
        run("printf 'quorl-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1");
        SecretServiceKeyStore probe;
        if (!probe.available()) skipReason = "gnome-keyring did not answer on the private bus";
    }
    void TearDown() override {
        if (busPid > 0) kill(busPid, SIGTERM);
    }
};

const auto* keyring = ::testing::AddGlobalTestEnvironment(new PrivateKeyring);

class SecretServiceKeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateKeyring::skipReason.empty()) GTEST_SKIP() << PrivateKeyring::skipReason;
    }
    SecretServiceKeyStore secrets;
    QTemporaryDir data;
    FileKeyStore file{data.path().toStdString()};
    KeyStoreChain chain{secrets, file};
};

TEST_F(SecretServiceKeyStoreTest, KeepsOneItemPerDeviceAndTheFileStaysUnused) {
    ASSERT_TRUE(chain.write("phone/1", Bytes(32, 5)));
    ASSERT_TRUE(chain.write("phone/2", Bytes(32, 6)));
    ASSERT_TRUE(chain.write("phone/1", Bytes(32, 7))) << "a second write replaces the item";
    EXPECT_EQ(secrets.read("phone/1"), Bytes(32, 7));
    EXPECT_EQ(SecretServiceKeyStore().read("phone/2"), Bytes(32, 6)) << "read afresh by another store";
    struct stat info {};
    EXPECT_NE(stat(file.file().c_str(), &info), 0) << "no key file while the secret service takes the keys";
    EXPECT_TRUE(chain.remove("phone/1"));
    EXPECT_FALSE(secrets.read("phone/1"));
    EXPECT_EQ(secrets.read("phone/2"), Bytes(32, 6));
}

// Locks the login collection, so it runs last: nothing here can unlock it without a prompt.
TEST_F(SecretServiceKeyStoreTest, ALockedCollectionIsSkippedWithoutAPromptAndTheFileTakesOver) {
    ASSERT_TRUE(secrets.write("pad", Bytes(32, 9)));
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    ASSERT_EQ(error, nullptr);

    SecretServiceKeyStore locked;
    EXPECT_FALSE(locked.read("pad")) << "a locked item is skipped";
    EXPECT_FALSE(locked.write("pad", Bytes(32, 1))) << "writing would need an unlock prompt";
    KeyStoreChain fallback(locked, file);
    EXPECT_TRUE(fallback.write("pad", Bytes(32, 1)));
    EXPECT_EQ(file.read("pad"), Bytes(32, 1));
    EXPECT_EQ(fallback.read("pad"), Bytes(32, 1));
    // The locked item itself is still there: skipping never deletes.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("device"), const_cast<char*>("pad"));
    GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    EXPECT_NE(items, nullptr);
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(collection);
    g_object_unref(service);
}

} // namespace
} // namespace quorl::studio
