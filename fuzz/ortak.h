// What every fuzz target shares: a broken property stops the run like a crash, so that libFuzzer
// keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

inline void gerekli(bool kosul, const char* ozellik) {
    if (kosul) return;
    std::fprintf(stderr, "ozellik bozuldu: %s\n", ozellik);
    std::abort();
}

// The offset named by a Base64 error, or nothing when the text is some other error.
inline bool base64_konumu(const std::string& hata, std::size_t& konum) {
    constexpr std::string_view kOnek = "illegal base64 data at input byte ";
    if (!hata.starts_with(kOnek)) return false;
    const std::string sayi = hata.substr(kOnek.size());
    gerekli(!sayi.empty() && sayi.find_first_not_of("0123456789") == std::string::npos,
            "Base64 hatasi bir konumla biter");
    konum = std::strtoull(sayi.c_str(), nullptr, 10);
    return true;
}
