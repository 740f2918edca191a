#include "secenekler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "imzala_secenekleri.h"
#include "kullanim_metni.h"
#include "metin.h"

namespace {

// The UTF-8 bytes of one code point.
std::string utf8(char32_t k) {
    auto bayt = [](char32_t b) { return static_cast<char>(b); };
    if (k < 0x80) return {bayt(k)};
    if (k < 0x800) return {bayt(0xC0 | k >> 6), bayt(0x80 | (k & 0x3F))};
    if (k < 0x10000)
        return {bayt(0xE0 | k >> 12), bayt(0x80 | (k >> 6 & 0x3F)), bayt(0x80 | (k & 0x3F))};
    return {bayt(0xF0 | k >> 18), bayt(0x80 | (k >> 12 & 0x3F)), bayt(0x80 | (k >> 6 & 0x3F)),
            bayt(0x80 | (k & 0x3F))};
}

// How a code point that does not print is shown, controls without a letter of their own.
std::string kacisli(char32_t k) {
    char metin[16];
    if (k < 0x20 || k == 0x7F)
        std::snprintf(metin, sizeof metin, "\\x%02x", static_cast<unsigned>(k));
    else if (k < 0x10000)
        std::snprintf(metin, sizeof metin, "\\u%04x", static_cast<unsigned>(k));
    else
        std::snprintf(metin, sizeof metin, "\\U%08x", static_cast<unsigned>(k));
    return metin;
}

constexpr std::pair<char32_t, char32_t> kYazdirilabilir[] = {
#include "yazdirilabilir.inc"
};

struct Durum {
    std::vector<std::string> args;
    Ayrim durum;
    std::string mesaj;  // the parse error, when durum is hata
    Secenekler beklenen;
};

Secenekler ile(void (*degistir)(Secenekler&)) {
    Secenekler s;
    degistir(s);
    return s;
}

const Durum kDurumlar[] = {
    {{}, Ayrim::tamam, "", {}},
    {{"-cikti", "m.json"}, Ayrim::tamam, "", ile([](Secenekler& s) { s.cikti = "m.json"; })},
    {{"--cikti=m.json"}, Ayrim::tamam, "", ile([](Secenekler& s) { s.cikti = "m.json"; })},
    {{"-cikti="}, Ayrim::tamam, "", {}},
    {{"-eklenti=a=b"}, Ayrim::tamam, "", ile([](Secenekler& s) { s.eklenti = "a=b"; })},
    // A text option takes the next argument whatever it holds.
    {{"-eklenti", "-acilis"}, Ayrim::tamam, "", ile([](Secenekler& s) { s.eklenti = "-acilis"; })},
    {{"-surum", "2.0", "-surum", "3.0"}, Ayrim::tamam, "", ile([](Secenekler& s) {
         s.surum = "3.0";
     })},
    {{"-uret", "a.key", "-aciklama", "d.json"}, Ayrim::tamam, "", ile([](Secenekler& s) {
         s.uret = "a.key";
         s.aciklama = "d.json";
     })},
    {{"-acilis"}, Ayrim::tamam, "", ile([](Secenekler& s) { s.acilis = true; })},
    {{"-acilis=T"}, Ayrim::tamam, "", ile([](Secenekler& s) { s.acilis = true; })},
    {{"-acilis", "-acilis=False"}, Ayrim::tamam, "", {}},
    // A final "--" ends the options with nothing left over.
    {{"--"}, Ayrim::tamam, "", {}},
    {{"-key", "k", "--"}, Ayrim::tamam, "", ile([](Secenekler& s) { s.key = "k"; })},
    {{"-acilis", "--"}, Ayrim::tamam, "", ile([](Secenekler& s) { s.acilis = true; })},
    // The boolean never takes the next argument: what it leaves is an error, with the hint.
    {{"-acilis", "false", "-cikti", "m.json"},
     Ayrim::hata,
     "unexpected argument: \"false\" (a boolean value is joined: write -acilis=false)",
     {}},
    {{"-cikti", "m.json", "--acilis", "0"},
     Ayrim::hata,
     "unexpected argument: \"0\" (a boolean value is joined: write -acilis=0)",
     {}},
    // Without the hint where the word is no boolean value or does not follow the bare boolean.
    {{"-acilis", "evet"}, Ayrim::hata, "unexpected argument: \"evet\"", {}},
    {{"-acilis", "FaLsE"}, Ayrim::hata, "unexpected argument: \"FaLsE\"", {}},
    {{"-acilis=true", "false"}, Ayrim::hata, "unexpected argument: \"false\"", {}},
    {{"-acilis", "--", "false"}, Ayrim::hata, "unexpected argument: \"false\"", {}},
    {{"-surum", "1", "0"}, Ayrim::hata, "unexpected argument: \"0\"", {}},
    {{"-acilis", "-eklenti", "e", "true"}, Ayrim::hata, "unexpected argument: \"true\"", {}},
    // Whatever follows the options, the first argument left over is named.
    {{"dosya", "-x"}, Ayrim::hata, "unexpected argument: \"dosya\"", {}},
    {{"-", "-x"}, Ayrim::hata, "unexpected argument: \"-\"", {}},
    {{"--", "-x"}, Ayrim::hata, "unexpected argument: \"-x\"", {}},
    {{"--", "--"}, Ayrim::hata, "unexpected argument: \"--\"", {}},
    {{"-key", "k", "--", "-cikti", "m"}, Ayrim::hata, "unexpected argument: \"-cikti\"", {}},
    {{"-dosya", "my", "plugin.exe"}, Ayrim::hata, "unexpected argument: \"plugin.exe\"", {}},
    {{"-cikti", "m", ""}, Ayrim::hata, "unexpected argument: \"\"", {}},
    {{"-cikti", "m", "a\tb\x1b"}, Ayrim::hata, "unexpected argument: \"a\\tb\\x1b\"", {}},
    // Errors are reported in the order met, and the listing asked for before a word is given.
    {{"a", "-x"}, Ayrim::hata, "unexpected argument: \"a\"", {}},
    {{"-x", "a"}, Ayrim::hata, "flag provided but not defined: -x", {}},
    {{"-h", "a"}, Ayrim::yardim, "", {}},
    {{"-h"}, Ayrim::yardim, "", {}},
    {{"--help"}, Ayrim::yardim, "", {}},
    {{"-help=1", "-x"}, Ayrim::yardim, "", {}},
    {{"-eklenti"}, Ayrim::hata, "flag needs an argument: -eklenti", {}},
    {{"-cikti", "m", "--surum"}, Ayrim::hata, "flag needs an argument: -surum", {}},
    {{"-acilis=evet"}, Ayrim::hata, "invalid boolean value \"evet\" for -acilis: parse error", {}},
    {{"-acilis="}, Ayrim::hata, "invalid boolean value \"\" for -acilis: parse error", {}},
    {{"-x"}, Ayrim::hata, "flag provided but not defined: -x", {}},
    {{"-Key=k"}, Ayrim::hata, "flag provided but not defined: -Key", {}},
    {{"-x", "-eklenti"}, Ayrim::hata, "flag provided but not defined: -x", {}},
    {{"---cikti"}, Ayrim::hata, "bad flag syntax: ---cikti", {}},
    {{"-=m"}, Ayrim::hata, "bad flag syntax: -=m", {}},
    {{"--=m"}, Ayrim::hata, "bad flag syntax: --=m", {}},
};

TEST(Ayristir, ArgumentVectors) {
    for (const Durum& d : kDurumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.args));
        Secenekler s;
        AyrimSonucu sonuc = ayristir(imzala_secenekleri(s), d.args);
        EXPECT_EQ(sonuc.durum, d.durum);
        EXPECT_EQ(sonuc.mesaj, d.mesaj);
        if (d.durum != Ayrim::tamam) continue;
        const Secenekler& b = d.beklenen;
        EXPECT_EQ(s.uret, b.uret);
        EXPECT_EQ(s.key, b.key);
        EXPECT_EQ(s.eklenti, b.eklenti);
        EXPECT_EQ(s.surum, b.surum);
        EXPECT_EQ(s.dosya, b.dosya);
        EXPECT_EQ(s.cikti, b.cikti);
        EXPECT_EQ(s.aciklama, b.aciklama);
        EXPECT_EQ(s.acilis, b.acilis);
    }
}

// An option's presence is told apart from its value, so that an empty value can be required
// to be given on purpose.
// Each spelling that sets the boolean, written apart from it, gets the hint with its own value.
TEST(Ayristir, ABooleanValueWrittenApartIsAnErrorWithTheHint) {
    for (std::string deger :
         {"1", "t", "T", "TRUE", "true", "True", "0", "f", "F", "FALSE", "false", "False"}) {
        for (std::string secenek : {"-acilis", "--acilis"}) {
            SCOPED_TRACE(secenek + " " + deger);
            Secenekler s;
            const std::vector<std::string> args = {"-key", "k", secenek, deger, "-cikti", "m"};
            AyrimSonucu sonuc = ayristir(imzala_secenekleri(s), args);
            EXPECT_EQ(sonuc.durum, Ayrim::hata);
            EXPECT_EQ(sonuc.mesaj, "unexpected argument: \"" + deger +
                                       "\" (a boolean value is joined: write -acilis=" + deger +
                                       ")");
            EXPECT_EQ(s.cikti, "");
        }
    }
}

TEST(Ayristir, TellsAGivenEmptyValueFromNone) {
    struct Verildi {
        std::vector<std::string> args;
        bool verildi;
        std::string deger;
    };
    const Verildi durumlar[] = {
        {{}, false, ""},
        {{"-e="}, true, ""},
        {{"-e", ""}, true, ""},
        {{"--e=a"}, true, "a"},
        {{"-b", "-e", "a"}, true, "a"},
        {{"-b"}, false, ""},
        {{"--", "-e=a"}, false, ""},
        {{"-e"}, false, ""},
    };
    for (const Verildi& d : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.args));
        std::string deger;
        bool verildi = false, b = false, b_verildi = false;
        const Secenek secenekler[] = {
            {"e", "", &deger, nullptr, {}, &verildi},
            {"b", "", nullptr, &b, {}, &b_verildi},
        };
        ayristir(secenekler, d.args);
        EXPECT_EQ(verildi, d.verildi);
        EXPECT_EQ(deger, d.deger);
        EXPECT_EQ(b_verildi, b);
    }
}

TEST(Kullanim, ListsTheOptionsInByteOrder) {
    Secenekler s;
    s.surum = "9.9";  // the listing shows the declared default, not a parsed value
    EXPECT_EQ(kullanim("./imzala", imzala_secenekleri(s)),
              "Usage of ./imzala:\n" + kKullanimGovdesi);
}

TEST(Tirnakla, MakesEveryByteVisible) {
    const std::pair<std::string, std::string> durumlar[] = {
        {"evet", R"("evet")"},
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string("\0\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
        {"\xff\xfe", R"("\xff\xfe")"},
        {"a\xe2\x82", R"("a\xe2\x82")"},
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
        {"evet ş😀<&>", "\"evet ş😀<&>\""},
        {"\u00a0\u0085\u200b\u2028\ufeff", R"("\u00a0\u0085\u200b\u2028\ufeff")"},
        {"\ue000", R"("\ue000")"},  // private use
        {"\U000e0001\U0010ffff", R"("\U000e0001\U0010ffff")"},
        {"\u0378", R"("\u0378")"},             // unassigned
        {"\u0301\u00e9", "\"\u0301\u00e9\""},  // marks print
        // Either side of the ends of printable ranges.
        {"\x1f ~\x7f", R"("\x1f ~\x7f")"},
        {"\u00a0\u00a1\u00ac\u00ad\u00ae", "\"\\u00a0\u00a1\u00ac\\u00ad\u00ae\""},
        {"\ud7fb\ud7fc\uf8ff\uf900", "\"\ud7fb\\ud7fc\\uf8ff\uf900\""},
        {"\ufffb\ufffc\ufffd\ufffe", "\"\\ufffb\ufffc\ufffd\\ufffe\""},
        {"\U000e00ff\U000e0100\U000e01ef\U000e01f0",
         "\"\\U000e00ff\U000e0100\U000e01ef\\U000e01f0\""},
    };
    for (const auto& [girdi, beklenen] : durumlar) EXPECT_EQ(tirnakla(girdi), beklenen) << girdi;
}

// Every range of the printable table, at both ends: its first and last code point print as
// themselves, the code points just outside are escaped. A bound moved by one shows here.
TEST(Tirnakla, EveryPrintableRangeEndsWhereTheTableSays) {
    auto gecerli = [](char32_t k) { return k <= 0x10FFFF && (k < 0xD800 || k > 0xDFFF); };
    auto tirnak_icinde = [](std::string_view ic) {
        std::string q = "\"";
        q += ic;
        return q += '"';
    };
    for (const auto& [ilk, son] : kYazdirilabilir) {
        SCOPED_TRACE(kacisli(ilk) + ".." + kacisli(son));
        for (char32_t k : {ilk, son}) EXPECT_EQ(tirnakla(utf8(k)), tirnak_icinde(utf8(k)));
        for (char32_t k : {ilk - 1, son + 1}) {
            if (gecerli(k)) {
                EXPECT_EQ(tirnakla(utf8(k)), tirnak_icinde(kacisli(k)));
            }
        }
    }
}

}  // namespace
