// The signing key: new key pairs, the seed file, and the key file read back for signing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "hata.h"
#include "kripto.h"

// The 64-byte Ed25519 signing key: seed, then the public key it derives.
struct ImzaAnahtari {
    Tohum tohum;
    AcikAnahtar acik;
};

// A fresh key pair from the system's random source.
Hata anahtar_olustur(ImzaAnahtari& anahtar);
// The seed file's content: 44 Base64 characters, nothing else. A secret: wipe it after use.
std::string tohum_metni(const ImzaAnahtari& anahtar);
// The public key in Base64 and a line end, as key generation prints it.
std::string acik_anahtar_satiri(const ImzaAnahtari& anahtar);

// A key is at most 90 characters; the rest is room for white space. A longer file (/dev/zero,
// a plugin given by mistake) is refused after this many bytes, before memory grows with it.
inline constexpr std::size_t kEnBuyukAnahtarDosyasi = std::size_t{64} << 10;

// Reads a key file: Base64 of a 32-byte seed or of a 64-byte signing key, white space around.
Hata anahtar_yukle(const std::string& yol, ImzaAnahtari& anahtar);
// The same for a key file's text already in memory.
Hata anahtar_coz(std::string_view metin, ImzaAnahtari& anahtar);

void anahtari_sil(ImzaAnahtari& anahtar);
