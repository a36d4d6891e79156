// The built-in device calls: the catalogue, a live device's parameter rows and help texts,
// its display data, the equaliser's curve and the message channel to a device's editor.
// They read: nothing here changes the project or its history.

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>

#include "core/interface/include/quorl/quorl.h"
#include "core/interface/plugins/PluginTable.h"
#include "core/stock/Catalog.h"
#include "core/stock/Eq.h"

using quorl::interface::copyField;
using quorl::interface::copyText;
using quorl::interface::stockPlugin;

namespace {

// The equaliser's curve is computed in doubles through stack buffers of this many points
// at a time, so the call allocates nothing however many points are asked.
constexpr std::size_t kResponseChunk = 512;

// Finds one row of a live device's parameter table, or null when the id has no built-in device or
// the index is past the end. The pointer leads into the device's own table, so it is for use
// within the call and must not be kept.
const quorl::stock::Parameter* row(quorl_project* project, const char* processor_id, uint32_t index) {
    const quorl::platform::StockPlugin* plugin = stockPlugin(project, processor_id);
    if (plugin == nullptr) return nullptr;
    const std::vector<quorl::stock::Parameter>& table = plugin->device().parameters();
    return index < table.size() ? &table[index] : nullptr;
}

} // namespace

extern "C" {

size_t quorl_stock_count(void) {
    try {
        return quorl::stock::catalog().size();
    } catch (...) {
        return 0;
    }
}

int quorl_stock_at(size_t index, quorl_stock_device* device) {
    if (device == nullptr) return 0;
    try {
        const std::vector<quorl::stock::CatalogEntry>& catalog = quorl::stock::catalog();
        if (index >= catalog.size()) return 0;
        const quorl::stock::CatalogEntry& entry = catalog[index];
        // Filled as a local and assigned whole at the end, so a call that returns 0 leaves the
        // caller's record unchanged. Starting from zeros also clears the bytes behind the shorter
        // texts.
        quorl_stock_device record{};
        copyField(record.identity, entry.id);
        copyField(record.name, entry.name);
        copyField(record.category, entry.category);
        // Roles other than 1 and 2 are reported as 0, so a caller has just three values to handle:
        // an entry with role 5 arrives as 0.
        record.role = entry.role == 1 || entry.role == 2 ? entry.role : 0;
        *device = record;
        return 1;
    } catch (...) {
        return 0;
    }
}

size_t quorl_stock_parameter_count(quorl_project* project, const char* processor_id) {
    const quorl::platform::StockPlugin* plugin = stockPlugin(project, processor_id);
    return plugin == nullptr ? 0 : plugin->device().parameters().size();
}

int quorl_stock_parameter(quorl_project* project, const char* processor_id, uint32_t index,
                          quorl_stock_parameter_info* info) {
    if (info == nullptr) return 0;
    const quorl::stock::Parameter* parameter = row(project, processor_id, index);
    if (parameter == nullptr) return 0;
    quorl_stock_parameter_info record{};
    copyField(record.key, parameter->key);
    copyField(record.title, parameter->name);
    copyField(record.units, parameter->unit);
    copyField(record.group, parameter->group);
    record.minimum = parameter->minimum;
    record.maximum = parameter->maximum;
    record.initial = parameter->defaultValue;
    // The one field read from the device's present state; the others come from its parameter table
    // and describe the row itself.
    record.value = stockPlugin(project, processor_id)->device().value(index);
    record.scale = static_cast<uint8_t>(parameter->scale);
    *info = record;
    return 1;
}

// Returns the full length even when the text is cut or no buffer is given, so a caller can ask for
// the length first and then call again with length + 1 bytes.
size_t quorl_stock_parameter_description(quorl_project* project, const char* processor_id, uint32_t index,
                                         char* buffer, size_t capacity) {
    const quorl::stock::Parameter* parameter = row(project, processor_id, index);
    return parameter == nullptr ? 0 : copyText(parameter->description, buffer, capacity);
}

size_t quorl_plugin_visualize(quorl_project* project, const char* processor_id, float* buffer, size_t capacity) {
    if (buffer == nullptr) return 0;
    const quorl::platform::StockPlugin* plugin = stockPlugin(project, processor_id);
    return plugin == nullptr ? 0 : plugin->device().visualize(std::span<float>(buffer, capacity));
}

size_t quorl_stock_eq_response(quorl_project* project, const char* processor_id, const float* frequencies,
                               float* magnitudes, size_t count, int band) {
    if (frequencies == nullptr || magnitudes == nullptr) return 0;
    const quorl::platform::StockPlugin* plugin = stockPlugin(project, processor_id);
    if (plugin == nullptr) return 0;
    // Only the equaliser has a response curve. Any other built-in device returns 0 and leaves the
    // magnitudes untouched.
    const auto* eq = dynamic_cast<const quorl::stock::Eq*>(&plugin->device());
    if (eq == nullptr) return 0;
    std::array<double, kResponseChunk> in;
    std::array<double, kResponseChunk> out;
    for (std::size_t done = 0; done < count;) {
        // The last round takes what is left: 1200 points go through as 512, 512 and 176.
        // Frequencies are widened to double on the way in, and the results narrowed to float on
        // the way out.
        const std::size_t n = std::min(kResponseChunk, count - done);
        std::copy(frequencies + done, frequencies + done + n, in.begin());
        eq->response(std::span<const double>(in.data(), n), std::span<double>(out.data(), n), band);
        std::transform(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), magnitudes + done,
                       [](double db) { return static_cast<float>(db); });
        done += n;
    }
    return count;
}

size_t quorl_stock_message(quorl_project* project, const char* processor_id, const char* request, char* reply,
                           size_t capacity) {
    if (project == nullptr) return 0;
    // A null request sends nothing and reads the stored answer again. A caller can therefore send
    // a request, learn the answer's full length from the return value, and fetch the text with a
    // second call that does not run the request twice. The handle keeps one answer for all
    // devices, and with a null request the processor id is not looked at, so another device's
    // request in between replaces the text.
    if (request != nullptr) {
        quorl::platform::StockPlugin* plugin = stockPlugin(project, processor_id);
        if (plugin == nullptr) return 0;
        try {
            project->lastDeviceMessage = plugin->device().message(request);
        } catch (...) {
            // A failed request leaves an empty answer, so that the previous one is not taken for
            // its reply.
            project->lastDeviceMessage.clear();
        }
    }
    return copyText(project->lastDeviceMessage, reply, capacity);
}

} // extern "C"
