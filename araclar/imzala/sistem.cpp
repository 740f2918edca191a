// What the platform units share.
#include "sistem.h"

#include "metin.h"

// The result is a bare name without a folder, to be opened relative to the target's; if the random
// source fails, ad stays unchanged.
Hata gecici_ad(const std::string& taban, std::string& ad) {
    std::uint8_t r[6];
    if (Hata h = rastgele_doldur(r, sizeof r)) return h;
    ad = "." + taban + "." + onaltilik(r, sizeof r) + ".tmp";
    return {};
}

Hata okurken_degisti(const std::string& yol) {
    return yol + " okunurken degisti; yazimi bitince yeniden deneyin";
}

Hata kilitli_tutuluyor(const std::string& yol) {
    return "lock " + yol + ": baska bir program dosyayi kilitli tutuyor";
}
