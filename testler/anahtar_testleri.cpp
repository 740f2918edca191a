#include "anahtar.h"

#include <gtest/gtest.h>

#include "kahin.h"

namespace {

const std::string kTohum =
    kahin::hex_coz("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const std::string kAcik =
    kahin::hex_coz("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const std::string kBaskaAcik =
    kahin::hex_coz("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");

struct Durum {
    const char* ad;
    std::string metin;
    std::string hata;  // empty when the key loads
};

std::vector<Durum> durumlar() {
    const std::string tohum = kahin::base64(kTohum);
    const std::string uzun = kahin::base64(kTohum + kAcik);
    return {
        {"seed file", tohum, ""},
        {"trailing LF", tohum + "\n", ""},
        {"trailing CR LF", tohum + "\r\n", ""},
        {"white space around", " \t" + tohum + " \n\n", ""},
        {"Unicode white space around", "\u3000" + tohum + "\u00a0\u2029", ""},
        {"broken over lines",
         tohum.substr(0, 20) + "\r\n" + tohum.substr(20, 10) + "\n" + tohum.substr(30), ""},
        {"64-byte form", uzun, ""},
        {"64-byte form over lines", uzun.substr(0, 60) + "\n" + uzun.substr(60) + "\n", ""},
        {"mismatched public half", kahin::base64(kTohum + kBaskaAcik),
         "anahtar gecersiz: acik anahtar tohumla uyusmuyor"},
        {"byte-order mark", "\ufeff" + tohum, "illegal base64 data at input byte 0"},
        {"seed without its padding", tohum.substr(0, 43), "illegal base64 data at input byte 40"},
        {"inner space", tohum.substr(0, 8) + " " + tohum.substr(8),
         "illegal base64 data at input byte 8"},
        {"empty", "", "anahtar uzunlugu gecersiz: 0"},
        {"white space only", " \r\n\t\u3000", "anahtar uzunlugu gecersiz: 0"},
        {"48 bytes", kahin::base64(std::string(48, 'k')), "anahtar uzunlugu gecersiz: 48"},
        {"31 bytes", kahin::base64(kTohum.substr(0, 31)), "anahtar uzunlugu gecersiz: 31"},
        {"33 bytes", kahin::base64(kTohum + "x"), "anahtar uzunlugu gecersiz: 33"},
    };
}

TEST(AnahtarCoz, KeyFileForms) {
    ASSERT_FALSE(kripto_baslat());
    for (const Durum& d : durumlar()) {
        SCOPED_TRACE(d.ad);
        ImzaAnahtari anahtar{};
        Hata h = anahtar_coz(d.metin, anahtar);
        if (d.hata.empty()) {
            ASSERT_FALSE(h) << *h;
            EXPECT_EQ(std::string(anahtar.tohum.begin(), anahtar.tohum.end()), kTohum);
            EXPECT_EQ(std::string(anahtar.acik.begin(), anahtar.acik.end()), kAcik);
        } else {
            EXPECT_EQ(h.value_or(""), d.hata);
        }
    }
}

TEST(AnahtarOlustur, SeedFileAndPublicKeyLineBelongTogether) {
    ASSERT_FALSE(kripto_baslat());
    ImzaAnahtari a{}, b{};
    ASSERT_FALSE(anahtar_olustur(a));
    ASSERT_FALSE(anahtar_olustur(b));
    EXPECT_NE(a.tohum, b.tohum);

    const std::string tohum = tohum_metni(a);
    ASSERT_EQ(tohum.size(), 44u);
    EXPECT_EQ(tohum.back(), '=');
    const std::string satir = acik_anahtar_satiri(a);
    ASSERT_EQ(satir.size(), 45u);
    EXPECT_EQ(satir.back(), '\n');
    EXPECT_EQ(kahin::base64_coz(satir.substr(0, 44)),
              kahin::acik_anahtar(kahin::base64_coz(tohum)));

    ImzaAnahtari okunan{};
    ASSERT_FALSE(anahtar_coz(tohum, okunan));
    EXPECT_EQ(okunan.acik, a.acik);
}

}  // namespace
