/*
 * Sorts a command line into describe or hosting mode and collects the hosting options; option and
 * value pairs are counted from index 0, so the program path must already be removed.
 */
#include "pluginhost/Arguments.h"

namespace quorl::pluginhost {

bool isDescribe(std::span<const std::string> arguments) {
    return arguments.size() == 3 && arguments[0] == "--describe";
}

Arguments readArguments(std::span<const std::string> arguments) {
    Arguments read;
    // Testing i + 1 keeps the value's index in range, also for an empty list.
    for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
        const std::string& option = arguments[i];
        const std::string& value = arguments[i + 1];
        if (option == "--format") read.format = value;
        else if (option == "--bundle") read.bundle = value;
        else if (option == "--id") read.id = value;
        else if (option == "--name") read.name = value;
    }
    return read;
}

} // namespace quorl::pluginhost
