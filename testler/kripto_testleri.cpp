#include "kripto.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/err.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <vector>

#include "kahin.h"

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> dizi(std::string_view bayt) {
    std::array<std::uint8_t, N> d{};
    std::copy(bayt.begin(), bayt.end(), d.begin());
    return d;
}

template <std::size_t N>
std::string bayt(const std::array<std::uint8_t, N>& d) {
    return {d.begin(), d.end()};
}

class Kripto : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(kripto_baslat()); }
};

struct Rfc8032 {
    const char* tohum;
    const char* acik;
    const char* mesaj;
    const char* imza;
};

// RFC 8032, section 7.1, tests 1 to 3.
constexpr Rfc8032 kRfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
     "1cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613"
     "d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760"
     "984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST_F(Kripto, Rfc8032TestVectors) {
    for (const Rfc8032& v : kRfc8032) {
        SCOPED_TRACE(v.tohum);
        const Tohum tohum = dizi<32>(kahin::hex_coz(v.tohum));
        AcikAnahtar acik;
        ASSERT_FALSE(acik_anahtari_turet(tohum, acik));
        EXPECT_EQ(bayt(acik), kahin::hex_coz(v.acik));
        Imza imza;
        ASSERT_FALSE(imzala(tohum, acik, kahin::hex_coz(v.mesaj), imza));
        EXPECT_EQ(bayt(imza), kahin::hex_coz(v.imza));
        EXPECT_TRUE(imza_dogru(acik, kahin::hex_coz(v.mesaj), imza));
    }
}

// Random seeds and payloads of many lengths: R and S must come out whole, leading zero bytes
// included, exactly as an independent implementation makes them.
TEST_F(Kripto, SignaturesEqualOpenSslForRandomSeedsAndPayloads) {
    std::mt19937 rng(20261215);
    for (int i = 0; i < 300; ++i) {
        std::string tohum(32, '\0'), yuk(static_cast<std::size_t>(rng() % 300), '\0');
        for (char& c : tohum) c = static_cast<char>(rng());
        for (char& c : yuk) c = static_cast<char>(rng());
        const Tohum t = dizi<32>(tohum);
        AcikAnahtar acik;
        Imza imza;
        ASSERT_FALSE(acik_anahtari_turet(t, acik));
        ASSERT_FALSE(imzala(t, acik, yuk, imza));
        ASSERT_EQ(bayt(acik), kahin::acik_anahtar(tohum));
        ASSERT_EQ(bayt(imza), kahin::imza(tohum, yuk));
    }
}

// libgcrypt 1.10.1 kept S-expression lengths in 16 bits: from about 65,500 bytes on, signing and
// verifying failed or aborted. Every length around that bound, and dogrula's bound of 1 MiB, signs
// as OpenSSL signs and verifies, and a change in the last byte is noticed.
TEST_F(Kripto, PayloadsAroundSixtyFourKibAndUpToOneMibSignAndVerify) {
    const std::string tohum = kahin::hex_coz(kRfc8032[2].tohum);
    const Tohum t = dizi<32>(tohum);
    AcikAnahtar acik;
    ASSERT_FALSE(acik_anahtari_turet(t, acik));
    std::vector<std::size_t> boyutlar = {65'279,  65'280,  65'536 + 255, 65'536 + 256,
                                         131'071, 131'072, 1 << 20};
    for (std::size_t n = 65'495; n <= 65'545; ++n) boyutlar.push_back(n);
    for (std::size_t n : boyutlar) {
        SCOPED_TRACE(n);
        std::string yuk(n, '\0');
        for (std::size_t i = 0; i < n; ++i) yuk[i] = static_cast<char>(i * 131 + (i >> 8));
        Imza imza;
        ASSERT_FALSE(imzala(t, acik, yuk, imza));
        EXPECT_EQ(bayt(imza), kahin::imza(tohum, yuk));
        EXPECT_TRUE(imza_dogru(acik, yuk, imza));
        yuk.back() = static_cast<char>(yuk.back() ^ 1);
        EXPECT_FALSE(imza_dogru(acik, yuk, imza));
    }
}

TEST_F(Kripto, VerificationRejectsAnyChange) {
    const Tohum tohum = dizi<32>(kahin::hex_coz(kRfc8032[0].tohum));
    AcikAnahtar acik;
    Imza imza;
    ASSERT_FALSE(acik_anahtari_turet(tohum, acik));
    ASSERT_FALSE(imzala(tohum, acik, "yuk", imza));
    EXPECT_TRUE(imza_dogru(acik, "yuk", imza));
    EXPECT_FALSE(imza_dogru(acik, "yuK", imza));
    Imza bozuk = imza;
    bozuk[40] ^= 1;
    EXPECT_FALSE(imza_dogru(acik, "yuk", bozuk));
    AcikAnahtar baska = acik;
    baska[0] ^= 1;
    EXPECT_FALSE(imza_dogru(baska, "yuk", imza));
}

// The whole verdict as dogrula words it, from the key and signature bytes and the message.
std::string karar(const std::string& acik, const std::string& mesaj, const std::string& imza) {
    const AcikAnahtar a = dizi<32>(acik);
    const Imza i = dizi<64>(imza);
    const bool dogru = imza_dogru(a, mesaj, i);
    if (Hata h = acik_anahtar_denetle(a)) {
        EXPECT_FALSE(dogru) << "a refused key verified";
        return "acik anahtar gecersiz: " + *h;
    }
    if (Hata h = imza_denetle(i)) {
        EXPECT_FALSE(dogru) << "a refused signature verified";
        return "imza gecersiz: " + *h;
    }
    return dogru ? "dogru" : "dogrulanamadi";
}

const std::string kKucukMertebe = "kucuk mertebeli nokta";
const std::string kKanonikX = "kanonik olmayan kodlama (x = 0 iken isaret biti 1)";
const std::string kKanonikY = "kanonik olmayan kodlama (y >= 2^255-19)";
const std::string kEgriDisi = "egri uzerinde degil";
const std::string kBuyukS = "S grup mertebesinden buyuk ya da ona esit";

// The published edge cases of Ed25519 verification, in their order: small-order, mixed-order
// and non-canonical points, S at or over the group order, and signatures that pass only the
// cofactored equation. Nothing is accepted that libsodium refuses, and each refusal says why.
TEST_F(Kripto, PublishedEdgeCasesGetTheStrictVerdict) {
    const std::string beklenen[] = {
        "acik anahtar gecersiz: " + kKucukMertebe,
        "acik anahtar gecersiz: " + kKucukMertebe,
        "imza gecersiz: R degeri: " + kKucukMertebe,
        // libsodium's verifier and OpenSSL accept this mixed-order key's signature; the key is
        // refused for lying outside the prime-order group. Stricter, and no generated key (of
        // prime order) is touched by it.
        "dogrulanamadi",
        "dogrulanamadi",
        "dogrulanamadi",
        "imza gecersiz: " + kBuyukS,
        "imza gecersiz: " + kBuyukS,
        "imza gecersiz: R degeri: " + kKanonikX,
        "imza gecersiz: R degeri: " + kKanonikX,
        "acik anahtar gecersiz: " + kKanonikX,
        "acik anahtar gecersiz: " + kKanonikX,
    };
    std::ifstream dosya(std::string(IMZALA_TEST_VERI) + "/ed25519_kenar_durumlari.json");
    ASSERT_TRUE(dosya) << "fixture missing";
    const nlohmann::json durumlar = nlohmann::json::parse(dosya);
    ASSERT_EQ(durumlar.size(), std::size(beklenen));
    for (std::size_t i = 0; i < durumlar.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const std::string acik = kahin::hex_coz(durumlar[i].at("pub_key").get<std::string>());
        const std::string mesaj = kahin::hex_coz(durumlar[i].at("message").get<std::string>());
        const std::string imza = kahin::hex_coz(durumlar[i].at("signature").get<std::string>());
        const std::string sonuc = karar(acik, mesaj, imza);
        EXPECT_EQ(sonuc, beklenen[i]);
        // Stricter than OpenSSL, never looser.
        EXPECT_TRUE(sonuc != "dogru" || kahin::dogru(acik, mesaj, imza));
        EXPECT_EQ(sonuc == "dogru", imza_dogru(dizi<32>(acik), mesaj, dizi<64>(imza)));
    }
}

// RFC 8032's decoding (5.1.3) done once more with OpenSSL's big numbers: what a strict verifier
// must say of each point encoding, reached apart from the code under test. A point is of small
// order when doubling it at most twice gives the neutral point: y is 1, p - 1 or 0, or doubling
// gives y = 0, which on this curve means d y^4 + 2 y^2 - 1 = 0.
class Oracle {
  public:
    Oracle() : ctx_(BN_CTX_new(), BN_CTX_free) {
        BN_set_bit(p_.get(), 255);
        BN_sub_word(p_.get(), 19);
        bn pay = sayi(121665), payda = sayi(121666);
        BN_mod_inverse(payda.get(), payda.get(), p_.get(), ctx_.get());
        BN_mod_mul(d_.get(), pay.get(), payda.get(), p_.get(), ctx_.get());
        BN_sub(d_.get(), p_.get(), d_.get());
    }

    // The reason a point is refused, "" for none; kisa tells a coordinate under 2^192, bitler
    // the lengths of x and y.
    std::string coz(const std::string& kod, bool& kisa, std::pair<int, int>* bitler = nullptr) {
        std::string ters(kod.rbegin(), kod.rend());
        const bool isaret = static_cast<unsigned char>(ters[0]) >> 7;
        ters[0] = static_cast<char>(ters[0] & 0x7F);
        bn y = bayttan(ters);
        if (BN_cmp(y.get(), p_.get()) >= 0) return kKanonikY;
        bn yy = yeni(), u = yeni(), v = yeni(), xx = yeni();
        BN_mod_sqr(yy.get(), y.get(), p_.get(), ctx_.get());
        BN_mod_sub(u.get(), yy.get(), BN_value_one(), p_.get(), ctx_.get());
        BN_mod_mul(v.get(), d_.get(), yy.get(), p_.get(), ctx_.get());
        BN_mod_add(v.get(), v.get(), BN_value_one(), p_.get(), ctx_.get());
        BN_mod_inverse(v.get(), v.get(), p_.get(), ctx_.get());
        BN_mod_mul(xx.get(), u.get(), v.get(), p_.get(), ctx_.get());
        bn x(BN_mod_sqrt(nullptr, xx.get(), p_.get(), ctx_.get()), BN_free);
        ERR_clear_error();
        if (!x) return kEgriDisi;
        if (BN_is_zero(x.get()) && isaret) return kKanonikX;
        if (!BN_is_zero(x.get()) && BN_is_odd(x.get()) != isaret)
            BN_sub(x.get(), p_.get(), x.get());
        bn p1 = yeni(), cift = yeni(), t = yeni();
        BN_sub(p1.get(), p_.get(), BN_value_one());
        BN_mod_sqr(t.get(), yy.get(), p_.get(), ctx_.get());
        BN_mod_mul(t.get(), t.get(), d_.get(), p_.get(), ctx_.get());
        BN_mod_add(cift.get(), yy.get(), yy.get(), p_.get(), ctx_.get());
        BN_mod_add(t.get(), t.get(), cift.get(), p_.get(), ctx_.get());
        BN_mod_sub(t.get(), t.get(), BN_value_one(), p_.get(), ctx_.get());
        if (BN_is_zero(y.get()) || BN_is_one(y.get()) || BN_cmp(y.get(), p1.get()) == 0 ||
            BN_is_zero(t.get()))
            return kKucukMertebe;
        kisa = BN_num_bits(x.get()) < 193 || BN_num_bits(y.get()) < 193;
        if (bitler) *bitler = {BN_num_bits(x.get()), BN_num_bits(y.get())};
        return "";
    }

    // The encoding of the point with this x (and the sign of x), when there is one.
    std::optional<std::string> x_ile(unsigned long deger) {
        bn x = sayi(deger), xx = yeni(), pay = yeni(), payda = yeni();
        BN_mod_sqr(xx.get(), x.get(), p_.get(), ctx_.get());
        BN_mod_add(pay.get(), xx.get(), BN_value_one(), p_.get(), ctx_.get());
        BN_mod_mul(payda.get(), d_.get(), xx.get(), p_.get(), ctx_.get());
        BN_mod_sub(payda.get(), BN_value_one(), payda.get(), p_.get(), ctx_.get());
        BN_mod_inverse(payda.get(), payda.get(), p_.get(), ctx_.get());
        BN_mod_mul(pay.get(), pay.get(), payda.get(), p_.get(), ctx_.get());
        bn y(BN_mod_sqrt(nullptr, pay.get(), p_.get(), ctx_.get()), BN_free);
        ERR_clear_error();
        if (!y) return std::nullopt;
        std::string kod = kucuk_uc(y.get());
        if (deger & 1) kod[31] = static_cast<char>(kod[31] | 0x80);
        return kod;
    }

    // y + k in 32 little-endian bytes, y = 2^us (us < 0: y = p); nothing past 2^255 - 1.
    std::optional<std::string> y_ile(int us, long k) {
        bn y = yeni();
        if (us < 0)
            BN_copy(y.get(), p_.get());
        else
            BN_set_bit(y.get(), us);
        if (k >= 0)
            BN_add_word(y.get(), static_cast<BN_ULONG>(k));
        else
            BN_sub_word(y.get(), static_cast<BN_ULONG>(-k));
        if (BN_is_negative(y.get()) || BN_num_bits(y.get()) > 255) return std::nullopt;
        return kucuk_uc(y.get());
    }

  private:
    using bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
    static bn yeni() { return bn(BN_new(), BN_free); }
    static bn sayi(unsigned long n) {
        bn s = yeni();
        BN_set_word(s.get(), n);
        return s;
    }
    static bn bayttan(const std::string& buyuk_uc) {
        return bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(buyuk_uc.data()),
                            static_cast<int>(buyuk_uc.size()), nullptr),
                  BN_free);
    }
    static std::string kucuk_uc(const BIGNUM* n) {
        std::string kod(32, '\0');
        BN_bn2lebinpad(n, reinterpret_cast<unsigned char*>(kod.data()), 32);
        return kod;
    }
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx_;
    bn p_ = yeni(), d_ = yeni();
};

// The encodings where decoding and the curve arithmetic have their edges: every small y, y
// around each power of two, y at and over p, the points with a small x (both signs), the
// torsion points in every encoding, and random bytes.
std::vector<std::string> kenar_kodlari(Oracle& oracle) {
    std::vector<std::string> kodlar;
    auto ekle = [&](std::optional<std::string> kod) {
        if (!kod) return;
        kodlar.push_back(*kod);
        (*kod)[31] = static_cast<char>((*kod)[31] ^ 0x80);
        kodlar.push_back(*kod);
    };
    for (long y = 0; y < 512; ++y) ekle(oracle.y_ile(0, y - 1));
    for (int us = 1; us < 256; ++us)
        for (long k : {-1L, 0L, 1L}) ekle(oracle.y_ile(us, k));
    for (long k = -40; k < 19; ++k) ekle(oracle.y_ile(-1, k));
    for (unsigned long x = 0; x < 400; ++x) ekle(oracle.x_ile(x));
    for (const char* kucuk : {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
                              "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"})
        ekle(kahin::hex_coz(kucuk));
    std::mt19937 rng(8032);
    for (int i = 0; i < 500; ++i) {
        std::string kod(32, '\0');
        for (char& c : kod) c = static_cast<char>(rng());
        ekle(kod);
    }
    return kodlar;
}

// No 32-byte key and no 64-byte signature ends the process: each edge encoding as the key, and
// as R beside edge values of S, goes through the whole check in this very process; and each gets
// the verdict that decoding by the book gives it.
TEST_F(Kripto, NoKeyOrSignatureAbortsAndEachPointGetsItsVerdict) {
    Oracle oracle;
    const std::vector<std::string> kodlar = kenar_kodlari(oracle);
    const Tohum tohum = dizi<32>(kahin::hex_coz(kRfc8032[0].tohum));
    AcikAnahtar gercek;
    Imza gecerli;
    ASSERT_FALSE(acik_anahtari_turet(tohum, gercek));
    ASSERT_FALSE(imzala(tohum, gercek, "yuk", gecerli));
    const std::string s_gecerli = bayt(gecerli).substr(32);
    const std::string s_degerleri[] = {
        std::string(32, '\0'), s_gecerli,
        kahin::hex_coz("ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"),
        kahin::hex_coz("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"),
        std::string(32, '\xff')};
    int gecen = 0, kisa_sayisi = 0;
    for (const std::string& kod : kodlar) {
        SCOPED_TRACE(kahin::base64(kod));
        bool kisa = false;
        const std::string neden = oracle.coz(kod, kisa);
        const AcikAnahtar acik = dizi<32>(kod);
        const Hata anahtar = acik_anahtar_denetle(acik);
        EXPECT_EQ(anahtar.value_or(""), neden);
        gecen += !anahtar;
        kisa_sayisi += neden.empty() && kisa;
        EXPECT_FALSE(imza_dogru(acik, "yuk", gecerli));
        EXPECT_FALSE(imza_dogru(acik, "yuk", dizi<64>(kod + s_degerleri[0])));
        for (const std::string& s : s_degerleri) {
            const std::string beklenen = !neden.empty() ? "R degeri: " + neden
                                         : s == s_degerleri[3] || s == s_degerleri[4] ? kBuyukS
                                                                                      : "";
            EXPECT_EQ(imza_denetle(dizi<64>(kod + s)).value_or(""), beklenen);
        }
        EXPECT_EQ(imza_dogru(gercek, "yuk", dizi<64>(kod + s_gecerli)),
                  kod == bayt(gecerli).substr(0, 32));
    }
    // The edges must really be reached: points that are computed with, short ones among them.
    EXPECT_GT(gecen, 500);
    EXPECT_GT(kisa_sayisi, 50);
}

// libgcrypt 1.10.1 aborted on a key with a coordinate under 193 bits, and the tool refused such
// keys. Points on either side of that bound, in x and in y, as the key and as R, now all reach
// the verifier's equation. Each check runs first in a child process, so that an abort fails the
// case instead of ending the run, and only then here for its verdict.
using KriptoDeathTest = Kripto;

TEST_F(KriptoDeathTest, CoordinatesOf192And193BitsNeverAbort) {
    struct Sinirda {
        const char* ad;
        const char* kod;
        std::pair<int, int> bitler;  // of x and y, as the oracle decodes the point
        std::string anahtar_karari;
    };
    const Sinirda noktalar[] = {
        {"x of 192 bits",
         "lc74zeiWDsKgUk0qamfU7Uu8NguU9dM2px3Ydb1xBAU=",
         {192, 251},
         "dogrulanamadi"},
        {"x of 193 bits",
         "1rEggnJQ9HPIb0ld3NvwMnGapyya1XEIF+kFvOTdjVM=",
         {193, 255},
         "dogrulanamadi"},
        {"y of 192 bits",
         "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAACAAAAAAAAAAIA=",
         {254, 192},
         "dogrulanamadi"},
        {"y of 193 bits",
         "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAQAAAAAAAIA=",
         {254, 193},
         "dogrulanamadi"},
    };
    const Tohum tohum = dizi<32>(kahin::hex_coz(kRfc8032[0].tohum));
    AcikAnahtar gercek;
    Imza gecerli;
    ASSERT_FALSE(acik_anahtari_turet(tohum, gercek));
    ASSERT_FALSE(imzala(tohum, gercek, "yuk", gecerli));
    Oracle oracle;
    for (const Sinirda& n : noktalar) {
        SCOPED_TRACE(n.ad);
        const std::string kod = kahin::base64_coz(n.kod);
        bool kisa = false;
        std::pair<int, int> bitler;
        ASSERT_EQ(oracle.coz(kod, kisa, &bitler), "");
        ASSERT_EQ(bitler, n.bitler);
        const std::string imza = bayt(gecerli), acik = bayt(gercek);
        const std::string r_olarak = kod + imza.substr(32);
        ASSERT_EXIT((karar(kod, "yuk", imza), std::exit(0)), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(karar(kod, "yuk", imza), n.anahtar_karari);
        ASSERT_EXIT((karar(acik, "yuk", r_olarak), std::exit(0)), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(karar(acik, "yuk", r_olarak), "dogrulanamadi");
    }
}

// S + kL verifies the same equation as S; only S < L is one signature.
TEST_F(Kripto, SignatureWithSPlusMultiplesOfTheOrderIsRefused) {
    const Tohum tohum = dizi<32>(kahin::hex_coz(kRfc8032[1].tohum));
    AcikAnahtar acik;
    Imza imza;
    ASSERT_FALSE(acik_anahtari_turet(tohum, acik));
    ASSERT_FALSE(imzala(tohum, acik, "yuk", imza));
    const std::string L =
        kahin::hex_coz("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    Imza artik = imza;
    for (int k = 1; k <= 15; ++k) {
        SCOPED_TRACE(k);
        unsigned elde = 0;
        for (std::size_t i = 0; i < 32; ++i) {
            elde += artik[32 + i] + static_cast<unsigned char>(L[i]);
            artik[32 + i] = static_cast<std::uint8_t>(elde);
            elde >>= 8;
        }
        ASSERT_EQ(elde, 0u);
        EXPECT_EQ(imza_denetle(artik), Hata(kBuyukS));
        EXPECT_FALSE(imza_dogru(acik, "yuk", artik));
        EXPECT_FALSE(kahin::dogru(bayt(acik), "yuk", bayt(artik)));
    }
    EXPECT_TRUE(imza_dogru(acik, "yuk", imza));
}

TEST_F(Kripto, Sha256FedInPiecesEqualsOpenSsl) {
    std::string veri(100000, '\0');
    for (std::size_t i = 0; i < veri.size(); ++i) veri[i] = static_cast<char>(i * 7 + (i >> 9));
    for (std::size_t parca : {1u, 63u, 64u, 4096u, 100000u}) {
        Sha256 sha;
        ASSERT_FALSE(sha256_baslat(sha));
        for (std::size_t i = 0; i < veri.size(); i += parca)
            sha256_ekle(sha, reinterpret_cast<const std::uint8_t*>(veri.data()) + i,
                        std::min(parca, veri.size() - i));
        Ozet ozet = sha256_bitir(sha);
        EXPECT_EQ(bayt(ozet), kahin::hex_coz(kahin::sha256_hex(veri))) << parca;
    }
}

}  // namespace
