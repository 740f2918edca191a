// libgcrypt behind the tool's own small interface. The library must never write to the console:
// the tool's output is exact, so its notes go to a handler that drops them.
#include "kripto.h"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdint>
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

// libgcrypt copies the seed into S-expressions and scratch space that, with secure memory off,
// it frees without wiping. Its heap goes through these so that every freed block is wiped.
// Each block carries its size in front, aligned for any type. libgcrypt does not check every
// allocation (one in signing goes on with a null pointer), so a failed one ends the run here.
constexpr std::size_t kBaslik = alignof(std::max_align_t);

void* ayir(std::size_t boyut) {
    if (boyut > SIZE_MAX - kBaslik) bellek_yetersiz();
    auto* p = static_cast<unsigned char*>(std::malloc(kBaslik + boyut));
    if (!p) bellek_yetersiz();
    std::memcpy(p, &boyut, sizeof boyut);
    return p + kBaslik;
}

int guvenli_mi(const void*) {
    return 0;
}

std::size_t boyutu(void* p) {
    std::size_t boyut;
    std::memcpy(&boyut, static_cast<unsigned char*>(p) - kBaslik, sizeof boyut);
    return boyut;
}

void birak(void* p) {
    if (!p) return;
    bellegi_sil(p, boyutu(p));
    std::free(static_cast<unsigned char*>(p) - kBaslik);
}

void* yeniden_ayir(void* p, std::size_t boyut) {
    void* yeni = ayir(boyut);
    if (yeni && p) {
        std::size_t eski = boyutu(p);
        std::memcpy(yeni, p, eski < boyut ? eski : boyut);
        birak(p);
    }
    return yeni;
}

// Memory that ran out is the same failure wherever libgcrypt reports it.
gcry_error_t bellek_denetle(gcry_error_t hata) {
    if (gcry_err_code(hata) == GPG_ERR_ENOMEM) bellek_yetersiz();
    return hata;
}

Hata gcrypt_hatasi(std::string_view islem, gcry_error_t hata) {
    return std::string(islem) + ": " + gcry_strerror(bellek_denetle(hata));
}

// A private key S-expression. The seed alone serves: libgcrypt derives the public key from it.
// Given the public key as well, signing does not derive it once more.
Hata anahtar_ifadesi(const Tohum& tohum, const AcikAnahtar* acik, gcry_sexp_t& ifade) {
    const int n = static_cast<int>(tohum.size());
    gcry_error_t e =
        acik ? gcry_sexp_build(&ifade, nullptr,
                               "(private-key(ecc(curve Ed25519)(flags eddsa)(q %b)(d %b)))", n,
                               acik->data(), n, tohum.data())
             : gcry_sexp_build(&ifade, nullptr,
                               "(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))", n,
                               tohum.data());
    if (e) return gcrypt_hatasi("anahtar", e);
    return {};
}

// Copies the 32-byte value of the named element of an S-expression.
bool deger_al(gcry_sexp_t ifade, const char* ad, std::uint8_t* hedef) {
    gcry_sexp_t oge = gcry_sexp_find_token(ifade, ad, 0);
    std::size_t boyut = 0;
    const char* veri = oge ? gcry_sexp_nth_data(oge, 1, &boyut) : nullptr;
    bool tamam = veri && boyut == 32;
    if (tamam) std::memcpy(hedef, veri, 32);
    gcry_sexp_release(oge);
    return tamam;
}

// Checks on points and scalars, done with libgcrypt's generic big-number functions before its
// Ed25519 code sees an input. That code trusts its input in ways a verifier cannot: besides
// accepting what RFC 8032 and libsodium refuse, version 1.10.1 aborts the process (its
// field multiplication for this prime demands full-width operands) when a coordinate of the
// public key is shorter than 193 bits. Choosing another curve context does not help, as the fast
// path is picked by the prime. So a key with such a coordinate is refused here: a key made from a
// random seed has one with probability about 2^-62, and a key an attacker picked to have one
// only refuses the attacker. R is never computed with, only compared as bytes, so it needs no
// such rule.
// A big number that releases itself.
class Sayi {
  public:
    Sayi() : m(gcry_mpi_new(0)) {}
    explicit Sayi(unsigned long n) : m(gcry_mpi_set_ui(nullptr, n)) {}
    ~Sayi() { gcry_mpi_release(m); }
    Sayi(const Sayi&) = delete;
    Sayi& operator=(const Sayi&) = delete;
    gcry_mpi_t m;
};

// Scanning a fixed-size number fails only when memory does, and then no check could go on.
void onaltilik(Sayi& s, const char* hex) {
    gcry_mpi_release(s.m);
    s.m = nullptr;
    if (gcry_mpi_scan(&s.m, GCRYMPI_FMT_HEX, hex, 0, nullptr)) bellek_yetersiz();
}

// Little-endian bytes, as Ed25519 encodes every number.
void kucuk_uctan(Sayi& s, const std::uint8_t* bayt, std::size_t boyut) {
    std::uint8_t ters[32];
    for (std::size_t i = 0; i < boyut; ++i) ters[i] = bayt[boyut - 1 - i];
    gcry_mpi_release(s.m);
    s.m = nullptr;
    if (gcry_mpi_scan(&s.m, GCRYMPI_FMT_USG, ters, boyut, nullptr)) bellek_yetersiz();
}

struct Egri {
    Sayi p, d, kok_eksi_bir, L, us;
    Sayi kucuk_y[5];  // the y of the eight points of small order
    Egri() {
        onaltilik(p, "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED");
        onaltilik(L, "1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED");
        // 1 (order 1), p - 1 (order 2), 0 (the two of order 4), and the y of the two pairs of
        // points of order 8, the second p minus the first.
        gcry_mpi_set_ui(kucuk_y[0].m, 1);
        gcry_mpi_sub_ui(kucuk_y[1].m, p.m, 1);
        gcry_mpi_set_ui(kucuk_y[2].m, 0);
        onaltilik(kucuk_y[3], "7A03AC9277FDC74EC6CC392CFA53202A0F67100D760B3CBA4FD84D3D706A17C7");
        gcry_mpi_sub(kucuk_y[4].m, p.m, kucuk_y[3].m);
        // d = -121665 / 121666 and sqrt(-1) = 2^((p - 1) / 4), from their definitions.
        Sayi pay(121665), payda(121666), ters;
        gcry_mpi_invm(ters.m, payda.m, p.m);
        gcry_mpi_mulm(d.m, pay.m, ters.m, p.m);
        gcry_mpi_sub(d.m, p.m, d.m);
        Sayi iki(2), dortte;
        gcry_mpi_sub_ui(dortte.m, p.m, 1);
        gcry_mpi_rshift(dortte.m, dortte.m, 2);
        gcry_mpi_powm(kok_eksi_bir.m, iki.m, dortte.m, p.m);
        // (p - 5) / 8, the exponent of RFC 8032's square root.
        gcry_mpi_sub_ui(us.m, p.m, 5);
        gcry_mpi_rshift(us.m, us.m, 3);
    }
};

const Egri& egri() {
    static const Egri e;
    return e;
}

// Decodes a point as RFC 8032 (5.1.3) does and refuses what a strict verifier refuses; kisa
// tells whether a coordinate is under 2^192.
Hata nokta_denetle(const std::uint8_t* kod, bool& kisa) {
    const Egri& e = egri();
    std::uint8_t bayt[32];
    std::memcpy(bayt, kod, 32);
    const bool isaret = bayt[31] >> 7;
    bayt[31] &= 0x7F;
    Sayi y;
    kucuk_uctan(y, bayt, 32);
    if (gcry_mpi_cmp(y.m, e.p.m) >= 0) return "kanonik olmayan kodlama (y >= 2^255-19)";

    // x^2 = (y^2 - 1) / (d y^2 + 1) = u / v; the candidate root is u v^3 (u v^7)^((p - 5) / 8).
    Sayi bir(1), yy, u, v, v3, u_v7, x, vxx;
    gcry_mpi_mulm(yy.m, y.m, y.m, e.p.m);
    gcry_mpi_subm(u.m, yy.m, bir.m, e.p.m);
    gcry_mpi_mulm(v.m, e.d.m, yy.m, e.p.m);
    gcry_mpi_addm(v.m, v.m, bir.m, e.p.m);
    gcry_mpi_mulm(v3.m, v.m, v.m, e.p.m);
    gcry_mpi_mulm(v3.m, v3.m, v.m, e.p.m);
    gcry_mpi_mulm(u_v7.m, v3.m, v3.m, e.p.m);
    gcry_mpi_mulm(u_v7.m, u_v7.m, v.m, e.p.m);
    gcry_mpi_mulm(u_v7.m, u_v7.m, u.m, e.p.m);
    gcry_mpi_powm(x.m, u_v7.m, e.us.m, e.p.m);
    gcry_mpi_mulm(x.m, x.m, v3.m, e.p.m);
    gcry_mpi_mulm(x.m, x.m, u.m, e.p.m);

    gcry_mpi_mulm(vxx.m, x.m, x.m, e.p.m);
    gcry_mpi_mulm(vxx.m, vxx.m, v.m, e.p.m);
    Sayi eksi_u;
    gcry_mpi_subm(eksi_u.m, e.p.m, u.m, e.p.m);
    // v x^2 = -u: the root is x sqrt(-1). Neither u nor -u: no point has this y.
    if (gcry_mpi_cmp(vxx.m, eksi_u.m) == 0 && gcry_mpi_cmp(vxx.m, u.m) != 0)
        gcry_mpi_mulm(x.m, x.m, e.kok_eksi_bir.m, e.p.m);
    else if (gcry_mpi_cmp(vxx.m, u.m) != 0)
        return "egri uzerinde degil";

    const bool sifir = gcry_mpi_cmp_ui(x.m, 0) == 0;
    if (sifir && isaret) return "kanonik olmayan kodlama (x = 0 iken isaret biti 1)";
    if (!sifir && (gcry_mpi_test_bit(x.m, 0) != 0) != isaret) gcry_mpi_sub(x.m, e.p.m, x.m);

    for (const Sayi& kucuk : e.kucuk_y)
        if (gcry_mpi_cmp(y.m, kucuk.m) == 0) return "kucuk mertebeli nokta";

    kisa = gcry_mpi_get_nbits(x.m) < 193 || gcry_mpi_get_nbits(y.m) < 193;
    return {};
}

}  // namespace

Hata kripto_baslat() {
    static bool hazir = false;
    if (hazir) return {};
    // libgcrypt opens a file as it starts and aborts the process when it cannot.
    if (Hata h = tanimlayici_alinabilir()) return "libgcrypt baslatilamadi: " + *h;
    if (!gcry_check_version(GCRYPT_VERSION)) return "libgcrypt surumu uyumsuz";
    gcry_set_log_handler(notlari_yut, nullptr);
    gcry_set_fatalerror_handler(olumcul_hata, nullptr);
    gcry_set_allocation_handler(ayir, ayir, guvenli_mi, yeniden_ayir, birak);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    hazir = true;
    return {};
}

Hata acik_anahtari_turet(const Tohum& tohum, AcikAnahtar& acik) {
    gcry_sexp_t anahtar = nullptr;
    if (Hata h = anahtar_ifadesi(tohum, nullptr, anahtar)) return h;
    gcry_ctx_t baglam = nullptr;
    gcry_error_t e = gcry_mpi_ec_new(&baglam, anahtar, nullptr);
    gcry_sexp_release(anahtar);
    if (e) return gcrypt_hatasi("acik anahtar", e);

    gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", baglam, 1);
    unsigned int bit = 0;
    const void* veri = q ? gcry_mpi_get_opaque(q, &bit) : nullptr;
    bool tamam = veri && bit == 8 * acik.size();
    if (tamam) std::memcpy(acik.data(), veri, acik.size());
    gcry_mpi_release(q);
    gcry_ctx_release(baglam);
    if (!tamam) return "acik anahtar: beklenmeyen bicim";
    return {};
}

Hata imzala(const Tohum& tohum, const AcikAnahtar& acik, std::string_view yuk, Imza& imza) {
    gcry_sexp_t anahtar = nullptr;
    if (Hata h = anahtar_ifadesi(tohum, &acik, anahtar)) return h;
    gcry_sexp_t veri = nullptr;
    gcry_error_t e = gcry_sexp_build(&veri, nullptr, "(data(flags eddsa)(value %b))",
                                     static_cast<int>(yuk.size()), yuk.data());
    gcry_sexp_t sonuc = nullptr;
    if (!e) e = gcry_pk_sign(&sonuc, veri, anahtar);
    gcry_sexp_release(veri);
    gcry_sexp_release(anahtar);
    if (e) return gcrypt_hatasi("imza", e);

    // R and S are fixed-length little-endian strings; anything else is not a signature.
    bool tamam = deger_al(sonuc, "r", imza.data()) && deger_al(sonuc, "s", imza.data() + 32);
    gcry_sexp_release(sonuc);
    if (!tamam) return "imza: beklenmeyen bicim";
    return {};
}

Hata acik_anahtar_denetle(const AcikAnahtar& acik) {
    bool kisa = false;
    if (Hata h = nokta_denetle(acik.data(), kisa)) return h;
    if (kisa) return "koordinati 193 bitten kisa nokta (desteklenmiyor)";
    return {};
}

Hata imza_denetle(const Imza& imza) {
    bool kisa = false;
    if (Hata h = nokta_denetle(imza.data(), kisa)) return "R degeri: " + *h;
    Sayi s;
    kucuk_uctan(s, imza.data() + 32, 32);
    if (gcry_mpi_cmp(s.m, egri().L.m) >= 0) return "S grup mertebesinden buyuk ya da ona esit";
    return {};
}

bool imza_dogru(const AcikAnahtar& acik, std::string_view yuk, const Imza& imza) {
    if (acik_anahtar_denetle(acik) || imza_denetle(imza)) return false;
    gcry_sexp_t anahtar = nullptr, veri = nullptr, deger = nullptr;
    gcry_error_t e =
        gcry_sexp_build(&anahtar, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))",
                        static_cast<int>(acik.size()), acik.data());
    if (!e)
        e = gcry_sexp_build(&veri, nullptr, "(data(flags eddsa)(value %b))",
                            static_cast<int>(yuk.size()), yuk.data());
    if (!e)
        e = gcry_sexp_build(&deger, nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, imza.data(), 32,
                            imza.data() + 32);
    if (!e) e = gcry_pk_verify(deger, veri, anahtar);
    gcry_sexp_release(deger);
    gcry_sexp_release(veri);
    gcry_sexp_release(anahtar);
    return !bellek_denetle(e);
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
