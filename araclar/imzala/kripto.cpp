// libgcrypt behind the tool's own small interface. The library must never write to the console:
// the tool's output is exact, so its notes go to a handler that drops them.
#include "kripto.h"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sistem.h"

namespace {

void notlari_yut(void*, int, const char*, va_list) {}

// libgcrypt gives up on what it cannot return as an error, memory that runs out above all, and
// would abort with its own text. The tool's one failure form takes its place; nothing may be
// allocated here, and exit runs the wipes that the tools registered.
void olumcul_hata(void*, int kod, const char* metin) {
    if (gpg_err_code(static_cast<gpg_error_t>(kod)) == GPG_ERR_ENOMEM || !metin) {
        standart_hataya_yaz("hata: bellek yetersiz\n");
    } else {
        standart_hataya_yaz("hata: libgcrypt: ");
        standart_hataya_yaz(metin);
        standart_hataya_yaz("\n");
    }
    std::exit(1);
}

// libgcrypt copies the seed into S-expressions and scratch space that, with secure memory off,
// it frees without wiping. Its heap goes through these so that every freed block is wiped.
// Each block carries its size in front, aligned for any type.
constexpr std::size_t kBaslik = alignof(std::max_align_t);

void* ayir(std::size_t boyut) {
    auto* p = static_cast<unsigned char*>(std::malloc(kBaslik + boyut));
    if (!p) return nullptr;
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

Hata gcrypt_hatasi(std::string_view islem, gcry_error_t hata) {
    return std::string(islem) + ": " + gcry_strerror(hata);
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

}  // namespace

Hata kripto_baslat() {
    static bool hazir = false;
    if (hazir) return {};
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

bool imza_dogru(const AcikAnahtar& acik, std::string_view yuk, const Imza& imza) {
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
    return !e;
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
