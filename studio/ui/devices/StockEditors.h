#pragma once

#include <QSize>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace quorl::studio {

class Session;

// The registry of the built-in devices' editors: from a device identifier to its editor and
// the editor's default size, or nothing for any other identifier (plug-ins included), which
// then get the generic parameter panel. Main thread only.
namespace StockEditors {

struct Entry {
    std::string_view identifier;
    int width = 0;
    int height = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Every registered editor in the registry's order.
const std::vector<Entry>& table();
// Identifiers compare as whole texts.
std::optional<Entry> entry(std::string_view identifier);
// The smallest window an editor gets: larger for the synthesiser.
QSize minimumSize(std::string_view identifier);
// The most height the host stretches an editor of default height `height` to fill.
double maximumHeight(int height);

// The bare editor of a device (unhosted; the caller parents it), none without an entry.
QWidget* makeEditor(std::string_view identifier, const std::string& processorID, Session& session);

struct Built {
    QWidget* view = nullptr; // the caller owns it
    int width = 0;
    int height = 0;
};
// The editor hosted as the instrument panel shows it: at full size, scrolling when taller.
std::optional<Built> view(std::string_view identifier, const std::string& processorID, Session& session);
// The editor window of a processor of the session's project: the hosted, scaling editor in a
// fitting editor window at the default size (or the size remembered for the device). Null for
// a processor that is not a built-in device with an editor.
QWidget* controller(const std::string& processorID, Session& session);

} // namespace StockEditors

} // namespace quorl::studio
