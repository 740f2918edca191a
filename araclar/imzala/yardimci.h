// Helpers shared by the keys and the signed documents: Base64, white space, UTF-8, JSON text,
// the file digest and the signature text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "hata.h"
#include "kripto.h"

// Base64, standard alphabet with "=" padding.
std::string base64(const std::uint8_t* veri, std::size_t boyut);
// Skips CR and LF anywhere; padding is required and only CR and LF may follow it. The error
// names the offset at which the text stops being Base64. cikti is cleared first and may hold a
// secret: callers wipe it.
Hata base64_coz(std::string_view metin, std::string& cikti);

// Strips Unicode white space from both ends (bytes that are not valid UTF-8 are not space).
std::string_view kirp(std::string_view metin);

// The code point of the UTF-8 sequence at metin[i] and its length; 0 when the bytes there are
// not valid UTF-8 (overlong, surrogate, beyond U+10FFFF, cut short), of which one byte is taken.
std::size_t utf8_oku(std::string_view metin, std::size_t i, char32_t& kod);

// A JSON string literal safe to embed in HTML: <, > and & are escaped, as are U+2028 and
// U+2029, and each byte that is not valid UTF-8 becomes \ufffd.
std::string json_metni(std::string_view metin);
// An object with one member per line, indented by two spaces, no line end after the brace.
// The values are JSON texts already.
std::string json_belgesi(std::initializer_list<std::pair<std::string_view, std::string>> uyeler);

// 64 lowercase hex digits.
std::string ozet_metni(const Ozet& ozet);
// A whole file of at most en_cok bytes. A longer one is refused as soon as en_cok is passed,
// before memory grows with it ("PATH cok buyuk: NE en cok N bayt olur", ne naming what the file
// should have been). A buffer outgrown on the way is wiped, so that a secret read this way leaves
// no copy behind; on a refusal icerik may hold part of the file, and the caller wipes it.
Hata dosya_oku(const std::string& yol, std::string& icerik, std::size_t en_cok,
               std::string_view ne);
// The SHA-256 of a file, read in fixed-size pieces however large the file is.
Hata dosya_ozeti(const std::string& yol, std::string& ozet);

// The Ed25519 signature of yuk in Base64: always 88 characters.
Hata imza_metni(const Tohum& tohum, const AcikAnahtar& acik, std::string_view yuk,
                std::string& metin);
