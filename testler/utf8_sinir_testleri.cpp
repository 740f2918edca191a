// Both tools against the table of well-formed UTF-8 byte sequences (Unicode, table 3-7): each
// range of each byte at its two ends is accepted, one past either end is refused, and so are
// sequences cut short, overlong forms, surrogates and leading bytes that start nothing. imzala
// checks -eklenti and -surum, dogrula its -eklenti and the documents it reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "calistirici.h"
#include "kahin.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Sonuc;

using calistirici::windows_mu;

struct Aralik {
    unsigned char alt, ust;
};

// One row of the table: the range of each byte of a sequence, the leading byte first.
using Satir = std::vector<Aralik>;

const Satir kTablo[] = {
    {{0x00, 0x7F}},
    {{0xC2, 0xDF}, {0x80, 0xBF}},
    {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}},
    {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}},
    {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}},
};

std::string baytlar(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s += static_cast<char>(x);
    return s;
}

std::string dizi(const std::vector<int>& b) {
    std::string s;
    for (int x : b) s += static_cast<char>(x);
    return s;
}

std::string hex(std::string_view s) {
    std::string h;
    for (unsigned char c : s) {
        char t[4];
        std::snprintf(t, sizeof t, "%02X ", c);
        h += t;
    }
    return h;
}

// The sequence of a row with every byte at the low end of its range (or the high end).
std::vector<int> uc(const Satir& satir, bool ust) {
    std::vector<int> b;
    for (const Aralik& a : satir) b.push_back(ust ? a.ust : a.alt);
    return b;
}

// Every byte of every row at either end of its range, the others at their low and at their high
// ends. NUL cannot stand in an argument, so the one-byte row starts at 0x01 here.
std::vector<std::string> gecerliler() {
    std::set<std::string> kume;
    for (const Satir& satir : kTablo) {
        for (bool digerleri : {false, true}) {
            for (std::size_t k = 0; k < satir.size(); ++k) {
                for (int deger : {int{satir[k].alt}, int{satir[k].ust}}) {
                    std::vector<int> b = uc(satir, digerleri);
                    b[k] = deger;
                    if (b.size() == 1 && b[0] == 0) b[0] = 1;
                    kume.insert(dizi(b));
                }
            }
        }
    }
    return {kume.begin(), kume.end()};
}

struct Bozuk {
    std::string neden;
    std::string baytlar;
    bool sonda = false;  // at the very end of the value, nothing after it
};

// One past either end of each continuation byte's range, the rest of the sequence sound; leading
// bytes that no row has; every row cut after each byte, at the end and before a plain letter; and
// the forms that the ranges are there to keep out, by name.
std::vector<Bozuk> bozuklar() {
    std::vector<Bozuk> liste;
    for (const Satir& satir : kTablo) {
        if (satir.size() == 1) continue;
        for (int ilk : {int{satir[0].alt}, int{satir[0].ust}}) {
            for (std::size_t k = 1; k < satir.size(); ++k) {
                for (int deger : {satir[k].alt - 1, satir[k].ust + 1}) {
                    std::vector<int> b = uc(satir, false);
                    b[0] = ilk;
                    b[k] = deger;
                    liste.push_back({"byte " + std::to_string(k + 1) + " out of range", dizi(b)});
                }
            }
        }
        const std::vector<int> tam = uc(satir, true);
        for (std::size_t n = 1; n < tam.size(); ++n) {
            const std::string parca = dizi({tam.begin(), tam.begin() + static_cast<long>(n)});
            liste.push_back({"cut short at the end", parca, true});
            liste.push_back({"cut short before a letter", parca + "A"});
        }
    }
    for (int ilk : {0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xF7, 0xF8, 0xFF})
        liste.push_back({"no sequence starts so", baytlar({ilk, 0x80, 0x80, 0x80})});
    const Bozuk adli[] = {
        {"overlong slash", baytlar({0xC0, 0xAF})},
        {"overlong U+007F", baytlar({0xC1, 0xBF})},
        {"overlong U+07FF", baytlar({0xE0, 0x9F, 0xBF})},
        {"overlong U+FFFF", baytlar({0xF0, 0x8F, 0xBF, 0xBF})},
        {"first surrogate", baytlar({0xED, 0xA0, 0x80})},
        {"last surrogate", baytlar({0xED, 0xBF, 0xBF})},
        {"a surrogate pair", baytlar({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})},
        {"beyond U+10FFFF", baytlar({0xF4, 0x90, 0x80, 0x80})},
        {"third byte no continuation", baytlar({0xE4, 0xB8, 0x41})},
        {"third byte a leading byte", baytlar({0xE4, 0xB8, 0xC3, 0xA7})},
        {"fourth byte no continuation", baytlar({0xF1, 0x80, 0x80, 0x41})},
        {"third byte no continuation of four", baytlar({0xF1, 0x80, 0x41, 0x80})},
    };
    liste.insert(liste.end(), std::begin(adli), std::end(adli));
    return liste;
}

// A sound two-byte letter comes first, so that the offset counts bytes, not letters.
const std::string kOnek = "a\xc5\x9f";

std::string deger(const Bozuk& b) {
    return kOnek + b.baytlar + (b.sonda ? "" : "z");
}

class Utf8Sinirlari : public ::testing::Test {
  protected:
    void SetUp() override {
        dogrula_komutu = calistirici::komut("DOGRULA_KOMUT");
        imzala_komutu = calistirici::komut("IMZALA_KOMUT");
        ASSERT_FALSE(dogrula_komutu.empty()) << "DOGRULA_KOMUT names the tool to test";
        ASSERT_FALSE(imzala_komutu.empty()) << "IMZALA_KOMUT names the signer";
        const auto* bilgi = ::testing::UnitTest::GetInstance()->current_test_info();
        dizin = fs::temp_directory_path() /
                ("utf8-sinir-" + std::to_string(::getpid()) + "-" + bilgi->name());
        fs::remove_all(dizin);
        fs::create_directories(dizin);
        tohum = std::string(32, '\x2a');
        calistirici::yaz(dizin / "k.key", kahin::base64(tohum));
        calistirici::yaz(dizin / "p.exe", "MZ eklenti");
        acik = kahin::base64(kahin::acik_anahtar(tohum));
    }
    void TearDown() override { fs::remove_all(dizin); }

    Sonuc imzala(const std::vector<std::string>& args) {
        return calistirici::calistir(imzala_komutu, args, {.dizin = dizin.string()});
    }
    Sonuc dogrula(const std::vector<std::string>& args) {
        return calistirici::calistir(dogrula_komutu, args, {.dizin = dizin.string()});
    }

    std::vector<std::string> dogrula_komutu, imzala_komutu;
    fs::path dizin;
    std::string tohum, acik;
};

// Every sequence at the ends of its ranges, in one value: imzala signs it as the plugin key and
// as the version, and dogrula reads the manifest back and finds the same bytes signed.
TEST_F(Utf8Sinirlari, EverySequenceAtTheEndsOfItsRangesIsSignedAndVerified) {
    std::string hepsi = kOnek;
    for (const std::string& g : gecerliler()) hepsi += g;
    Sonuc s = imzala({"-key", "k.key", "-eklenti", hepsi, "-surum", hepsi, "-dosya", "p.exe",
                      "-cikti", "m.json"});
    ASSERT_EQ(s.durum, 0) << s.hata;
    s = dogrula({"-acik", acik, "-manifest", "m.json", "-dosya", "p.exe", "-eklenti", hepsi});
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_TRUE(s.cikti.starts_with("manifest dogru: ")) << s.cikti;
    // The signature is over the very bytes given, as OpenSSL computes it.
    const std::string yuk = "kelvor-eklenti-v2\n" + hepsi + "\n" + hepsi + "\n" +
                            kahin::sha256_hex("MZ eklenti") + "\n0";
    const std::string belge = calistirici::oku(dizin / "m.json");
    const std::size_t imza_yeri = belge.find("\"imza\": \"");
    ASSERT_NE(imza_yeri, std::string::npos) << belge;
    EXPECT_EQ(belge.substr(imza_yeri + 9, 88), kahin::base64(kahin::imza(tohum, yuk)));
}

// Each sequence off the table is refused by both tools' option checks, at the offset where it
// starts, before anything is read or written.
TEST_F(Utf8Sinirlari, EverySequenceOffTheTableIsRefusedInEveryOption) {
    if (windows_mu())
        GTEST_SKIP() << "a Windows command line is UTF-16 and cannot carry invalid UTF-8 bytes";
    const std::string bayt = " degeri gecerli UTF-8 degil: bayt " + std::to_string(kOnek.size());
    for (const Bozuk& b : bozuklar()) {
        SCOPED_TRACE(b.neden + ": " + hex(b.baytlar));
        const std::string d = deger(b);
        Sonuc s = imzala({"-key", "k.key", "-eklenti", d, "-dosya", "p.exe", "-cikti", "m.json"});
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.hata, "hata: -eklenti" + bayt + "\n");
        s = imzala({"-key", "k.key", "-surum", d, "-dosya", "p.exe", "-cikti", "m.json"});
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.hata, "hata: -surum" + bayt + "\n");
        s = imzala({"-key", "k.key", "-eklenti", d, "-aciklama", "p.exe", "-cikti", "m.json"});
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.hata, "hata: -eklenti" + bayt + "\n");
        EXPECT_FALSE(fs::exists(dizin / "m.json"));
        s = dogrula({"-acik", acik, "-manifest", "yok.json", "-dosya", "p.exe", "-eklenti", d});
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.hata, "hata: -eklenti" + bayt + "\n");
    }
}

// A document holding a sequence off the table is not JSON: dogrula refuses it where the
// sequence stands, and never checks a signature over bytes no host would read alike.
TEST_F(Utf8Sinirlari, EveryDocumentWithASequenceOffTheTableIsRefused) {
    ASSERT_EQ(
        imzala({"-key", "k.key", "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"}).durum,
        0);
    const std::string manifest = calistirici::oku(dizin / "m.json");
    const std::string eski = "\"anahtar\": \"ornek\"";
    const std::size_t yer = manifest.find(eski);
    ASSERT_NE(yer, std::string::npos) << manifest;
    // Line 2 is '  "anahtar": "' and the value: the sequence starts in this column.
    const std::size_t ilk_sutun = 2 + 12 + kOnek.size() + 1;
    const std::string bas = "hata: manifest gecersiz: JSON olarak okunamadi (satir 2, sutun ";
    for (const Bozuk& b : bozuklar()) {
        SCOPED_TRACE(b.neden + ": " + hex(b.baytlar));
        std::string belge = manifest;
        belge.replace(yer, eski.size(), "\"anahtar\": \"" + deger(b) + "\"");
        calistirici::yaz(dizin / "b.json", belge);
        Sonuc s =
            dogrula({"-acik", acik, "-manifest", "b.json", "-dosya", "p.exe", "-eklenti", "ornek"});
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        ASSERT_TRUE(s.hata.starts_with(bas) && s.hata.ends_with(")\n")) << s.hata;
        const std::size_t sutun = std::stoul(s.hata.substr(bas.size()));
        EXPECT_GE(sutun, ilk_sutun) << s.hata;
        EXPECT_LE(sutun, ilk_sutun + b.baytlar.size() + 1) << s.hata;
    }
}

}  // namespace
