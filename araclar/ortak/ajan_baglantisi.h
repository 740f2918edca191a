// The connection to an ssh-agent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hata.h"

// A connection to an ssh-agent: the socket SSH_AUTH_SOCK names, on Windows the named pipe it
// names or else OpenSSH's own. Every request (its write and the reply's reads) ends by the time
// limit, counted from the request, as is the connection: an agent that stops answering cannot
// hold a run, and a run that takes long between requests is not cut off.
struct AjanBaglantisi {
    std::intptr_t tutamak = -1;
    std::chrono::steady_clock::time_point son_an{};
};
inline constexpr std::chrono::seconds kAjanSuresi{15};
Hata ajana_baglan(AjanBaglantisi& baglanti);
Hata ajana_yaz(AjanBaglantisi& baglanti, std::string_view ileti);
// Exactly boyut bytes, or an error: the connection closed, the time limit passed.
Hata ajandan_oku(AjanBaglantisi& baglanti, std::uint8_t* tampon, std::size_t boyut);
void kapat(AjanBaglantisi& baglanti);
