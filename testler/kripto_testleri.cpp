#include "kripto.h"

#include <gtest/gtest.h>

#include <random>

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
