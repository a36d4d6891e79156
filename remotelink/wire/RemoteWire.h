#pragma once

#include "remotelink/wire/Bytes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::remotelink {

// One pre-shared key offered (companion) or accepted (studio) under its identity.
struct KeyEntry {
    Bytes key;
    std::string identity;
};

// What every connection of the link is made with. The key table is immutable once built: a
// listener that changes its keys makes a new one, and connections keep the table they began with.
struct ConnectionParameters {
    std::shared_ptr<const std::vector<KeyEntry>> keys;
    // Kept for both ends to pass through; this platform has no peer-to-peer Wi-Fi, so it changes
    // nothing here.
    bool peerToPeer = false;
    // The interactive-voice service class on an outgoing socket, for the live performance
    // stream whose frames must not wait behind bulk traffic.
    bool interactiveVoice = false;
};

// A 32-byte secret exported from one finished TLS session.
using SessionSecret = std::array<std::uint8_t, 32>;

struct PairingLink {
    std::string macID;
    std::string macName;
    std::string secret;
    bool operator==(const PairingLink&) const = default;
};

class Connection;

// The rule book both ends of the companion link follow. Stateless: every function may be called
// from any thread.
namespace RemoteWire {

inline constexpr int protocolVersion = 1;
inline constexpr std::uint16_t preferredPort = 47809;
inline constexpr std::uint16_t usbPort = 47810;
inline constexpr std::string_view serviceType = "_quorl._tcp";
inline constexpr std::string_view pairingCodeIdentity = "quorl-pair-code";
inline constexpr std::string_view pairingQRIdentity = "quorl-pair-qr";
inline constexpr std::string_view usbPrefix = "QUORL-USB ";

// Fixed inputs of the derivations; both ends must use exactly these bytes.
inline constexpr std::string_view pairingSalt = "quorl-remote-pair-v1";
inline constexpr std::string_view exporterLabel = "EXPERIMENTAL-quorl-rl";
static_assert(pairingSalt.size() == 20);
static_assert(exporterLabel.size() == 21);

// The only cipher suite: TLS_ECDHE_PSK_WITH_CHACHA20_POLY1305_SHA256.
inline constexpr std::uint16_t cipherSuite = 0xCCAC;
inline constexpr std::string_view cipherName = "ECDHE-PSK-CHACHA20-POLY1305";
inline constexpr std::size_t keySize = 32;

// 32 bytes from the secure random source.
Bytes newKey();

// Six decimal digits, uniform over 000000..999999. `draw` supplies 32-bit random numbers (the
// secure source when empty); draws of 4294000000 and above are redrawn, since 2^32 mod 10^6 would
// otherwise favour the low codes.
std::string newCode(const std::function<std::uint32_t()>& draw = {});

// HMAC-SHA256 of `secret` under `key`.
Bytes proof(const Bytes& key, const Bytes& secret);
Bytes proof(const Bytes& key, const SessionSecret& secret);

// Whether `proof` is the proof of `secret` under `key`: a wrong length fails first, then the
// bytes are compared in constant time.
bool verify(const Bytes& proof, const Bytes& key, const Bytes& secret);
bool verify(const Bytes& proof, const Bytes& key, const SessionSecret& secret);

// HKDF-SHA256 of the code's or QR secret's UTF-8 bytes with the pairing salt, empty info, 32 bytes.
Bytes pairingKey(std::string_view codeOrSecret);

// The secret of the connection's finished TLS session; nothing before the handshake finished or
// when the export failed, which every caller treats as a failed link.
std::optional<SessionSecret> sessionSecret(const Connection& connection);

// Parameters for outgoing connections and listeners; an empty list is allowed and lets no
// handshake succeed.
ConnectionParameters parameters(std::vector<KeyEntry> keys, bool peerToPeer);

// "quorl-remote://pair?mac=…&name=…&secret=…", every value percent-encoded.
std::string pairingURL(std::string_view macID, std::string_view macName, std::string_view secret);

// The three values of a pairing URL, or nothing for any other text.
std::optional<PairingLink> parsePairingURL(std::string_view text);

} // namespace RemoteWire

} // namespace quorl::remotelink
