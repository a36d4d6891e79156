// The Quorl Remote section on a real remote listener on 127.0.0.1: the kit's pairing client,
// remote client and performance link as the phone, a key file in a temporary folder, an
// announcement that goes nowhere, the scheduler's virtual time and a clock of the test's own.
#include "studio/ui/settings/pages/RemoteSettings.h"

#include "tests/studio/model/api/ApiFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <string>

#include <unistd.h>

#include "remotelink/client/PerformanceLink.h"
#include "remotelink/client/RemoteClient.h"
#include "remotelink/client/RemotePairing.h"
#include "remotelink/transport/ManualQueue.h"
#include "studio/model/remote/FileKeyStore.h"
#include "studio/model/remote/RemoteDevices.h"
#include "studio/model/api/RemoteListener.h"
#include "studio/ui/settings/pages/DeviceRow.h"
#include "studio/ui/settings/pages/PairingPanel.h"
#include "studio/ui/settings/SettingsView.h"
#include "studio/ui/settings/Switch.h"
#include "studio/ui/settings/ThemedChoice.h"

namespace {

using namespace std::chrono_literals;
using quorl::studio::DeviceRow;
using quorl::studio::PairingPanel;
using quorl::studio::RemoteDevice;
using quorl::studio::RemoteDevices;
using quorl::studio::RemoteSettings;
using Time = std::chrono::system_clock::time_point;
namespace client = quorl::remotelink::client;

// A fixed instant, midnight UTC of the given day plus 12 hours, so the ages and countdowns worked
// out from it come out the same on every run.
const Time noon = Time(std::chrono::sys_days(std::chrono::year(2026) / 3 / 14)) + 12h;

TEST(RemoteSettingsTexts, StatusCodeAndCountdown) {
    // The port part and the USB part each drop out on their own, and the dot appears only between
    // two parts that are both there. A count of 0 is left out rather than written as "0 on USB",
    // so no port and no device give an empty line.
    EXPECT_EQ(RemoteSettings::status(47809, 1), QStringLiteral("Listening on port 47809 \u00B7 1 on USB"));
    EXPECT_EQ(RemoteSettings::status(47809, 0), "Listening on port 47809");
    EXPECT_EQ(RemoteSettings::status(std::nullopt, 2), "2 on USB");
    EXPECT_EQ(RemoteSettings::status(std::nullopt, 0), "");

    // The code is text, not a number: its leading zeros must survive both forms. The spoken form
    // separates the digits so that a screen reader reads them one at a time.
    EXPECT_EQ(PairingPanel::grouped("004217"), "004 217");
    EXPECT_EQ(PairingPanel::spoken("004217"), "Pairing code 0 0 4 2 1 7");

    // Whole seconds are cut off, not rounded, and never go below zero: 87.9 s left reads 87, 999
    // ms reads 0, and a window 3 s past its end still reads 0.
    const std::pair<std::chrono::milliseconds, const char*> countdowns[] = {
        {87'900ms, "87"}, {120s, "120"}, {999ms, "0"}, {0ms, "0"}, {-3s, "0"}, {-500ms, "0"}};
    for (const auto& [left, seconds] : countdowns)
        EXPECT_EQ(PairingPanel::countdown(noon + left, noon),
                  QStringLiteral("Scan it with the Camera or Quorl Remote, or type the code. Closes in %1 s.").arg(seconds))
            << left.count() << " ms";
}

TEST(RemoteSettingsTexts, DeviceDetailAndSymbol) {
    RemoteDevice phone{"p", "Ana", RemoteDevice::Access::project(), "iPhone15,2"};
    // A live link comes first, then the last-seen time, and the model is the fallback for a device
    // that has neither.
    EXPECT_EQ(DeviceRow::detail(phone, std::string("USB"), noon), QStringLiteral("Connected \u00B7 USB"));
    EXPECT_EQ(DeviceRow::detail(phone, std::nullopt, noon), "iPhone15,2") << "never seen";
    // Each step of the wording has a case: one minute takes the singular, exactly 24 hours reads
    // "yesterday" and 72 hours reads as 3 days. The -1h entry puts lastSeen an hour after noon,
    // which must read "now" and not a negative age.
    const std::pair<std::chrono::seconds, const char*> seen[] = {
        {0s, "Last seen now"},        {5min, "Last seen 5 minutes ago"}, {1min, "Last seen 1 minute ago"},
        {3h, "Last seen 3 hours ago"}, {24h, "Last seen yesterday"},      {72h, "Last seen 3 days ago"},
        {-1h, "Last seen now"}};
    for (const auto& [ago, text] : seen) {
        phone.lastSeen = noon - ago;
        EXPECT_EQ(DeviceRow::detail(phone, std::nullopt, noon), text) << ago.count();
        // The stored lastSeen is still set here, so this shows that a live link hides it whatever
        // its age.
        EXPECT_EQ(DeviceRow::detail(phone, std::string("Wi-Fi"), noon), QStringLiteral("Connected \u00B7 Wi-Fi"));
    }
    // The match on "iPad" is case-sensitive: "ipad" and "IPAD" both fall to the phone symbol, as
    // does an empty model.
    const std::pair<const char*, const char*> symbols[] = {
        {"iPad13,1", "ipad"}, {"iPhone15,2", "iphone"}, {"ipad", "iphone"}, {"IPAD", "iphone"}, {"", "iphone"}};
    for (const auto& [model, symbol] : symbols) {
        phone.model = model;
        EXPECT_EQ(DeviceRow::symbol(phone), symbol) << model;
    }
}

// Takes the place of the listener's real advertiser so that a test run announces nothing on the
// network. The clients here need no discovery, as they are given the address and port directly.
class QuietAdvertiser final : public quorl::studio::IAdvertiser {
public:
    void publish(const std::string&, const std::string&, std::uint16_t, const std::vector<std::string>&) override {}
    void reset() override {}
};

// Holds one listener, one preference store and one key file for a test, with the section built on
// demand by open(). Tests move the section's time by assigning `now`, and reach rows through
// row(), which treats a hidden row as missing.
class RemoteSettingsTest : public apitest::ApiFixture {
protected:
    void SetUp() override {
        ::setenv("QUORL_REMOTE_PORT", "0", 1); // any free port: the machine is shared
        ApiFixture::SetUp();
        // The listener comes from the server that the base SetUp has made, so this can't move
        // above that call. The port variable, in turn, is set before the server exists.
        remote = server->remote();
        // Swapped in before a test can turn the listener on, so the real advertiser has nothing to
        // publish.
        remote->setAdvertiser(std::make_unique<QuietAdvertiser>());
    }
    void TearDown() override {
        // The section holds a reference to the listener, so it goes before the listener is
        // stopped.
        section.reset();
        remote->stop();
        // Work that the stop leaves queued gets its turns while the server and session still
        // exist; the base TearDown comes only after that.
        for (int turn = 0; turn < 100; ++turn) pump();
        ApiFixture::TearDown();
        ::unsetenv("QUORL_REMOTE_PORT");
    }

    RemoteSettings& open() {
        // The lambda reads `now` at each call, so a later assignment reaches a section that is
        // already open. Assigning over a live section builds the new one before the old one is
        // destroyed; reset `section` first where the two must not overlap.
        section = std::make_unique<RemoteSettings>(*remote, [this] { return now; });
        section->resize(560, 500);
        section->show();
        return *section;
    }
    // Goes through the switch as a user would, so the preference is written as well. The listener
    // runs at once, but its port may come later: wait for it with until() before relying on it. A
    // failed ASSERT here leaves only this helper, not the calling test.
    void turnOn() {
        open().enabledSwitch()->click();
        ASSERT_TRUE(remote->isRunning());
    }
    RemoteDevice paired(const std::string& id, RemoteDevice::Access access = RemoteDevice::Access::project(),
                        std::string model = "iPhone15,2") {
        // The key is 32 equal bytes made from the length of the id: "d1" gives 2 + 7 = 9 and
        // "phone" gives 12. Ids of the same length therefore share a key.
        RemoteDevice device{id, "Phone " + id, std::move(access), std::move(model),
                            quorl::remotelink::Bytes(32, static_cast<std::uint8_t>(id.size() + 7))};
        EXPECT_TRUE(RemoteDevices::save(*preferences, device, keys));
        // The save goes straight to the stores, past the listener, which has to be told to read
        // its devices again.
        remote->reloadDevices();
        return device;
    }
    // Turns the loop until `done` holds, or gives up after 20 s of real time: the sockets are
    // real, so virtual time can't bound the wait. A client with a ManualQueue gets its callbacks
    // from that queue, so pass the queue here or its answer won't arrive. A condition that already
    // holds returns true without a single turn.
    bool until(const std::function<bool()>& done, quorl::remotelink::ManualQueue* queue = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump();
            if (queue != nullptr) queue->runUntil(done, 2ms);
        }
        return true;
    }
    DeviceRow* row(const std::string& id) {
        const auto& rows = section->deviceRows();
        const auto found = rows.find(id);
        // isVisibleTo asks whether the row would show if the section did, so the result doesn't
        // depend on the window really being on screen. Null covers both an unknown id and a row
        // that is hidden.
        return found == rows.end() || !found->second->isVisibleTo(section.get()) ? nullptr : found->second;
    }
    bool visible(QWidget* widget) const { return widget != nullptr && widget->isVisibleTo(section.get()); }

    // The order of these three members matters: the key store takes its path from the folder and
    // the scope refers to the key store. They are destroyed in reverse, so the scope ends before
    // the store it names.
    QTemporaryDir data;
    quorl::studio::FileKeyStore keys{data.path().toStdString()};
    // The process's key store is this test's key file: the test programs running at once share
    // one home, and the pane, the listener and the API server all read the process's store.
    RemoteDevices::KeyStoreScope keyScope{keys};
    quorl::studio::RemoteListener* remote = nullptr;
    Time now = noon;
    std::unique_ptr<RemoteSettings> section;
};

TEST_F(RemoteSettingsTest, TheSwitchRunsTheLinkAndHidesAllButItselfWhileOff) {
    // Stored before the section opens, so the missing row below is due to the switch and not to an
    // empty list.
    paired("d1");
    RemoteSettings& pane = open();
    EXPECT_FALSE(pane.enabled()) << "off until first written";
    EXPECT_EQ(pane.enabledSwitch()->text(), "Let iPhones and iPads you pair control Quorl");
    EXPECT_TRUE(pane.footerLabel()->text().startsWith("Open Quorl Remote on the device and pick this computer"));
    EXPECT_FALSE(visible(pane.pairButton()));
    EXPECT_FALSE(visible(pane.statusLabel()));
    EXPECT_EQ(row("d1"), nullptr);

    pane.enabledSwitch()->click();
    EXPECT_TRUE(preferences->boolean("remote.enabled"));
    ASSERT_TRUE(remote->isRunning());
    ASSERT_TRUE(until([&] { return remote->port().has_value(); }));
    EXPECT_TRUE(visible(pane.pairButton()));
    EXPECT_EQ(pane.statusLabel()->text(), "Listening on port " + QString::number(*remote->port()));
    ASSERT_NE(row("d1"), nullptr);
    EXPECT_EQ(row("d1")->nameLabel()->text(), "Phone d1");

    pane.enabledSwitch()->click();
    EXPECT_FALSE(remote->isRunning());
    // A preference that was never written also reads as false, so this tells "switched off" apart
    // from "never touched".
    EXPECT_TRUE(preferences->contains("remote.enabled"));
    EXPECT_FALSE(preferences->boolean("remote.enabled"));
    EXPECT_EQ(row("d1"), nullptr);
    EXPECT_TRUE(RemoteDevices::device(*preferences, "d1", keys)) << "switching off forgets nobody";

    // The first value is read once, when the section is made.
    section.reset();
    // Written while no section exists, so only the constructor of the next one can pick it up.
    preferences->set("remote.enabled", true);
    EXPECT_TRUE(open().enabled());
    EXPECT_TRUE(visible(section->pairButton()));
}

TEST_F(RemoteSettingsTest, TheConnectionsPageShowsTheSectionOnlyWithAListener) {
    preferences->set("settingsTab", std::string("connections"));
    // The same page is built with and without a listener. The section must be bound to the very
    // listener that was passed in, hence the comparison of addresses.
    for (const bool given : {true, false}) {
        quorl::studio::SettingsView view(*session, given ? remote : nullptr);
        ASSERT_EQ(view.pageID(), "connections");
        const auto sections = view.page()->findChildren<RemoteSettings*>();
        ASSERT_EQ(sections.size(), given ? 1 : 0);
        if (given) {
            EXPECT_EQ(&sections[0]->remote, remote);
        }
    }
}

TEST_F(RemoteSettingsTest, PairingByTheCodeShowsThePanelThenTheNewDevice) {
    turnOn();
    section->pairButton()->click();
    ASSERT_TRUE(remote->pairing());
    PairingPanel* panel = section->pairingPanel();
    ASSERT_TRUE(visible(panel));
    EXPECT_FALSE(visible(section->pairButton()));
    // Copied, because pairing() is empty once the window closes while the code is still needed by
    // the client.
    const std::string code = remote->pairing()->code;
    EXPECT_EQ(panel->codeLabel()->text(), PairingPanel::grouped(code));
    EXPECT_EQ(panel->codeLabel()->accessibleName(), PairingPanel::spoken(code));
    ASSERT_NE(panel->qrCode(), nullptr);
    EXPECT_EQ(panel->qrCode()->accessibleName(), "Pairing code to scan");
    const auto expires = remote->pairing()->expires;
    // Time is set relative to the listener's own expiry and tick() is called by hand, so the text
    // is exact without waiting.
    now = expires - 87s;
    panel->tick();
    EXPECT_TRUE(panel->countdownLabel()->text().endsWith("Closes in 87 s."));
    // Moving `now` past the expiry changes only the panel's text: the listener's window stays
    // open, and the pairing below still succeeds.
    now = expires + 2s;
    panel->tick();
    EXPECT_TRUE(panel->countdownLabel()->text().endsWith("Closes in 0 s."));

    // Set before the client starts, because the question about access is answered while until()
    // turns the loop.
    prompter.choices = {0}; // "Whole Project"
    // Atomic because the callback may run on another thread. It writes `result` first and sets the
    // flag last, so once the flag reads true the result can be read.
    std::atomic<bool> done{false};
    client::RemotePairing::Result result;
    client::RemotePairing::pair({"127.0.0.1", *remote->port()}, client::RemotePairing::Secret::code(code), "phone-1",
                                "Test Phone", "iPhone15,2", "iOS 17.2", [&](client::RemotePairing::Result r) {
                                    result = std::move(r);
                                    done = true;
                                });
    ASSERT_TRUE(until([&] { return done.load(); }));
    ASSERT_TRUE(result.reply && result.reply->accepted);
    EXPECT_EQ(noticeText(), "Paired \u201CTest Phone\u201D");
    EXPECT_EQ(section->pairingPanel(), nullptr) << "the window closed";
    EXPECT_TRUE(visible(section->pairButton()));
    ASSERT_NE(row("phone-1"), nullptr);
    EXPECT_EQ(row("phone-1")->nameLabel()->text(), "Test Phone");
    EXPECT_EQ(row("phone-1")->access()->currentTitle(), "Whole Project");

    // Cancel closes a window the same way.
    section->pairButton()->click();
    ASSERT_TRUE(section->pairingPanel());
    // The button is found by type alone, so this relies on Cancel being the push button that
    // findChild meets first in the panel.
    section->pairingPanel()->findChild<QPushButton*>()->click();
    EXPECT_FALSE(remote->pairing());
    EXPECT_TRUE(visible(section->pairButton()));
}

TEST_F(RemoteSettingsTest, TheQRCodeReadsBackAsThePairingLinkAtEachScale) {
    const QString zbar = QStandardPaths::findExecutable("zbarimg");
    ASSERT_FALSE(zbar.isEmpty()) << "zbar-tools is needed";
    turnOn();
    section->pairButton()->click();
    ASSERT_TRUE(remote->pairingURL());
    PairingPanel* panel = section->pairingPanel();
    ASSERT_TRUE(panel && panel->qrCode());
    for (const qreal scale : {1.0, 2.0}) {
        // At scale 2 the picture has twice the pixels on each side while the panel still paints in
        // its own logical size, as on a high-density screen. The transparent fill gives a defined
        // value to pixels that the panel leaves unpainted.
        QPixmap picture(panel->size() * scale);
        picture.setDevicePixelRatio(scale);
        picture.fill(Qt::transparent);
        panel->render(&picture);
        const QString file = data.filePath(QStringLiteral("qr-%1.png").arg(scale));
        ASSERT_TRUE(picture.save(file));
        QProcess reader;
        // --raw leaves out the symbol type before the text, and trimmed() takes off the line end,
        // so the output can be compared with the link as it is.
        reader.start(zbar, {"--nodbus", "--raw", "-q", file});
        ASSERT_TRUE(reader.waitForFinished(30000));
        EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()).trimmed().toStdString(), *remote->pairingURL())
            << "scale " << scale;
    }
}

TEST_F(RemoteSettingsTest, RowsShowTheStoredDeviceAsTyped) {
    paired("a", RemoteDevice::Access::track("T1"), "ipad mini");
    // The name holds a tag and an entity on purpose: with automatic text format a label would
    // render them, so the row must ask for plain text.
    RemoteDevice marked{"b", "<b>Bold</b> &amp; Phone", RemoteDevice::Access::read(), "iPad13,1",
                        quorl::remotelink::Bytes(32, 9)};
    ASSERT_TRUE(RemoteDevices::save(*preferences, marked, keys));
    remote->reloadDevices();
    turnOn();
    DeviceRow* track = row("a");
    ASSERT_NE(track, nullptr);
    // "Its Track" is offered only to a device that already has track access; the read-only device
    // below gets two choices.
    EXPECT_EQ(track->access()->titles, (QStringList{"Whole Project", "Read Only", "Its Track"}));
    EXPECT_EQ(track->access()->currentTitle(), "Its Track");
    EXPECT_EQ(track->access()->name, "Access for Phone a");
    EXPECT_EQ(DeviceRow::symbol(track->device()), "iphone") << "the lower-case word is not a tablet";
    track->access()->choose(2); // "Its Track" is never granted from here
    EXPECT_EQ(RemoteDevices::device(*preferences, "a", keys)->access, RemoteDevice::Access::track("T1"));

    DeviceRow* other = row("b");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(other->nameLabel()->accessibleName(), "<b>Bold</b> &amp; Phone");
    EXPECT_EQ(other->access()->titles, (QStringList{"Whole Project", "Read Only"}));
    EXPECT_EQ(other->access()->currentTitle(), "Read Only");
    EXPECT_EQ(DeviceRow::symbol(other->device()), "ipad");

    // A device another path removed is not written back by a later choice.
    RemoteDevices::remove(*preferences, "b", keys);
    // The listener hasn't been told to reload, so this row still stands for a device that is gone
    // from the store. The choice must look the device up again rather than save the row's copy.
    other->choose("project");
    EXPECT_FALSE(RemoteDevices::device(*preferences, "b", keys));
}

// A paired phone with an API link and a performance stream open.
class ConnectedPhoneTest : public RemoteSettingsTest {
protected:
    // Each step needs the one before: the device is stored before the listener starts, the port is
    // known before a client is built, and the API link is up before the stream opens.
    void SetUp() override {
        RemoteSettingsTest::SetUp();
        device = paired("phone", RemoteDevice::Access::project());
        turnOn();
        ASSERT_TRUE(until([&] { return remote->port().has_value(); }));
        connectPhone();
        ASSERT_FALSE(hello->error) << hello->error->message;
        link = std::make_unique<client::PerformanceLink>(
            client::Endpoint{"127.0.0.1", *remote->port()},
            client::RemoteClient::Credentials{RemoteDevices::macID(*preferences), device.id, device.name, device.key},
            false, linkQueue);
        link->start([](quorl::remotelink::PerformanceStatus) {}, [this](std::optional<std::string>) { linkClosed = true; },
                    [this](std::optional<client::RemoteError> error) { linkStarted = error; });
        ASSERT_TRUE(until([&] { return linkStarted.has_value(); }, linkQueue.get()));
        ASSERT_FALSE(*linkStarted);
        ASSERT_EQ(remote->performanceCount(), 1u);
    }
    void TearDown() override {
        // The clients go while the listener still runs. The link is null when SetUp stopped early,
        // hence the test.
        if (link) link->close();
        link.reset();
        phone.reset();
        RemoteSettingsTest::TearDown();
    }
    // Also used to connect a second time, with the same credentials. It doesn't judge the outcome:
    // callers read hello->error, since a refusal is what one of them expects.
    void connectPhone() {
        phone = std::make_unique<client::RemoteClient>(
            client::Endpoint{"127.0.0.1", *remote->port()},
            client::RemoteClient::Credentials{RemoteDevices::macID(*preferences), device.id, device.name, device.key},
            false, phoneQueue);
        // Without this the wait below would end at once on the outcome of the earlier connection.
        hello.reset();
        phone->connect({}, [](const std::string&, const client::JSON&) {}, [](std::optional<std::string>) {},
                       [this](client::Outcome outcome) { hello = std::move(outcome); });
        ASSERT_TRUE(until([&] { return hello.has_value(); }, phoneQueue.get()));
    }

    RemoteDevice device;
    std::shared_ptr<quorl::remotelink::ManualQueue> phoneQueue = std::make_shared<quorl::remotelink::ManualQueue>();
    std::shared_ptr<quorl::remotelink::ManualQueue> linkQueue = std::make_shared<quorl::remotelink::ManualQueue>();
    std::unique_ptr<client::RemoteClient> phone;
    std::optional<client::Outcome> hello;
    std::unique_ptr<client::PerformanceLink> link;
    // The outer optional is empty until the start callback has run; the inner one then holds the
    // error, or nothing when the stream started.
    std::optional<std::optional<client::RemoteError>> linkStarted;
    bool linkClosed = false;
};

TEST_F(ConnectedPhoneTest, ReadOnlyEndsItsLinksAndItsStream) {
    ASSERT_FALSE(hello->error) << hello->error->message;
    // Kept to compare later: the change of access must update this same row object, not replace
    // it.
    DeviceRow* shown = row(device.id);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->detailLabel()->accessibleName(), QStringLiteral("Connected \u00B7 USB"));
    EXPECT_EQ(shown->link(), "USB");

    shown->access()->choose(1); // "Read Only"
    EXPECT_EQ(RemoteDevices::device(*preferences, device.id, keys)->access, RemoteDevice::Access::read());
    // Checked without turning the loop, so the listener has to drop its side within the choice
    // itself. The phone hears of it later through its own queue, which is why linkClosed is waited
    // for.
    EXPECT_TRUE(remote->connected().empty());
    EXPECT_EQ(remote->performanceCount(), 0u) << "a demoted phone must not keep playing";
    ASSERT_TRUE(until([&] { return linkClosed; }, linkQueue.get()));
    ASSERT_EQ(row(device.id), shown) << "the row stays, keyed by id";
    EXPECT_EQ(shown->access()->currentTitle(), "Read Only");
    EXPECT_TRUE(shown->detailLabel()->accessibleName().startsWith("Last seen ")) << shown->detailLabel()->text().toStdString();

    connectPhone();
    ASSERT_FALSE(hello->error) << "it connects again, now under the new access";
    // The key still works after the demotion; only the access granted in the handshake has
    // changed.
    EXPECT_EQ(hello->result.value()["granted"], "read");
}

TEST_F(ConnectedPhoneTest, ForgetRemovesTheRowAtOnceAndTheKeyWithIt) {
    DeviceRow* shown = row(device.id);
    ASSERT_NE(shown, nullptr);
    shown->forgetButton()->click();
    EXPECT_EQ(row(device.id), nullptr) << "at once, without a question";
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_FALSE(RemoteDevices::device(*preferences, device.id, keys));
    EXPECT_TRUE(remote->connected().empty());
    EXPECT_EQ(remote->performanceCount(), 0u) << "a forgotten phone must not keep playing";
    // No keys left and no window open: nothing to listen for, so the status loses its port.
    EXPECT_TRUE(remote->keys().empty());
    ASSERT_TRUE(until([&] { return !remote->port().has_value(); }));
    // With no port and no device on USB both parts of the status drop out, which leaves an empty
    // text.
    EXPECT_EQ(section->statusLabel()->text(), "");

    connectPhone();
    EXPECT_TRUE(hello->error) << "its next handshake fails";
}

} // namespace
