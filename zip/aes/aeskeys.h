#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brmzip {

/// The rounds of WinZip's AES key derivation.
constexpr int kAesKeyRounds = 1000;

/// WinZip AES's keys and password check: outSize bytes of PBKDF2-HMAC-SHA1
/// (RFC 8018) of password and salt, kAesKeyRounds rounds, as OpenSSL's
/// PKCS5_PBKDF2_HMAC_SHA1 gives them, several times faster.
void DeriveAesKeys(const std::string& password, const uint8_t* salt, size_t saltSize, uint8_t* out, size_t outSize);

} // namespace brmzip
