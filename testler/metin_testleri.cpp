#include "metin.h"

#include <gtest/gtest.h>

#include <random>

#include "kahin.h"

namespace {

TEST(Base64, EncodesLikeOpenSslForEveryTailLength) {
    std::mt19937 rng(7);
    for (std::size_t n = 0; n < 70; ++n) {
        std::string veri(n, '\0');
        for (char& c : veri) c = static_cast<char>(rng());
        const std::string metin =
            base64(reinterpret_cast<const std::uint8_t*>(veri.data()), veri.size());
        EXPECT_EQ(metin, kahin::base64(veri)) << n;
        std::string geri;
        EXPECT_FALSE(base64_coz(metin, geri));
        EXPECT_EQ(geri, veri);
    }
}

struct CozumDurumu {
    std::string metin;
    std::string bayt;  // expected bytes when accepted
    int hata_konumu;   // -1 when accepted
};

// Where a key file's text stops being Base64 is what its error reports.
const CozumDurumu kCozumler[] = {
    {"", "", -1},
    {"QQ==", "A", -1},
    {"QUI=", "AB", -1},
    {"QUJD", "ABC", -1},
    {"QR==", "A", -1},  // leftover low bits need not be zero
    {"QU\nJD", "ABC", -1},
    {"QUJD\r\nQQ==\r\n", "ABCA", -1},
    {"QQ==\n\n", "A", -1},
    {"Q", "", 0},
    {"QQ", "", 0},
    {"QUJ", "", 0},
    {"QUJDQ", "", 4},
    {"QUJDQQ", "", 4},
    {"QUJDQUJ", "", 4},
    {"QQ=", "", 3},  // one "=" then the end: the length of the text
    {"QQ=\n", "", 4},
    {"QQ=A", "", 2},  // one "=" then another character: that "="
    {"=QQQ", "", 0},  // "=" may not stand first or second in a group
    {"Q=QQ", "", 1},
    {"QUJD=QQQ", "", 4},
    {"QQ==A", "", 4},  // text after the padding
    {"QQ==\nA", "", 5},
    {"QUI==", "", 4},
    {"QUI=QQ==", "", 4},
    {"QU*D", "", 2},
    {"QUJD QQ==", "", 4},
    {"QUJD\tQQ==", "", 4},
    {"\xef\xbb\xbfQUJD", "", 0},
    {"QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJ", "", 40},  // a seed without its "="
};

TEST(Base64, DecodesOrReportsTheOffset) {
    for (const CozumDurumu& d : kCozumler) {
        SCOPED_TRACE(d.metin);
        std::string bayt = "eski";
        Hata h = base64_coz(d.metin, bayt);
        if (d.hata_konumu < 0) {
            EXPECT_FALSE(h) << *h;
            EXPECT_EQ(bayt, d.bayt);
        } else {
            ASSERT_TRUE(h);
            EXPECT_EQ(*h, "illegal base64 data at input byte " + std::to_string(d.hata_konumu));
        }
    }
}

TEST(Kirp, StripsUnicodeWhiteSpaceOnly) {
    const std::pair<std::string, std::string> durumlar[] = {
        {"  abc \n", "abc"},
        {"\t\v\f\r\nabc\r\n", "abc"},
        {"   ", ""},
        {"", ""},
        {"a b", "a b"},
        {"\u3000\u00a0abc\u0085", "abc"},
        {"\u1680\u2000\u200a\u2028\u2029\u202f\u205fabc", "abc"},
        {"\ufeffabc", "\ufeffabc"},  // a byte-order mark is not white space
        {"\u200babc", "\u200babc"},  // nor is a zero-width space
        {"\034\035\036\037abc", "\034\035\036\037abc"},
        {"\240abc\205", "\240abc\205"},  // lone bytes, not U+00A0 or U+0085
        {"abc\xc2", "abc\xc2"},
    };
    for (const auto& [girdi, beklenen] : durumlar) EXPECT_EQ(kirp(girdi), beklenen) << girdi;
}

TEST(JsonMetni, EscapesForJsonAndHtml) {
    const std::pair<std::string, std::string> durumlar[] = {
        {"", R"("")"},
        {"ornek", R"("ornek")"},
        {"\"\\/", R"("\"\\/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("a\0b\x01\x1f", 5), R"("a\u0000b\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"<a>&", R"("\u003ca\u003e\u0026")"},
        {"\u2028\u2029", R"("\u2028\u2029")"},
        {"örnek-ş €😀", "\"örnek-ş €😀\""},
        {"\xff", R"("\ufffd")"},
        {"a\xe2\x82", R"("a\ufffd\ufffd")"},                    // cut short
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
        {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // beyond U+10FFFF
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                   // a real U+FFFD stays
    };
    for (const auto& [girdi, beklenen] : durumlar) EXPECT_EQ(json_metni(girdi), beklenen) << girdi;
}

TEST(JsonBelgesi, OneMemberPerLineAndNoLineEndAfterTheBrace) {
    EXPECT_EQ(json_belgesi({{"a", "1"}, {"b<", json_metni("x")}}),
              "{\n  \"a\": 1,\n  \"b\\u003c\": \"x\"\n}");
    EXPECT_EQ(json_belgesi({{"tek", "true"}}), "{\n  \"tek\": true\n}");
}

}  // namespace

// A cut text for a message: never half a character, and a byte that is no UTF-8 is one.
TEST(Utf8Kes, CutsNoSequenceInTwo) {
    struct Durum {
        std::string metin;
        std::size_t en_fazla;
        std::string beklenen;
    };
    const Durum durumlar[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {"ab\xc3\xa7", 3, "ab"},
        {"ab\xc3\xa7", 4, "ab\xc3\xa7"},
        {"\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac"},
        {"\xf0\x9f\x98\x80x", 3, ""},
        {"a\xffz\xc3", 3, "a\xffz"},
        {"a\xffz\xc3", 4, "a\xffz\xc3"},
        {"", 0, ""},
    };
    for (const Durum& d : durumlar) EXPECT_EQ(utf8_kes(d.metin, d.en_fazla), d.beklenen) << d.metin;
}
