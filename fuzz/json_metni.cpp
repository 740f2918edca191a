// The JSON string writer: its output is one JSON string that a strict parser reads back as the
// input, each byte that is not valid UTF-8 turned into U+FFFD, and it holds nothing a browser
// could take for markup or a line end in a script.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "metin.h"
#include "ortak.h"

namespace {

// The length of the valid UTF-8 sequence at metin[i], 0 when there is none: worked out from the
// decoded value rather than from byte ranges, so that it does not share the writer's reasoning.
std::size_t gecerli_uzunluk(std::string_view metin, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(metin[i + k]); };
    const unsigned char ilk = b(0);
    std::size_t n = ilk < 0x80       ? 1
                    : ilk >> 5 == 6  ? 2
                    : ilk >> 4 == 14 ? 3
                    : ilk >> 3 == 30 ? 4
                                     : 0;
    if (n == 0 || i + n > metin.size()) return 0;
    std::uint32_t kod = n == 1 ? ilk : ilk & (0xFFu >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        kod = kod << 6 | (b(k) & 0x3F);
    }
    constexpr std::uint32_t kEnKucuk[] = {0, 0, 0x80, 0x800, 0x10000};
    if (kod < kEnKucuk[n] || (kod >= 0xD800 && kod <= 0xDFFF) || kod > 0x10FFFF) return 0;
    return n;
}

std::string beklenen(std::string_view metin) {
    std::string sonuc;
    for (std::size_t i = 0; i < metin.size();) {
        const std::size_t n = gecerli_uzunluk(metin, i);
        sonuc.append(n ? metin.substr(i, n) : "\xEF\xBF\xBD");
        i += n ? n : 1;
    }
    return sonuc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
    const std::string_view metin(reinterpret_cast<const char*>(veri), boyut);
    const std::string json = json_metni(metin);

    gerekli(json.find_first_of("<>&") == std::string::npos, "ham <, > ya da & yoktur");
    gerekli(json.find("\xE2\x80\xA8") == std::string::npos &&
                json.find("\xE2\x80\xA9") == std::string::npos,
            "ham U+2028 ya da U+2029 yoktur");

    const nlohmann::json deger = nlohmann::json::parse(json, nullptr, false);
    gerekli(!deger.is_discarded(), "cikti gecerli JSON'dur");
    gerekli(deger.is_string(), "cikti bir JSON metnidir");
    gerekli(deger.get<std::string>() == beklenen(metin), "cikti girdiye geri cozulur");
    return 0;
}
