// The base of the cases that sign with a key no file holds (an agent's, a token's): a folder with
// a seed file, a plugin and a description, and the tools to run in it; each failure one line,
// status 1, nothing written.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arac_fiksturu.h"
#include "calistirici.h"
#include "izleme.h"
#include "kahin.h"

namespace anahtar_konumu {

using calistirici::Sonuc;

inline const std::string kEklenti = std::string("MZ\x90\x00 eklenti", 12);
inline const std::string kAciklama = "{\"ad\": \"Ornek\"}\n";

// A folder with a seed file, a plugin and a description, and the tools to run in it.
class AnahtarKonumu : public AracDeneyi {
  protected:
    void SetUp() override {
        if (calistirici::windows_mu() && !windowsta_da())
            GTEST_SKIP() << "the Windows build has its own cases";
        AracDeneyi::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        tohum = std::string(32, '\0');
        for (std::size_t i = 0; i < tohum.size(); ++i) tohum[i] = static_cast<char>(i * 7 + 1);
        yaz("k.key", kahin::base64(tohum) + "\n");
        acik = kahin::base64(kahin::acik_anahtar(tohum));
        yaz("p.exe", kEklenti);
        yaz("aciklama.json", kAciklama);
        eski_soket = std::getenv("SSH_AUTH_SOCK") ? std::getenv("SSH_AUTH_SOCK") : "";
    }
    void TearDown() override {
        if (eski_soket.empty())
            ::unsetenv("SSH_AUTH_SOCK");
        else
            ::setenv("SSH_AUTH_SOCK", eski_soket.c_str(), 1);
        AracDeneyi::TearDown();
    }

    // Whether the cases also run against the Windows build under wine.
    virtual bool windowsta_da() const { return false; }

    Sonuc imzala(const std::vector<std::string>& args, calistirici::Ayar ayar = {}) {
        return calistir(imzala_komutu, args, ayar);
    }
    Sonuc dogrula(const std::vector<std::string>& args) { return calistir(dogrula_komutu, args); }

    // Both documents signed with the key at yer, as m-ETIKET.json and a-ETIKET.json.
    void ikisini_imzala(const std::string& yer, const std::string& etiket) {
        Sonuc m = imzala({"-key", yer, "-eklenti", "ornek", "-surum", "1.2.0", "-dosya", "p.exe",
                          "-cikti", "m-" + etiket + ".json"});
        EXPECT_EQ(m.durum, 0) << m.hata;
        Sonuc a = imzala({"-key", yer, "-eklenti", "ornek", "-aciklama", "aciklama.json", "-cikti",
                          "a-" + etiket + ".json"});
        EXPECT_EQ(a.durum, 0) << a.hata;
    }

    // One hata line, status 1, nothing on standard output and nothing made in the folder.
    void reddedilir(const std::vector<std::string>& args, const std::string& hata) {
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] { s = imzala(args); });
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, hata);
        EXPECT_TRUE(yeni.empty()) << yeni.front();
    }

    // A static tool cannot load a module: it says so in one line, and the token cases run
    // against the same tools linked dynamically, built beside them for these tests.
    void modul_yukleyen_araclar(const std::string& deneme_yeri) {
        Sonuc deneme = imzala(
            {"-key", deneme_yeri, "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"});
        if (deneme.hata.find("statik derleme") != std::string::npos) {
            EXPECT_EQ(deneme.durum, 1);
            EXPECT_EQ(deneme.hata,
                      "hata: pkcs11: bu statik derleme PKCS#11 modulu yukleyemez; Debian "
                      "paketindeki imzala ve dogrula yukler\n");
            EXPECT_FALSE(std::filesystem::exists(dizin / "m.json"));
            ASSERT_NE(std::string(IMZALA_DINAMIK), "") << "a static build has imzala_dinamik";
            imzala_komutu = {IMZALA_DINAMIK};
            dogrula_komutu = {DOGRULA_DINAMIK};
        }
        ASSERT_FALSE(std::filesystem::exists(dizin / "m.json"));
    }

    std::string tohum, acik, eski_soket;
};

}  // namespace anahtar_konumu
