// Tokens that are not what the tool hopes for: the test module (sahte_belirtec/) offers the slots,
// tokens and keys each case describes, signs wrongly, reports odd lengths and attributes, and is
// slow, as the case asks; what it was asked is read from its log. Each document must be byte for
// byte the one the same seed as a key file gives; each failure one line, status 1, nothing
// written.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "anahtar_konumu.h"
#include "calistirici.h"
#include "izleme.h"
#include "kahin.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Sonuc;
using namespace anahtar_konumu;

// A path as the tool under test is given it: wine's Z: drive is the Linux root.
std::string sistem_yolu(const fs::path& yol) {
    return calistirici::windows_mu() ? "Z:" + yol.string() : yol.string();
}

// The module for the build under test: the Windows DLL beside the Windows test programs.
std::string modul() {
    const char* dll = std::getenv("IMZALA_SAHTE_BELIRTEC_DLL");
    return calistirici::windows_mu() && dll ? sistem_yolu(dll) : SAHTE_BELIRTEC_MODULU;
}

using kahin::hex;

class SahteBelirtec : public AnahtarKonumu {
  protected:
    void SetUp() override {
        AnahtarKonumu::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        baska = std::string(32, '\x33');
        yaz("baska.key", kahin::base64(baska) + "\n");
        // Beside the case's files, not among them: what a run leaves there is looked at.
        fs::create_directories(dizin / "belirtec");
        ::setenv("SAHTE_BELIRTEC", sistem_yolu(dizin / "belirtec" / "ayar").c_str(), 1);
        ::unsetenv("IMZALA_PKCS11_PIN");
        ayarla("yuva 3\netiket imzala\npin 1234\nanahtar 3 tohum 07 " + hex(tohum) + "\n");
        ASSERT_NO_FATAL_FAILURE(modul_yukleyen_araclar(yer("token=imzala;object=yok")));
        for (const auto& [anahtar, cikti] :
             {std::pair{"k.key", "m-dosya.json"}, std::pair{"baska.key", "m-baska.json"}})
            ASSERT_EQ(
                imzala({"-key", anahtar, "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", cikti})
                    .durum,
                0);
        fs::remove(dizin / "belirtec" / "gunluk");
    }
    void TearDown() override {
        ::unsetenv("SAHTE_BELIRTEC");
        ::unsetenv("IMZALA_PKCS11_PIN");
        AnahtarKonumu::TearDown();
    }
    bool windowsta_da() const override { return true; }

    // The module's settings, with its log in the case's folder.
    void ayarla(const std::string& ayar) {
        yaz("belirtec/ayar", "gunluk " + sistem_yolu(dizin / "belirtec" / "gunluk") + "\n" + ayar);
    }
    std::string yer(const std::string& yol, const std::string& pin = "&pin-value=1234") const {
        return "pkcs11:" + yol + "?module-path=" + modul() + pin;
    }
    std::vector<std::string> manifest_icin(const std::string& y) const {
        return {"-key", y, "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"};
    }
    // The calls of one name the module got, or all of them, in order.
    std::vector<std::string> cagrilar(const std::string& onek = "") {
        std::vector<std::string> satirlar;
        std::istringstream g(oku("belirtec/gunluk"));
        for (std::string s; std::getline(g, s);)
            if (onek.empty() || s == onek || s.starts_with(onek + " ")) satirlar.push_back(s);
        return satirlar;
    }
    // The manifest the URI signs, or "" when it signs none.
    std::string imzalanan(const std::string& y) {
        fs::remove(dizin / "m.json");
        return imzala(manifest_icin(y)).durum == 0 ? oku("m.json") : "";
    }

    std::string baska;
};

// A token that signs with another key, changes a byte, or says its signature is of another length
// than 64 bytes (the bytes it wrote may be a right signature) gives no document: the host would
// refuse it, and the tool would have said it signed.
TEST_F(SahteBelirtec, ASignatureIsCheckedBeforeAnythingIsWritten) {
    const std::string imza_yeri = yer("token=imzala;object=tohum");
    const std::string baska_manifest = oku("m-baska.json");
    ayarla("yuva 3\netiket imzala\npin 1234\nanahtar 3 tohum 07 " + hex(tohum) + "\n");
    EXPECT_EQ(imzalanan(imza_yeri), oku("m-dosya.json"));
    for (const std::string davranis :
         {"baska_anahtar", "bozuk", "boy 0", "boy 1", "boy 63", "boy 65", "boy 80", "boy 128"}) {
        SCOPED_TRACE(davranis);
        fs::remove(dizin / "belirtec" / "gunluk");
        ayarla("davranis " + davranis + "\nyuva 3\netiket imzala\npin 1234\nanahtar 3 tohum 07 " +
               hex(tohum) + "\n");
        reddedilir(manifest_icin(imza_yeri),
                   "hata: pkcs11: token'in imzasi acik anahtariyla dogrulanmiyor\n");
        reddedilir({"-key", imza_yeri, "-eklenti", "ornek", "-aciklama", "aciklama.json", "-cikti",
                    "a.json"},
                   "hata: pkcs11: token'in imzasi acik anahtariyla dogrulanmiyor\n");
        // A document already there keeps its bytes.
        reddedilir(
            {"-key", imza_yeri, "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m-baska.json"},
            "hata: pkcs11: token'in imzasi acik anahtariyla dogrulanmiyor\n");
        EXPECT_EQ(oku("m-baska.json"), baska_manifest);
        EXPECT_EQ(cagrilar("C_Sign").size(), 3u);
    }
}

// Each attribute that picks a token matches the whole of its field, never the start or the end of
// it: with two tokens whose fields begin alike, each value names one of them, and a part of one
// names none.
TEST_F(SahteBelirtec, EachTokenAttributeMatchesItsWholeField) {
    ayarla(
        "yuva 3\netiket imzala\nuretici Sahte\nseri 0001\nmodel M1\npin 1234\n"
        "anahtar 3 tohum 07 " +
        hex(tohum) +
        "\n"
        "yuva 17\netiket imzala-eski\nuretici Sahte-2\nseri 00012\nmodel M1-eski\npin 1234\n"
        "anahtar 17 tohum 07 " +
        hex(baska) + "\n");
    struct Nitelik {
        const char* ad;
        std::string bu, oteki;  // the fields of slot 3 and of slot 17
        std::vector<std::string> hic_biri;
    };
    const Nitelik nitelikler[] = {
        {"token", "imzala", "imzala-eski", {"imzal", "mzala", "imzala-", "eski", "imzala%20"}},
        {"manufacturer", "Sahte", "Sahte-2", {"Saht", "ahte", "Sahte-"}},
        {"serial", "0001", "00012", {"000", "001", "0001%20"}},
        {"model", "M1", "M1-eski", {"M", "1", "M1-"}},
        {"slot-id", "3", "17", {"1", "7", "03", "4", "999", "-3"}},
    };
    // The tokens there are named: the user sees which label to give.
    const std::string kIkisiDeDegil =
        "hata: pkcs11: adresin tarif ettigi token yok; takili token'lar: \"imzala\", "
        "\"imzala-eski\"\n";
    for (const Nitelik& n : nitelikler) {
        SCOPED_TRACE(n.ad);
        const std::string ad = std::string(n.ad) + "=";
        EXPECT_EQ(imzalanan(yer(ad + n.bu + ";object=tohum")), oku("m-dosya.json"));
        EXPECT_EQ(imzalanan(yer(ad + n.oteki + ";object=tohum")), oku("m-baska.json"));
        for (const std::string& deger : n.hic_biri) {
            SCOPED_TRACE(deger);
            reddedilir(manifest_icin(yer(ad + deger + ";object=tohum")), kIkisiDeDegil);
        }
    }
    reddedilir(manifest_icin(yer("object=tohum")),
               "hata: pkcs11: adres birden cok token tarif ediyor; token= ya da serial= ekleyin\n");
    // Two attributes that each name a token, but not the same one, name none.
    reddedilir(manifest_icin(yer("token=imzala;serial=00012;object=tohum")), kIkisiDeDegil);
    EXPECT_EQ(imzalanan(yer("slot-id=17;model=M1-eski;object=tohum")), oku("m-baska.json"));
}

// The key's label and id are its whole label and id: of two keys whose label (or id) begins
// alike, each is named alone, and neither by a part.
TEST_F(SahteBelirtec, AKeysLabelAndIdMatchWhole) {
    ayarla("yuva 3\netiket imzala\npin 1234\nanahtar 3 tohum 07 " + hex(tohum) +
           "\nanahtar 3 tohum-eski 0701 " + hex(baska) + "\n");
    EXPECT_EQ(imzalanan(yer("object=tohum")), oku("m-dosya.json"));
    EXPECT_EQ(imzalanan(yer("object=tohum-eski")), oku("m-baska.json"));
    EXPECT_EQ(imzalanan(yer("id=%07")), oku("m-dosya.json"));
    EXPECT_EQ(imzalanan(yer("id=%07%01")), oku("m-baska.json"));
    EXPECT_EQ(imzalanan(yer("object=tohum;id=%07")), oku("m-dosya.json"));
    // One label on two keys names neither.
    ayarla("yuva 3\netiket imzala\npin 1234\nanahtar 3 tohum 07 " + hex(tohum) +
           "\nanahtar 3 tohum 08 " + hex(baska) + "\n");
    reddedilir(manifest_icin(yer("object=tohum")),
               "hata: pkcs11: adres birden cok ozel anahtar tarif ediyor\n");
    EXPECT_EQ(imzalanan(yer("object=tohum;id=%08")), oku("m-baska.json"));
    ayarla("yuva 3\netiket imzala\npin 1234\nanahtar 3 tohum 07 " + hex(tohum) +
           "\nanahtar 3 tohum-eski 0701 " + hex(baska) + "\n");
    for (const std::string y : {"object=tohu", "object=ohum", "id=%01", "id=%07%01%02",
                                "object=tohum;id=%07%01", "object=tohum-eski;id=%07"}) {
        SCOPED_TRACE(y);
        reddedilir(manifest_icin(yer(y)),
                   "hata: pkcs11: token'da adresin tarif ettigi ozel anahtar yok\n");
    }
}

// A call the token fails is one line that names it, and the failure by name where the tool knows
// it; no document is written. A login the token says it already has is no failure.
TEST_F(SahteBelirtec, EachFailingCallIsOneLineNamingIt) {
    struct Durum {
        const char* islem;
        const char* kod;
        std::string hata;  // empty: signs as the seed file does
        bool uret = false;
    };
    const Durum durumlar[] = {
        {"C_Sign", "0x32", "C_Sign: CKR_DEVICE_REMOVED"},
        {"C_Sign", "0xe0", "C_Sign: CKR_TOKEN_NOT_PRESENT"},
        {"C_Sign", "0x101", "C_Sign: CKR_USER_NOT_LOGGED_IN"},
        {"C_Sign", "0x150", "C_Sign: hata 0x150"},
        {"C_SignInit", "0x63", "C_SignInit: CKR_KEY_TYPE_INCONSISTENT"},
        {"C_SignInit", "0x70", "C_SignInit: CKR_MECHANISM_INVALID"},
        {"C_OpenSession", "0x30", "C_OpenSession: hata 0x30"},
        {"C_FindObjectsInit", "0x5", "C_FindObjectsInit: hata 0x5"},
        {"C_GetSlotList", "0x6", "C_GetSlotList: hata 0x6"},
        {"C_GetTokenInfo", "0x6", "C_GetTokenInfo: hata 0x6"},
        {"C_Login", "0xa0", "PIN yanlis (bir kez denendi; token yanlis denemeleri sayar)"},
        {"C_Login", "0xa4", "token kilitli: PIN cok kez yanlis girilmis"},
        {"C_Login", "0x100", ""},
        {"C_GenerateKeyPair", "0xd1", "C_GenerateKeyPair: CKR_TEMPLATE_INCONSISTENT", true},
        {"C_GenerateKeyPair", "0x13", "C_GenerateKeyPair: CKR_ATTRIBUTE_VALUE_INVALID", true},
        {"C_GenerateKeyPair", "0x70", "C_GenerateKeyPair: CKR_MECHANISM_INVALID", true},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(std::string(d.islem) + " " + d.kod);
        ayarla(std::string("hata ") + d.islem + " " + d.kod +
               "\nyuva 3\netiket imzala\npin 1234\nanahtar 3 tohum 07 " + hex(tohum) + "\n");
        if (d.uret)
            reddedilir({"-uret", yer("token=imzala;object=yeni")},
                       "hata: pkcs11: " + d.hata + "\n");
        else if (d.hata.empty())
            EXPECT_EQ(imzalanan(yer("object=tohum")), oku("m-dosya.json"));
        else
            reddedilir(manifest_icin(yer("object=tohum")), "hata: pkcs11: " + d.hata + "\n");
    }
}

// A module whose list leaves out a function the tools call is refused by that name before it is
// started: a call through the empty entry would end the run on a null pointer, whichever job
// reaches it.
TEST_F(SahteBelirtec, AModuleWithoutAFunctionIsOneLine) {
    for (const char* islev : {"C_Sign", "C_GetSlotInfo", "C_Logout", "C_DestroyObject"}) {
        SCOPED_TRACE(islev);
        ayarla(std::string("eksik ") + islev +
               "\nyuva 3\netiket imzala\npin 1234\nanahtar 3 tohum 07 " + hex(tohum) + "\n");
        const std::string hata = std::string("hata: pkcs11: modulde ") + islev + " yok\n";
        reddedilir(manifest_icin(yer("object=tohum")), hata);
        reddedilir({"-uret", yer("token=imzala;object=yeni")}, hata);
        EXPECT_EQ(cagrilar("C_Initialize"), std::vector<std::string>{});
    }
}

// Whatever the run comes to, the session is logged out and closed and the module finalized, each
// once: a token keeps a session that is never closed, and some let no other program in meanwhile.
TEST_F(SahteBelirtec, EveryWayOutClosesTheSession) {
    const std::string anahtar = "anahtar 3 tohum 07 " + hex(tohum) + "\n";
    struct Durum {
        const char* ad;
        std::string ayar, yer;
        std::vector<std::string> son;  // the calls after the last signing or login step
    };
    const std::vector<std::string> kapanis = {"C_Logout", "C_CloseSession", "C_Finalize"};
    const Durum durumlar[] = {
        {"a signature", "", yer("object=tohum"), kapanis},
        {"a wrong signature", "davranis bozuk\n", yer("object=tohum"), kapanis},
        {"a failed signature", "hata C_Sign 0x32\n", yer("object=tohum"), kapanis},
        {"no such key", "", yer("object=yok"), kapanis},
        {"a wrong PIN",
         "",
         yer("object=tohum", "&pin-value=0000"),
         {"C_CloseSession", "C_Finalize"}},
        {"no such token", "", yer("token=yok;object=tohum"), {"C_Finalize"}},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        fs::remove(dizin / "belirtec" / "gunluk");
        ayarla(d.ayar + "yuva 3\netiket imzala\npin 1234\n" + anahtar);
        imzala(manifest_icin(d.yer));
        std::vector<std::string> g = cagrilar();
        ASSERT_GE(g.size(), d.son.size()) << oku("belirtec/gunluk");
        EXPECT_EQ(std::vector<std::string>(g.end() - static_cast<long>(d.son.size()), g.end()),
                  d.son)
            << oku("belirtec/gunluk");
        EXPECT_EQ(cagrilar("C_Initialize").size(), 1u);
        EXPECT_EQ(cagrilar("C_Finalize").size(), 1u);
        EXPECT_LE(cagrilar("C_OpenSession").size(), 1u);
        EXPECT_EQ(cagrilar("C_CloseSession").size(), cagrilar("C_OpenSession").size());
    }
    // -uret, made or refused.
    for (const std::string& y : {yer("object=yeni"), yer("object=tohum")}) {
        SCOPED_TRACE(y);
        fs::remove(dizin / "belirtec" / "gunluk");
        imzala({"-uret", y});
        std::vector<std::string> g = cagrilar();
        ASSERT_GE(g.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(g.end() - 3, g.end()), kapanis)
            << oku("belirtec/gunluk");
    }
}

// A token with its own way to take the PIN (a PIN pad) is given none, whatever the URI holds.
TEST_F(SahteBelirtec, APinPadIsGivenNoPin) {
    ayarla("yuva 3\netiket imzala\npin 1234\nkorumali\nanahtar 3 tohum 07 " + hex(tohum) + "\n");
    EXPECT_EQ(imzalanan(yer("object=tohum")), oku("m-dosya.json"));
    EXPECT_EQ(cagrilar("C_Login"), std::vector<std::string>{"C_Login CKU_USER dogru"});
}

// A token found but of no use says why, before any PIN reaches it: a slot never initialized is
// passed over, a locked PIN is named, a wrong PIN is given once, and no signature is asked for.
TEST_F(SahteBelirtec, ATokenThatCannotSignSaysWhy) {
    const std::string anahtar = "anahtar 3 tohum 07 " + hex(tohum) + "\n";
    ayarla("yuva 3\netiket imzala\npin 1234\nbaslatilmamis\n" + anahtar);
    reddedilir(manifest_icin(yer("token=imzala;object=tohum")),
               "hata: pkcs11: modul " + modul() + " yalniz ilklendirilmemis token goruyor\n");
    EXPECT_TRUE(cagrilar("C_OpenSession").empty());
    // Beside an initialized one, the uninitialized token is not a second match.
    ayarla("yuva 1\netiket imzala\nbaslatilmamis\nyuva 3\netiket imzala\npin 1234\n" + anahtar);
    EXPECT_EQ(imzalanan(yer("token=imzala;object=tohum")), oku("m-dosya.json"));

    ayarla("yuva 3\netiket imzala\npin 1234\nkilitli\n" + anahtar);
    fs::remove(dizin / "belirtec" / "gunluk");
    reddedilir(manifest_icin(yer("token=imzala;object=tohum")),
               "hata: pkcs11: token kilitli: PIN cok kez yanlis girilmis\n");
    EXPECT_TRUE(cagrilar("C_Login").empty());

    ayarla("yuva 3\netiket imzala\npin 1234\n" + anahtar);
    for (const std::string pin : {"&pin-value=0000", "&pin-value=12345", "&pin-value=123"}) {
        SCOPED_TRACE(pin);
        fs::remove(dizin / "belirtec" / "gunluk");
        reddedilir(manifest_icin(yer("token=imzala;object=tohum", pin)),
                   "hata: pkcs11: PIN yanlis (bir kez denendi; token yanlis denemeleri sayar)\n");
        EXPECT_EQ(cagrilar("C_Login"), std::vector<std::string>{"C_Login CKU_USER yanlis"});
        EXPECT_TRUE(cagrilar("C_Sign").empty());
    }
    // A token that needs no login is given no PIN, even when the URI holds one.
    ayarla("yuva 3\netiket imzala\n" + anahtar);
    fs::remove(dizin / "belirtec" / "gunluk");
    EXPECT_EQ(imzalanan(yer("token=imzala;object=tohum")), oku("m-dosya.json"));
    EXPECT_TRUE(cagrilar("C_Login").empty());
}

// What a token reports of its key is checked before it is believed: a point of another length or
// form, a point off the curve, another curve or key type, are each one line. The two forms of
// the point and of the curve that tokens give are both taken.
TEST_F(SahteBelirtec, AKeysAttributesAreCheckedBeforeTheyAreBelieved) {
    const std::string acik_hex = hex(kahin::acik_anahtar(tohum));
    struct Durum {
        const char* ad;
        std::string secenek;
        std::string hata;  // empty: signs as the seed file does
    };
    const Durum durumlar[] = {
        {"bare point", "nokta=" + acik_hex, ""},
        {"curve by name", "egri=130c656477617264733235353139", ""},
        {"point of 31 bytes", "nokta=" + acik_hex.substr(2),
         "hata: pkcs11: acik anahtar 32 bayt degil\n"},
        {"point of 33 bytes", "nokta=" + acik_hex + "00",
         "hata: pkcs11: acik anahtar 32 bayt degil\n"},
        {"DER of 33 bytes", "nokta=0421" + acik_hex + "00",
         "hata: pkcs11: acik anahtar 32 bayt degil\n"},
        {"DER with another tag", "nokta=0320" + acik_hex,
         "hata: pkcs11: acik anahtar 32 bayt degil\n"},
        {"DER with a short length", "nokta=041f" + acik_hex,
         "hata: pkcs11: acik anahtar 32 bayt degil\n"},
        {"point beyond the attribute limit", "nokta=" + std::string(130, 'a'),
         "hata: pkcs11: anahtar Ed25519 degil\n"},
        {"a small-order point", "nokta=0420" + std::string(62, '0') + "00",
         "hata: pkcs11: token'in acik anahtari gecersiz\n"},
        {"Ed448", "egri=06032b6571",
         "hata: pkcs11: anahtar Ed25519 degil (Ed448 ya da baska egri)\n"},
        {"P-256", "egri=06082a8648ce3d030107",
         "hata: pkcs11: anahtar Ed25519 degil (Ed448 ya da baska egri)\n"},
        {"the OID cut short", "egri=06032b65",
         "hata: pkcs11: anahtar Ed25519 degil (Ed448 ya da baska egri)\n"},
        {"the name cut short", "egri=130b6564776172647332353531",
         "hata: pkcs11: anahtar Ed25519 degil (Ed448 ya da baska egri)\n"},
        {"EC key type", "tur=3", "hata: pkcs11: anahtar Ed25519 degil\n"},
        {"a value longer than its length", "yalan=buyuyen",
         "hata: pkcs11: token nitelik uzunlugunu tutarsiz bildirdi\n"},
        {"no length", "yalan=bilinmez", "hata: pkcs11: anahtar Ed25519 degil\n"},
        {"Montgomery key type", "tur=0x41", "hata: pkcs11: anahtar Ed25519 degil\n"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        ayarla("yuva 3\netiket imzala\npin 1234\nanahtar 3 tohum 07 " + hex(tohum) + " " +
               d.secenek + "\n");
        if (d.hata.empty())
            EXPECT_EQ(imzalanan(yer("object=tohum")), oku("m-dosya.json"));
        else
            reddedilir(manifest_icin(yer("object=tohum")), d.hata);
    }
}

// A slow token is waited for (a PIN pad, a network HSM); a signal that comes meanwhile ends the
// run once the session is closed, with nothing written.
TEST_F(SahteBelirtec, ASignalDuringASlowSignatureWaitsForTheSession) {
    if (calistirici::windows_mu()) GTEST_SKIP() << "a POSIX signal ends wine itself";
    ayarla("gecikme_imza 700\nyuva 3\netiket imzala\npin 1234\nanahtar 3 tohum 07 " + hex(tohum) +
           "\n");
    EXPECT_EQ(imzalanan(yer("object=tohum")), oku("m-dosya.json"));
    fs::remove(dizin / "m.json");
    fs::remove(dizin / "belirtec" / "gunluk");
    calistirici::Ayar ayar;
    ayar.basladiginda = [&](pid_t pid) {
        const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (cagrilar("C_Sign").empty() && std::chrono::steady_clock::now() < son)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::kill(pid, SIGTERM);
    };
    Sonuc s;
    const auto yeni =
        olusanlar(dizin, [&] { s = imzala(manifest_icin(yer("object=tohum")), ayar); });
    EXPECT_EQ(s.durum, 128 + SIGTERM) << s.hata;
    EXPECT_FALSE(fs::exists(dizin / "m.json"));
    EXPECT_TRUE(yeni.empty()) << yeni.front();
    const std::vector<std::string> g = cagrilar();
    const auto imza = std::find(g.begin(), g.end(), "C_Sign");
    ASSERT_NE(imza, g.end()) << oku("belirtec/gunluk");
    EXPECT_NE(std::find(imza, g.end(), "C_Logout"), g.end()) << oku("belirtec/gunluk");
    EXPECT_NE(std::find(imza, g.end(), "C_CloseSession"), g.end()) << oku("belirtec/gunluk");
}

// A module name is a name in p11-kit's folders, never a path: a '/' anywhere, or a leading dot,
// could reach a .module file elsewhere that names any library.
TEST_F(SahteBelirtec, AModuleNameIsNeverAPath) {
    // Windows has no p11-kit: any name is refused as such.
    auto adsiz = [](const std::string& ad) {
        return calistirici::windows_mu()
                   ? "hata: pkcs11: module-name=" + ad +
                         " yalniz Linux'ta (p11-kit) bulunur; Windows'ta module-path= DLL'i "
                         "adlandirir\n"
                   : "hata: pkcs11: modul adi gecersiz: " + ad + "\n";
    };
    for (const std::string ad : {"a/b", "softhsm2/", "/softhsm2", "x/../softhsm2", "./softhsm2",
                                 "../softhsm2", ".softhsm2", "..", "."}) {
        SCOPED_TRACE(ad);
        reddedilir(manifest_icin("pkcs11:object=tohum?module-name=" + ad), adsiz(ad));
    }
    reddedilir(manifest_icin("pkcs11:object=tohum?module-name="), adsiz(""));
}

// The PIN from the URI, from the file it names (its first line), or from the environment: each
// reaches the token once and signs the seed file's bytes. The URI's comes first.
TEST_F(SahteBelirtec, ThePinComesFromTheUriAFileOrTheEnvironment) {
    yaz("pin.txt", "1234\r\nSO PIN 5678\n");
    const std::string dosya = "&pin-source=file:" + sistem_yolu(dizin / "pin.txt");
    for (const std::string& pin : {std::string("&pin-value=1234"), dosya, std::string()}) {
        SCOPED_TRACE(pin);
        if (pin.empty()) ::setenv("IMZALA_PKCS11_PIN", "1234", 1);
        fs::remove(dizin / "belirtec" / "gunluk");
        EXPECT_EQ(imzalanan(yer("token=imzala;object=tohum", pin)), oku("m-dosya.json"));
        EXPECT_EQ(cagrilar("C_Login"), std::vector<std::string>{"C_Login CKU_USER dogru"});
    }
    ::setenv("IMZALA_PKCS11_PIN", "0000", 1);
    EXPECT_EQ(imzalanan(yer("token=imzala;object=tohum")), oku("m-dosya.json"));
    fs::remove(dizin / "belirtec" / "gunluk");
    reddedilir(manifest_icin(yer("token=imzala;object=tohum", "")),
               "hata: pkcs11: PIN yanlis (bir kez denendi; token yanlis denemeleri sayar)\n");
    EXPECT_EQ(cagrilar("C_Login"), std::vector<std::string>{"C_Login CKU_USER yanlis"});
}

// -uret makes the pair on the token and prints its public key, which is the key that then signs;
// a key already under the label or the id is never replaced, and a refusal generates nothing.
TEST_F(SahteBelirtec, UretMakesAKeyOnTheTokenAndNeverReplacesOne) {
    Sonuc u;
    const auto yeni = olusanlar(dizin, [&] {
        u = imzala({"-uret", yer("token=imzala;object=yeni;id=%09")});
    });
    ASSERT_EQ(u.durum, 0) << u.hata;
    EXPECT_EQ(u.hata, "");
    EXPECT_TRUE(yeni.empty()) << yeni.front();
    ASSERT_EQ(u.cikti.size(), 45u) << u.cikti;
    EXPECT_EQ(cagrilar("C_GenerateKeyPair").size(), 1u);
    const std::string uretilen = u.cikti.substr(0, 44);
    EXPECT_NE(uretilen, acik);
    ASSERT_EQ(imzala(manifest_icin(yer("object=yeni"))).durum, 0);
    Sonuc d =
        dogrula({"-acik", uretilen, "-manifest", "m.json", "-dosya", "p.exe", "-eklenti", "ornek"});
    EXPECT_EQ(d.durum, 0) << d.hata;
    fs::remove(dizin / "m.json");
    EXPECT_EQ(dogrula({"-key", yer("id=%09")}).cikti, u.cikti);

    // A public key alone under a name (its private key deleted) holds the name too.
    yaz("belirtec/ayar",
        oku("belirtec/ayar") + "anahtar 3 kalan 0b " + hex(baska) + " yalniz_acik\n");
    const std::string kayit = oku("belirtec/ayar");
    struct Durum {
        std::string yer, hata;
    };
    const Durum durumlar[] = {
        {yer("token=imzala;object=yeni"),
         "hata: -uret: token'da bu adla bir nesne zaten var; var olan anahtar korundu\n"},
        {yer("token=imzala;object=tohum;id=%01"),
         "hata: -uret: token'da bu adla bir nesne zaten var; var olan anahtar korundu\n"},
        {yer("token=imzala;object=baska;id=%09"),
         "hata: -uret: token'da bu id ile bir nesne zaten var; var olan anahtar korundu\n"},
        {yer("token=imzala;object=baska;id=%07"),
         "hata: -uret: token'da bu id ile bir nesne zaten var; var olan anahtar korundu\n"},
        {yer("token=imzala;object=kalan"),
         "hata: -uret: token'da bu adla bir nesne zaten var; var olan anahtar korundu\n"},
        {yer("token=imzala;object=baska;id=%0b"),
         "hata: -uret: token'da bu id ile bir nesne zaten var; var olan anahtar korundu\n"},
        {yer("token=imzala;id=%0a"),
         "hata: pkcs11: -uret icin adreste object= (anahtarin adi) gerekli\n"},
        // A script's unset variable: a key with no name would be made, which a URI naming none
        // then picks among the others.
        {yer("token=imzala;object="),
         "hata: pkcs11: -uret icin adreste object= (anahtarin adi) gerekli\n"},
        {yer("token=imzala;object=;id=%0b"),
         "hata: pkcs11: -uret icin adreste object= (anahtarin adi) gerekli\n"},
        {yer("token=imzala;object=baska", "&pin-value=0000"),
         "hata: pkcs11: PIN yanlis (bir kez denendi; token yanlis denemeleri sayar)\n"},
        {yer("token=yok;object=baska"),
         "hata: pkcs11: adresin tarif ettigi token yok; takili token'lar: \"imzala\"\n"},
    };
    for (const Durum& r : durumlar) {
        SCOPED_TRACE(r.yer);
        fs::remove(dizin / "belirtec" / "gunluk");
        reddedilir({"-uret", r.yer}, r.hata);
        EXPECT_TRUE(cagrilar("C_GenerateKeyPair").empty());
        EXPECT_LE(cagrilar("C_Login").size(), 1u);
    }
    EXPECT_EQ(oku("belirtec/ayar"), kayit);
    EXPECT_EQ(dogrula({"-key", yer("id=%09")}).cikti, u.cikti);
}

// A key that wants its PIN for each use (CKA_ALWAYS_AUTHENTICATE: a PIV card's signature slot)
// is given it once more between C_SignInit and C_Sign, and signs; a wrong PIN is still tried once.
TEST_F(SahteBelirtec, AKeyThatWantsItsPinForEachSignatureIsGivenIt) {
    ayarla("yuva 3\netiket imzala\npin 1234\nanahtar 3 tohum 07 " + hex(tohum) +
           " her_imzada_giris\n");
    EXPECT_EQ(imzalanan(yer("object=tohum")), oku("m-dosya.json"));
    const std::vector<std::string> beklenen = {"C_Login CKU_USER dogru", "C_SignInit",
                                               "C_Login CKU_CONTEXT_SPECIFIC dogru", "C_Sign"};
    std::vector<std::string> sira;
    for (const std::string& c : cagrilar())
        if (c.starts_with("C_Login") || c.starts_with("C_Sign")) sira.push_back(c);
    EXPECT_EQ(sira, beklenen) << oku("belirtec/gunluk");
    fs::remove(dizin / "belirtec" / "gunluk");
    reddedilir(manifest_icin(yer("object=tohum", "&pin-value=0000")),
               "hata: pkcs11: PIN yanlis (bir kez denendi; token yanlis denemeleri sayar)\n");
    EXPECT_EQ(cagrilar("C_Login"), std::vector<std::string>{"C_Login CKU_USER yanlis"});
    EXPECT_TRUE(cagrilar("C_Sign").empty());
}

}  // namespace
