// The text codecs: Base64, UTF-8 and white space, the quoting of values in messages, and JSON
// text as the tools write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "hata.h"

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

// The longest start of metin of at most en_fazla bytes that cuts no UTF-8 sequence in two; a
// byte that is not valid UTF-8 is one character, as tirnakla shows it.
std::string_view utf8_kes(std::string_view metin, std::size_t en_fazla);

// A JSON string literal safe to embed in HTML: <, > and & are escaped, as are U+2028 and
// U+2029, and each byte that is not valid UTF-8 becomes \ufffd.
std::string json_metni(std::string_view metin);
// An object with one member per line, indented by two spaces, no line end after the brace.
// The values are JSON texts already.
std::string json_belgesi(std::initializer_list<std::pair<std::string_view, std::string>> uyeler);

// A value in double quotes with every byte visible: \" \\ \a \b \f \n \r \t \v, \xNN for other
// controls and for bytes that are not valid UTF-8, \uNNNN (\UNNNNNNNN) for other characters that
// do not print.
std::string tirnakla(std::string_view metin);

// Lowercase hex, two digits a byte.
std::string onaltilik(const std::uint8_t* veri, std::size_t boyut);
