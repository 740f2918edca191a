// What dogrula checks, the way the host reads the documents: the manifest and the description
// signature document parsed as JSON, the public key in its printed form, and each signature
// over the payload that imzala signed. Every error says what does not match, so that the user
// knows what to fix.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "belge.h"
#include "hata.h"
#include "kripto.h"

// A document to be parsed, read whole. Signed documents are a few hundred bytes: a larger file
// is not one of them (often a plugin given in its place) and is refused before it fills memory.
inline constexpr std::size_t kEnBuyukBelge = 1 << 20;
Hata belge_oku(const std::string& yol, std::string& icerik);

// An object with exactly the six members of their JSON types, "bicim" kManifestBicimi. Duplicate
// members, a byte order mark, text after the document, a NUL byte anywhere and documents that are
// not objects are refused; JSON's white space may stand before and after the object.
Hata manifest_oku(std::string_view json, manifest& m);
// An object with exactly the two text members "imza" and "ozet".
Hata aciklama_imzasi_oku(std::string_view json, aciklama_imzasi& a);

// The public key line of key generation: Base64 of 32 bytes in the one spelling imzala prints
// (no line break inside, the unused bits zero), white space around allowed, and a key that
// acik_anahtar_gecerli accepts.
Hata acik_anahtar_coz(std::string_view metin, AcikAnahtar& acik);
// A public key however it came: one the checks of kripto refuse is never computed with.
Hata acik_anahtar_gecerli(const AcikAnahtar& acik);

// The public key a key file, a token or an agent gives must be the one expected: "acik anahtar
// uyusmuyor: KIMIN acik anahtari X, beklenen Y", both in the spelling key generation prints, kimin
// naming where the key is ("anahtar dosyasinin", "token'daki anahtarin").
Hata acik_anahtar_ayni(const AcikAnahtar& verilen, const AcikAnahtar& beklenen,
                       std::string_view kimin = "anahtar dosyasinin");

// The plugin file's digest must be the manifest's, and the signature must cover the payload
// rebuilt from the manifest's decoded members. A signature text is 88 characters in the one
// Base64 spelling imzala writes, here and in the description signature document.
Hata manifest_dogrula(const manifest& m, std::string_view ozet, const AcikAnahtar& acik);
// The description file's digest must be the document's, and the signature must cover the
// description payload for this plugin key.
Hata aciklama_dogrula(const aciklama_imzasi& a, std::string_view eklenti, std::string_view ozet,
                      const AcikAnahtar& acik);

// A release's list of digests, SHA256SUMS, as sha256sum writes it: every line the file digest
// (64 lowercase hexadecimal characters), two spaces and a name, then a line feed. Anything else
// is refused rather than skipped: a CR, an empty line or name, an escaped name (a leading
// backslash), a NUL, a name listed twice, a last line without its line feed.
struct OzetSatiri {
    std::string ozet;
    std::string ad;
};
Hata ozet_listesi_oku(std::string_view metin, std::vector<OzetSatiri>& satirlar);
// The SHA-256 of bytes already read, as a file digest is written.
Hata metin_ozeti(std::string_view metin, std::string& ozet);
// The list's digest (liste naming it in messages) must be the signature document's, and the
// signature must cover the description payload for the plugin key the release is signed under.
Hata ozet_listesi_dogrula(const aciklama_imzasi& a, std::string_view eklenti,
                          std::string_view liste, std::string_view ozet, const AcikAnahtar& acik);
