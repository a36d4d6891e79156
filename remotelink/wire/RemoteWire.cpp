#include "remotelink/wire/RemoteWire.h"

#include "remotelink/transport/Connection.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstdio>
#include <map>
#include <stdexcept>

namespace quorl::remotelink::RemoteWire {

namespace {

void secureRandom(void* out, std::size_t size) {
    // A failing system random source leaves no safe key to hand out.
    if (RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(size)) != 1)
        throw std::runtime_error("The secure random source failed");
}

Bytes hmacSha256(const Bytes& key, const std::uint8_t* data, std::size_t size) {
    Bytes out(32);
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, size, out.data(), &length) ==
            nullptr ||
        length != 32)
        throw std::runtime_error("HMAC-SHA256 failed");
    return out;
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void appendEncoded(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const unsigned char c : text) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Characters a URL may carry literally; anything else (spaces, controls, quotes, non-ASCII)
// means the text is no URL.
bool urlCharacter(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return false;
    default:
        return true;
    }
}

bool schemeCharacter(unsigned char c, bool first) {
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

} // namespace

Bytes newKey() {
    Bytes key(keySize);
    secureRandom(key.data(), key.size());
    return key;
}

std::string newCode(const std::function<std::uint32_t()>& draw) {
    constexpr std::uint32_t limit = 4294000000u; // the largest multiple of 10^6 below 2^32
    std::uint32_t value = 0;
    do {
        if (draw) {
            value = draw();
        } else {
            secureRandom(&value, sizeof value);
        }
    } while (value >= limit);
    char text[8];
    std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(value % 1000000u));
    return text;
}

Bytes proof(const Bytes& key, const Bytes& secret) { return hmacSha256(key, secret.data(), secret.size()); }

Bytes proof(const Bytes& key, const SessionSecret& secret) {
    return hmacSha256(key, secret.data(), secret.size());
}

bool verify(const Bytes& candidate, const Bytes& key, const Bytes& secret) {
    if (candidate.size() != 32) return false;
    const Bytes expected = proof(key, secret);
    return CRYPTO_memcmp(candidate.data(), expected.data(), expected.size()) == 0;
}

bool verify(const Bytes& candidate, const Bytes& key, const SessionSecret& secret) {
    return verify(candidate, key, Bytes(secret.begin(), secret.end()));
}

Bytes pairingKey(std::string_view codeOrSecret) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (kdf == nullptr) throw std::runtime_error("HKDF is not available");
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (context == nullptr) throw std::runtime_error("HKDF is not available");
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(codeOrSecret.data()),
                                          codeOrSecret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(pairingSalt.data()),
                                          pairingSalt.size()),
        OSSL_PARAM_construct_end(),
    };
    Bytes out(keySize);
    const int ok = EVP_KDF_derive(context, out.data(), out.size(), params);
    EVP_KDF_CTX_free(context);
    if (ok != 1) throw std::runtime_error("HKDF derivation failed");
    return out;
}

std::optional<SessionSecret> sessionSecret(const Connection& connection) { return connection.sessionSecret(); }

ConnectionParameters parameters(std::vector<KeyEntry> keys, bool peerToPeer) {
    return ConnectionParameters{std::make_shared<const std::vector<KeyEntry>>(std::move(keys)), peerToPeer};
}

std::string pairingURL(std::string_view macID, std::string_view macName, std::string_view secret) {
    std::string out = "quorl-remote://pair?mac=";
    appendEncoded(out, macID);
    out += "&name=";
    appendEncoded(out, macName);
    out += "&secret=";
    appendEncoded(out, secret);
    return out;
}

std::optional<PairingLink> parsePairingURL(std::string_view text) {
    for (const unsigned char c : text)
        if (!urlCharacter(c)) return std::nullopt;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!schemeCharacter(static_cast<unsigned char>(text[i]), i == 0)) return std::nullopt;
    if (text.substr(0, colon) != "quorl-remote") return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (!rest.starts_with("//")) return std::nullopt; // no authority, so no host
    rest.remove_prefix(2);
    const std::size_t authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    if (const std::size_t port = authority.rfind(':'); port != std::string_view::npos)
        authority = authority.substr(0, port);
    if (authority != "pair") return std::nullopt;
    std::map<std::string, std::string> items;
    if (authorityEnd != std::string_view::npos) {
        const std::size_t question = rest.find('?', authorityEnd);
        if (question != std::string_view::npos) {
            std::string_view query = rest.substr(question + 1);
            while (true) {
                const std::size_t amp = query.find('&');
                const std::string_view item = query.substr(0, amp);
                if (!item.empty()) {
                    const std::size_t eq = item.find('=');
                    auto name = percentDecode(item.substr(0, eq));
                    auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                              : percentDecode(item.substr(eq + 1));
                    if (!name || !value) return std::nullopt;
                    items.emplace(std::move(*name), std::move(*value)); // the first occurrence stays
                }
                if (amp == std::string_view::npos) break;
                query.remove_prefix(amp + 1);
            }
        }
    }
    const auto mac = items.find("mac");
    const auto secret = items.find("secret");
    if (mac == items.end() || mac->second.empty() || secret == items.end() || secret->second.empty())
        return std::nullopt;
    const auto name = items.find("name");
    return PairingLink{mac->second, name == items.end() ? std::string("Mac") : name->second, secret->second};
}

} // namespace quorl::remotelink::RemoteWire
