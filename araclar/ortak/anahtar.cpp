#include "anahtar.h"

#include <algorithm>

#include "dosya.h"
#include "metin.h"
#include "sistem.h"

Hata anahtar_olustur(ImzaAnahtari& anahtar) {
    if (Hata h = rastgele_doldur(anahtar.tohum.data(), anahtar.tohum.size())) return h;
    return acik_anahtari_turet(anahtar.tohum, anahtar.acik);
}

std::string tohum_metni(const ImzaAnahtari& anahtar) {
    return base64(anahtar.tohum.data(), anahtar.tohum.size());
}

std::string acik_anahtar_satiri(const ImzaAnahtari& anahtar) {
    return base64(anahtar.acik.data(), anahtar.acik.size()) + "\n";
}

Hata anahtar_yukle(const std::string& yol, ImzaAnahtari& anahtar) {
    std::string icerik;
    // The key file is a secret too: read into a buffer that is wiped afterwards.
    Hata h = dosya_oku(yol, icerik, kEnBuyukAnahtarDosyasi, "anahtar dosyasi");
    if (!h) h = anahtar_coz(icerik, anahtar);
    bellegi_sil(icerik.data(), icerik.size());
    return h;
}

Hata anahtar_coz(std::string_view metin, ImzaAnahtari& anahtar) {
    std::string bayt;
    Hata h = base64_coz(kirp(metin), bayt);
    if (!h && bayt.size() != 32 && bayt.size() != 64)
        h = "anahtar uzunlugu gecersiz: " + std::to_string(bayt.size());
    if (!h) {
        std::copy_n(bayt.begin(), 32, anahtar.tohum.begin());
        h = acik_anahtari_turet(anahtar.tohum, anahtar.acik);
    }
    // A stored public key that its seed does not give would sign under a key that verifies
    // nowhere, and two public keys signed with one seed can give the seed away.
    if (!h && bayt.size() == 64 &&
        !std::equal(anahtar.acik.begin(), anahtar.acik.end(),
                    reinterpret_cast<const std::uint8_t*>(&bayt[32])))
        h = "anahtar gecersiz: acik anahtar tohumla uyusmuyor";
    bellegi_sil(bayt.data(), bayt.size());
    if (h) anahtari_sil(anahtar);
    return h;
}

void anahtari_sil(ImzaAnahtari& anahtar) {
    bellegi_sil(&anahtar, sizeof anahtar);
}
