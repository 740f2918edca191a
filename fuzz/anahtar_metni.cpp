// The key text decoder: any text decodes or fails at an offset inside the text, never crashes;
// the Base64 of a 32-byte seed or of a 64-byte key, with the white space a file may bring
// around it, loads back to the very same key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "anahtar.h"
#include "metin.h"
#include "ortak.h"

namespace {

void hata_konumunu_denetle(const Hata& hata, std::size_t metin_boyu) {
    std::size_t konum = 0;
    if (hata && base64_konumu(*hata, konum))
        gerekli(konum <= metin_boyu, "hata konumu metnin icindedir");
}

// Whatever decoded encodes again to a text that decodes to the same bytes, with as many
// characters as the original had outside its line ends.
void cozulen_metni_denetle(std::string_view metin) {
    std::string bayt;
    Hata h = base64_coz(metin, bayt);
    hata_konumunu_denetle(h, metin.size());
    if (h) return;
    const std::string yeniden =
        base64(reinterpret_cast<const std::uint8_t*>(bayt.data()), bayt.size());
    const auto satir_sonu =
        std::count_if(metin.begin(), metin.end(), [](char c) { return c == '\r' || c == '\n'; });
    gerekli(yeniden.size() == metin.size() - static_cast<std::size_t>(satir_sonu),
            "cozulen metin ayni uzunlukta yeniden kodlanir");
    std::string tekrar;
    gerekli(!base64_coz(yeniden, tekrar) && tekrar == bayt, "yeniden kodlanan metin geri cozulur");
}

void anahtar_metnini_denetle(std::string_view metin) {
    ImzaAnahtari anahtar;
    Hata h = anahtar_coz(metin, anahtar);
    hata_konumunu_denetle(h, metin.size());
    anahtari_sil(anahtar);
}

// The key file a user's editor may have left: white space around, a line break inside.
std::string dosya_metni(const std::string& base64_metin, std::uint8_t secim) {
    std::string metin = base64_metin;
    metin.insert(secim % (metin.size() + 1), secim & 1 ? "\r\n" : "\n");
    return (secim & 2 ? " \t" : "") + metin + (secim & 4 ? "\r\n" : "\n");
}

void anahtar_geri_gelir(const std::uint8_t* veri, std::uint8_t secim) {
    Tohum tohum;
    std::copy_n(veri, tohum.size(), tohum.begin());
    ImzaAnahtari anahtar;
    gerekli(!anahtar_coz(dosya_metni(base64(tohum.data(), tohum.size()), secim), anahtar),
            "32 baytlik tohum yuklenir");
    gerekli(anahtar.tohum == tohum, "tohum oldugu gibi geri gelir");

    std::string uzun(reinterpret_cast<const char*>(tohum.data()), tohum.size());
    uzun.append(reinterpret_cast<const char*>(anahtar.acik.data()), anahtar.acik.size());
    ImzaAnahtari ikinci;
    gerekli(!anahtar_coz(
                dosya_metni(base64(reinterpret_cast<const std::uint8_t*>(uzun.data()), uzun.size()),
                            secim),
                ikinci),
            "64 baytlik anahtar yuklenir");
    gerekli(ikinci.tohum == tohum && ikinci.acik == anahtar.acik,
            "64 baytlik anahtar oldugu gibi geri gelir");
    anahtari_sil(anahtar);
    anahtari_sil(ikinci);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gerekli(!kripto_baslat(), "kripto kitapliklari baslar");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
    const std::string_view metin(reinterpret_cast<const char*>(veri), boyut);
    cozulen_metni_denetle(metin);
    anahtar_metnini_denetle(metin);

    std::string bayt;
    gerekli(!base64_coz(base64(veri, boyut), bayt) && bayt == metin, "her bayt dizisi geri gelir");
    if (boyut >= sizeof(Tohum) + 1) anahtar_geri_gelir(veri, veri[sizeof(Tohum)]);
    return 0;
}
