// The device placement methods through the real table, on a session on the null audio device
// with a catalogue of the zam plug-ins in two formats beside the built-in devices: the plug-in
// list, adding by identity and by forgiving name, the stage rules of moves, gains and bypass,
// removal and the history steps each call leaves.

#include "tests/studio/model/api/EditMethodsFixture.h"

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/catalog/PluginCatalogStore.h"

#include <map>

using namespace quorl::studio;
using apitest::EditMethodsFixture;
using json = nlohmann::json;

namespace device_placement_test {

// Fills PluginComponent by position. The two empty optionals and the empty string stay the same
// for all entries, so a test can rely on nothing beyond identifier, name, maker, format and role.
PluginComponent catalogueEntry(std::string identifier, std::string name, std::string maker, PluginFormat format, PluginRole role) {
    return PluginComponent{std::move(identifier), std::move(name), std::move(maker), format, role, std::nullopt,
                           std::nullopt, ""};
}

// Swaps the process-wide catalogue for a fixed list while a test runs and gives it one audio track
// to place devices on. The helpers read results back from the session state, so a reply and the
// stored document are checked separately.
class DevicePlacement : public EditMethodsFixture {
protected:
    void SetUp() override {
        EditMethodsFixture::SetUp();
        // The store is shared by the whole process, so its content is kept before the swap and put
        // back in TearDown. Without that, later tests would see this list.
        saved = PluginCatalogStore::shared().components();
        // Order matters here: hall.a stands before hall.b, and the name tests expect the first of
        // two equal names to win.
        std::vector<PluginComponent> list{
            catalogueEntry("vst3:effect:5A616D436F6D70000000000000000001", "ZamComp", "Damien Zammit", PluginFormat::vst3, PluginRole::effect),
            catalogueEntry("clap:effect:zamcomp", "ZamComp", "Damien Zammit", PluginFormat::clap, PluginRole::effect),
            catalogueEntry("vst3:effect:5A616D436F6D70583200000000000002", "ZamCompX2", "Damien Zammit", PluginFormat::vst3, PluginRole::effect),
            catalogueEntry("clap:effect:zamcompx2", "ZamCompX2", "Damien Zammit", PluginFormat::clap, PluginRole::effect),
            catalogueEntry("vst3:effect:5A614D6178696D583200000000000003", "ZaMaximX2", "Damien Zammit", PluginFormat::vst3, PluginRole::effect),
            catalogueEntry("clap:effect:zamaximx2", "ZaMaximX2", "Damien Zammit", PluginFormat::clap, PluginRole::effect),
            // Two plug-ins of one normalised name from two makers: both are offered.
            catalogueEntry("clap:effect:hall.a", "Hall Verb", "Alpha", PluginFormat::clap, PluginRole::effect),
            catalogueEntry("clap:effect:hall.b", "HallVerb", "Beta", PluginFormat::clap, PluginRole::effect),
            // Stored with a combining grave accent.
            catalogueEntry("clap:effect:delay2", "De\u0300lay 2", "Gamma", PluginFormat::clap, PluginRole::effect),
            catalogueEntry("clap:instrument:organ", "Organ", "Gamma", PluginFormat::clap, PluginRole::instrument),
            catalogueEntry("clap:instrument:piano", "Piano", "Gamma", PluginFormat::clap, PluginRole::instrument),
            catalogueEntry("clap:note-effect:arp", "Arp", "Gamma", PluginFormat::clap, PluginRole::noteEffect),
        };
        // The built-in devices join the list so that their identifiers can be looked up and added
        // like any other entry.
        for (const PluginComponent& stock : PluginCatalog::stock()) list.push_back(stock);
        PluginCatalogStore::shared().setComponents(std::move(list));
        voice = *session->tracks().addTrack(NewTrack::audio);
    }
    void TearDown() override {
        PluginCatalogStore::shared().setComponents(saved);
        EditMethodsFixture::TearDown();
    }

    // The id of the device the call added: the last of the target's list.
    std::string add(const json& params) {
        // Gives an empty string when the reply is no object or lists no devices. device() then
        // finds nothing under that id, so the caller's own check fails instead of this helper
        // throwing.
        const json reply = ok("device.addPlugin", params);
        return reply.is_object() && !reply.at("devices").empty() ? reply.at("devices").back().get<std::string>() : "";
    }
    // Searches the processors of the whole document, not one track, so it also finds devices on
    // the master. Tests call it afresh after an edit rather than keep the reference.
    const Processor& device(const std::string& id) const {
        for (const Processor& p : session->state().processors.notes())
            if (p.id == id) return p;
        // Static, because a reference to it is returned. Its id is empty, which is how a test
        // tells that a device is gone.
        static const Processor none;
        return none;
    }
    // The track's devices in signal order, by the names the test gave them.
    std::vector<std::string> order(const std::map<std::string, std::string>& names) const {
        std::vector<std::string> out;
        // at() throws for a device the test has not named, so a stray device on the track fails
        // the test rather than slipping by.
        for (const Processor& p : session->state().devicesOn(voice)) out.push_back(names.at(p.id));
        return out;
    }
    // Looks at the newest step without proving that the last call made it: a call that records
    // nothing leaves the older head in place. Compare steps() before and after where that matters.
    void expectStep(const std::string& label) const {
        EXPECT_EQ(head().label, label);
        EXPECT_EQ(head().origin, "api:ci");
    }

    std::vector<PluginComponent> saved;
    std::string voice;
};

TEST_F(DevicePlacement, PluginsListNamesEveryFormatAndTheOneOffered) {
    const json list = ok("plugins.list", json::object());
    ASSERT_TRUE(list.is_array());
    EXPECT_EQ(list.size(), PluginCatalogStore::shared().components().size());
    // Keying by identity would hide duplicate records, which is why the size is compared on the
    // raw list first.
    std::map<std::string, json> byIdentity;
    for (const json& record : list) byIdentity[record.at("plugin")] = record;

    // A record's formats list the other formats of the same plug-in and leave out its own: the
    // VST3 record lists CLAP, and the CLAP record lists VST3. The VST3 record is compared whole,
    // so an added or missing field fails too.
    const json& vst3 = byIdentity.at("vst3:effect:5A616D436F6D70000000000000000001");
    const json& clap = byIdentity.at("clap:effect:zamcomp");
    // CLAP is the format a fresh account prefers.
    EXPECT_EQ(vst3, json::parse(R"({"plugin": "vst3:effect:5A616D436F6D70000000000000000001", "name": "ZamComp", "manufacturer": "Damien Zammit",
        "format": "VST3", "role": "effect", "offered": false,
        "formats": [{"plugin": "clap:effect:zamcomp", "format": "CLAP"}]})"));
    EXPECT_EQ(clap.at("format"), "CLAP");
    EXPECT_EQ(clap.at("offered"), true);
    EXPECT_EQ(clap.at("formats"), json::parse(R"([{"plugin": "vst3:effect:5A616D436F6D70000000000000000001", "format": "VST3"}])"));
    // ZamCompX2 is another plug-in, not a format of ZamComp.
    EXPECT_EQ(byIdentity.at("vst3:effect:5A616D436F6D70583200000000000002").at("formats").size(), 1u);

    EXPECT_EQ(byIdentity.at("clap:instrument:organ").at("role"), "instrument");
    EXPECT_EQ(byIdentity.at("clap:note-effect:arp").at("role"), "note-effect");
    // Taking whichever built-in device comes first keeps the test free of any one device's name. A
    // built-in has no second format, so it is offered with an empty formats list.
    const std::string stock = PluginCatalog::stock().front().identifier;
    EXPECT_EQ(byIdentity.at(stock).at("format"), "Quorl");
    EXPECT_EQ(byIdentity.at(stock).at("offered"), true);
    EXPECT_EQ(byIdentity.at(stock).at("formats"), json::array());
}

// Names match once case, spaces, punctuation and combining marks are set aside. "HALL-VERB" and
// "Hall Verb" both come down to hallverb, which also fits Beta's HallVerb, and the earlier entry
// hall.a is taken.
TEST_F(DevicePlacement, ForgivingNamesFindTheOfferedFormatAndTheFirstOfEqualNames) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"hall verb", "clap:effect:hall.a"},
        {"HALL-VERB", "clap:effect:hall.a"},
        {"Hallverb", "clap:effect:hall.a"},
        // Combining marks are dropped on both sides, digits kept.
        {"Ha\u0301ll  Ve\u0301rb!", "clap:effect:hall.a"},
        {"DE\u0300LAY-2", "clap:effect:delay2"},
        {"delay 2", "clap:effect:delay2"},
        // The menus offer CLAP, the preferred format, never the VST3 copy.
        {"zam comp", "clap:effect:zamcomp"},
        {"ZaMaxim X2", "clap:effect:zamaximx2"},
    };
    // The devices pile up on the one track, so each result is looked up by the id its own call
    // returned.
    for (const auto& [name, identity] : cases) {
        const std::string id = add({{"trackId", voice}, {"name", name}});
        EXPECT_EQ(device(id).plugin, std::optional(identity)) << name;
        // The label is built from the device's stored name, not from the spelling that was passed
        // in.
        expectStep("Add " + device(id).name);
    }

    // plugin given: name is never read, even when it would match.
    EXPECT_EQ(device(add({{"trackId", voice}, {"plugin", "vst3:effect:5A616D436F6D70000000000000000001"}, {"name", "hall verb"}})).plugin,
              std::optional<std::string>("vst3:effect:5A616D436F6D70000000000000000001"));
    // Counted after the last successful add, so the check at the end shows that none of the
    // refusals below left a history step.
    const std::size_t before = steps();
    // An unknown identity is refused outright. There is no falling back to the name, although
    // "hall verb" would have matched.
    EXPECT_EQ(refusal("device.addPlugin", {{"trackId", voice}, {"plugin", "clap:effect:nothing"}, {"name", "hall verb"}}),
              "notFound: That plug-in isn't installed; see plugins.list");
    // The whole normalised name has to match: hallverbs is not hallverb, and a shared beginning is
    // not enough.
    EXPECT_EQ(refusal("device.addPlugin", {{"trackId", voice}, {"name", "Hall Verbs"}}),
              "notFound: No installed plug-in called Hall Verbs; see plugins.list");
    EXPECT_EQ(refusal("device.addPlugin", {{"trackId", voice}}), "invalidParams: Pass plugin (an identity) or name");
    // Organ is a valid name, so the track is the one thing wrong with this call.
    EXPECT_EQ(refusal("device.addPlugin", {{"trackId", "nowhere"}, {"name", "Organ"}}), "notFound: Unknown track nowhere");
    EXPECT_EQ(refusal("device.addAudioUnit", {{"trackId", voice}, {"name", 5}}), "invalidParams: \u201Cname\u201D must be a string");
    EXPECT_EQ(steps(), before);
}

TEST_F(DevicePlacement, InstrumentsReplaceAndTheMasterTakesEffectsOnly) {
    // The organ is the track's one instrument, so adding the piano has to take its place.
    const std::string organ = add({{"trackId", voice}, {"name", "organ"}});
    const std::size_t count = session->state().devicesOn(voice).size();
    const std::size_t before = steps();
    const json reply = ok("device.addPlugin", {{"trackId", voice}, {"plugin", "clap:instrument:piano"}, {"label", "Keys"}});
    expectPositioned(reply);
    // Taking out the organ and putting in the piano is a single step, so one undo covers both.
    EXPECT_EQ(steps(), before + 1);
    // A label passed with the call replaces the default "Add Piano".
    EXPECT_EQ(head().label, "Keys");
    EXPECT_EQ(head().origin, "api:ci");
    // The count stays at one: the organ left as the piano came.
    EXPECT_EQ(session->state().devicesOn(voice).size(), count);
    EXPECT_EQ(device(organ).id, "");
    EXPECT_EQ(device(reply.at("devices").back()).name, "Piano");

    // Both kinds are refused on the master, but with different reasons, so the message tells the
    // caller which rule was broken.
    for (const std::string name : {"arp", "organ"}) {
        const std::string text = refusal("device.addPlugin", {{"trackId", "@master"}, {"name", name}});
        EXPECT_EQ(text, name == "arp" ? "failed: Note effects go on tracks" : "failed: The master takes effects only");
    }
    EXPECT_EQ(steps(), before + 1);
    const json master = ok("device.addPlugin", {{"trackId", "@master"}, {"name", "ZamComp"}});
    // A single device also shows that the two refused calls above left nothing on the master.
    ASSERT_EQ(master.at("devices").size(), 1u);
    EXPECT_EQ(device(master.at("devices").front()).trackID, "@master");
    expectStep("Add ZamComp");
    // A trim goes on tracks and buses only.
    EXPECT_EQ(refusal("device.addTrim", {{"trackId", "@master"}}), "notFound: Unknown track @master");
}

// A track's devices run in stages: note effects, then the instrument, then effects. A move
// reorders a device within its own stage and cannot carry it into another.
TEST_F(DevicePlacement, MovesStayInsideTheDevicesStage) {
    std::map<std::string, std::string> names;
    names[add({{"trackId", voice}, {"name", "ZamComp"}})] = "E1";
    // Arp lands ahead of ZamComp in the signal order, yet add() must give back its id. The map
    // therefore relies on the last id in an add reply being the new device, wherever it was
    // placed.
    names[add({{"trackId", voice}, {"name", "Arp"}})] = "N";
    names[add({{"trackId", voice}, {"name", "ZamCompX2"}})] = "E2";
    names[add({{"trackId", voice}, {"name", "Organ"}})] = "I";
    names[add({{"trackId", voice}, {"name", "ZaMaximX2"}})] = "E3";
    // The reverse of names, from test name to real id, since the calls need ids and the
    // expectations are written in names.
    std::map<std::string, std::string> ids;
    for (const auto& [id, name] : names) ids[name] = id;
    // Added as E1, N, E2, I, E3: the stages sort themselves, and the effects keep the order they
    // were added in.
    ASSERT_EQ(order(names), (std::vector<std::string>{"N", "I", "E1", "E2", "E3"}));

    struct Case {
        std::string moved;
        json params; // "$before" names a device by its test name
        std::vector<std::string> after;
        // Doubles as the expected "moved" in the reply and as whether a history step is due.
        bool moved_ = true;
    };
    // The cases run on one track, each starting from the order the one before it left. An index
    // counts within the stage after the device is lifted out: from E3, E1, E2, moving E3 to 1
    // gives E1, E3, E2. An index past the end, such as 1000, means last. The final four name the
    // place the device already has, so nothing moves.
    const std::vector<Case> cases{
        {"E3", {{"index", 0}}, {"N", "I", "E3", "E1", "E2"}},
        {"E3", {{"index", 1}}, {"N", "I", "E1", "E3", "E2"}},
        {"E1", {{"index", 1000}}, {"N", "I", "E3", "E2", "E1"}},
        // before wins over index.
        {"E1", {{"before", "E2"}, {"index", 0}}, {"N", "I", "E3", "E1", "E2"}},
        {"E2", json::object(), {"N", "I", "E3", "E1", "E2"}, false},
        {"E1", {{"index", 1}}, {"N", "I", "E3", "E1", "E2"}, false},
        {"N", {{"index", 0}}, {"N", "I", "E3", "E1", "E2"}, false},
        {"E3", {{"before", "E1"}}, {"N", "I", "E3", "E1", "E2"}, false},
    };
    for (const Case& c : cases) {
        json params = c.params;
        params["id"] = ids.at(c.moved);
        // The table holds a test name here, which is swapped for the real id before the call.
        if (params.contains("before")) params["before"] = ids.at(params["before"].get<std::string>());
        const std::size_t before = steps();
        const json reply = ok("device.move", params);
        EXPECT_EQ(reply.at("moved"), c.moved_) << params.dump();
        EXPECT_EQ(order(names), c.after) << params.dump();
        // A move replies with the track's whole device list in signal order, so it must agree with
        // the state read above.
        std::vector<std::string> answered;
        for (const json& id : reply.at("devices")) answered.push_back(names.at(id));
        EXPECT_EQ(answered, c.after) << params.dump();
        EXPECT_EQ(steps(), before + (c.moved_ ? 1 : 0)) << params.dump();
        if (c.moved_) expectStep("Move " + device(ids.at(c.moved)).name);
    }

    const std::size_t before = steps();
    // A target in another stage, or the device itself, is invalidParams, while an id that doesn't
    // exist is notFound. 1e300 is a proper number but too large for an index, so it gets its own
    // message; true is not taken as 1.
    const std::vector<std::pair<json, std::string>> refused{
        {{{"id", ids["E1"]}, {"before", ids["I"]}}, "invalidParams: before must be another effect on the same track"},
        {{{"id", ids["N"]}, {"before", ids["N"]}}, "invalidParams: before must be another note effect on the same track"},
        {{{"id", ids["E1"]}, {"before", "gone"}}, "notFound: Unknown device gone"},
        {{{"id", "gone"}, {"index", 0}}, "notFound: Unknown device gone"},
        {{{"id", ids["E1"]}, {"index", -1}}, "invalidParams: index is 0 or more"},
        {{{"id", ids["E1"]}, {"index", 0.5}}, "invalidParams: index is 0 or more"},
        {{{"id", ids["E1"]}, {"index", 1e300}}, "invalidParams: \u201Cindex\u201D is out of range"},
        {{{"id", ids["E1"]}, {"index", true}}, "invalidParams: \u201Cindex\u201D must be a number"},
        {{{"id", ids["E1"]}, {"index", std::numeric_limits<double>::quiet_NaN()}},
         "invalidParams: \u201Cindex\u201D must be a number"},
    };
    for (const auto& [params, text] : refused) EXPECT_EQ(refusal("device.move", params), text) << params.dump();
    EXPECT_EQ(steps(), before);

    // Another track's effect is no place to go before.
    const std::string other = *session->tracks().addTrack(NewTrack::audio);
    // This device exists, so the refusal is about where it sits and not the notFound that "gone"
    // gets.
    const std::string elsewhere = ok("device.addTrim", {{"trackId", other}}).at("devices").back();
    EXPECT_EQ(refusal("device.move", {{"id", ids["E1"]}, {"before", elsewhere}}),
              "invalidParams: before must be another effect on the same track");
}

TEST_F(DevicePlacement, SetClampsGainSkipsEqualValuesAndBypassesAnyDevice) {
    const json added = ok("device.addTrim", {{"trackId", voice}});
    expectPositioned(added);
    expectStep("Add Trim");
    const std::string trim = added.at("devices").back();

    // The values expected after the call, not those passed in: stored is the gain once it has been
    // held in range.
    struct Case {
        json params;
        double stored;
        bool bypassed;
        std::vector<std::string> labels; // the steps the call makes, in order
    };
    // Run in order on one trim, whose gain is held between -24 and 24. The value is clamped before
    // it is compared: -30 becomes -24, which is already stored, so no step follows. A call that
    // changes both gain and bypass makes two steps, gain first.
    const std::vector<Case> cases{
        {{{"value", 30}}, 24.0, false, {"Trim"}},
        {{{"value", -100}}, -24.0, false, {"Trim"}},
        {{{"value", -24}}, -24.0, false, {}},
        {{{"value", -30}, {"bypassed", false}}, -24.0, false, {}},
        {{{"value", 3.5}, {"bypassed", true}}, 3.5, true, {"Trim", "Bypass Device"}},
        {{{"bypassed", true}}, 3.5, true, {}},
        {{{"bypassed", false}}, 3.5, false, {"Enable Device"}},
    };
    for (const Case& c : cases) {
        json params = c.params;
        params["id"] = trim;
        const std::size_t before = steps();
        expectPositioned(ok("device.set", params));
        EXPECT_EQ(device(trim).value, c.stored) << params.dump();
        EXPECT_EQ(device(trim).bypassed, c.bypassed) << params.dump();
        // An assertion that stops the test, because the loop below indexes the history by this
        // count and would read past its end if steps were missing.
        ASSERT_EQ(steps(), before + c.labels.size()) << params.dump();
        for (std::size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(session->history()[before + i].label, c.labels[i]);
            EXPECT_EQ(session->history()[before + i].origin, "api:ci");
        }
    }

    // A plug-in device (a built-in catalogue device too) refuses a value but takes a bypass.
    const std::string stock = add({{"trackId", voice}, {"plugin", PluginCatalog::stock().front().identifier}});
    const std::size_t before = steps();
    // The refused value takes the valid bypass down with it: the step count below stays unchanged.
    EXPECT_EQ(refusal("device.set", {{"id", stock}, {"value", 1}, {"bypassed", true}}),
              "invalidParams: Use device.setParameters for plug-ins");
    EXPECT_EQ(refusal("device.set", {{"id", trim}, {"value", std::numeric_limits<double>::infinity()}}),
              "invalidParams: \u201Cvalue\u201D must be a number");
    // The number 1 is not accepted in place of true.
    EXPECT_EQ(refusal("device.set", {{"id", trim}, {"bypassed", 1}}),
              "invalidParams: \u201Cbypassed\u201D must be true or false");
    EXPECT_EQ(refusal("device.set", {{"id", "gone"}}), "notFound: Unknown device gone");
    EXPECT_EQ(steps(), before);
    ok("device.set", {{"id", stock}, {"bypassed", true}, {"label", "Quiet"}});
    EXPECT_TRUE(device(stock).bypassed);
    EXPECT_EQ(head().label, "Quiet");
}

TEST_F(DevicePlacement, RemovingTheLastDeviceAnswersAndPostsItsNotice) {
    const std::string id = add({{"trackId", voice}, {"name", "zamcomp"}});
    ASSERT_EQ(session->state().devicesOn(voice).size(), 1u);
    const json reply = ok("device.remove", {{"id", id}});
    EXPECT_EQ(reply.at("removed"), id);
    expectPositioned(reply);
    expectStep("Remove Device");
    EXPECT_TRUE(session->state().devicesOn(voice).empty());
    // Stops the test when there is no notice, since the next line reads through the optional.
    ASSERT_TRUE(session->notice().has_value());
    // The notice carries the plug-in's name, while the history step has the general label "Remove
    // Device".
    EXPECT_EQ(session->notice()->text, "Removed ZamComp");
    EXPECT_EQ(refusal("device.remove", {{"id", id}}), "notFound: No device " + id);
}

} // namespace device_placement_test
