/*
 * Passes an API client's messages, backlog queries and cancel on to the line channel it shares,
 * and names the kind of link a connection uses. The name is worked out from the connection's local
 * address: linkName tests for loopback, finds the interface that holds the address, then looks at
 * that interface's folder in sysfs. Whatever cannot be determined ends as "Network".
 */
#include "studio/model/api/RemoteLink.h"

#include "remotelink/channel/LineChannel.h"
#include "remotelink/transport/Connection.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

namespace quorl::studio {

std::size_t RemoteLink::backlog() const { return channel_->backlog(); }

void RemoteLink::send(std::string_view message) { channel_->send(message); }

void RemoteLink::cancel() { channel_->close(); }

namespace remote_link {

bool loopback(const sockaddr_storage& address) {
    // In host byte order the top byte is the first number of the address, so the whole 127/8 block
    // counts as loopback.
    if (address.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> 24) == 127;
    if (address.ss_family != AF_INET6) return false;
    const in6_addr& six = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&six)) return true;
    // A v4-mapped address carries its IPv4 bytes in places 12 to 15, so byte 12 is the one to
    // compare with 127.
    return IN6_IS_ADDR_V4MAPPED(&six) && six.s6_addr[12] == 127;
}

// The name of the interface holding this address (a v4-mapped one as its IPv4 form).
std::string interfaceOf(const sockaddr_storage& address) {
    in_addr four{};
    bool isFour = address.ss_family == AF_INET;
    if (isFour) four = reinterpret_cast<const sockaddr_in&>(address).sin_addr;
    const in6_addr* six = address.ss_family == AF_INET6 ? &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr : nullptr;
    // An IPv6 socket that also takes IPv4 reports such addresses in mapped form, while getifaddrs
    // lists them as AF_INET; without unwrapping, no interface would match.
    if (six != nullptr && IN6_IS_ADDR_V4MAPPED(six)) {
        std::memcpy(&four, six->s6_addr + 12, 4);
        isFour = true;
    }
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return {};
    std::string name;
    for (ifaddrs* at = all; at != nullptr && name.empty(); at = at->ifa_next) {
        // getifaddrs may list an interface that has no address.
        if (at->ifa_addr == nullptr) continue;
        if (isFour && at->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<const sockaddr_in*>(at->ifa_addr)->sin_addr.s_addr == four.s_addr)
            name = at->ifa_name;
        else if (!isFour && six != nullptr && at->ifa_addr->sa_family == AF_INET6 &&
                 std::memcmp(&reinterpret_cast<const sockaddr_in6*>(at->ifa_addr)->sin6_addr, six, sizeof *six) == 0)
            name = at->ifa_name;
    }
    // `name` holds its own copy of the text, so it outlives the list freed here.
    freeifaddrs(all);
    return name;
}

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

} // namespace remote_link

std::string RemoteLink::linkName(const remotelink::Connection& connection) {
    const auto local = connection.localAddress();
    if (!local) return "Network";
    if (remote_link::loopback(*local)) return "USB";
    const std::string name = remote_link::interfaceOf(*local);
    // An interface name from the kernel never holds "/" or "..", so the path stays in sysfs.
    if (name.empty() || name.find('/') != std::string::npos) return "Network";
    const std::string folder = "/sys/class/net/" + name;
    // Wireless is tested before the type file, because Wi-Fi interfaces commonly report the same
    // type as Ethernet ones and would come out as "Wired".
    if (remote_link::exists(folder + "/wireless") || remote_link::exists(folder + "/phy80211")) return "Wi-Fi";
    std::ifstream type(folder + "/type");
    int arp = 0;
    if (type >> arp && arp == 1) return "Wired";
    return "Network";
}

} // namespace quorl::studio
