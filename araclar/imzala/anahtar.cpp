#include "anahtar.h"

#include <algorithm>

#include "sistem.h"
#include "yardimci.h"

namespace {

// The key file is a secret too: read it whole into a buffer that is wiped afterwards.
Hata gizli_dosya_oku(const std::string& yol, std::string& icerik) {
    OkunanDosya dosya;
    if (Hata h = okumaya_ac(yol, dosya)) return h;
    Hata h;
    std::size_t okunan = 0;
    std::uint8_t tampon[4096];
    while (!(h = parca_oku(dosya, tampon, sizeof tampon, okunan)) && okunan > 0) {
        if (icerik.size() + okunan > icerik.capacity()) {
            std::string buyuk;
            buyuk.reserve(2 * (icerik.size() + okunan));
            buyuk.append(icerik);
            bellegi_sil(icerik.data(), icerik.size());
            icerik.swap(buyuk);
        }
        icerik.append(reinterpret_cast<const char*>(tampon), okunan);
    }
    bellegi_sil(tampon, sizeof tampon);
    kapat(dosya);
    return h;
}

}  // namespace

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
    Hata h = gizli_dosya_oku(yol, icerik);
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
