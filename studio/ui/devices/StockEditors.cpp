/*
 * Turns a device identifier into an editor widget, sized and hosted for the place that shows it.
 * table() is the one list of known identifiers, and entry() is the lookup that makeEditor, view
 * and controller each depend on, so an identifier missing there yields nothing on those three
 * paths. view builds its editor at once, while controller hands over a closure that builds one
 * when it is called. makeEditor also does shared setup before it constructs anything: the manual
 * opener and the synth editor defaults.
 */
#include "studio/ui/devices/StockEditors.h"

#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/plugins/PluginWindows.h"
#include "studio/ui/devices/dynamics/DynamicsEditors.h"
#include "studio/ui/devices/eq/EqEditor.h"
#include "studio/ui/devices/space/SpaceEditors.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/classic/MavilClassicEditor.h"
#include "studio/ui/devices/harmony/HarmelEditor.h"
#include "studio/ui/devices/kit/StockEditorBase.h"
#include "studio/ui/devices/character/CloudEditor.h"
#include "studio/ui/devices/character/FenraEditor.h"
#include "studio/ui/devices/character/ResonatorEditor.h"
#include "studio/ui/devices/character/TapeEditor.h"
#include "studio/ui/devices/character/TovinEditor.h"
#include "studio/ui/devices/notefx/ArpEditor.h"
#include "studio/ui/devices/notefx/StrumEditor.h"
#include "studio/ui/devices/tune/TuneEditor.h"
#include "studio/ui/devices/vocoder/VocoderEditor.h"
#include "studio/ui/devices/kit/StockEditorHost.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/support/Manual.h"
#include "studio/ui/theme/PaneStyling.h"

#include <algorithm>

namespace quorl::studio::StockEditors {

namespace {

// The table and makeEditor both rely on these spellings; an identifier listed in the table but
// matched by no branch would fall through to the shared frame.
constexpr std::string_view synthesiser = "stock:instrument:mavil";
constexpr std::string_view classicSynthesiser = "stock:instrument:mavil-classic";

} // namespace

// Built on the first call and kept from then on, so the returned reference stays valid. The
// identifiers inside view string literals, which lets a copied Entry outlive the call that
// returned it.
const std::vector<Entry>& table() {
    static const std::vector<Entry> entries{
        {"stock:effect:eq", 880, 560},
        {"stock:effect:reverb", 1240, 480},
        {synthesiser, 1300, 880},
        {classicSynthesiser, 1240, 680},
        {"stock:instrument:tovin", 1240, 560},
        {"stock:instrument:fenra", 1260, 560},
        {"stock:effect:vocoder", 1380, 470},
        {"stock:effect:tune", 1180, 560},
        {"stock:effect:delay", 1080, 450},
        {"stock:effect:compressor", 1120, 500},
        {"stock:effect:limiter", 900, 470},
        {"stock:effect:tape", 1040, 470},
        {"stock:effect:resonator", 1060, 480},
        {"stock:effect:cloud", 1240, 470},
        {"stock:note-effect:harmel", 1100, 440},
        {"stock:note-effect:arp", 760, 420},
        {"stock:note-effect:strum", 820, 440},
    };
    return entries;
}

std::optional<Entry> entry(std::string_view identifier) {
    const auto& entries = table();
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.identifier == identifier; });
    if (found == entries.end()) return std::nullopt;
    return *found;
}

// No lookup is made here, so an unknown identifier also gets 560 by 320.
QSize minimumSize(std::string_view identifier) { return identifier == synthesiser ? QSize(780, 560) : QSize(560, 320); }

// The 520 floor takes over only for default heights under about 385. A default of 420 may stretch
// to 567, and one of 880 to 1188.
double maximumHeight(int height) { return std::max(height * 1.35, 520.0); }

QWidget* makeEditor(std::string_view identifier, const std::string& processorID, Session& session) {
    // Without this check an unknown identifier would reach the shared frame at the end instead of
    // giving null.
    if (!entry(identifier)) return nullptr;
    // The editors' help buttons open the studio's manual.
    if (!StockHeader::manualOpener())
        StockHeader::manualOpener() = [](const std::string& page, Session* session) { Manual::open(page, session); };
    Preferences& preferences = session.preferences();
    // Comes before the constructors below, so the defaults are already registered when an editor
    // is built.
    preferences.registerSynthEditorDefaults();
    if (identifier == synthesiser)
        return new Mavil2Editor(session, processorID);
    if (identifier == classicSynthesiser)
        return new MavilEditor(session, processorID);
    if (identifier == "stock:effect:eq") return new EqEditor(session, processorID);
    if (identifier == "stock:effect:compressor") return new CompressorEditor(session, processorID);
    if (identifier == "stock:effect:limiter") return new LimiterEditor(session, processorID);
    if (identifier == "stock:effect:reverb") return new ReverbEditor(session, processorID);
    if (identifier == "stock:effect:delay") return new DelayEditor(session, processorID);
    if (identifier == "stock:effect:tune") return new TuneEditor(session, processorID);
    if (identifier == "stock:effect:vocoder") return new VocoderEditor(session, processorID);
    if (identifier == "stock:instrument:tovin") return new TovinEditor(session, processorID);
    if (identifier == "stock:instrument:fenra") return new FenraEditor(session, processorID);
    if (identifier == "stock:effect:cloud") return new CloudEditor(session, processorID);
    if (identifier == "stock:effect:tape") return new TapeEditor(session, processorID);
    if (identifier == "stock:effect:resonator") return new ResonatorEditor(session, processorID);
    if (identifier == "stock:note-effect:arp") return new ArpEditor(session, processorID);
    if (identifier == "stock:note-effect:strum") return new StrumEditor(session, processorID);
    if (identifier == "stock:note-effect:harmel") return new HarmelEditor(session, processorID);
    // Every device of the table has its editor above; one added to the table without it opens
    // in the titled frame every editor shares.
    return new StockEditorBase(StockEditorBase::deviceName(std::string(identifier)), session, processorID);
}

std::optional<Built> view(std::string_view identifier, const std::string& processorID, Session& session) {
    const auto found = entry(identifier);
    if (!found) return std::nullopt;
    // Not null here, since makeEditor consults the same table in which the identifier has just
    // been found.
    QWidget* editor = makeEditor(identifier, processorID, session);
    auto* host = new StockEditorHost(editor, false, false, StockEditorHost::unbounded);
    return Built{host, found->width, found->height};
}

QWidget* controller(const std::string& processorID, Session& session) {
    const auto& processors = session.state().processors.notes();
    const auto processor =
        std::find_if(processors.begin(), processors.end(), [&](const auto& p) { return p.id == processorID; });
    // Covers an id that matches no processor as well as a processor without a plugin value. The
    // end test has to come first, because the end iterator must not be dereferenced.
    if (processor == processors.end() || !processor->plugin) return nullptr;
    // Copied out of the session's state, because the closure below may run after that state has
    // changed.
    const std::string identifier = *processor->plugin;
    const auto found = entry(identifier);
    if (!found) return nullptr;
    const bool fitsItself = identifier == synthesiser;
    const double tallest = maximumHeight(found->height);
    Session* bound = &session;
    // The closure owns copies of both identifiers but holds the session by pointer, so the session
    // must outlive each call to it.
    auto* themed = new Themed([bound, identifier, processorID, fitsItself, tallest]() -> QWidget* {
        return new StockEditorHost(makeEditor(identifier, processorID, *bound), fitsItself, true, tallest);
    });
    // For the synthesiser this means a default of 1300 by 880, a minimum of 780 by 560 and a
    // stretch limit of 1188 inside the host.
    return new FittingEditorController(themed, QSize(found->width, found->height), minimumSize(identifier), identifier);
}

} // namespace quorl::studio::StockEditors
