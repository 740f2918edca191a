// Where a key is: a key file, a PKCS#11 token object (RFC 7512 URI) or a key an ssh-agent holds.
// Only the text is read here; reaching the key is the signer's job.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hata.h"
#include "kripto.h"

enum class YerTuru { dosya, pkcs11, ajan };

// A PKCS#11 URI's attributes, percent-decoded, by name: path attributes (token, object, id...)
// and query attributes (pin-source, module-path...) alike, for no name may be in both.
struct Pkcs11Adresi {
    std::map<std::string, std::string> nitelikler;

    const std::string* bul(const std::string& ad) const;
};

struct AnahtarYeri {
    YerTuru tur = YerTuru::dosya;
    std::string dosya;                     // the path, for a key file
    Pkcs11Adresi pkcs11;                   // for a token
    std::optional<AcikAnahtar> ajan_acik;  // ssh-agent:PUB; none for the agent's only key
};

// Reads a -key or -uret value. "pkcs11:" and "ssh-agent:" start the two other forms; any other
// text, "./pkcs11:x" included, is a path.
Hata anahtar_yeri_coz(std::string_view metin, AnahtarYeri& yer);

// A library-version value, "M" or "M.m" (minor 0 when left out); false when it is neither.
bool kutuphane_surumu(const std::string& metin, unsigned& ana, unsigned& alt);

// The file a pin-source value names: "file:" and a path, or a bare path.
std::string pin_dosyasi(const std::string& kaynak);

// RFC 3986 percent-decoding: "%" and two hex digits give one byte. A "%" without them is an
// error, as is a NUL byte unless bayt_dizisi: a path or a text may reach a C string, where it
// would cut the value short; an id (CKA_ID) is bytes with a length, and NUL is one of them.
Hata yuzde_coz(std::string_view metin, std::string& cikti, bool bayt_dizisi = false);
