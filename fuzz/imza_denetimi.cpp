// The whole check of a manifest, as dogrula makes it, over any document text, any 32-byte key
// and a signature the input shapes: it never aborts, and it never accepts a signature whose key
// or R is a small-order or non-canonical point or whose S is not below the group order. Those
// bounds are tested here on the bytes, written apart from the code that enforces them. A
// signature made with a real key verifies, and any change to it is refused.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "belge.h"
#include "dogrulama.h"
#include "metin.h"
#include "ortak.h"

namespace {

using Kod = std::array<std::uint8_t, 32>;

Kod kod(const char* hex) {
    Kod k{};
    for (std::size_t i = 0; i < 32; ++i) {
        auto deger = [&](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        k[i] = static_cast<std::uint8_t>(deger(hex[2 * i]) << 4 | deger(hex[2 * i + 1]));
    }
    return k;
}

// The eight torsion points, and the two encodings of x = 0 with the sign bit set.
const Kod kKucukler[] = {
    kod("0100000000000000000000000000000000000000000000000000000000000000"),
    kod("0100000000000000000000000000000000000000000000000000000000000080"),
    kod("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
    kod("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),
    kod("0000000000000000000000000000000000000000000000000000000000000000"),
    kod("0000000000000000000000000000000000000000000000000000000000000080"),
    kod("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"),
    kod("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa"),
    kod("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"),
    kod("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85"),
};
const Kod kL = kod("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

// Little-endian comparison: a < b.
bool kucuk(const std::uint8_t* a, const std::uint8_t* b) {
    for (std::size_t i = 32; i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

// y, the encoding without its sign bit, is at least p = 2^255 - 19.
bool y_buyuk(const std::uint8_t* k) {
    if ((k[31] & 0x7F) != 0x7F || k[0] < 0xED) return false;
    return std::all_of(k + 1, k + 31, [](std::uint8_t b) { return b == 0xFF; });
}

bool reddedilmeli(const std::uint8_t* nokta) {
    if (y_buyuk(nokta)) return true;
    return std::any_of(std::begin(kKucukler), std::end(kKucukler),
                       [&](const Kod& k) { return std::memcmp(k.data(), nokta, 32) == 0; });
}

void kabul_edildiyse_denetle(const AcikAnahtar& acik, const Imza& imza) {
    gerekli(!reddedilmeli(acik.data()),
            "kucuk mertebeli ya da kanonik olmayan anahtar kabul edilmez");
    gerekli(!reddedilmeli(imza.data()), "kucuk mertebeli ya da kanonik olmayan R kabul edilmez");
    gerekli(kucuk(imza.data() + 32, kL.data()), "S grup mertebesinden kucuktur");
}

// A manifest signed with the seed from the input, then perhaps changed as the input says.
void imzali_manifest(const std::uint8_t* veri, std::size_t boyut) {
    Tohum tohum;
    std::copy_n(veri, tohum.size(), tohum.begin());
    const std::uint8_t secim = veri[32], yer = veri[33];
    const std::string eklenti(reinterpret_cast<const char*>(veri) + 34, boyut - 34);
    AcikAnahtar acik;
    Imza imza;
    const std::string ozet(64, 'a');
    manifest m{eklenti, "1.0.0", ozet, "", "v2", false};
    gerekli(!acik_anahtari_turet(tohum, acik), "acik anahtar turetilir");
    gerekli(!imzala(tohum, acik, m.yuk(), imza), "imzalanir");
    if (acik_anahtar_gecerli(acik)) return;  // a short coordinate: about one seed in 2^62

    switch (secim % 5) {
        case 0:
            break;
        case 1:  // S + kL, k from 1 as long as it fits
            for (int k = 0; k <= yer % 16; ++k) {
                Imza once = imza;
                unsigned elde = 0;
                for (std::size_t i = 0; i < 32; ++i) {
                    elde += imza[32 + i] + kL[i];
                    imza[32 + i] = static_cast<std::uint8_t>(elde);
                    elde >>= 8;
                }
                if (elde) {
                    imza = once;
                    break;
                }
            }
            break;
        case 2:  // R a torsion point
            std::copy(kKucukler[yer % 10].begin(), kKucukler[yer % 10].end(), imza.begin());
            break;
        case 3:  // the key a torsion point
            std::copy(kKucukler[yer % 10].begin(), kKucukler[yer % 10].end(), acik.begin());
            break;
        case 4:  // one bit of the signature flipped
            imza[yer % 64] ^= static_cast<std::uint8_t>(1u << (yer / 64 + secim) % 8);
            break;
    }
    m.Imza = base64(imza.data(), imza.size());
    Hata h = manifest_dogrula(m, ozet, acik);
    if (!h) kabul_edildiyse_denetle(acik, imza);
    if (secim % 5 == 0)
        gerekli(!h, "imzalanan manifest dogrulanir");
    else
        gerekli(h.has_value(), "degistirilen imza reddedilir");
}

// Any key bytes and any document text, its own sha256 member taken as the file's digest.
void herhangi_belge(const std::uint8_t* veri, std::size_t boyut) {
    AcikAnahtar acik;
    std::copy_n(veri, acik.size(), acik.begin());
    const std::string_view metin(reinterpret_cast<const char*>(veri) + 32, boyut - 32);
    manifest m;
    if (manifest_oku(metin, m)) return;
    Hata h = manifest_dogrula(m, m.Sha256, acik);
    if (h) return;
    std::string bayt;
    gerekli(!base64_coz(m.Imza, bayt) && bayt.size() == 64, "kabul edilen imza 64 bayttir");
    Imza imza;
    std::copy(bayt.begin(), bayt.end(), imza.begin());
    kabul_edildiyse_denetle(acik, imza);
}

// Raw bytes: a 32-byte key, a 64-byte signature, the message.
void ham_imza(const std::uint8_t* veri, std::size_t boyut) {
    AcikAnahtar acik;
    Imza imza;
    std::copy_n(veri, acik.size(), acik.begin());
    std::copy_n(veri + acik.size(), imza.size(), imza.begin());
    const std::size_t bas = acik.size() + imza.size();
    if (imza_dogru(acik, std::string_view(reinterpret_cast<const char*>(veri) + bas, boyut - bas),
                   imza))
        kabul_edildiyse_denetle(acik, imza);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gerekli(!kripto_baslat(), "kripto kitapliklari baslar");
    return 0;
}

// The first byte picks the shape of the rest.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
    if (boyut < 1 + 96) return 0;
    switch (veri[0] % 3) {
        case 0:
            ham_imza(veri + 1, boyut - 1);
            break;
        case 1:
            imzali_manifest(veri + 1, boyut - 1);
            break;
        default:
            herhangi_belge(veri + 1, boyut - 1);
    }
    return 0;
}
