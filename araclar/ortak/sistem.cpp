// What the platform units share.
#include "sistem.h"

#include "metin.h"

Hata gecici_ad(const std::string& taban, std::string& ad) {
    std::uint8_t r[6];
    if (Hata h = rastgele_doldur(r, sizeof r)) return h;
    ad = "." + taban + "." + onaltilik(r, sizeof r) + ".tmp";
    return {};
}

int standart_akis_adi(const std::string& yol) {
    constexpr std::string_view kAdlar[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int i = 0; i < 3; ++i)
        if (yol == kAdlar[i]) return i;
    return -1;
}

Hata okurken_degisti(const std::string& yol) {
    return yol + " okunurken degisti; yazimi bitince yeniden deneyin";
}

Hata kilitli_tutuluyor(const std::string& yol) {
    return "lock " + yol + ": baska bir program dosyayi kilitli tutuyor";
}
