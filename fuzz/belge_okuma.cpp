// Reading the two signed documents from any text: an accepted document is a JSON object with
// exactly its members, each of its type and with the value read, as a plain parse of the same
// text sees it; a text holding a NUL byte anywhere is never accepted.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "dogrulama.h"
#include "ortak.h"

namespace {

using json = nlohmann::json;

// The same text parsed with no callback; nothing when the library refuses it.
json duz_oku(std::string_view metin) {
    return json::parse(metin.begin(), metin.end(), nullptr, false);
}

bool metin_uye(const json& nesne, const char* ad, const std::string& deger) {
    return nesne.contains(ad) && nesne.at(ad).is_string() &&
           nesne.at(ad).get<std::string>() == deger;
}

void manifest_denetle(std::string_view metin) {
    manifest m;
    Hata h = manifest_oku(metin, m);
    const bool nul = metin.find('\0') != std::string_view::npos;
    if (nul)
        gerekli(h && h->find("NUL bayti var") != std::string::npos,
                "NUL iceren manifest reddedilir");
    if (h) return;
    const json nesne = duz_oku(metin);
    gerekli(nesne.is_object() && nesne.size() == 6,
            "kabul edilen manifest alti uyeli bir nesnedir");
    gerekli(metin_uye(nesne, "anahtar", m.Anahtar) && metin_uye(nesne, "surum", m.Surum) &&
                metin_uye(nesne, "sha256", m.Sha256) && metin_uye(nesne, "imza", m.Imza) &&
                metin_uye(nesne, "bicim", "v2") && m.Bicim == "v2",
            "metin uyeler okunan degerlerdir");
    gerekli(nesne.contains("acilis") && nesne.at("acilis").is_boolean() &&
                nesne.at("acilis").get<bool>() == m.Acilis,
            "acilis okunan mantik degeridir");
}

void aciklama_denetle(std::string_view metin) {
    aciklama_imzasi a;
    Hata h = aciklama_imzasi_oku(metin, a);
    const bool nul = metin.find('\0') != std::string_view::npos;
    if (nul)
        gerekli(h && h->find("NUL bayti var") != std::string::npos,
                "NUL iceren aciklama imzasi reddedilir");
    if (h) return;
    const json nesne = duz_oku(metin);
    gerekli(nesne.is_object() && nesne.size() == 2 && metin_uye(nesne, "imza", a.Imza) &&
                metin_uye(nesne, "ozet", a.Ozet),
            "kabul edilen aciklama imzasi iki metin uyeli bir nesnedir");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
    const std::string_view metin(reinterpret_cast<const char*>(veri), boyut);
    manifest_denetle(metin);
    aciklama_denetle(metin);
    return 0;
}
