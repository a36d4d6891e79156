// Hello in its three forms, with the person's answers scripted and the preferences in a
// temporary file; the remembered grants; and the companion tokens.

#include "tests/studio/model/api/ApiFixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "studio/model/api/methods/Companions.h"
#include "studio/model/seams/Preferences.h"

using namespace apitest;
using quorl::studio::APIClient;
using quorl::studio::APIError;
using quorl::studio::APIGrants;
using quorl::studio::Companions;
using quorl::studio::PluginGrants;
using json = nlohmann::json;
using Access = APIClient::Access;

namespace {

// Each test gets one client, and hello runs on it again and again, so the name, access, scope and
// device set by one call are still there for the next. Tests that check the client after a refusal
// depend on that.
class Hello : public ApiFixture {
protected:
    void SetUp() override {
        // The base fixture comes first, since the track and the client are made from what it sets
        // up. Track "T" is the one that the scope, device and remote cases name.
        ApiFixture::SetUp();
        ASSERT_TRUE(addTrack("T"));
        client = inProcess(std::make_shared<CapturingLink>());
    }
    // The result, or "kind: message".
    json hello(const json& params, const std::shared_ptr<APIClient>& who = nullptr) {
        // Goes straight to the method table, with no socket or JSON-RPC envelope between, so the
        // params reach the handler exactly as written. Folding an error into a string lets a table
        // hold a granted answer or a refusal in the same json column.
        auto outcome = server->methods().call("hello", params, who ? *who : *client);
        if (auto* error = std::get_if<APIError>(&outcome))
            return std::string(APIError::name(error->kind)) + ": " + error->message;
        return std::get<json>(outcome);
    }
    // Puts a plug-in on track T. The identity names the kind of plug-in and the id names this one
    // instance; two devices may share the first, and the grant tests rely on that.
    bool addDevice(const std::string& id, const std::string& identity, const std::string& name) {
        return session->commit("Add Device", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_audio_unit(handle(), revision, "T", id.c_str(), identity.c_str(), name.c_str(),
                                                    key, result);
            });
        });
    }
    std::string preferencesFile() {
        // Flush first, so the text read below holds what has been set up to now. Otherwise a
        // search for something that must not be stored could come up empty only because the file
        // was behind.
        preferences->sync();
        std::ifstream in(folder.filePath("prefs.ini").toStdString());
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::shared_ptr<APIClient> client;
};

TEST_F(Hello, RememberedGrantsAnswerWithoutAPrompt) {
    struct Case {
        Access remembered;
        json params;
        json granted; // text, or an error
    };
    // A request can lower what was remembered but the reply follows the lower of the two: control
    // with "access" or "scope" read gives read, while a remembered none refuses even a request for
    // read.
    const std::vector<Case> cases{
        {Access::control, {{"client", "ci"}}, "control"},
        {Access::control, {{"client", "ci"}, {"access", "read"}}, "read"},
        {Access::control, {{"client", "ci"}, {"scope", "read"}}, "read"},
        {Access::read, {{"client", "ci"}}, "read"},
        {Access::read, {{"client", "ci"}, {"access", "read"}}, "read"},
        {Access::none, {{"client", "ci"}}, "forbidden: The user declined access"},
        {Access::none, {{"client", "ci"}, {"access", "read"}}, "forbidden: The user declined access"},
    };
    // Each row stores its own grant first, so no row depends on the one before, although they all
    // share the client.
    for (const Case& c : cases) {
        APIGrants::set(*preferences, c.remembered, "ci");
        const json result = hello(c.params);
        // A successful hello is an object and its "granted" is compared; a refusal is already a
        // string and is compared whole.
        EXPECT_EQ(result.is_object() ? result["granted"] : result, c.granted) << c.params.dump();
        EXPECT_EQ(APIGrants::access(*preferences, "ci"), c.remembered) << "the remembered grant stays";
    }
    // A remembered none is an answer too, so it refuses without a question. Only a name with no
    // entry leads to a prompt.
    EXPECT_TRUE(prompter.asked.empty());

    // The loop's last row left "ci" with none, so control has to be stored again before the scope
    // can be tried.
    APIGrants::set(*preferences, Access::control, "ci");
    const json result = hello({{"client", "ci"}, {"scope", "track"}, {"trackId", "T"}});
    // The parentheses around the json value keep the preprocessor from splitting the macro's
    // arguments at the commas inside the braces. The same is done wherever a braced value is
    // expected.
    EXPECT_EQ(result["scope"], (json{{"kind", "track"}, {"trackId", "T"}}));
    EXPECT_EQ(result["server"], "Quorl");
    EXPECT_EQ(result["protocol"], 1);
    EXPECT_EQ(result["sampleRate"], 48000);
    EXPECT_EQ(result["ticksPerQuarter"], 960);
    // What hello reports must also be set on the client itself, because later calls are made with
    // that object.
    EXPECT_EQ(client->name, "ci");
    EXPECT_EQ(client->scope, APIClient::Scope::track("T"));
}

TEST_F(Hello, AsksOnceAndRemembersTheAnswer) {
    // Choices are button positions, used up one per question: here 0 is Allow Changes, 1 is Read
    // Only and 2 is Don't Allow.
    prompter.choices = {0};
    EXPECT_EQ(hello({{"client", "ci"}})["granted"], "control");
    ASSERT_TRUE(prompter.lastChoice);
    EXPECT_EQ(prompter.lastChoice->title, "Allow \u201Cci\u201D to connect to Quorl?");
    EXPECT_EQ(prompter.lastChoice->message,
              "It will be able to see this project, its levels and playback, and make changes. Every change it makes "
              "appears in History under its name and can be undone.");
    EXPECT_EQ(prompter.lastChoice->buttons, (std::vector<std::string>{"Allow Changes", "Read Only", "Don't Allow"}));
    EXPECT_EQ(hello({{"client", "ci"}})["granted"], "control");
    EXPECT_EQ(prompter.asked.size(), 1u) << "the second hello is answered at once";

    prompter.choices = {1};
    // A new name has no entry, so it gets its own question even though the connection already has
    // control as "ci". The answer replaces that access, and the scope drops to read.
    EXPECT_EQ(hello({{"client", "reader"}})["granted"], "read");
    EXPECT_EQ(client->scope, APIClient::Scope::read());
    EXPECT_EQ(APIGrants::access(*preferences, "reader"), Access::read);

    // Declining is remembered: the next hello is refused without asking.
    prompter.choices = {2};
    EXPECT_EQ(hello({{"client", "nope"}}), "forbidden: The user declined access");
    EXPECT_EQ(client->access, Access::none);
    EXPECT_EQ(hello({{"client", "nope"}}), "forbidden: The user declined access");
    // Five hellos so far but three questions: one each for "ci", "reader" and "nope".
    EXPECT_EQ(prompter.asked.size(), 3u);

    // Asking for nothing shows the read-only question; either answer remembers none.
    prompter.choices = {0};
    // Index 0 means Allow on this two-button question, and the hello is still refused: the answer
    // is capped by the access asked for, which was none.
    EXPECT_EQ(hello({{"client", "quiet"}, {"access", "none"}}), "forbidden: The user declined access");
    EXPECT_EQ(prompter.lastChoice->buttons, (std::vector<std::string>{"Allow", "Don't Allow"}));
    EXPECT_EQ(prompter.lastChoice->message,
              "It will be able to see this project, its levels, and playback, but not change anything.");
    EXPECT_EQ(APIGrants::access(*preferences, "quiet"), Access::none);
}

TEST_F(Hello, RefusesBadRequestsBeforeAnyPrompt) {
    // The scope word is matched with its case, and an empty client name gets the same message as a
    // missing one. The NUL row gives its length, 8, because a plain literal would end at the NUL
    // and arrive as the acceptable name "victim".
    const std::vector<std::pair<json, std::string>> cases{
        {{{"client", "ci"}, {"scope", "track"}, {"trackId", "gone"}}, "notFound: Unknown track gone"},
        {{{"client", "ci"}, {"scope", "track"}}, "invalidParams: \u201CtrackId\u201D must be a string"},
        {{{"client", "ci"}, {"scope", "Track"}}, "invalidParams: scope is read, track or project, not Track"},
        {{{"client", ""}}, "invalidParams: \u201Cclient\u201D must be a string"},
        {{{"name", "ci"}}, "invalidParams: \u201Cclient\u201D must be a string"},
        {{{"client", "ci"}, {"access", 1}}, "invalidParams: \u201Caccess\u201D must be a string"},
        // The name becomes a setting key and a history label: no NUL, tab, line feed or DEL.
        {{{"client", std::string("victim\0x", 8)}}, "invalidParams: \u201Cclient\u201D must not hold control characters"},
        {{{"client", "a\nb"}}, "invalidParams: \u201Cclient\u201D must not hold control characters"},
        {{{"client", "a\tb"}}, "invalidParams: \u201Cclient\u201D must not hold control characters"},
        {{{"client", "a\x7f"}}, "invalidParams: \u201Cclient\u201D must not hold control characters"},
    };
    for (const auto& [params, expected] : cases) EXPECT_EQ(hello(params), expected) << params.dump();
    // No choices are scripted yet, and none are needed: each of these requests has to fail on its
    // params before anyone is asked.
    EXPECT_TRUE(prompter.asked.empty());
    // The whole setting is absent, not just an entry for these names, so a refused request hasn't
    // even created an empty table.
    EXPECT_EQ(preferences->text("apiGrants"), std::nullopt) << "nothing remembered";
    EXPECT_EQ(client->access, Access::none);
    prompter.choices = {0};
    // In UTF-8 the accented letter and the dash are made of bytes from 0x80 up. A control
    // character test that compared them as signed chars would see negative numbers, below 0x20,
    // and refuse the name.
    EXPECT_EQ(hello({{"client", "caf\u00e9 \u2014 ok"}})["granted"], "control") << "other text is taken as sent";
}

TEST_F(Hello, GrantsKeepNamesWithSlashesWhole) {
    // "team" and "team/ci" are both stored, with different grants, so a store that treated the
    // slash as a path would mix them up or lose one. The plug-in identity with a slash checks the
    // same for the other table.
    APIGrants::set(*preferences, Access::read, "team/ci");
    APIGrants::set(*preferences, Access::control, "team");
    PluginGrants::set(*preferences, PluginGrants::Grant::track, "vst3:abc/def");
    preferences->set("apiGrants", json::parse(*preferences->text("apiGrants")).dump()); // as a restart reads it
    EXPECT_EQ(APIGrants::access(*preferences, "team/ci"), Access::read);
    EXPECT_EQ(APIGrants::access(*preferences, "team"), Access::control);
    EXPECT_EQ(PluginGrants::grant(*preferences, "vst3:abc/def"), PluginGrants::Grant::track);
    // Setting nullopt forgets the entry, which is different from storing none: a forgotten client
    // is asked about again, a declined one is refused. The neighbour whose name is a prefix must
    // survive the removal.
    APIGrants::set(*preferences, std::nullopt, "team/ci");
    EXPECT_EQ(APIGrants::access(*preferences, "team/ci"), std::nullopt);
    EXPECT_EQ(APIGrants::access(*preferences, "team"), Access::control);
    // Valid JSON whose values aren't grants: a number and an unknown word. Both read as no answer
    // at all, rather than as a refusal or an access level.
    preferences->set("apiGrants", std::string(R"({"x": 3, "y": "sometimes"})"));
    EXPECT_EQ(APIGrants::access(*preferences, "x"), std::nullopt);
    EXPECT_EQ(APIGrants::access(*preferences, "y"), std::nullopt);
}

// ---------------------------------------------------------------- plug-ins and tokens

TEST(CompanionTokens, AreLowerCaseHmacsOfThisLaunch) {
    const std::string token = Companions::token("fx1");
    // HMAC-SHA256 gives 32 bytes, and each is written as two hex digits, hence 64 characters.
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The token depends only on the launch's key and the device id, so it can be worked out again
    // whenever it is needed instead of being stored.
    EXPECT_EQ(Companions::token("fx1"), token);
    EXPECT_NE(Companions::token("fx2"), token);
    // RFC 4231's second case, so the code is HMAC-SHA256 and nothing home-made.
    // HMAC pads a short key with zeros, so "Jefe" and its 32-byte zero-padded form agree.
    Companions::Key jefe{'J', 'e', 'f', 'e'};
    // The overload that takes a key is used here because a published result can only be compared
    // under a known key; the one-argument form uses this launch's own.
    EXPECT_EQ(Companions::token(jefe, "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_NE(Companions::token(jefe, "fx1"), token) << "another launch's key gives another token";
    EXPECT_TRUE(Companions::verify(token, "fx1"));
    // A token is bound to its device id, so a genuine one for fx1 proves nothing about fx2.
    EXPECT_FALSE(Companions::verify(token, "fx2"));
    const auto environment = Companions::environment("fx1");
    EXPECT_EQ(environment.at("QUORL_DEVICE_ID"), "fx1");
    EXPECT_EQ(environment.at("QUORL_API_TOKEN"), token);
    // The exact count means that adding a variable to what a plug-in is handed has to be a
    // deliberate change here as well.
    EXPECT_EQ(environment.size(), 3u);
}

TEST_F(Hello, APlugInProvesItIsTheDeviceItNames) {
    // Two instances of one plug-in, then a sampler, which is a device but not a plug-in. Between
    // them the cases can tell a wrong instance, a wrong kind of device and an unknown id apart.
    ASSERT_TRUE(addDevice("fx1", "clap:effect:test.echo", "Echo"));
    ASSERT_TRUE(addDevice("fx2", "clap:effect:test.echo", "Echo 2"));
    ASSERT_TRUE(session->commit("Add Sampler", "ui", [&](std::uint64_t revision) {
        return session->engine().run([&](const char* key, quorl_result* result) {
            return quorl_project_add_sampler(handle(), revision, "T", "s1", "Sampler", "v=1;zone=src:@keys|root:60", key,
                                             result);
        });
    }));
    const std::string token = Companions::token("fx1");
    std::string upper = token;
    // toupper is only defined for values that fit an unsigned char, so the character is converted
    // on the way in and back again.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string wrong = "forbidden: That token isn't this device's";
    // The token is checked before the device is looked up. "ghost" with fx1's token gets the token
    // message, and only a token made for "ghost" gets as far as learning that no such plug-in
    // exists. The comparison is exact: upper case, one character more (65) or one fewer (63) are
    // all refused.
    const std::vector<std::pair<json, std::string>> refused{
        {{{"device", "fx1"}, {"token", std::string(64, '0')}}, wrong},
        {{{"device", "fx1"}, {"token", upper}}, wrong},
        {{{"device", "fx1"}, {"token", token + "\n"}}, wrong},
        {{{"device", "fx1"}, {"token", token.substr(0, 63)}}, wrong},
        {{{"device", "fx1"}, {"token", Companions::token("fx2")}}, wrong},
        {{{"device", "fx1"}, {"token", Companions::token(Companions::Key{}, "fx1")}}, wrong},
        {{{"device", "ghost"}, {"token", token}}, wrong},
        {{{"device", "ghost"}, {"token", Companions::token("ghost")}}, "notFound: No plug-in ghost in this project"},
        {{{"device", "s1"}, {"token", Companions::token("s1")}}, "notFound: No plug-in s1 in this project"},
        {{{"device", "fx1"}, {"token", 5}}, "invalidParams: \u201Ctoken\u201D must be a string"},
    };
    for (const auto& [params, expected] : refused) EXPECT_EQ(hello(params), expected) << params.dump();
    EXPECT_TRUE(prompter.asked.empty());

    // "token" decides the form, even beside "client".
    prompter.choices = {1};
    // Index 1 is Its Track on this four-button question, not the Read Only it would be on the
    // question for a named client. A prompt titled for "Echo" shows that the device form was
    // taken.
    const json result = hello({{"device", "fx1"}, {"token", token}, {"client", "ci"}});
    ASSERT_TRUE(result.is_object()) << result.dump();
    // Its Track comes out as control access narrowed by a track scope, so "granted" alone doesn't
    // tell how far the connection may reach.
    EXPECT_EQ(result["granted"], "control");
    EXPECT_EQ(result["scope"], (json{{"kind", "track"}, {"trackId", "T"}}));
    EXPECT_EQ(result["device"], "fx1");
    EXPECT_EQ(result["trackId"], "T");
    EXPECT_EQ(prompter.lastChoice->title, "Let \u201CEcho\u201D see this project?");
    EXPECT_EQ(prompter.lastChoice->message,
              "\u201CEcho\u201D on \u201CTrack T\u201D asks to connect to Quorl. Read Only lets it see the project. Its "
              "Track also lets it change that track's clips, notes and devices; Whole Project, anything. Every change "
              "appears in History under its name and can be undone. This applies to every copy of the plug-in; change "
              "it in Settings \u203A Plug-ins.");
    EXPECT_EQ(prompter.lastChoice->buttons,
              (std::vector<std::string>{"Read Only", "Its Track", "Whole Project", "Don't Allow"}));
    // The name comes from the device in the project, so the "client" value "ci" sent beside the
    // token is ignored.
    EXPECT_EQ(client->name, "Echo");
    EXPECT_EQ(client->deviceID, "fx1");

    // The second instance of the same plug-in shares the answer; "scope": "read" lowers it
    // for this connection alone.
    auto second = inProcess(std::make_shared<CapturingLink>());
    EXPECT_EQ(hello({{"device", "fx2"}, {"token", Companions::token("fx2")}, {"scope", "read"}}, second)["granted"],
              "read");
    // Still the one question from fx1. The grant is kept under the plug-in's identity, which fx2
    // shares, so no second answer is needed.
    EXPECT_EQ(prompter.asked.size(), 1u);
    // The read asked for by the second connection isn't written back; the stored grant is still
    // the track one.
    EXPECT_EQ(PluginGrants::grant(*preferences, "clap:effect:test.echo"), PluginGrants::Grant::track);

    // Asked on the first client, after the second has said hello, so it also shows that the two
    // connections keep separate devices and scopes: this one is still fx1 with its track.
    auto outcome = server->methods().call("device.self", json::object(), *client);
    ASSERT_TRUE(std::holds_alternative<json>(outcome));
    EXPECT_EQ(std::get<json>(outcome), (json{{"id", "fx1"},
                                             {"trackId", "T"},
                                             {"trackName", "Track T"},
                                             {"name", "Echo"},
                                             {"role", "effect"},
                                             {"plugin", "clap:effect:test.echo"},
                                             {"scope", {{"kind", "track"}, {"trackId", "T"}}}}));

    // The token is kept nowhere: not in the preferences, the history or a notice.
    const std::string stored = preferencesFile();
    EXPECT_EQ(stored.find(token), std::string::npos);
    // Adding the devices has left entries in the history, so there are labels here to look
    // through.
    for (const auto& label : labels(*session)) EXPECT_EQ(label.find(token), std::string::npos);
    EXPECT_EQ(noticeText().find(token), std::string::npos);

    // The denial is stored directly, as a later change of mind would be. Asking for less doesn't
    // get past it, and the hello that is refused also takes away the control this client already
    // had.
    PluginGrants::set(*preferences, PluginGrants::Grant::denied, "clap:effect:test.echo");
    EXPECT_EQ(hello({{"device", "fx1"}, {"token", token}, {"scope", "read"}}),
              "forbidden: The user didn't allow Echo to connect");
    EXPECT_EQ(client->access, Access::none);
}

TEST_F(Hello, DeviceSelfNeedsAPlugInsConnection) {
    // Access is given by hand, with no hello, so the call gets an ordinary client that may read
    // but has no device id.
    client->access = Access::read;
    auto outcome = server->methods().call("device.self", json::object(), *client);
    ASSERT_TRUE(std::holds_alternative<APIError>(outcome));
    EXPECT_EQ(std::get<APIError>(outcome).message, "This connection isn't a plug-in's (hello with device and token)");
    // The id names nothing in the project. The device is looked up when device.self is called, so
    // a plug-in removed after its hello gets this answer instead of old details.
    client->deviceID = "removed";
    outcome = server->methods().call("device.self", json::object(), *client);
    EXPECT_EQ(std::get<APIError>(outcome).message, "Its device is gone");
}

// ---------------------------------------------------------------- paired remotes

TEST_F(Hello, ARemoteIsKnownByItsPairingRecord) {
    // Keys as earlier versions stored them in the entry: the store moves them into the key file.
    preferences->set("remoteDevices", std::string(R"({"r1": {"name": "Phone", "access": "track", "trackId": "T",
                                                             "key": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="},
                                                      "r2": {"name": "Pad", "access": "track", "trackId": "gone",
                                                             "key": "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE="}})"));
    // The link's copy carries a different name from the stored record on purpose: the reply must
    // say "Phone", which shows that the record is what counts.
    client->remote = quorl::studio::RemoteDevice{"r1", "Old name", {}};
    const json one{{"remote", {{"protocol", 1}}}};
    // Protocol 2 is newer than the 1 spoken here, so the message asks for the computer to be
    // updated; the rows below are the opposite case.
    EXPECT_EQ(hello({{"remote", {{"protocol", 2}}}}),
              "conflict: Update Quorl on this computer to connect from this version of Quorl Remote");
    // A missing number, a zero and the text "1" all count as an older remote. None of them may be
    // reported as invalid params, because the person holding the device needs to be told to update
    // it.
    for (const json& old : {json::object(), json{{"remote", json::object()}}, json{{"remote", {{"protocol", 0}}}},
                            json{{"remote", {{"protocol", "1"}}}}})
        EXPECT_EQ(hello(old), "conflict: Update Quorl Remote to connect to this version of Quorl") << old.dump();
    EXPECT_EQ(client->access, Access::none) << "a refusal changes nothing";

    const json result = hello(one);
    ASSERT_TRUE(result.is_object()) << result.dump();
    // The record's "track" access is reported the way a plug-in's is: control, narrowed to the
    // track.
    EXPECT_EQ(result["granted"], "control");
    EXPECT_EQ(result["scope"], (json{{"kind", "track"}, {"trackId", "T"}}));
    EXPECT_EQ(result["remoteProtocol"], 1);
    EXPECT_EQ(result["device"], (json{{"id", "r1"}, {"name", "Phone"}}));
    // If no id was ever stored, the expected side becomes "?", so the check fails with a readable
    // difference.
    EXPECT_EQ(result["mac"]["id"], preferences->text("remoteMacID").value_or("?"));
    EXPECT_EQ(result["theme"], "ultramarine");
    EXPECT_EQ(client->name, "Phone");

    // A track that is gone leaves the remote read-only; an unpaired one is refused.
    client->remote = quorl::studio::RemoteDevice{"r2", "Pad", {}};
    // Record r2 names track "gone", which isn't in the project. The pairing itself is still good,
    // so the hello succeeds with less instead of being refused.
    EXPECT_EQ(hello(one)["scope"], (json{{"kind", "read"}}));
    EXPECT_EQ(client->access, Access::read);
    // r3 has no record, so what the link says about itself isn't enough to connect.
    client->remote = quorl::studio::RemoteDevice{"r3", "Lost", {}};
    EXPECT_EQ(hello(one), "forbidden: This device is no longer paired");
}

} // namespace

namespace {

// One JSON-RPC request on one line; the newline ends it, so several can be joined and sent in a
// single write.
std::string helloLine(int id, const std::string& name) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "hello"}, {"params", {{"client", name}}}}.dump() + "\n";
}

// Three clients on the real socket. An approval on screen holds only the client that asked:
// another is served meanwhile, a second stranger's hello waits for the screen rather than
// stacking a second question on it, and the asker leaving closes its question unanswered,
// remembering nothing under its name.
TEST_F(Hello, AnApprovalHoldsOnlyItsAskerAndGoesWhenTheAskerLeaves) {
    server->start();
    ASSERT_TRUE(server->isRunning()) << server->failure().value_or("");
    // With its grant already stored, "worker" needs no question, so nothing but the open approval
    // could hold it up.
    APIGrants::set(*preferences, Access::control, "worker");
    auto asking = dial();
    auto working = dial();
    auto waiting = dial();
    const std::size_t connected = server->clients().size();
    const std::string strangerTitle = "Allow \u201Cstranger\u201D to connect to Quorl?";
    std::vector<json> servedMeanwhile;
    // Counts the questions whose callback is still running. If a second one opened on top of the
    // first, its callback would start before the first had finished, and mostOpen would reach 2.
    std::size_t open = 0, mostOpen = 0;
    bool secondWaited = false, closedByLeaving = false;
    prompter.choices = {0}; // the one question answered: the second stranger's
    // Runs while a question is on screen. What it sees goes into the locals above and is checked
    // at the end, because a failed ASSERT in here leaves only the lambda and not the test.
    prompter.whileOpen = [&](const quorl::studio::Prompter::Choice& choice) {
        mostOpen = std::max(mostOpen, ++open);
        if (choice.title == strangerTitle) {
            // The second stranger writes before the worker does, so the worker's replies also show
            // that a waiting hello doesn't hold up the clients behind it.
            ASSERT_TRUE(waiting->write(helloLine(1, "second")));
            // Two requests in one write. The newline is a separate literal because a raw string
            // would keep the backslash and the n as they are.
            ASSERT_TRUE(working->write(helloLine(1, "worker") + R"({"jsonrpc":"2.0","id":2,"method":"describe"})" "\n"));
            for (int i = 0; i < 2; ++i)
                if (auto reply = working->readJSON()) servedMeanwhile.push_back(*reply);
            // Nothing can signal that a reply is not coming, so the loop is turned 50 times to
            // give a wrong one the chance to arrive. An empty buffer after that counts as waiting.
            for (int turn = 0; turn < 50; ++turn) pump();
            waiting->fill();
            secondWaited = waiting->buffered().empty();
            ::close(asking->fd);
            // The system may hand the closed number to another descriptor, so it mustn't stay in
            // this client.
            asking->fd = -1;
            // Waits through the worker's connection, as the asker no longer has one. It has to
            // happen inside the callback, while the question is still open, to see it dismissed.
            closedByLeaving = working->until([&] { return prompter.openChoiceDismissed(); });
        }
        --open;
    };
    ASSERT_TRUE(asking->write(helloLine(1, "stranger")));
    // The stranger left, so there is no reply of its own to read. The second's reply comes only
    // after both questions are over, and by then all the locals are filled in.
    const auto second = waiting->readJSON();

    // Must stop the test here, since the lines below index both replies.
    ASSERT_EQ(servedMeanwhile.size(), 2u) << "the other client waited for the screen";
    EXPECT_EQ(servedMeanwhile[0]["result"]["granted"], "control");
    EXPECT_EQ(servedMeanwhile[1]["id"], 2);
    EXPECT_TRUE(servedMeanwhile[1]["result"].is_array());
    EXPECT_TRUE(secondWaited);
    EXPECT_TRUE(closedByLeaving);
    EXPECT_EQ(mostOpen, 1u) << "one question on screen at a time";
    // The order matters too: the second question may appear only after the stranger's has gone.
    EXPECT_EQ(prompter.asked, (std::vector<std::string>{strangerTitle, "Allow \u201Csecond\u201D to connect to Quorl?"}));
    EXPECT_EQ(prompter.dismissed, std::vector<std::string>{strangerTitle});
    // No entry, rather than none: leaving isn't a refusal, so the same name can be asked about
    // next time.
    EXPECT_EQ(APIGrants::access(*preferences, "stranger"), std::nullopt) << "nobody answered for it";
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["result"]["granted"], "control");
    EXPECT_EQ(APIGrants::access(*preferences, "second"), Access::control);
    // The server may notice the closed socket later than the reply, so the count is waited for
    // instead of being read once.
    EXPECT_TRUE(working->until([&] { return server->clients().size() == connected - 1; }))
        << "the one who left is dropped";
}

} // namespace
