// libsodium for Ed25519, libgcrypt for SHA-256 (its hardware-accelerated digest sets the speed on
// large files), behind the tool's own small interface. Neither library may write to the
// console: the tool's output is exact, so libgcrypt's notes go to a handler that drops them.
#include "kripto.h"

#include <gcrypt.h>
#include <sodium.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "metin.h"
#include "sistem.h"

namespace {

void notlari_yut(void*, int, const char*, va_list) {}

// libgcrypt gives up on what it cannot return as an error, memory that runs out above all, and
// would abort with its own text. The tool's one failure form takes its place; nothing may be
// allocated here, and exit runs the wipes that the tools registered.
void olumcul_hata(void*, int kod, const char* metin) {
    if (gpg_err_code(static_cast<gpg_error_t>(kod)) == GPG_ERR_ENOMEM || !metin) {
        bellek_yetersiz();
    } else {
        static constexpr auto kOnEk = sabit_hata("libgcrypt: ");
        standart_hataya_yaz({kOnEk.data(), kOnEk.size()});
        standart_hataya_yaz(metin);
        standart_hataya_yaz("\n");
    }
    std::exit(1);
}

// Memory that ran out is the same failure wherever libgcrypt reports it.
gcry_error_t bellek_denetle(gcry_error_t hata) {
    if (gcry_err_code(hata) == GPG_ERR_ENOMEM) bellek_yetersiz();
    return hata;
}

Hata gcrypt_hatasi(std::string_view islem, gcry_error_t hata) {
    return std::string(islem) + ": " + gcry_strerror(bellek_denetle(hata));
}

// Numbers as Ed25519 encodes them: 32 bytes, little-endian.
using Kod = std::array<std::uint8_t, 32>;

// 2^255 - 19, the field's prime, and L, the order of the group the keys live in.
constexpr Kod kP = {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
constexpr Kod kL = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                    0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// The y of the eight points of small order: 1 (order 1), p - 1 (order 2), 0 (the two of order
// 4), and the two y shared by the four points of order 8, the second p minus the first.
constexpr Kod kKucukY[] = {
    {0x01},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0x00},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
     0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
     0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
     0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
     0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
};

bool kucuktur(const Kod& a, const Kod& b) {
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

// What a strict verifier refuses in a point's encoding (RFC 8032, 5.1.3), in the order a
// decoder meets it. The points with x = 0 are those with y = 1 and y = p - 1; every y of small
// order is on the curve, so those two tests need no arithmetic.
Hata nokta_denetle(const std::uint8_t* kod) {
    Kod y;
    std::memcpy(y.data(), kod, y.size());
    const bool isaret = y[31] >> 7;
    y[31] &= 0x7F;
    if (!kucuktur(y, kP)) return "kanonik olmayan kodlama (y >= 2^255-19)";
    if (isaret && (y == kKucukY[0] || y == kKucukY[1]))
        return "kanonik olmayan kodlama (x = 0 iken isaret biti 1)";
    for (const Kod& kucuk : kKucukY)
        if (y == kucuk) return "kucuk mertebeli nokta";
    // libsodium adds only points that decode onto the curve.
    unsigned char toplam[crypto_core_ed25519_BYTES];
    if (crypto_core_ed25519_add(toplam, kod, kod) != 0) return "egri uzerinde degil";
    return {};
}

// libsodium draws on the random source only for the guards of its own memory, and aborts the
// process, silently, when the source fails. Drawn from the tool's own source, a failure ends the
// run as every other does: one line, status 1, and the wipes registered by then.
void rastgele_tampon(void* const tampon, const std::size_t boyut) {
    kontrol(rastgele_doldur(static_cast<std::uint8_t*>(tampon), boyut));
}

std::uint32_t rastgele_sayi() {
    std::uint32_t sayi = 0;
    rastgele_tampon(&sayi, sizeof sayi);
    return sayi;
}

const char* rastgele_kaynagi() {
    return "sistem";
}

randombytes_implementation kRastgeleKaynak = {
    .implementation_name = rastgele_kaynagi,
    .random = rastgele_sayi,
    .stir = nullptr,
    .uniform = nullptr,
    .buf = rastgele_tampon,
    .close = nullptr,
};

}  // namespace

Hata kripto_baslat() {
    static bool hazir = false;
    if (hazir) return {};
    // libgcrypt opens a file as it starts and aborts the process when it cannot.
    if (Hata h = tanimlayici_alinabilir()) return "libgcrypt baslatilamadi: " + *h;
    if (!gcry_check_version(GCRYPT_VERSION)) return "libgcrypt surumu uyumsuz";
    gcry_set_log_handler(notlari_yut, nullptr);
    gcry_set_fatalerror_handler(olumcul_hata, nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    if (randombytes_set_implementation(&kRastgeleKaynak) != 0 || sodium_init() < 0)
        return "libsodium baslatilamadi";
    hazir = true;
    return {};
}

// libsodium leaves the expanded key (the clamped scalar and the prefix) in the secret-key buffer
// only until it overwrites it with the seed and the public key; the buffer is wiped after.
Hata acik_anahtari_turet(const Tohum& tohum, AcikAnahtar& acik) {
    unsigned char gizli[crypto_sign_SECRETKEYBYTES];
    const int sonuc = crypto_sign_seed_keypair(acik.data(), gizli, tohum.data());
    bellegi_sil(gizli, sizeof gizli);
    if (sonuc != 0) return "acik anahtar turetilemedi";
    return {};
}

Hata imzala(const Tohum& tohum, const AcikAnahtar& acik, std::string_view yuk, Imza& imza) {
    // libsodium's secret key is the seed followed by the public key, which it does not derive
    // again.
    unsigned char gizli[crypto_sign_SECRETKEYBYTES];
    std::memcpy(gizli, tohum.data(), tohum.size());
    std::memcpy(gizli + tohum.size(), acik.data(), acik.size());
    const int sonuc =
        crypto_sign_detached(imza.data(), nullptr,
                             reinterpret_cast<const unsigned char*>(yuk.data()), yuk.size(), gizli);
    bellegi_sil(gizli, sizeof gizli);
    if (sonuc != 0) return "imza olusturulamadi";
    return {};
}

Hata acik_anahtar_denetle(const AcikAnahtar& acik) {
    return nokta_denetle(acik.data());
}

Hata imza_denetle(const Imza& imza) {
    if (Hata h = nokta_denetle(imza.data())) return "R degeri: " + *h;
    Kod s;
    std::memcpy(s.data(), imza.data() + 32, s.size());
    if (!kucuktur(s, kL)) return "S grup mertebesinden buyuk ya da ona esit";
    return {};
}

// libsodium's verifier takes a key of mixed order (a point of the prime-order group plus one of
// small order); no key made from a seed is one, so the key must also pass libsodium's own point
// check, which demands the prime-order group.
bool imza_dogru(const AcikAnahtar& acik, std::string_view yuk, const Imza& imza) {
    if (acik_anahtar_denetle(acik) || imza_denetle(imza)) return false;
    if (crypto_core_ed25519_is_valid_point(acik.data()) != 1) return false;
    return crypto_sign_verify_detached(imza.data(),
                                       reinterpret_cast<const unsigned char*>(yuk.data()),
                                       yuk.size(), acik.data()) == 0;
}

Hata sha256_baslat(Sha256& s) {
    gcry_md_hd_t tutamak = nullptr;
    gcry_error_t e = gcry_md_open(&tutamak, GCRY_MD_SHA256, 0);
    if (e) return gcrypt_hatasi("sha256", e);
    s.durum = tutamak;
    return {};
}

void sha256_ekle(Sha256& s, const std::uint8_t* veri, std::size_t boyut) {
    gcry_md_write(static_cast<gcry_md_hd_t>(s.durum), veri, boyut);
}

Ozet sha256_bitir(Sha256& s) {
    auto tutamak = static_cast<gcry_md_hd_t>(s.durum);
    Ozet ozet;
    std::memcpy(ozet.data(), gcry_md_read(tutamak, GCRY_MD_SHA256), ozet.size());
    gcry_md_close(tutamak);
    s.durum = nullptr;
    return ozet;
}

Hata imza_metni(const Tohum& tohum, const AcikAnahtar& acik, std::string_view yuk,
                std::string& metin) {
    Imza imza;
    if (Hata h = imzala(tohum, acik, yuk, imza)) return h;
    metin = base64(imza.data(), imza.size());
    return {};
}
