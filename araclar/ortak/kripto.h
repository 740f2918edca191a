// Ed25519 (RFC 8032, pure) and SHA-256: the only unit that knows a crypto library (libsodium
// signs and verifies, libgcrypt hashes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hata.h"

using Tohum = std::array<std::uint8_t, 32>;
using AcikAnahtar = std::array<std::uint8_t, 32>;
using Imza = std::array<std::uint8_t, 64>;
using Ozet = std::array<std::uint8_t, 32>;

// Before any other call here; later calls do nothing.
Hata kripto_baslat();

Hata acik_anahtari_turet(const Tohum& tohum, AcikAnahtar& acik);
// acik must be the public key of tohum (acik_anahtari_turet): it enters every signature, and
// giving it spares deriving it once more.
Hata imzala(const Tohum& tohum, const AcikAnahtar& acik, std::string_view yuk, Imza& imza);
// What a verifier accepts as a public key: a canonically encoded point of the curve that is not
// of small order. The reason for a refusal is one a person reads after "acik anahtar gecersiz: ".
Hata acik_anahtar_denetle(const AcikAnahtar& acik);
// The same for a signature's own parts, R a point as above and S below the group order; the
// reason follows "imza gecersiz: ".
Hata imza_denetle(const Imza& imza);
// For checks: true only for a valid signature of yuk under acik, both passing the checks above.
bool imza_dogru(const AcikAnahtar& acik, std::string_view yuk, const Imza& imza);

// The Ed25519 signature of yuk in Base64: always 88 characters.
Hata imza_metni(const Tohum& tohum, const AcikAnahtar& acik, std::string_view yuk,
                std::string& metin);

// A SHA-256 fed piece by piece.
struct Sha256 {
    void* durum = nullptr;
};
Hata sha256_baslat(Sha256& s);
void sha256_ekle(Sha256& s, const std::uint8_t* veri, std::size_t boyut);
Ozet sha256_bitir(Sha256& s);
