// The command-line suite of dogrula: signs with the built imzala (IMZALA_KOMUT) and checks with
// the built dogrula (DOGRULA_KOMUT) in a fresh directory per case, comparing standard output,
// standard error and exit status byte for byte. With IMZALA_WINDOWS set, both are the Windows
// builds under wine, where only the system's own error reasons are left uncompared.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>

#include "bellek_taramasi.h"
#include "calistirici.h"
#include "kahin.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Sonuc;

using calistirici::windows_mu;

const std::string kKullanimGovdesi =
    "  -acik string\n"
    "    \tacik anahtar: anahtar uretiminin yazdigi 44 karakterlik base64 metin\n"
    "  -aciklama string\n"
    "    \taciklama.json yolu\n"
    "  -dosya string\n"
    "    \tplugin.exe yolu\n"
    "  -eklenti string\n"
    "    \teklenti anahtari: her iki belgenin denetimi icin gerekli (bos anahtar -eklenti= ile); "
    "manifestteki anahtar bu olmali\n"
    "  -imza string\n"
    "    \taciklama.imza.json yolu: magaza aciklamasinin imzasini -aciklama ile dogrular\n"
    "  -indirilen string\n"
    "    \tindirilen dosyanin listedeki adi, bulundugu klasorde\n"
    "  -key string\n"
    "    \tozel anahtar dosyasi (base64 seed), pkcs11:... ya da ssh-agent:[ACIK]: tek basina "
    "verilirse acik anahtarini yazar, -acik ile verilirse acik anahtarinin o oldugunu "
    "denetler\n"
    "  -manifest string\n"
    "    \tmanifest.json yolu: manifesti -dosya ile dogrular\n"
    "  -openssh\n"
    "    \t-key ile verilen anahtar dosyasini OpenSSH ozel anahtari olarak standart ciktiya "
    "yazar, ssh-add icin (dogrula -key anahtar.key -openssh | ssh-add -); cikti terminal "
    "olamaz; -acik ile once anahtari denetler\n"
    "  -ozet-imzasi string\n"
    "    \tSHA256SUMS.imza.json yolu: ozet listesinin imzasi\n"
    "  -ozetler string\n"
    "    \tSHA256SUMS yolu: surumun ozet listesi; -ozet-imzasi ve -indirilen ile, indirilen "
    "dosyayi imzali listeye gore dogrular\n"
    "  -yazilacak string\n"
    "    \t-key ile: imzalamanin yazacagi yol; anahtar yerinin okudugu bir dosyaysa (PIN dosyasi, "
    "modul) hicbir sey okunmadan reddedilir; -acik olmadan anahtara ulasilmaz\n";

const std::string kEklentiIcerigi = std::string("MZ\x90\x00 eklenti", 12);
const std::string kAciklamaIcerigi = "{\"ad\": \"Ornek\", \"tanim\": \"bir eklenti\"}\n";

const std::string kManifestImzaYok =
    "hata: imza dogrulanamadi: manifest bu acik anahtarla imzalanmamis ya da imzadan sonra "
    "degistirilmis\n";
const std::string kAciklamaImzaYok =
    "hata: imza dogrulanamadi: aciklama bu acik anahtarla \"ornek\" eklentisi icin "
    "imzalanmamis\n";

std::string degistir(std::string metin, const std::string& eski, const std::string& yeni) {
    const std::size_t yer = metin.find(eski);
    if (yer != std::string::npos) metin.replace(yer, eski.size(), yeni);
    return metin;
}

std::string imza_uyesi(const std::string& belge) {
    return belge.substr(belge.find("\"imza\": \"") + 9, 88);
}

// The same Base64 text with the lowest bit of the character at yer flipped: where that bit is
// unused, another spelling of the same bytes.
std::string bit_cevir(std::string metin, std::size_t yer) {
    static constexpr std::string_view kAlfabe =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    metin[yer] = kAlfabe[kAlfabe.find(metin[yer]) ^ 1];
    return metin;
}

// One case per thing that can fail to match. A case may first overwrite one file.
struct Hatali {
    const char* ad;
    std::string dosya, icerik;
    std::vector<std::string> args;
    std::string hata;
    bool sistem_nedeni = false;  // hata is followed by the system's reason
};

// A fresh key, a plugin and a description, both signed by imzala: what an author has at hand.
class Dogrula : public ::testing::Test {
  protected:
    void SetUp() override {
        komut = calistirici::komut("DOGRULA_KOMUT");
        imzala_komutu = calistirici::komut("IMZALA_KOMUT");
        ASSERT_FALSE(komut.empty()) << "DOGRULA_KOMUT names the tool to test";
        ASSERT_FALSE(imzala_komutu.empty()) << "IMZALA_KOMUT names the signer";
        const auto* bilgi = ::testing::UnitTest::GetInstance()->current_test_info();
        dizin = fs::temp_directory_path() / ("dogrula-cli-" + std::to_string(::getpid()) + "-" +
                                             bilgi->test_suite_name() + "-" + bilgi->name());
        fs::remove_all(dizin);
        fs::create_directories(dizin);

        Sonuc uretim = imzala({"-uret", "k.key"});
        ASSERT_EQ(uretim.durum, 0) << uretim.hata;
        acik_satiri = uretim.cikti;
        acik = acik_satiri.substr(0, 44);
        yaz("k64.key", kahin::base64(kahin::base64_coz(oku("k.key")) + kahin::base64_coz(acik)));
        yaz("p.exe", kEklentiIcerigi);
        yaz("aciklama.json", kAciklamaIcerigi);
        ASSERT_EQ(imzala({"-key", "k.key", "-eklenti", "ornek", "-surum", "1.2.0", "-dosya",
                          "p.exe", "-cikti", "m.json"})
                      .durum,
                  0);
        ASSERT_EQ(imzala({"-key", "k.key", "-eklenti", "ornek", "-aciklama", "aciklama.json",
                          "-cikti", "ai.json"})
                      .durum,
                  0);
    }
    void TearDown() override { fs::remove_all(dizin); }

    Sonuc dogrula(const std::vector<std::string>& args, calistirici::Ayar ayar = {}) {
        ayar.dizin = dizin.string();
        return calistirici::calistir(komut, args, ayar);
    }
    Sonuc imzala(const std::vector<std::string>& args, calistirici::Ayar ayar = {}) {
        ayar.dizin = dizin.string();
        return calistirici::calistir(imzala_komutu, args, ayar);
    }
    void yaz(const std::string& ad, const std::string& icerik) {
        calistirici::yaz(dizin / ad, icerik);
    }
    std::string oku(const std::string& ad) { return calistirici::oku(dizin / ad); }

    // Each case fails with its one line and status 1, and prints nothing on standard output; a
    // file a case overwrites is put back for the next.
    void reddedilir(std::span<const Hatali> durumlar) {
        for (const Hatali& d : durumlar) {
            SCOPED_TRACE(d.ad);
            const std::string eski = d.dosya.empty() ? "" : oku(d.dosya);
            if (!d.dosya.empty()) yaz(d.dosya, d.icerik);
            Sonuc s = dogrula(d.args);
            if (!d.dosya.empty()) yaz(d.dosya, eski);
            EXPECT_EQ(s.durum, 1);
            EXPECT_EQ(s.cikti, "");
            if (d.sistem_nedeni && !windows_mu())
                EXPECT_EQ(s.hata, d.hata + "No such file or directory\n");
            else if (d.sistem_nedeni)
                EXPECT_TRUE(s.hata.starts_with(d.hata) && s.hata.ends_with("\n")) << s.hata;
            else
                EXPECT_EQ(s.hata, d.hata);
        }
    }

    // A command-line error: the line, when there is one, then the usage listing, status 2.
    void komut_satiri_hatasi(const Sonuc& s, const std::string& mesaj) {
        EXPECT_EQ(s.durum, 2);
        EXPECT_EQ(s.cikti, "");
        if (windows_mu()) {
            EXPECT_TRUE(s.hata.starts_with(mesaj + "Usage of ")) << s.hata;
            EXPECT_TRUE(s.hata.ends_with(":\n" + kKullanimGovdesi)) << s.hata;
        } else {
            EXPECT_EQ(s.hata, mesaj + "Usage of " + komut.back() + ":\n" + kKullanimGovdesi);
        }
    }

    std::vector<std::string> komut, imzala_komutu;
    fs::path dizin;
    std::string acik_satiri, acik;
};

struct Basari {
    std::vector<std::string> args;
    std::string cikti;
};

TEST_F(Dogrula, WhatImzalaSignedVerifiesWithEitherKeyForm) {
    const std::string manifest_dogru =
        "manifest dogru: eklenti \"ornek\", surum \"1.2.0\", acilis hayir\n";
    const std::string aciklama_dogru = "aciklama imzasi dogru: eklenti \"ornek\"\n";
    const Basari durumlar[] = {
        {{"-acik", acik, "-manifest", "m.json", "-dosya", "p.exe", "-eklenti", "ornek"},
         manifest_dogru},
        {{"-acik", acik, "-key", "k.key", "-manifest", "m.json", "-dosya", "p.exe", "-eklenti",
          "ornek"},
         manifest_dogru},
        {{"-key", "k.key", "-manifest", "m.json", "-dosya", "p.exe", "-eklenti", "ornek"},
         manifest_dogru},
        {{"-key", "k64.key", "-manifest", "m.json", "-dosya", "p.exe", "-eklenti", "ornek"},
         manifest_dogru},
        {{"-acik", acik, "-key", "k64.key", "-manifest", "m.json", "-dosya", "p.exe", "-eklenti",
          "ornek"},
         manifest_dogru},
        {{"-acik", acik_satiri, "-imza", "ai.json", "-aciklama", "aciklama.json", "-eklenti",
          "ornek"},
         aciklama_dogru},
        {{"-acik", acik, "-key", "k.key", "-imza", "ai.json", "-aciklama", "aciklama.json",
          "-eklenti", "ornek"},
         aciklama_dogru},
        {{"-key", "k64.key", "-imza", "ai.json", "-aciklama", "aciklama.json", "-eklenti", "ornek"},
         aciklama_dogru},
        {{"-acik", acik, "-key", "k64.key", "-imza", "ai.json", "-aciklama", "aciklama.json",
          "-eklenti", "ornek"},
         aciklama_dogru},
    };
    for (const Basari& d : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.args));
        Sonuc s = dogrula(d.args);
        EXPECT_EQ(s.durum, 0);
        EXPECT_EQ(s.cikti, d.cikti);
        EXPECT_EQ(s.hata, "");
    }
}

// Every file may lie deeper than Windows' old limit of 260 characters, named relative or
// absolute; a missing one is still named as it was given.
TEST_F(Dogrula, PathsOfAnyLengthWork) {
    const std::string derin =
        std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    fs::create_directories(dizin / derin);
    for (const char* ad : {"k.key", "p.exe", "m.json", "aciklama.json", "ai.json"})
        fs::copy_file(dizin / ad, dizin / derin / ad);
    for (const std::string& kok : {derin, (dizin / derin).string()}) {
        SCOPED_TRACE(kok);
        const std::string y = kok + "/";
        Sonuc m = dogrula({"-acik", acik, "-key", y + "k.key", "-manifest", y + "m.json", "-dosya",
                           y + "p.exe", "-eklenti", "ornek"});
        EXPECT_EQ(m.durum, 0) << m.hata;
        EXPECT_EQ(m.cikti, "manifest dogru: eklenti \"ornek\", surum \"1.2.0\", acilis hayir\n");
        Sonuc a = dogrula({"-acik", acik, "-imza", y + "ai.json", "-aciklama", y + "aciklama.json",
                           "-eklenti", "ornek"});
        EXPECT_EQ(a.durum, 0) << a.hata;
        EXPECT_EQ(a.cikti, "aciklama imzasi dogru: eklenti \"ornek\"\n");
        Sonuc yok = dogrula({"-acik", acik, "-manifest", y + "yok.json", "-dosya", y + "p.exe",
                             "-eklenti", "ornek"});
        EXPECT_EQ(yok.durum, 1);
        EXPECT_TRUE(yok.hata.starts_with("hata: open " + y + "yok.json: ")) << yok.hata;
    }
}

// The manifest holds the plugin key JSON-escaped; the signature covers the raw bytes.
TEST_F(Dogrula, EscapedAndNonAsciiPluginKeyVerifies) {
    const std::string eklenti = "<&>\xc3\xa7\xc4\x9f\xc3\xbc", surum = "2.0-\xc3\xb6n";
    ASSERT_EQ(imzala({"-key", "k.key", "-eklenti", eklenti, "-surum", surum, "-dosya", "p.exe",
                      "-cikti", "e.json", "-acilis"})
                  .durum,
              0);
    ASSERT_NE(oku("e.json").find("\"\\u003c\\u0026\\u003e\xc3\xa7\xc4\x9f\xc3\xbc\""),
              std::string::npos);
    Sonuc s =
        dogrula({"-acik", acik, "-manifest", "e.json", "-dosya", "p.exe", "-eklenti", eklenti});
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.cikti, "manifest dogru: eklenti \"" + eklenti + "\", surum \"" + surum +
                           "\", acilis evet\n");
}

TEST_F(Dogrula, PrintsThePublicKeyOfAKeyFileAsKeyGenerationDid) {
    for (const char* anahtar : {"k.key", "k64.key"}) {
        SCOPED_TRACE(anahtar);
        Sonuc s = dogrula({"-key", anahtar});
        EXPECT_EQ(s.durum, 0);
        EXPECT_EQ(s.cikti, acik_satiri);
        EXPECT_EQ(s.hata, "");
    }
    // A 64-byte key whose second half is another key's public key.
    yaz("karisik.key", kahin::base64(kahin::base64_coz(oku("k.key")) +
                                     kahin::acik_anahtar(std::string(32, '\x07'))));
    Sonuc s = dogrula({"-key", "karisik.key"});
    EXPECT_EQ(s.durum, 1);
    EXPECT_EQ(s.cikti, "");
    EXPECT_EQ(s.hata, "hata: anahtar gecersiz: acik anahtar tohumla uyusmuyor\n");
}

// Key files are read as imzala reads them: up to a bound, and one past it is refused there.
TEST_F(Dogrula, KeyFilesAreReadUpToABound) {
    const std::string tohum = oku("k.key");
    const std::string sinirda = tohum + std::string(65536 - tohum.size() - 1, ' ') + "\n";
    yaz("sinirda.key", sinirda);
    yaz("buyuk.key", sinirda + " ");
    const std::string cok_buyuk =
        "hata: buyuk.key cok buyuk: anahtar dosyasi en cok 65536 bayt olur\n";
    for (const std::vector<std::string>& onek :
         {std::vector<std::string>{},
          {"-acik", acik},
          {"-acik", acik, "-manifest", "m.json", "-dosya", "p.exe", "-eklenti", "ornek"}}) {
        SCOPED_TRACE(::testing::PrintToString(onek));
        std::vector<std::string> args = onek;
        args.insert(args.end(), {"-key", "sinirda.key"});
        EXPECT_EQ(dogrula(args).durum, 0);
        args.back() = "buyuk.key";
        Sonuc s = dogrula(args);
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, cok_buyuk);
    }
    // No /dev/zero on Windows; a sanitizer build cannot start within an address-space limit.
    const calistirici::Ayar sinirli{.bellek_siniri = rlim_t{64} << 20};
    if (std::getenv("IMZALA_WINDOWS") || dogrula({"-h"}, sinirli).durum != 0) return;
    Sonuc s = dogrula({"-key", "/dev/zero"}, sinirli);
    EXPECT_EQ(s.durum, 1);
    EXPECT_EQ(s.hata, "hata: /dev/zero cok buyuk: anahtar dosyasi en cok 65536 bayt olur\n");
}

// However little memory there is, a check either answers or fails with a "hata:" line.
TEST_F(Dogrula, RunningOutOfMemoryIsAFailureLikeAnyOther) {
    if (std::getenv("IMZALA_WINDOWS")) GTEST_SKIP() << "address-space limits are POSIX";
    yaz("p.exe", std::string(3 << 20, 'x'));
    ASSERT_EQ(imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"}).durum, 0);
    auto baslar = [&](rlim_t sinir) {
        return dogrula({"-h"}, {.bellek_siniri = sinir}).durum == 0;
    };
    if (!baslar(rlim_t{64} << 20))
        GTEST_SKIP() << "the tool cannot start within an address-space limit (a sanitizer build)";
    bellek_taramasi(baslar, [&](rlim_t sinir) {
        return std::vector<Sonuc>{dogrula(
            {"-acik", acik, "-key", "k.key", "-manifest", "m.json", "-dosya", "p.exe", "-eklenti="},
            {.bellek_siniri = sinir})};
    });
}

TEST_F(Dogrula, EachFailureSaysWhatDoesNotMatch) {
    const std::string manifest = oku("m.json"), aciklama_imzasi = oku("ai.json");
    const std::string baska_acik = kahin::base64(kahin::acik_anahtar(std::string(32, '\x07')));
    const std::vector<std::string> manifest_args = {"-acik",  acik,    "-manifest", "m.json",
                                                    "-dosya", "p.exe", "-eklenti",  "ornek"};
    const std::vector<std::string> aciklama_args = {
        "-acik", acik, "-imza", "ai.json", "-aciklama", "aciklama.json", "-eklenti", "ornek"};
    const std::string degisik_ozet = kahin::sha256_hex(kEklentiIcerigi + "!");
    const Hatali durumlar[] = {
        {"plugin rebuilt after signing", "p.exe", kEklentiIcerigi + "!", manifest_args,
         "hata: sha256 uyusmuyor: manifestte \"" + kahin::sha256_hex(kEklentiIcerigi) +
             "\", eklenti dosyasinin ozeti " + degisik_ozet +
             " (dosya imzadan sonra degismis ya da baska bir dosya)\n"},
        {"version edited by hand", "m.json", degistir(manifest, "1.2.0", "1.2.1"), manifest_args,
         kManifestImzaYok},
        {"start at launch turned on by hand", "m.json",
         degistir(manifest, "\"acilis\": false", "\"acilis\": true"), manifest_args,
         kManifestImzaYok},
        {"description signature put into the manifest", "m.json",
         degistir(manifest, imza_uyesi(manifest), imza_uyesi(aciklama_imzasi)), manifest_args,
         kManifestImzaYok},
        {"manifest signature put into the description document", "ai.json",
         degistir(aciklama_imzasi, imza_uyesi(aciklama_imzasi), imza_uyesi(manifest)),
         aciklama_args, kAciklamaImzaYok},
        {"another public key",
         "",
         "",
         {"-acik", baska_acik, "-manifest", "m.json", "-dosya", "p.exe", "-eklenti", "ornek"},
         kManifestImzaYok},
        {"a key file of another key beside the host's",
         "",
         "",
         {"-acik", baska_acik, "-key", "k.key", "-manifest", "m.json", "-dosya", "p.exe",
          "-eklenti", "ornek"},
         "hata: acik anahtar uyusmuyor: anahtar dosyasinin acik anahtari " + acik + ", beklenen " +
             baska_acik + "\n"},
        {"another plugin key expected",
         "",
         "",
         {"-acik", acik, "-manifest", "m.json", "-dosya", "p.exe", "-eklenti", "baska"},
         "hata: eklenti anahtari uyusmuyor: manifestte \"ornek\", beklenen \"baska\"\n"},
        {"description edited after signing", "aciklama.json", kAciklamaIcerigi + " ", aciklama_args,
         "hata: ozet uyusmuyor: aciklama imzasinda \"" + kahin::sha256_hex(kAciklamaIcerigi) +
             "\", aciklama dosyasinin ozeti " + kahin::sha256_hex(kAciklamaIcerigi + " ") +
             " (dosya imzadan sonra degismis ya da baska bir dosya)\n"},
        {"description checked for another plugin key",
         "",
         "",
         {"-acik", acik, "-key", "k.key", "-imza", "ai.json", "-aciklama", "aciklama.json",
          "-eklenti", "orn"},
         "hata: imza dogrulanamadi: aciklama bu acik anahtarla \"orn\" eklentisi icin "
         "imzalanmamis\n"},
        {"manifest cut short", "m.json", manifest.substr(0, manifest.size() - 1), manifest_args,
         "hata: manifest gecersiz: JSON olarak okunamadi (satir 8, sutun 1)\n"},
        {"manifest with a member twice", "m.json", degistir(manifest, "{", "{\"surum\": \"9\","),
         manifest_args, "hata: manifest gecersiz: \"surum\" uyesi birden cok kez var\n"},
        {"description document given as the manifest",
         "",
         "",
         {"-acik", acik, "-manifest", "ai.json", "-dosya", "p.exe", "-eklenti", "ornek"},
         "hata: manifest gecersiz: bilinmeyen uye \"ozet\"\n"},
        {"manifest given as the description document",
         "",
         "",
         {"-acik", acik, "-imza", "m.json", "-aciklama", "aciklama.json", "-eklenti", "ornek"},
         "hata: aciklama imzasi gecersiz: bilinmeyen uye \"acilis\"\n"},
        {"plugin given as the manifest",
         "buyuk.exe",
         std::string((1 << 20) + 1, 'M'),
         {"-acik", acik, "-manifest", "buyuk.exe", "-dosya", "p.exe", "-eklenti", "ornek"},
         "hata: buyuk.exe cok buyuk: belge en cok 1048576 bayt olur\n"},
        {"public key text cut short",
         "",
         "",
         {"-acik", acik.substr(0, 43), "-manifest", "m.json", "-dosya", "p.exe", "-eklenti",
          "ornek"},
         "hata: acik anahtar gecersiz: illegal base64 data at input byte 40\n"},
        {"document path came out empty",
         "",
         "",
         {"-key", "k.key", "-manifest", "", "-dosya", "p.exe"},
         "hata: -manifest degeri bos: manifestin yolu gerekli\n"},
        {"missing manifest",
         "",
         "",
         {"-acik", acik, "-manifest", "yok.json", "-dosya", "p.exe", "-eklenti", "ornek"},
         "hata: open yok.json: ",
         true},
        {"missing plugin",
         "",
         "",
         {"-acik", acik, "-manifest", "m.json", "-dosya", "yok.exe", "-eklenti", "ornek"},
         "hata: open yok.exe: ",
         true},
        {"missing key file",
         "",
         "",
         {"-acik", acik, "-key", "yok.key", "-manifest", "m.json", "-dosya", "p.exe", "-eklenti",
          "ornek"},
         "hata: open yok.key: ",
         true},
        {"missing description",
         "",
         "",
         {"-acik", acik, "-imza", "ai.json", "-aciklama", "yok.json", "-eklenti", "ornek"},
         "hata: open yok.json: ",
         true},
    };
    reddedilir(durumlar);
}

// A description signed for the empty plugin key stays checkable: the option is given, empty.
TEST_F(Dogrula, EmptyPluginKeyGivenExplicitlyVerifies) {
    ASSERT_EQ(
        imzala({"-key", "k.key", "-eklenti=", "-aciklama", "aciklama.json", "-cikti", "bos.json"})
            .durum,
        0);
    for (const std::vector<std::string>& eklenti :
         {std::vector<std::string>{"-eklenti="}, std::vector<std::string>{"-eklenti", ""}}) {
        std::vector<std::string> args = {"-acik",    acik,        "-imza",
                                         "bos.json", "-aciklama", "aciklama.json"};
        args.insert(args.end(), eklenti.begin(), eklenti.end());
        Sonuc s = dogrula(args);
        EXPECT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(s.cikti, "aciklama imzasi dogru: eklenti \"\"\n");
    }
    // Given empty, the value counts everywhere: it is the key checked or compared.
    const Hatali durumlar[] = {
        {"description for another key",
         "",
         "",
         {"-acik", acik, "-imza", "ai.json", "-aciklama", "aciklama.json", "-eklenti="},
         "hata: imza dogrulanamadi: aciklama bu acik anahtarla \"\" eklentisi icin "
         "imzalanmamis\n"},
        {"manifest for another key",
         "",
         "",
         {"-acik", acik, "-manifest", "m.json", "-dosya", "p.exe", "-eklenti="},
         "hata: eklenti anahtari uyusmuyor: manifestte \"ornek\", beklenen \"\"\n"},
    };
    reddedilir(durumlar);
}

// The step a CI job takes before signing: the key file must give the host's public key, with the
// white space a secret or a setting carries around it (a line end, CR LF from a file edited on
// Windows, a space) on either side. A mismatch names both public keys and nothing of the seed.
TEST_F(Dogrula, AKeyFileIsCheckedAgainstTheHostsKey) {
    const std::string tohum = oku("k.key");
    const std::string baska_tohum = kahin::base64(std::string(32, '\x05'));
    const std::string baska_acik = kahin::base64(kahin::acik_anahtar(std::string(32, '\x05')));
    yaz("baska.key", baska_tohum + "\n");
    auto uyusmuyor = [](const std::string& dosyadaki, const std::string& beklenen) {
        return "hata: acik anahtar uyusmuyor: anahtar dosyasinin acik anahtari " + dosyadaki +
               ", beklenen " + beklenen + "\n";
    };
    // A wrong key drawn at random differs from the host's in every byte but by chance: the seeds
    // here give public keys that agree with the host's in one byte, the first or the last, so
    // that a comparison of part of the key passes them.
    const std::string acik_bayt = kahin::base64_coz(acik);
    auto bayti_ortak = [&](std::size_t konum) {
        std::string t(32, '\0');
        for (std::uint32_t sayac = 1;; ++sayac) {
            std::memcpy(t.data(), &sayac, sizeof sayac);
            const std::string a = kahin::acik_anahtar(t);
            if (a[konum] == acik_bayt[konum] && a != acik_bayt) return t;
        }
    };
    const std::string bas_tohum = bayti_ortak(0), son_tohum = bayti_ortak(31);
    const std::string bas_acik = kahin::base64(kahin::acik_anahtar(bas_tohum));
    const std::string son_acik = kahin::base64(kahin::acik_anahtar(son_tohum));
    struct Durum {
        const char* ad;
        std::string anahtar_metni, acik_metni;
        std::string hata;  // none when the key file gives the public key
    };
    const Durum durumlar[] = {
        {"as generated", tohum, acik, ""},
        {"public key line with its LF", tohum, acik + "\n", ""},
        {"public key with CR LF", tohum, acik + "\r\n", ""},
        {"public key between spaces", tohum, " " + acik + " ", ""},
        {"public key after a line end", tohum, "\r\n" + acik, ""},
        {"key file with LF", tohum + "\n", acik, ""},
        {"key file with CR LF", tohum + "\r\n", acik + "\r\n", ""},
        {"key file between spaces", " " + tohum + " ", acik + "\n", ""},
        {"key file of 64 bytes", oku("k64.key") + "\r\n", acik, ""},
        {"another public key", tohum, baska_acik, uyusmuyor(acik, baska_acik)},
        {"another public key with CR LF", tohum + "\r\n", baska_acik + "\r\n",
         uyusmuyor(acik, baska_acik)},
        {"another key file", baska_tohum + " ", acik + "\n", uyusmuyor(baska_acik, acik)},
        {"a key file whose public key shares the first byte", kahin::base64(bas_tohum), acik,
         uyusmuyor(bas_acik, acik)},
        {"a key file whose public key shares the last byte", kahin::base64(son_tohum), acik,
         uyusmuyor(son_acik, acik)},
        {"a public key that shares the first byte", tohum, bas_acik, uyusmuyor(acik, bas_acik)},
        {"a public key that shares the last byte", tohum, son_acik, uyusmuyor(acik, son_acik)},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        yaz("d.key", d.anahtar_metni);
        Sonuc s = dogrula({"-key", "d.key", "-acik", d.acik_metni});
        EXPECT_EQ(s.durum, d.hata.empty() ? 0 : 1);
        EXPECT_EQ(s.cikti, d.hata.empty() ? "anahtar dogru: acik anahtar " + acik + "\n" : "");
        EXPECT_EQ(s.hata, d.hata);
        for (const std::string& gizli :
             {tohum, baska_tohum, kahin::base64(bas_tohum), kahin::base64(son_tohum)})
            for (std::size_t i = 0; i + 8 <= gizli.size(); ++i)
                EXPECT_EQ(s.hata.find(gizli.substr(i, 8)), std::string::npos) << i;
    }
    // What cannot be a key is refused as in a document check, before any comparison.
    const Hatali hatalilar[] = {
        {"public key cut short",
         "",
         "",
         {"-key", "k.key", "-acik", acik.substr(0, 43)},
         "hata: acik anahtar gecersiz: illegal base64 data at input byte 40\n"},
        {"missing key file",
         "",
         "",
         {"-key", "yok.key", "-acik", acik},
         "hata: open yok.key: ",
         true},
        {"key file of another length",
         "",
         "",
         {"-key", "m.json", "-acik", acik},
         "hata: illegal base64 data at input byte 0\n"},
    };
    reddedilir(hatalilar);
}

// A check without what it needs would answer another question, a manifest passing for any
// plugin key among them: each ends as a command-line error, naming every option it lacks.
TEST_F(Dogrula, ACheckNamesWhatItIsMissing) {
    const std::string manifest_icin =
        " (manifest denetimi icin -acik ya da -key, -dosya ve -eklenti gerekli";
    const std::string aciklama_icin =
        " (aciklama denetimi icin -acik ya da -key, -aciklama ve -eklenti gerekli";
    const std::string bos_eklenti = "; bos eklenti anahtari icin -eklenti=";
    const std::string belge_yok =
        "eksik secenek: -manifest ya da -imza (-dosya, -aciklama ve -eklenti bir belgenin "
        "denetimi icindir)\n";
    struct Durum {
        std::vector<std::string> args;
        std::string mesaj;
    };
    const Durum durumlar[] = {
        {{}, ""},
        {{"--"}, ""},
        {{"-acik", acik, "-manifest", "m.json", "-dosya", "p.exe"},
         "eksik secenek: -eklenti" + manifest_icin + bos_eklenti + ")\n"},
        {{"-acik", acik, "-manifest", "m.json", "-eklenti", "ornek"},
         "eksik secenek: -dosya" + manifest_icin + ")\n"},
        {{"-manifest", "m.json", "-dosya", "p.exe", "-eklenti", "ornek"},
         "eksik secenek: -acik" + manifest_icin + ")\n"},
        {{"-key", "k.key", "-manifest", "m.json", "-dosya", "p.exe"},
         "eksik secenek: -eklenti" + manifest_icin + bos_eklenti + ")\n"},
        {{"-manifest", "m.json"},
         "eksik secenek: -acik, -dosya, -eklenti" + manifest_icin + bos_eklenti + ")\n"},
        {{"-acik", acik, "-imza", "ai.json", "-aciklama", "aciklama.json"},
         "eksik secenek: -eklenti" + aciklama_icin + bos_eklenti + ")\n"},
        {{"-acik", acik, "-imza", "ai.json", "-eklenti", "ornek"},
         "eksik secenek: -aciklama" + aciklama_icin + ")\n"},
        {{"-key", "k.key", "-imza", "ai.json", "-eklenti="},
         "eksik secenek: -aciklama" + aciklama_icin + ")\n"},
        {{"-acik", acik},
         "eksik secenek: -manifest, -imza ya da -key (-acik ile bir belge ya da bir anahtar "
         "dosyasi denetlenir)\n"},
        {{"-dosya", "p.exe"}, belge_yok},
        {{"-key", "k.key", "-eklenti="}, belge_yok},
        {{"-key", "k.key", "-acik", acik, "-dosya", "p.exe"}, belge_yok},
        {{"-acik", acik, "-aciklama", "aciklama.json", "-eklenti", "ornek"}, belge_yok},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.args));
        komut_satiri_hatasi(dogrula(d.args), d.mesaj);
    }
}

// An option that the check asked for does not read was meant for another check, and two
// documents are two checks: a run that went on would answer a question nobody asked (before,
// -dosya beside -imza was ignored, and two documents ended with status 1). Each is a command-line
// error naming the option, whatever the other options are and whether the files exist.
TEST_F(Dogrula, AnOptionTheCheckDoesNotReadIsACommandLineError) {
    const std::string iki_belge =
        "-manifest ve -imza birlikte verildi: her calisma tek belgeyi dogrular\n";
    struct Durum {
        std::vector<std::string> args;
        std::string mesaj;
    };
    const Durum durumlar[] = {
        {{"-acik", acik, "-manifest", "m.json", "-imza", "ai.json"}, iki_belge},
        {{"-acik", acik, "-eklenti", "ornek", "-manifest", "m.json", "-dosya", "p.exe", "-imza",
          "ai.json", "-aciklama", "aciklama.json"},
         iki_belge},
        {{"-key", "k.key", "-imza", "yok.json", "-manifest", "yok.json"}, iki_belge},
        {{"-acik", acik, "-eklenti", "ornek", "-imza", "ai.json", "-aciklama", "aciklama.json",
          "-dosya", "p.exe"},
         "-dosya aciklama denetiminde kullanilmaz\n"},
        {{"-dosya", "p.exe", "-acik", acik, "-eklenti", "ornek", "-imza", "ai.json", "-aciklama",
          "aciklama.json"},
         "-dosya aciklama denetiminde kullanilmaz\n"},
        {{"-key", "k.key", "-eklenti=", "-imza", "yok.json", "-dosya", "yok.exe"},
         "-dosya aciklama denetiminde kullanilmaz\n"},
        {{"-acik", acik, "-eklenti", "ornek", "-manifest", "m.json", "-dosya", "p.exe", "-aciklama",
          "aciklama.json"},
         "-aciklama manifest denetiminde kullanilmaz\n"},
        {{"-acik", acik, "-manifest", "m.json", "-aciklama", "aciklama.json"},
         "-aciklama manifest denetiminde kullanilmaz\n"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.args));
        komut_satiri_hatasi(dogrula(d.args), d.mesaj);
    }
}

// A downloaded release file: the signature over the list of digests first, then the named file
// against its line. Each tampering a mirror or an attacker can make ends with one line, status 1
// and nothing on standard output, whatever else in the list still matches.
TEST_F(Dogrula, ADownloadIsCheckedAgainstTheSignedList) {
    const std::string deb = "imzala_1.0.0_amd64.deb", deb_icerigi = "!<arch>\ndebian";
    const std::string tgz = "imzala-1.0.0-source.tar.gz", tgz_icerigi = std::string("\x1f\x8b", 2);
    auto satir = [](const std::string& icerik, const std::string& ad) {
        return kahin::sha256_hex(icerik) + "  " + ad + "\n";
    };
    const std::string liste = satir(deb_icerigi, deb) + satir(tgz_icerigi, tgz);
    yaz(deb, deb_icerigi);
    yaz(tgz, tgz_icerigi);
    yaz("SHA256SUMS", liste);
    ASSERT_EQ(imzala({"-key", "k.key", "-eklenti", "imzala-surum", "-aciklama", "SHA256SUMS",
                      "-cikti", "SHA256SUMS.imza.json"})
                  .durum,
              0);
    // Another key, and the genuine key's signature for another plugin key.
    ASSERT_EQ(imzala({"-uret", "baska.key"}).durum, 0);
    ASSERT_EQ(imzala({"-key", "baska.key", "-eklenti", "imzala-surum", "-aciklama", "SHA256SUMS",
                      "-cikti", "baska.imza.json"})
                  .durum,
              0);
    ASSERT_EQ(imzala({"-key", "k.key", "-eklenti", "ornek", "-aciklama", "SHA256SUMS", "-cikti",
                      "ornek.imza.json"})
                  .durum,
              0);
    const std::string imza = oku("SHA256SUMS.imza.json");
    auto args = [&](const std::string& indirilen, const std::string& imza_yolu) {
        return std::vector<std::string>{"-acik",        acik,      "-ozetler",   "SHA256SUMS",
                                        "-ozet-imzasi", imza_yolu, "-indirilen", indirilen};
    };
    const auto deb_args = args(deb, "SHA256SUMS.imza.json");
    for (const std::string& ad : {deb, tgz}) {
        Sonuc s = dogrula(args(ad, "SHA256SUMS.imza.json"));
        EXPECT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(s.cikti,
                  "indirilen dosya dogru: \"" + ad + "\", imzali \"SHA256SUMS\" listesinde\n");
        EXPECT_EQ(s.hata, "");
    }

    const std::string degisik = deb_icerigi + "x";
    const std::string ozet_farki = "hata: ozet uyusmuyor: imzada \"" + kahin::sha256_hex(liste) +
                                   "\", \"SHA256SUMS\" dosyasinin ozeti ";
    auto liste_degisti = [&](const std::string& yeni) {
        return ozet_farki + kahin::sha256_hex(yeni) + " (liste imzadan sonra degismis)\n";
    };
    const std::string eklenen = liste + satir("ek", "imzala-ek.bin");
    const std::string duzenlenen = satir(degisik, deb) + satir(tgz_icerigi, tgz);
    std::string crlf = liste;
    for (std::size_t i = crlf.find('\n'); i != std::string::npos; i = crlf.find('\n', i + 2))
        crlf.insert(i, "\r");
    const std::string tekrarli_uye =
        degistir(imza, "{\n", "{\n  \"imza\": \"" + imza_uyesi(oku("baska.imza.json")) + "\",\n");
    const std::string yok = "hata: \"" + deb +
                            "(1).deb\" \"SHA256SUMS\" listesinde yok: surumun "
                            "dosyasi degil ya da baska adla kaydedilmis (dosyayi listedeki adiyla, "
                            "bulundugu klasorde verin)\n";
    const Hatali durumlar[] = {
        {"a changed byte", deb, degisik, deb_args,
         "hata: ozet uyusmuyor: \"" + deb + "\" dosyasinin ozeti " + kahin::sha256_hex(degisik) +
             ", \"SHA256SUMS\" listesinde " + kahin::sha256_hex(deb_icerigi) +
             " (dosya bozuk ya da degistirilmis)\n"},
        {"a line added to the list", "SHA256SUMS", eklenen, deb_args, liste_degisti(eklenen)},
        {"a file replaced with its line edited", "SHA256SUMS", duzenlenen, deb_args,
         liste_degisti(duzenlenen)},
        {"the list with CR LF line ends", "SHA256SUMS", crlf, deb_args, liste_degisti(crlf)},
        {"the list emptied", "SHA256SUMS", "", deb_args, liste_degisti("")},
        {"another signer", "", "", args(deb, "baska.imza.json"),
         "hata: imza dogrulanamadi: \"SHA256SUMS\" bu acik anahtarla \"imzala-surum\" icin "
         "imzalanmamis\n"},
        {"signed for another plugin key", "", "", args(deb, "ornek.imza.json"),
         "hata: imza dogrulanamadi: \"SHA256SUMS\" bu acik anahtarla \"imzala-surum\" icin "
         "imzalanmamis\n"},
        {"a signature member given twice", "SHA256SUMS.imza.json", tekrarli_uye, deb_args,
         "hata: aciklama imzasi gecersiz: \"imza\" uyesi birden cok kez var\n"},
        {"the signature missing", "", "", args(deb, "yok.imza.json"),
         "hata: open yok.imza.json: ", true},
        {"a file saved under another name", "", "", args(deb + "(1).deb", "SHA256SUMS.imza.json"),
         yok},
        {"the list's line for a file that is not there", "", "",
         args(tgz + ".yok", "SHA256SUMS.imza.json"),
         "hata: \"" + tgz +
             ".yok\" \"SHA256SUMS\" listesinde yok: surumun dosyasi degil ya da "
             "baska adla kaydedilmis (dosyayi listedeki adiyla, bulundugu klasorde verin)\n"},
    };
    reddedilir(durumlar);
    // The renamed copy beside the genuine file is still not the genuine one.
    yaz(deb + "(1).deb", degisik);
    reddedilir(std::span(durumlar).subspan(9, 1));
    // The list missing, and the file named in it missing.
    fs::remove(dizin / deb);
    const Hatali eksik_dosyalar[] = {
        {"the file named missing", "", "", deb_args, "hata: open " + deb + ": ", true},
    };
    reddedilir(eksik_dosyalar);
    fs::rename(dizin / "SHA256SUMS", dizin / "SHA256SUMS.eski");
    const Hatali liste_yok[] = {
        {"the list missing", "", "", args(tgz, "SHA256SUMS.imza.json"),
         "hata: open SHA256SUMS: ", true},
    };
    reddedilir(liste_yok);
}

// The download check takes its own options and -acik, all of them, and no other check's: a key
// file is the owners', never a downloader's.
TEST_F(Dogrula, ADownloadCheckNamesWhatItLacksOrDoesNotUse) {
    const std::string gerekli =
        " (indirme denetimi icin -acik, -ozetler, -ozet-imzasi ve -indirilen gerekli)\n";
    const std::string yeter = " indirme denetiminde kullanilmaz\n";
    const std::vector<std::string> tam = {"-acik",        acik, "-ozetler",   "S",
                                          "-ozet-imzasi", "I",  "-indirilen", "D"};
    auto ile = [&](std::vector<std::string> ek) {
        std::vector<std::string> args = tam;
        args.insert(args.end(), ek.begin(), ek.end());
        return args;
    };
    struct Durum {
        std::vector<std::string> args;
        std::string mesaj;
    };
    const Durum durumlar[] = {
        {{"-indirilen", "D"}, "eksik secenek: -acik, -ozetler, -ozet-imzasi" + gerekli},
        {{"-acik", acik, "-ozetler", "S"}, "eksik secenek: -ozet-imzasi, -indirilen" + gerekli},
        {{"-key", "k.key", "-ozetler", "S", "-ozet-imzasi", "I", "-indirilen", "D"},
         "-key" + yeter},
        {ile({"-key", "k.key"}), "-key" + yeter},
        {ile({"-manifest", "m.json"}),
         "-manifest ve -ozetler birlikte verildi: her calisma tek belgeyi dogrular\n"},
        {ile({"-dosya", "p.exe"}), "-dosya" + yeter},
        {ile({"-imza", "ai.json"}),
         "-imza ve -ozetler birlikte verildi: her calisma tek belgeyi dogrular\n"},
        {ile({"-aciklama", "aciklama.json"}), "-aciklama" + yeter},
        {ile({"-eklenti", "imzala-surum"}), "-eklenti" + yeter},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.args));
        komut_satiri_hatasi(dogrula(d.args), d.mesaj);
    }
    for (const char* secenek : {"-ozetler", "-ozet-imzasi", "-indirilen"}) {
        std::vector<std::string> args = tam;
        *std::next(std::find(args.begin(), args.end(), secenek)) = "";
        Sonuc s = dogrula(args);
        EXPECT_EQ(s.durum, 1);
        EXPECT_TRUE(s.hata.starts_with("hata: " + std::string(secenek) + " degeri bos: "))
            << s.hata;
    }
}

// Standard input is read where any input names /dev/stdin, on Windows too: from a pipe, or from
// a file redirected in, read from its start. A key piped or redirected signs the same bytes as
// the key file, and each of dogrula's inputs is read so as well.
TEST_F(Dogrula, EveryInputReadsStandardInputAsDevStdin) {
    const std::string manifest = oku("m.json"), aciklama_imzasi = oku("ai.json");
    const std::string manifest_dogru =
        "manifest dogru: eklenti \"ornek\", surum \"1.2.0\", acilis hayir\n";
    const std::string aciklama_dogru = "aciklama imzasi dogru: eklenti \"ornek\"\n";
    yaz("crlf.key", "\r\n" + oku("k.key") + "\r\n");
    struct Durum {
        bool imzala_mi;
        std::vector<std::string> args;
        std::string girdi;
        std::string cikti;
    };
    const Durum durumlar[] = {
        {true,
         {"-key", "/dev/stdin", "-eklenti", "ornek", "-surum", "1.2.0", "-dosya", "p.exe", "-cikti",
          "s.json"},
         "k.key",
         ""},
        {true,
         {"-key", "/dev/stdin", "-eklenti", "ornek", "-surum", "1.2.0", "-dosya", "p.exe", "-cikti",
          "s.json"},
         "crlf.key",
         ""},
        {true,
         {"-key", "/dev/stdin", "-eklenti", "ornek", "-aciklama", "aciklama.json", "-cikti",
          "s.json"},
         "k64.key",
         ""},
        {true,
         {"-key", "k.key", "-eklenti", "ornek", "-surum", "1.2.0", "-dosya", "/dev/stdin", "-cikti",
          "s.json"},
         "p.exe",
         ""},
        {true,
         {"-key", "k.key", "-eklenti", "ornek", "-aciklama", "/dev/stdin", "-cikti", "s.json"},
         "aciklama.json",
         ""},
        {false, {"-key", "/dev/stdin"}, "k.key", acik_satiri},
        {false,
         {"-key", "/dev/stdin", "-acik", acik},
         "crlf.key",
         "anahtar dogru: acik anahtar " + acik + "\n"},
        {false,
         {"-acik", acik, "-manifest", "/dev/stdin", "-dosya", "p.exe", "-eklenti", "ornek"},
         "m.json",
         manifest_dogru},
        {false,
         {"-acik", acik, "-key", "/dev/stdin", "-manifest", "m.json", "-dosya", "p.exe", "-eklenti",
          "ornek"},
         "k.key",
         manifest_dogru},
        {false,
         {"-acik", acik, "-manifest", "m.json", "-dosya", "/dev/stdin", "-eklenti", "ornek"},
         "p.exe",
         manifest_dogru},
        {false,
         {"-acik", acik, "-imza", "/dev/stdin", "-aciklama", "aciklama.json", "-eklenti", "ornek"},
         "ai.json",
         aciklama_dogru},
        {false,
         {"-acik", acik, "-imza", "ai.json", "-aciklama", "/dev/stdin", "-eklenti", "ornek"},
         "aciklama.json",
         aciklama_dogru},
    };
    for (const Durum& d : durumlar) {
        for (const bool borudan : {true, false}) {
            SCOPED_TRACE(::testing::PrintToString(d.args) + " < " + d.girdi +
                         (borudan ? " through a pipe" : " redirected"));
            fs::remove(dizin / "s.json");
            calistirici::Ayar ayar;
            if (borudan)
                ayar.girdi = oku(d.girdi);
            else
                ayar.girdi_dosyasi = (dizin / d.girdi).string();
            Sonuc s = d.imzala_mi ? imzala(d.args, ayar) : dogrula(d.args, ayar);
            EXPECT_EQ(s.durum, 0) << s.hata;
            if (!d.imzala_mi) {
                EXPECT_EQ(s.cikti, d.cikti);
                EXPECT_EQ(s.hata, "");
                continue;
            }
            const bool aciklama = std::find(d.args.begin(), d.args.end(), "-surum") == d.args.end();
            EXPECT_EQ(oku("s.json"), aciklama ? aciklama_imzasi : manifest);
        }
    }
}

// Standard input keeps the bounds and protections of a named file: a key file past the bound is
// refused at it, a file redirected in is read whole, and a signed document never takes the place
// of the key file it was signed with.
TEST_F(Dogrula, StandardInputIsBoundedAndProtectedAsAFile) {
    yaz("buyuk.key", oku("k.key") + std::string(65536, ' '));
    const std::string cok_buyuk =
        "hata: /dev/stdin cok buyuk: anahtar dosyasi en cok 65536 bayt olur\n";
    for (const bool borudan : {true, false}) {
        SCOPED_TRACE(borudan ? "through a pipe" : "redirected");
        calistirici::Ayar ayar;
        if (borudan)
            ayar.girdi = oku("buyuk.key");
        else
            ayar.girdi_dosyasi = (dizin / "buyuk.key").string();
        for (const bool imzala_mi : {true, false}) {
            Sonuc s =
                imzala_mi
                    ? imzala({"-key", "/dev/stdin", "-dosya", "p.exe", "-cikti", "s.json"}, ayar)
                    : dogrula({"-key", "/dev/stdin", "-acik", acik}, ayar);
            EXPECT_EQ(s.durum, 1);
            EXPECT_EQ(s.hata, cok_buyuk);
        }
    }
    // Whatever the caller read of the file before, the whole file is the key.
    for (const bool imzala_mi : {true, false}) {
        const calistirici::Ayar yarisi_okunmus{.girdi_dosyasi = (dizin / "k.key").string(),
                                               .girdi_okunmus = 22};
        Sonuc s = imzala_mi ? imzala({"-key", "/dev/stdin", "-eklenti", "ornek", "-surum", "1.2.0",
                                      "-dosya", "p.exe", "-cikti", "s.json"},
                                     yarisi_okunmus)
                            : dogrula({"-key", "/dev/stdin", "-acik", acik}, yarisi_okunmus);
        EXPECT_EQ(s.durum, 0) << s.hata;
        if (imzala_mi) {
            EXPECT_EQ(oku("s.json"), oku("m.json"));
        }
    }
    const std::string anahtar = oku("k.key");
    Sonuc s = imzala({"-key", "/dev/stdin", "-dosya", "p.exe", "-cikti", "k.key"},
                     {.girdi_dosyasi = (dizin / "k.key").string()});
    EXPECT_EQ(s.durum, 1);
    EXPECT_EQ(s.hata, "hata: -cikti k.key: -key ile ayni dosya; girdinin ustune yazilmaz\n");
    EXPECT_EQ(oku("k.key"), anahtar);
}

// What a cmd recipe does on Windows: the secret echoed into a pipe that cmd makes, or a file that
// cmd redirects in, reaches both executables through /dev/stdin, and a wrong key still fails the
// run.
TEST_F(Dogrula, CmdPipesAndRedirectsReachDevStdin) {
    if (!windows_mu()) GTEST_SKIP() << "cmd is the Windows shell";
    auto windows_yolu = [](std::string yol) {
        std::replace(yol.begin(), yol.end(), '/', '\\');
        return "Z:" + yol;
    };
    const std::string imzala_exe = windows_yolu(imzala_komutu.back());
    const std::string dogrula_exe = windows_yolu(komut.back());
    const std::string tohum = oku("k.key");
    const std::string baska_tohum = kahin::base64(std::string(32, '\x05'));
    const std::string baska_acik = kahin::base64(kahin::acik_anahtar(std::string(32, '\x05')));
    const std::string imzalama = imzala_exe +
                                 " -key /dev/stdin -eklenti ornek -surum 1.2.0 -dosya p.exe "
                                 "-cikti s.json";
    struct Durum {
        std::string satir;
        int durum;
        std::string cikti;
    };
    const std::string dogru = "anahtar dogru: acik anahtar " + acik + "\n";
    const Durum durumlar[] = {
        {"echo " + tohum + "| " + imzalama, 0, "manifest yazildi: s.json\n"},
        {imzalama + " < k.key", 0, "manifest yazildi: s.json\n"},
        {"echo " + tohum + "| " + dogrula_exe + " -key /dev/stdin -acik " + acik, 0, dogru},
        {dogrula_exe + " -key /dev/stdin -acik " + acik + " < k.key", 0, dogru},
        {"type k.key | " + dogrula_exe + " -key /dev/stdin", 0, acik_satiri},
        {"echo " + baska_tohum + "| " + dogrula_exe + " -key /dev/stdin -acik " + acik, 1, ""},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.satir);
        fs::remove(dizin / "s.json");
        Sonuc s =
            calistirici::calistir({"wine", "cmd", "/c", d.satir}, {}, {.dizin = dizin.string()});
        EXPECT_EQ(s.durum, d.durum) << s.hata;
        EXPECT_EQ(s.cikti, d.cikti);
        if (d.durum == 1) {
            EXPECT_EQ(s.hata, "hata: acik anahtar uyusmuyor: anahtar dosyasinin acik anahtari " +
                                  baska_acik + ", beklenen " + acik + "\n");
        }
        if (d.satir.starts_with(imzalama) || d.satir.ends_with(imzalama)) {
            EXPECT_EQ(oku("s.json"), oku("m.json"));
        }
    }
}

// A release script's variable that came out empty: the option was given, so the run is the job it
// names, and fails naming the option, never falling back to printing the key.
TEST_F(Dogrula, AnOptionGivenEmptyIsNamed) {
    const std::string manifest = "hata: -manifest degeri bos: manifestin yolu gerekli\n";
    const Hatali durumlar[] = {
        {"empty manifest and plugin",
         "",
         "",
         {"-key", "k.key", "-manifest", "", "-dosya", ""},
         manifest},
        {"empty manifest joined", "", "", {"-key", "k.key", "-manifest="}, manifest},
        {"empty manifest, two dashes", "", "", {"-key", "k.key", "--manifest="}, manifest},
        {"empty plugin",
         "",
         "",
         {"-key", "k.key", "-manifest", "m.json", "-dosya", ""},
         "hata: -dosya degeri bos: eklenti dosyasinin yolu gerekli\n"},
        {"empty plugin alone",
         "",
         "",
         {"-key", "k.key", "-dosya="},
         "hata: -dosya degeri bos: eklenti dosyasinin yolu gerekli\n"},
        {"empty signature document",
         "",
         "",
         {"-key", "k.key", "-imza", ""},
         "hata: -imza degeri bos: aciklama imzasinin yolu gerekli\n"},
        {"empty description",
         "",
         "",
         {"-key", "k.key", "-aciklama", ""},
         "hata: -aciklama degeri bos: aciklama dosyasinin yolu gerekli\n"},
        {"empty description beside the signature",
         "",
         "",
         {"-acik", acik, "-imza", "ai.json", "-aciklama", "", "-eklenti", "ornek"},
         "hata: -aciklama degeri bos: aciklama dosyasinin yolu gerekli\n"},
        {"empty public key",
         "",
         "",
         {"-key", "k.key", "-acik", ""},
         "hata: -acik degeri bos: acik anahtar metni gerekli\n"},
        {"empty public key with a manifest",
         "",
         "",
         {"-acik=", "-manifest", "m.json", "-dosya", "p.exe"},
         "hata: -acik degeri bos: acik anahtar metni gerekli\n"},
        {"empty key file",
         "",
         "",
         {"-acik", acik, "-key", "", "-manifest", "m.json", "-dosya", "p.exe"},
         "hata: -key degeri bos: anahtar dosyasinin yolu gerekli\n"},
        {"an empty value given last counts",
         "",
         "",
         {"-acik", acik, "-manifest", "m.json", "-dosya", "p.exe", "-manifest="},
         manifest},
    };
    reddedilir(durumlar);
}

// A plugin key that is not UTF-8 is none a host can read from a manifest, so no answer about it
// holds for the host: dogrula refuses it before it reads anything, even where the signature
// itself is sound, as for this description signed by another signer.
TEST_F(Dogrula, APluginKeyThatIsNotUtf8IsRefused) {
    if (windows_mu())
        GTEST_SKIP() << "a Windows command line is UTF-16 and cannot carry invalid UTF-8 bytes";
    const std::string ozet = kahin::sha256_hex(kAciklamaIcerigi);
    yaz("ai_ff.json", "{\"imza\": \"" +
                          kahin::base64(kahin::imza(kahin::base64_coz(oku("k.key")),
                                                    "kelvor-aciklama-v1\nornek\xff\n" + ozet)) +
                          "\", \"ozet\": \"" + ozet + "\"}");
    const Hatali durumlar[] = {
        {"description signed for the bytes",
         "",
         "",
         {"-acik", acik, "-imza", "ai_ff.json", "-aciklama", "aciklama.json", "-eklenti",
          "ornek\xff"},
         "hata: -eklenti degeri gecerli UTF-8 degil: bayt 5\n"},
        {"manifest compared with a surrogate",
         "",
         "",
         {"-acik", acik, "-manifest", "m.json", "-dosya", "p.exe", "-eklenti", "o\xed\xa0\x80"},
         "hata: -eklenti degeri gecerli UTF-8 degil: bayt 1\n"},
        {"before a missing document",
         "",
         "",
         {"-acik", acik, "-manifest", "yok.json", "-dosya", "p.exe", "-eklenti", "\xc0\xaf"},
         "hata: -eklenti degeri gecerli UTF-8 degil: bayt 0\n"},
    };
    reddedilir(durumlar);
}

// Keys, signatures and documents made by hand to crash the check or to pass without a private
// key: each gets one line and status 1, never a signal.
TEST_F(Dogrula, HostileKeysSignaturesAndDocumentsAreRefused) {
    // A manifest no private key signed: R the point of order 2 and S = 0 pass the plain equation
    // under a key of order 8 for about one payload in eight, this one among them.
    const std::string sahte_imza =
        "7P///////////////////////////////////////38AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";
    yaz("x.exe", "MZ x\n");
    yaz("sahte.json", "{\"anahtar\": \"ornek\", \"surum\": \"9.9.9\", \"sha256\": \"" +
                          kahin::sha256_hex("MZ x\n") + "\", \"imza\": \"" + sahte_imza +
                          "\", \"bicim\": \"v2\", \"acilis\": true}");
    const std::string manifest = oku("m.json"), aciklama_imzasi = oku("ai.json");
    yaz("s_arti_l.json",
        degistir(manifest, imza_uyesi(manifest), kahin::s_arti_l(imza_uyesi(manifest))));
    yaz("ai_s_arti_l.json", degistir(aciklama_imzasi, imza_uyesi(aciklama_imzasi),
                                     kahin::s_arti_l(imza_uyesi(aciklama_imzasi))));
    // Not "nul.json": Windows opens the null device for that name, whatever the extension.
    yaz("nul_sonrasi.json", manifest + std::string("\0{\"anahtar\": \"baska\"}", 21));
    yaz("ai_nul_sonrasi.json", aciklama_imzasi + std::string("\0{\"ozet\": \"x\"}", 14));
    yaz("sayi.json", "{\"anahtar\": \"ornek\", \"surum\": 1e400}");
    // libgcrypt 1.10.1 aborted on a key coordinate under 193 bits: the points on either side of
    // that bound, as the key and as R, now all reach the equation, which they fail.
    const std::string x192 = "lc74zeiWDsKgUk0qamfU7Uu8NguU9dM2px3Ydb1xBAU=",
                      x193 = "1rEggnJQ9HPIb0ld3NvwMnGapyya1XEIF+kFvOTdjVM=",
                      y192 = "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAACAAAAAAAAAAIA=",
                      y193 = "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAQAAAAAAAIA=";
    const std::string s_degeri = kahin::base64_coz(imza_uyesi(manifest)).substr(32);
    for (const auto& [ad, r] : {std::pair{"r_x192.json", x192}, std::pair{"r_x193.json", x193},
                                std::pair{"r_y192.json", y192}, std::pair{"r_y193.json", y193}})
        yaz(ad, degistir(manifest, imza_uyesi(manifest),
                         kahin::base64(kahin::base64_coz(r) + s_degeri)));
    // Spellings that a lenient reader would take for the same bytes, and a byte order mark.
    yaz("bit.json", degistir(manifest, imza_uyesi(manifest), bit_cevir(imza_uyesi(manifest), 85)));
    yaz("ai_bit.json", degistir(aciklama_imzasi, imza_uyesi(aciklama_imzasi),
                                bit_cevir(imza_uyesi(aciklama_imzasi), 85)));
    yaz("crlf.json", degistir(manifest, imza_uyesi(manifest), imza_uyesi(manifest) + "\\r\\n"));
    yaz("bom.json", "\xEF\xBB\xBF" + manifest);
    yaz("ai_bom.json", "\xEF\xBB\xBF" + aciklama_imzasi);
    auto manifestle = [](const std::string& acik, const std::string& belge) {
        return std::vector<std::string>{"-acik",  acik,    "-manifest", belge,
                                        "-dosya", "p.exe", "-eklenti",  "ornek"};
    };

    const Hatali durumlar[] = {
        {"the neutral point as the key",
         "",
         "",
         {"-acik", "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "-manifest", "m.json", "-dosya",
          "p.exe", "-eklenti", "ornek"},
         "hata: acik anahtar gecersiz: kucuk mertebeli nokta\n"},
        {"a key with x = 2",
         "",
         "",
         {"-acik", "MSZxHhHvV0aSk1OB0s0rurXdETxAEPkf18TdexK/Qxo=", "-manifest", "m.json", "-dosya",
          "p.exe", "-eklenti", "ornek"},
         kManifestImzaYok},
        {"a key off the curve",
         "",
         "",
         {"-acik", "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "-manifest", "m.json", "-dosya",
          "p.exe", "-eklenti", "ornek"},
         "hata: acik anahtar gecersiz: egri uzerinde degil\n"},
        {"forgery under a key of order 8",
         "",
         "",
         {"-acik", "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA3o=", "-manifest", "sahte.json",
          "-dosya", "x.exe", "-eklenti", "ornek"},
         "hata: acik anahtar gecersiz: kucuk mertebeli nokta\n"},
        {"the same forgery under a real key",
         "",
         "",
         {"-acik", acik, "-manifest", "sahte.json", "-dosya", "x.exe", "-eklenti", "ornek"},
         "hata: imza gecersiz: R degeri: kucuk mertebeli nokta\n"},
        {"manifest signature with S + L",
         "",
         "",
         {"-acik", acik, "-manifest", "s_arti_l.json", "-dosya", "p.exe", "-eklenti", "ornek"},
         "hata: imza gecersiz: S grup mertebesinden buyuk ya da ona esit\n"},
        {"description signature with S + L",
         "",
         "",
         {"-acik", acik, "-key", "k.key", "-imza", "ai_s_arti_l.json", "-aciklama", "aciklama.json",
          "-eklenti", "ornek"},
         "hata: imza gecersiz: S grup mertebesinden buyuk ya da ona esit\n"},
        {"a number past the double range",
         "",
         "",
         {"-acik", acik, "-manifest", "sayi.json", "-dosya", "p.exe", "-eklenti", "ornek"},
         "hata: manifest gecersiz: JSON olarak okunamadi (sayi cok buyuk)\n"},
        {"manifest with text after a NUL",
         "",
         "",
         {"-acik", acik, "-manifest", "nul_sonrasi.json", "-dosya", "p.exe", "-eklenti", "ornek"},
         "hata: manifest gecersiz: NUL bayti var (satir 8, sutun 2)\n"},
        {"description document with text after a NUL",
         "",
         "",
         {"-acik", acik, "-imza", "ai_nul_sonrasi.json", "-aciklama", "aciklama.json", "-eklenti",
          "ornek"},
         "hata: aciklama imzasi gecersiz: NUL bayti var (satir 4, sutun 2)\n"},
        {"a key with x of 192 bits", "", "", manifestle(x192, "m.json"), kManifestImzaYok},
        {"a key with x of 193 bits", "", "", manifestle(x193, "m.json"), kManifestImzaYok},
        {"a key with y of 192 bits", "", "", manifestle(y192, "m.json"), kManifestImzaYok},
        {"a key with y of 193 bits", "", "", manifestle(y193, "m.json"), kManifestImzaYok},
        {"R with x of 192 bits", "", "", manifestle(acik, "r_x192.json"), kManifestImzaYok},
        {"R with x of 193 bits", "", "", manifestle(acik, "r_x193.json"), kManifestImzaYok},
        {"R with y of 192 bits", "", "", manifestle(acik, "r_y192.json"), kManifestImzaYok},
        {"R with y of 193 bits", "", "", manifestle(acik, "r_y193.json"), kManifestImzaYok},
        {"public key with an unused bit set", "", "", manifestle(bit_cevir(acik, 42), "m.json"),
         "hata: acik anahtar gecersiz: illegal base64 data at input byte 42\n"},
        {"manifest signature with an unused bit set", "", "", manifestle(acik, "bit.json"),
         "hata: imza gecersiz: illegal base64 data at input byte 85\n"},
        {"description signature with an unused bit set",
         "",
         "",
         {"-acik", acik, "-imza", "ai_bit.json", "-aciklama", "aciklama.json", "-eklenti", "ornek"},
         "hata: imza gecersiz: illegal base64 data at input byte 85\n"},
        {"manifest signature with CRLF after it", "", "", manifestle(acik, "crlf.json"),
         "hata: imza gecersiz: 88 karakter olmali, 90 var\n"},
        {"manifest saved with a byte order mark", "", "", manifestle(acik, "bom.json"),
         "hata: manifest gecersiz: UTF-8 bayt sirasi isareti var (satir 1, sutun 1)\n"},
        {"description document saved with a byte order mark",
         "",
         "",
         {"-acik", acik, "-imza", "ai_bom.json", "-aciklama", "aciklama.json", "-eklenti", "ornek"},
         "hata: aciklama imzasi gecersiz: UTF-8 bayt sirasi isareti var (satir 1, sutun 1)\n"},
    };
    reddedilir(durumlar);
}

TEST_F(Dogrula, CommandLineFollowsImzalasConventions) {
    const std::string baslik = "Usage of " + komut.back() + ":\n";
    struct Ayrim {
        std::vector<std::string> args;
        int durum;
        std::string mesaj;
    };
    const Ayrim durumlar[] = {
        {{"-h"}, 0, ""},
        {{"--help", "-x"}, 0, ""},
        {{"-x"}, 2, "flag provided but not defined: -x\n"},
        {{"-acik", acik, "-manifest"}, 2, "flag needs an argument: -manifest\n"},
        {{"-=m.json"}, 2, "bad flag syntax: -=m.json\n"},
        // A word left after the options is an error, not a path quietly dropped.
        {{"-acik", acik, "-manifest", "m.json", "-dosya", "p.exe", "son", "-x"},
         2,
         "unexpected argument: \"son\"\n"},
        {{"-key", "k.key", "--", "-manifest", "m.json"}, 2, "unexpected argument: \"-manifest\"\n"},
        {{"-key", "k.key", "-"}, 2, "unexpected argument: \"-\"\n"},
    };
    for (const Ayrim& d : durumlar) {
        SCOPED_TRACE(d.args[0]);
        Sonuc s = dogrula(d.args);
        EXPECT_EQ(s.durum, d.durum);
        EXPECT_EQ(s.cikti, "");
        if (windows_mu()) {
            EXPECT_TRUE(s.hata.starts_with(d.mesaj + "Usage of ")) << s.hata;
            EXPECT_TRUE(s.hata.ends_with(":\n" + kKullanimGovdesi)) << s.hata;
        } else {
            EXPECT_EQ(s.hata, d.mesaj + baslik + kKullanimGovdesi);
        }
    }
    // Joined values, two dashes and a final "--" work as in imzala.
    Sonuc s =
        dogrula({"--acik=" + acik, "-manifest=m.json", "--dosya", "p.exe", "-eklenti=ornek", "--"});
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.cikti, "manifest dogru: eklenti \"ornek\", surum \"1.2.0\", acilis hayir\n");
}

// Memory, resources and dumps of dogrula, which reads a secret too when given a key file.

// The seed is wiped as soon as the public key is derived from it: where the next step begins
// (reading the document, or printing the key) and again as the process leaves, memory holds no
// 16 bytes in a row of the seed, of its Base64 or of the expanded key made from it, with the
// 44-byte key file and with the largest the bound allows. A dump taken during the derivation
// finds the seed and its text, and one taken inside the library while it holds the expanded key
// finds that.
TEST_F(Dogrula, NoPieceOfTheSeedOutlivesItsLastUse) {
    if (windows_mu()) GTEST_SKIP() << "memory dumps are taken with gdb";
    if (dogrula({"-h"}, {.bellek_siniri = rlim_t{64} << 20}).durum != 0)
        GTEST_SKIP() << "a sanitizer build's shadow memory would make each dump terabytes";
    const std::string metin = oku("k.key");
    ASSERT_EQ(metin.size(), 44u);
    const std::string tohum = kahin::base64_coz(metin);
    const std::string onu = std::string(30000, ' ') + "\r\n\t";
    yaz("genis.key", onu + metin + std::string(65536 - onu.size() - metin.size(), '\n'));
    struct Durum {
        std::vector<std::string> args;
        std::string sonraki;
    };
    const Durum durumlar[] = {
        {{"-acik", acik, "-key", "k.key", "-manifest", "m.json", "-dosya", "p.exe", "-eklenti",
          "ornek"},
         "belge_oku"},
        {{"-acik", acik, "-key", "genis.key", "-manifest", "m.json", "-dosya", "p.exe", "-eklenti",
          "ornek"},
         "belge_oku"},
        {{"-acik", acik, "-key", "genis.key", "-imza", "ai.json", "-aciklama", "aciklama.json",
          "-eklenti", "ornek"},
         "belge_oku"},
        {{"-key", "k.key"}, "standart_ciktiya_yaz"},
        {{"-key", "genis.key", "-acik", acik}, "standart_ciktiya_yaz"},
    };
    const GenisAnahtar genis = genis_anahtar(tohum);
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.args));
        for (const char* dokum : {"genis0.core", "kullanimda.core", "sonra.core", "cikis.core"})
            fs::remove(dizin / dokum);
        std::optional<Sonuc> kontrol =
            gdb_altinda(komut, kullanimda_dokumler({kGenisAnahtarKullanimda[0]}, "genis"), d.args,
                        {.dizin = dizin.string()});
        if (!kontrol) GTEST_SKIP() << "gdb is missing or may not trace processes here";
        const std::string genis_kullanimda = oku("genis0.core");
        ASSERT_FALSE(genis_kullanimda.empty()) << kontrol->cikti << kontrol->hata;
        EXPECT_TRUE(parcasi_var(genis_kullanimda, genis.skaler));
        EXPECT_TRUE(parcasi_var(genis_kullanimda, genis.onek));
        std::optional<Sonuc> s =
            gdb_altinda(komut,
                        {"break acik_anahtari_turet", "run", "gcore kullanimda.core", "delete",
                         "break " + d.sonraki, "continue", "gcore sonra.core", "delete",
                         "catch syscall exit_group", "continue", "gcore cikis.core", "kill"},
                        d.args, {.dizin = dizin.string()});
        if (!s) GTEST_SKIP() << "gdb is missing or may not trace processes here";
        const std::string kullanimda = oku("kullanimda.core");
        ASSERT_FALSE(kullanimda.empty()) << s->cikti << s->hata;
        EXPECT_TRUE(parcasi_var(kullanimda, tohum));
        EXPECT_TRUE(parcasi_var(kullanimda, metin));
        for (const char* dokum : {"sonra.core", "cikis.core"}) {
            SCOPED_TRACE(dokum);
            const std::string bellek = oku(dokum);
            ASSERT_FALSE(bellek.empty()) << s->cikti << s->hata;
            EXPECT_FALSE(parcasi_var(bellek, tohum));
            EXPECT_FALSE(parcasi_var(bellek, metin));
            EXPECT_FALSE(genis_parcasi_var(bellek, genis));
        }
    }
}

// Memory that runs out around the crypto libraries, as a failed allocation (each Nth one of a
// sweep from the start of the key's derivation, of libgcrypt's digest and of the verification,
// forced with gdb) or as an ENOMEM code from libgcrypt, is "hata: bellek yetersiz" with status 1:
// never "imza dogrulanamadi", which would tell the author the manifest is wrong. libsodium
// allocates nothing on these paths.
TEST_F(Dogrula, MemoryRunningOutInsideLibgcryptEndsWithOneLine) {
    if (windows_mu()) GTEST_SKIP() << "failures are forced with gdb";
    const std::vector<std::string> manifest = {"-acik",  acik,     "-key",  "k.key",    "-manifest",
                                               "m.json", "-dosya", "p.exe", "-eklenti", "ornek"};
    const std::vector<std::string> aciklama = {
        "-acik", acik, "-imza", "ai.json", "-aciklama", "aciklama.json", "-eklenti", "ornek"};
    const std::string enomem = "set $rax = " + std::to_string(kGcryptBellekYok);
    std::optional<Sonuc> s =
        gdb_altinda(komut, {"break gcry_md_open", "run", "finish", enomem, "delete", "continue"},
                    manifest, {.dizin = dizin.string()});
    if (!s) GTEST_SKIP() << "gdb is missing or may not trace processes here";
    EXPECT_EQ(hata_satirlari(s->hata), std::vector<std::string>{"hata: bellek yetersiz"})
        << s->hata;
    EXPECT_NE(s->cikti.find("exited with code 01"), std::string::npos) << s->cikti;
    for (const char* yer : {"acik_anahtari_turet", "gcry_md_open", "crypto_sign_verify_detached"})
        ayirma_taramasi(komut, yer, manifest, {.dizin = dizin.string()}, [](bool) {});
    // The description's check allocates nothing once it verifies: the sweep starts before it.
    ayirma_taramasi(komut, "belge_oku", aciklama, {.dizin = dizin.string()}, [](bool) {});
}

// libgcrypt 1.10.1 kept S-expression lengths in 16 bits: a manifest of about 66 KB made dogrula
// abort, and dogrula.exe end with status 3, printing nothing. Manifests whose payloads have every
// length around 65,535 bytes, and one of exactly the 1 MiB bound, signed by OpenSSL, verify; with
// the signature of another payload each is refused with the one line. The length is in the
// version, as the plugin key is given on the command line too, which holds far less.
TEST_F(Dogrula, LongPayloadsUpToTheBoundVerify) {
    const std::string tohum = kahin::base64_coz(oku("k.key"));
    const std::string ozet = kahin::sha256_hex(kEklentiIcerigi);
    auto yuk = [&](const std::string& surum) {
        return "kelvor-eklenti-v2\nornek\n" + surum + "\n" + ozet + "\n0";
    };
    auto manifest = [&](const std::string& surum, const std::string& imzalanan) {
        return "{\n  \"anahtar\": \"ornek\",\n  \"surum\": \"" + surum + "\",\n  \"sha256\": \"" +
               ozet + "\",\n  \"imza\": \"" + kahin::base64(kahin::imza(tohum, yuk(imzalanan))) +
               "\",\n  \"bicim\": \"v2\",\n  \"acilis\": false\n}";
    };
    const std::size_t sinirda = (std::size_t{1} << 20) - manifest("", "").size();
    std::vector<std::size_t> surum_boyutlari = {65'279 - yuk("").size(), 131'072 - yuk("").size(),
                                                sinirda};
    for (std::size_t n = 65'532; n <= 65'540; ++n) surum_boyutlari.push_back(n - yuk("").size());
    const std::vector<std::string> args = {"-acik",  acik,    "-manifest", "uzun.json",
                                           "-dosya", "p.exe", "-eklenti",  "ornek"};
    for (std::size_t boyut : surum_boyutlari) {
        SCOPED_TRACE(::testing::Message() << "payload of " << boyut + yuk("").size() << " bytes");
        const std::string surum(boyut, '1');
        yaz("uzun.json", manifest(surum, surum));
        if (boyut == sinirda) {
            EXPECT_EQ(fs::file_size(dizin / "uzun.json"), std::size_t{1} << 20);
        }
        Sonuc s = dogrula(args);
        EXPECT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(s.hata, "");
        EXPECT_TRUE(s.cikti ==
                    "manifest dogru: eklenti \"ornek\", surum \"" + surum + "\", acilis hayir\n")
            << s.cikti.substr(0, 200);
        yaz("uzun.json", manifest(surum, surum + "1"));
        Sonuc baska = dogrula(args);
        EXPECT_EQ(baska.durum, 1);
        EXPECT_EQ(baska.cikti.substr(0, 200), "");
        EXPECT_EQ(baska.hata, kManifestImzaYok);
    }
}

// A descriptor limit that leaves libgcrypt no file to open as it starts (ulimit -n 3) fails the
// check with one line, where the library would abort the process.
TEST_F(Dogrula, ADescriptorLimitIsAFailureLikeAnyOther) {
    if (windows_mu()) GTEST_SKIP() << "descriptor limits are POSIX";
    const std::vector<std::vector<std::string>> isler = {
        {"-acik", acik, "-key", "k.key", "-manifest", "m.json", "-dosya", "p.exe", "-eklenti",
         "ornek"},
        {"-key", "k.key"},
        {"-key", "k.key", "-acik", acik}};
    if (!tanimlayici_siniri_taramasi(komut, isler, {.dizin = dizin.string()}, [] {}))
        GTEST_SKIP() << "prlimit is missing";
}

// dogrula turns core dumps off too, before it reads a key file: held while it reads the manifest
// from a pipe, with the key loaded.
TEST_F(Dogrula, NoCoreDumpIsWritten) {
    if (windows_mu()) GTEST_SKIP() << "core dumps and /proc are POSIX";
    dokum_birakmaz(komut, dizin,
                   {"-acik", acik, "-key", "k.key", "-manifest", "boru", "-dosya", "p.exe",
                    "-eklenti", "ornek"});
}

}  // namespace
