// Keys on a token: the built tools (IMZALA_KOMUT, DOGRULA_KOMUT) sign through SoftHSM2, set up
// here in a fresh folder, and through a module that notes the calls it passes on. Each document
// must be byte for byte the one the same seed as a key file gives; each failure one line,
// status 1, nothing written.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <p11-kit/pkcs11.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "anahtar_konumu.h"
#include "arac_fiksturu.h"
#include "bellek_taramasi.h"
#include "calistirici.h"
#include "izleme.h"
#include "kahin.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Sonuc;
using namespace anahtar_konumu;

// SoftHSM2 (Debian's softhsm2, registered with p11-kit), its configuration and its token folder
// in the case's folder. The tools find it through p11-kit; the case reaches it directly, as a
// token's owner would with their own tools, to put a seed in or to read what a key allows.
constexpr const char* kSoftHsm = "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so";
constexpr const char* kPin = "1234";

class SoftHsm : public AnahtarKonumu {
  protected:
    void SetUp() override {
        AnahtarKonumu::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(fs::exists(kSoftHsm)) << "softhsm2 is installed by betikler/kur.sh test";
        fs::create_directories(dizin / "jetonlar");
        yaz("softhsm2.conf", "directories.tokendir = " + (dizin / "jetonlar").string() +
                                 "\nobjectstore.backend = file\nlog.level = ERROR\n");
        ::setenv("SOFTHSM2_CONF", (dizin / "softhsm2.conf").c_str(), 1);
        // The module's own leaks are not the tool's: a sanitized tool is told to leave them out.
        // Quoted: the options are split at spaces, which the source tree's path may hold.
        if (calistirici::kSanitizerDerlemesi)
            ::setenv("LSAN_OPTIONS",
                     "suppressions=\"" IMZALA_TEST_KAYNAK "/softhsm_sizintilari.txt\"", 1);
        ::unsetenv("IMZALA_PKCS11_PIN");
        Sonuc s = calistirici::calistir({"softhsm2-util", "--init-token", "--free", "--label",
                                         "imzala", "--so-pin", "5678", "--pin", kPin},
                                        {});
        ASSERT_EQ(s.durum, 0) << s.hata;
        yaz("pin", std::string(kPin) + "\n");
        ASSERT_NO_FATAL_FAILURE(modul_yukleyen_araclar("pkcs11:token=imzala;object=yok"));
    }
    void TearDown() override {
        if (modul != nullptr) f->C_Finalize(nullptr);
        ::unsetenv("SOFTHSM2_CONF");
        ::unsetenv("LSAN_OPTIONS");
        ::unsetenv("IMZALA_PKCS11_PIN");
        AnahtarKonumu::TearDown();
    }

    // A logged-in read-write session on the token, on the case's own copy of the module.
    CK_SESSION_HANDLE oturum() {
        if (modul == nullptr) {
            modul = ::dlopen(kSoftHsm, RTLD_NOW | RTLD_LOCAL);
            auto al = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(modul, "C_GetFunctionList"));
            EXPECT_EQ(al(&f), CKR_OK);
            EXPECT_EQ(f->C_Initialize(nullptr), CKR_OK);
        }
        CK_SLOT_ID yuvalar[8];
        CK_ULONG n = 8;
        EXPECT_EQ(f->C_GetSlotList(CK_TRUE, yuvalar, &n), CKR_OK);
        EXPECT_GE(n, 1u);
        CK_SESSION_HANDLE o = 0;
        EXPECT_EQ(
            f->C_OpenSession(yuvalar[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &o),
            CKR_OK);
        const CK_RV giris = f->C_Login(o, CKU_USER, (CK_UTF8CHAR*)kPin, 4);
        EXPECT_TRUE(giris == CKR_OK || giris == CKR_USER_ALREADY_LOGGED_IN) << giris;
        return o;
    }
    void kapat(CK_SESSION_HANDLE o) {
        f->C_Logout(o);
        f->C_CloseSession(o);
        f->C_Finalize(nullptr);
        modul = nullptr;
    }

    // The seed as the token's private key object, with its public key beside it; her_imzada for
    // a key that asks for the PIN at each signature (CKA_ALWAYS_AUTHENTICATE).
    void tohum_koy(const std::string& ad, const std::string& id, const std::string& t,
                   bool her_imzada = false) {
        CK_SESSION_HANDLE o = oturum();
        CK_OBJECT_CLASS ozel_sinif = CKO_PRIVATE_KEY, acik_sinif = CKO_PUBLIC_KEY;
        CK_KEY_TYPE tur = CKK_EC_EDWARDS;
        CK_BBOOL evet = CK_TRUE, her = her_imzada ? CK_TRUE : CK_FALSE;
        CK_BYTE oid[] = {0x06, 0x03, 0x2b, 0x65, 0x70};
        std::string deger = t, nokta = "\x04\x20" + kahin::acik_anahtar(t), etiket = ad,
                    kimlik = id;
        CK_ATTRIBUTE ozel[] = {{CKA_CLASS, &ozel_sinif, sizeof ozel_sinif},
                               {CKA_KEY_TYPE, &tur, sizeof tur},
                               {CKA_TOKEN, &evet, sizeof evet},
                               {CKA_PRIVATE, &evet, sizeof evet},
                               {CKA_SENSITIVE, &evet, sizeof evet},
                               {CKA_SIGN, &evet, sizeof evet},
                               {CKA_EC_PARAMS, oid, sizeof oid},
                               {CKA_VALUE, deger.data(), deger.size()},
                               {CKA_LABEL, etiket.data(), etiket.size()},
                               {CKA_ID, kimlik.data(), kimlik.size()},
                               {CKA_ALWAYS_AUTHENTICATE, &her, sizeof her}};
        CK_ATTRIBUTE acik_nesne[] = {{CKA_CLASS, &acik_sinif, sizeof acik_sinif},
                                     {CKA_KEY_TYPE, &tur, sizeof tur},
                                     {CKA_TOKEN, &evet, sizeof evet},
                                     {CKA_VERIFY, &evet, sizeof evet},
                                     {CKA_EC_PARAMS, oid, sizeof oid},
                                     {CKA_EC_POINT, nokta.data(), nokta.size()},
                                     {CKA_LABEL, etiket.data(), etiket.size()},
                                     {CKA_ID, kimlik.data(), kimlik.size()}};
        CK_OBJECT_HANDLE h = 0;
        EXPECT_EQ(f->C_CreateObject(o, ozel, std::size(ozel), &h), CKR_OK);
        EXPECT_EQ(f->C_CreateObject(o, acik_nesne, std::size(acik_nesne), &h), CKR_OK);
        kapat(o);
    }
    // A key pair of another kind under this label.
    void baska_tur_uret(const std::string& ad, CK_MECHANISM_TYPE mekanizma) {
        CK_SESSION_HANDLE o = oturum();
        CK_BBOOL evet = CK_TRUE;
        CK_ULONG bit = 2048;
        CK_BYTE p256[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
        std::string etiket = ad;
        std::vector<CK_ATTRIBUTE> acik_sablon = {{CKA_TOKEN, &evet, sizeof evet},
                                                 {CKA_LABEL, etiket.data(), etiket.size()}};
        if (mekanizma == CKM_RSA_PKCS_KEY_PAIR_GEN)
            acik_sablon.push_back({CKA_MODULUS_BITS, &bit, sizeof bit});
        else
            acik_sablon.push_back({CKA_EC_PARAMS, p256, sizeof p256});
        CK_ATTRIBUTE ozel[] = {{CKA_TOKEN, &evet, sizeof evet},
                               {CKA_SIGN, &evet, sizeof evet},
                               {CKA_LABEL, etiket.data(), etiket.size()}};
        CK_MECHANISM m{mekanizma, nullptr, 0};
        CK_OBJECT_HANDLE a = 0, z = 0;
        EXPECT_EQ(f->C_GenerateKeyPair(o, &m, acik_sablon.data(), acik_sablon.size(), ozel,
                                       std::size(ozel), &a, &z),
                  CKR_OK);
        kapat(o);
    }
    // The private key under this label, and the attributes that keep it on the token.
    struct Koruma {
        CK_BBOOL token = CK_FALSE, hassas = CK_FALSE, cikarilabilir = CK_TRUE,
                 hep_hassas = CK_FALSE, hic_cikmadi = CK_FALSE;
    };
    Koruma koruma(const std::string& ad) {
        CK_SESSION_HANDLE o = oturum();
        CK_OBJECT_CLASS sinif = CKO_PRIVATE_KEY;
        std::string etiket = ad;
        CK_ATTRIBUTE sablon[] = {{CKA_CLASS, &sinif, sizeof sinif},
                                 {CKA_LABEL, etiket.data(), etiket.size()}};
        CK_OBJECT_HANDLE h = 0;
        CK_ULONG n = 0;
        EXPECT_EQ(f->C_FindObjectsInit(o, sablon, 2), CKR_OK);
        EXPECT_EQ(f->C_FindObjects(o, &h, 1, &n), CKR_OK);
        f->C_FindObjectsFinal(o);
        EXPECT_EQ(n, 1u);
        Koruma k;
        CK_ATTRIBUTE nitelikler[] = {{CKA_TOKEN, &k.token, 1},
                                     {CKA_SENSITIVE, &k.hassas, 1},
                                     {CKA_EXTRACTABLE, &k.cikarilabilir, 1},
                                     {CKA_ALWAYS_SENSITIVE, &k.hep_hassas, 1},
                                     {CKA_NEVER_EXTRACTABLE, &k.hic_cikmadi, 1}};
        EXPECT_EQ(f->C_GetAttributeValue(o, h, nitelikler, std::size(nitelikler)), CKR_OK);
        kapat(o);
        return k;
    }
    // How many objects of any class the token holds under this label.
    std::size_t nesne_sayisi(const std::string& ad) {
        CK_SESSION_HANDLE o = oturum();
        std::string etiket = ad;
        CK_ATTRIBUTE sablon[] = {{CKA_LABEL, etiket.data(), etiket.size()}};
        CK_OBJECT_HANDLE h[16];
        CK_ULONG n = 0;
        EXPECT_EQ(f->C_FindObjectsInit(o, sablon, 1), CKR_OK);
        EXPECT_EQ(f->C_FindObjects(o, h, 16, &n), CKR_OK);
        f->C_FindObjectsFinal(o);
        kapat(o);
        return n;
    }
    CK_FLAGS bayraklar() {
        oturum();
        CK_SLOT_ID yuvalar[8];
        CK_ULONG n = 8;
        f->C_GetSlotList(CK_TRUE, yuvalar, &n);
        CK_TOKEN_INFO bilgi{};
        f->C_GetTokenInfo(yuvalar[0], &bilgi);
        f->C_Finalize(nullptr);
        modul = nullptr;
        return bilgi.flags;
    }

    // The seed on the token as "tohum", and the manifest its key file signs (m-dosya.json), which
    // the token must sign byte for byte alike.
    void tohumu_koy_dosyayla_imzala() {
        tohum_koy("tohum", "\x07", tohum);
        ASSERT_EQ(imzala({"-key", "k.key", "-eklenti", "ornek", "-dosya", "p.exe", "-cikti",
                          "m-dosya.json"})
                      .durum,
                  0);
    }

    void* modul = nullptr;
    CK_FUNCTION_LIST* f = nullptr;
};

TEST_F(SoftHsm, UretMakesAKeyThatNeverLeavesTheToken) {
    const std::string yer =
        "pkcs11:token=imzala;object=eklenti;id=%01?pin-source=file:" + (dizin / "pin").string();
    Sonuc u;
    const auto yeni = olusanlar(dizin, [&] { u = imzala({"-uret", yer}); });
    ASSERT_EQ(u.durum, 0) << u.hata;
    EXPECT_TRUE(yeni.empty()) << yeni.front();
    ASSERT_EQ(u.cikti.size(), 45u);
    const std::string uretilen = u.cikti.substr(0, 44);
    const Koruma k = koruma("eklenti");
    EXPECT_EQ(k.token, CK_TRUE);
    EXPECT_EQ(k.hassas, CK_TRUE);
    EXPECT_EQ(k.cikarilabilir, CK_FALSE);
    EXPECT_EQ(k.hep_hassas, CK_TRUE);
    EXPECT_EQ(k.hic_cikmadi, CK_TRUE);

    // The key the token reports is the one that signs, for the host and for OpenSSL alike.
    ikisini_imzala(yer, "belirtec");
    Sonuc m = dogrula({"-acik", uretilen, "-manifest", "m-belirtec.json", "-dosya", "p.exe",
                       "-eklenti", "ornek"});
    EXPECT_EQ(m.durum, 0) << m.hata;
    const std::string belge = oku("a-belirtec.json");
    ASSERT_GE(belge.size(), 13u + 88u);
    EXPECT_TRUE(kahin::dogru(kahin::base64_coz(uretilen),
                             "kelvor-aciklama-v1\nornek\n" + kahin::sha256_hex(kAciklama),
                             kahin::base64_coz(belge.substr(13, 88))));
    Sonuc yazilan = dogrula({"-key", yer});
    EXPECT_EQ(yazilan.cikti, u.cikti);

    // A key is never replaced: not under its label, not under its id.
    const std::string pin = "?pin-source=file:" + (dizin / "pin").string();
    reddedilir({"-uret", "pkcs11:token=imzala;object=eklenti" + pin},
               "hata: -uret: token'da bu adla bir nesne zaten var; var olan anahtar korundu\n");
    reddedilir({"-uret", "pkcs11:token=imzala;object=baska;id=%01" + pin},
               "hata: -uret: token'da bu id ile bir nesne zaten var; var olan anahtar korundu\n");
    EXPECT_EQ(dogrula({"-key", yer}).cikti, u.cikti);
}

TEST_F(SoftHsm, AnImportedSeedSignsTheBytesTheSeedFileSigns) {
    tohum_koy("tohum", "\x07", tohum);
    ::setenv("IMZALA_PKCS11_PIN", kPin, 1);
    ikisini_imzala("k.key", "dosya");
    ikisini_imzala("pkcs11:token=imzala;object=tohum", "belirtec");
    ikisini_imzala("pkcs11:id=%07?module-name=softhsm2", "modul");
    for (const char* belge : {"m", "a"}) {
        SCOPED_TRACE(belge);
        const std::string dosyadan = oku(std::string(belge) + "-dosya.json");
        ASSERT_FALSE(dosyadan.empty());
        EXPECT_EQ(oku(std::string(belge) + "-belirtec.json"), dosyadan);
        EXPECT_EQ(oku(std::string(belge) + "-modul.json"), dosyadan);
    }
    Sonuc d = dogrula({"-acik", acik, "-key", "pkcs11:token=imzala;object=tohum"});
    EXPECT_EQ(d.durum, 0) << d.hata;
    EXPECT_EQ(d.cikti, "anahtar dogru: acik anahtar " + acik + "\n");
}

// Without a PIN in the URI, a file or the environment, the tool asks for it on its terminal, as
// a developer at a YubiKey expects: the terminal echoes nothing while it is typed, the PIN never
// shows on the screen, and the manifest is the one the seed file gives. A wrong PIN typed there is
// one line and signs nothing.
TEST_F(SoftHsm, ThePinIsAskedForOnTheTerminalWithoutEcho) {
    ASSERT_NO_FATAL_FAILURE(tohumu_koy_dosyayla_imzala());
    const std::vector<std::string> args = {"-key",     "pkcs11:token=imzala;object=tohum",
                                           "-eklenti", "ornek",
                                           "-dosya",   "p.exe",
                                           "-cikti",   "m.json"};
    // The prompt names the token it asks for.
    calistirici::TerminalCevabi pin{.soru = "\"imzala\" token'i icin PIN: ", .cevap = kPin};
    const Sonuc s = calistirici::terminalde(imzala_komutu, args, dizin, &pin);
    ASSERT_TRUE(pin.verildi) << s.cikti << s.hata;
    EXPECT_TRUE(pin.yankisiz);
    EXPECT_EQ(s.durum, 0) << s.cikti << s.hata;
    EXPECT_EQ(s.cikti.find(kPin), std::string::npos) << s.cikti;
    EXPECT_NE(s.cikti.find("manifest yazildi: m.json"), std::string::npos) << s.cikti;
    EXPECT_EQ(oku("m.json"), oku("m-dosya.json"));

    fs::remove(dizin / "m.json");
    // Enter alone gives the token nothing to count as a wrong try.
    calistirici::TerminalCevabi bos{.soru = "PIN: ", .cevap = ""};
    const Sonuc b = calistirici::terminalde(imzala_komutu, args, dizin, &bos);
    ASSERT_TRUE(bos.verildi) << b.cikti << b.hata;
    EXPECT_EQ(b.durum, 1) << b.cikti;
    EXPECT_NE(b.cikti.find("hata: PIN girilmedi\r\n"), std::string::npos) << b.cikti;
    EXPECT_FALSE(fs::exists(dizin / "m.json"));

    calistirici::TerminalCevabi yanlis{.soru = "PIN: ", .cevap = "9999"};
    const Sonuc r = calistirici::terminalde(imzala_komutu, args, dizin, &yanlis);
    ASSERT_TRUE(yanlis.verildi) << r.cikti << r.hata;
    EXPECT_EQ(r.durum, 1) << r.cikti;
    EXPECT_EQ(r.cikti.find("9999"), std::string::npos) << r.cikti;
    EXPECT_NE(r.cikti.find("hata: "), std::string::npos) << r.cikti;
    EXPECT_FALSE(fs::exists(dizin / "m.json"));
}

// A PIN file gives its first line, whatever line end it has and whatever follows it (a note,
// the SO PIN under it): the rest would make a wrong PIN, and a try the token counts. A file whose
// first line is empty is refused before the token is asked.
TEST_F(SoftHsm, APinFileGivesItsFirstLine) {
    ASSERT_NO_FATAL_FAILURE(tohumu_koy_dosyayla_imzala());
    const std::string yer =
        "pkcs11:token=imzala;object=tohum?pin-source=file:" + (dizin / "pin.txt").string();
    for (const std::string& icerik :
         {std::string(kPin), std::string(kPin) + "\r\n", std::string(kPin) + "\nSO PIN 5678\n"}) {
        SCOPED_TRACE(icerik);
        yaz("pin.txt", icerik);
        Sonuc s = imzala({"-key", yer, "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"});
        EXPECT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(oku("m.json"), oku("m-dosya.json"));
        fs::remove(dizin / "m.json");
    }
    yaz("pin.txt", "\n" + std::string(kPin) + "\n");
    reddedilir(
        {"-key", yer, "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"},
        "hata: pkcs11: PIN dosyasinin ilk satiri bos: " + (dizin / "pin.txt").string() + "\n");
}

TEST_F(SoftHsm, EachFailureIsOneLineAndSignsNothing) {
    tohum_koy("tohum", "\x07", tohum);
    baska_tur_uret("rsa", CKM_RSA_PKCS_KEY_PAIR_GEN);
    baska_tur_uret("p256", CKM_EC_KEY_PAIR_GEN);
    const std::string pin = "?pin-value=1234";
    struct Durum {
        std::string yer;
        std::string hata;
    };
    const Durum durumlar[] = {
        {"pkcs11:token=yok;object=tohum" + pin,
         "hata: pkcs11: adresin tarif ettigi token yok; takili token'lar: \"imzala\"\n"},
        {"pkcs11:token=imzala;object=yok" + pin,
         "hata: pkcs11: token'da adresin tarif ettigi ozel anahtar yok\n"},
        {"pkcs11:token=imzala;object=rsa" + pin, "hata: pkcs11: anahtar Ed25519 degil\n"},
        {"pkcs11:token=imzala;object=p256" + pin, "hata: pkcs11: anahtar Ed25519 degil\n"},
        {"pkcs11:token=imzala" + pin,
         "hata: pkcs11: adreste object= ya da id= yok: hangi anahtar oldugu belli degil\n"},
        {"pkcs11:token=imzala;object=tohum?module-path=" + (dizin / "yok.so").string(),
         "hata: pkcs11: modul yuklenemedi: " + (dizin / "yok.so").string() + ": " +
             (dizin / "yok.so").string() +
             ": cannot open shared object file: No such file or "
             "directory\n"},
        {"pkcs11:object=tohum?module-name=yok",
         "hata: pkcs11: p11-kit'te kayitli modul yok: yok\n"},
        {"pkcs11:object=tohum?module-name=../x", "hata: pkcs11: modul adi gecersiz: ../x\n"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.yer);
        reddedilir({"-key", d.yer, "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"},
                   d.hata);
    }
}

// A wrong PIN is given to the token once, never twice in a run: tokens lock after a few. The
// calls the module gets are counted under gdb, which passes arguments on with ';', '?' and '&'
// escaped: the URI has none, the PIN comes from the environment.
TEST_F(SoftHsm, AWrongPinIsTriedOnce) {
    tohum_koy("tohum", "\x07", tohum);
    ::setenv("IMZALA_PKCS11_PIN", "0000", 1);
    calistirici::Ayar ayar;
    ayar.dizin = dizin.string();
    const std::optional<Sonuc> s = gdb_altinda(
        imzala_komutu, {"dprintf C_Login,\"C_Login cagrildi\\n\"", "run"},
        {"-key", "pkcs11:object=tohum", "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"},
        ayar);
    if (!s) GTEST_SKIP() << "gdb is missing or may not trace here";
    // Each call prints the line alone; gdb's note of the dprintf quotes it inside another.
    std::size_t cagri = 0;
    std::istringstream satirlar(s->cikti);
    for (std::string satir; std::getline(satirlar, satir);) cagri += satir == "C_Login cagrildi";
    EXPECT_EQ(cagri, 1u) << s->cikti;
    EXPECT_EQ(hata_satirlari(s->hata),
              std::vector<std::string>{
                  "hata: pkcs11: PIN yanlis (bir kez denendi; token yanlis denemeleri sayar)"});
    EXPECT_FALSE(fs::exists(dizin / "m.json"));
}

// The PIN is wiped once the token has it: a dump taken at the module's C_Login holds it (so the
// search finds what it looks for), dumps taken at its C_Sign, the next call, and at the exit hold
// no piece of it. A key that asks for the PIN at each signature has it once more between the two,
// and none at C_Sign either. The rest of the PIN file, the SO PIN on its second line, is in no
// dump at all. The PIN is changed to a long one first, so that no other bytes of the run can
// match.
TEST_F(SoftHsm, ThePinIsWipedOnceUsed) {
    if (calistirici::kSanitizerDerlemesi)
        GTEST_SKIP() << "a sanitizer build's shadow memory would make each dump terabytes";
    tohum_koy("tohum", "\x07", tohum);
    tohum_koy("her", "\x09", tohum, true);
    const std::string pin = "imzala-pin-" + kahin::base64(std::string(24, '\x5a') + "pin-test");
    const std::string so_pin = "imzala-so-pin-" + kahin::base64(std::string(24, '\x3c') + "so");
    {
        CK_SESSION_HANDLE o = oturum();
        std::string eski = kPin, yeni = pin;
        ASSERT_EQ(f->C_SetPIN(o, reinterpret_cast<CK_UTF8CHAR*>(eski.data()), eski.size(),
                              reinterpret_cast<CK_UTF8CHAR*>(yeni.data()), yeni.size()),
                  CKR_OK);
        kapat(o);
    }
    yaz("pin.txt", pin + "\n" + so_pin + "\n");
    for (const std::string nesne : {"tohum", "her"}) {
        SCOPED_TRACE(nesne);
        calistirici::Ayar ayar;
        ayar.dizin = dizin.string();
        // Through a shell, which keeps the URI's ';' and '?' as they are.
        const std::optional<Sonuc> s = gdb_altinda(
            imzala_komutu,
            {"set startup-with-shell on", "break C_Login", "run", "gcore kullanimda.core", "delete",
             "break C_Sign", "continue", "gcore sonra.core", "delete", "catch syscall exit_group",
             "continue", "gcore cikis.core", "kill"},
            {"-key",
             "pkcs11:token=imzala;object=" + nesne +
                 "?pin-source=file:" + (dizin / "pin.txt").string(),
             "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"},
            ayar);
        if (!s) GTEST_SKIP() << "gdb is missing or may not trace here";
        const std::string kullanimda = oku("kullanimda.core");
        ASSERT_FALSE(kullanimda.empty()) << s->cikti << s->hata;
        EXPECT_TRUE(parcasi_var(kullanimda, pin));
        EXPECT_FALSE(parcasi_var(kullanimda, so_pin));
        for (const char* dokum : {"sonra.core", "cikis.core"}) {
            SCOPED_TRACE(dokum);
            const std::string bellek = oku(dokum);
            ASSERT_FALSE(bellek.empty()) << s->cikti << s->hata;
            EXPECT_FALSE(parcasi_var(bellek, pin));
            EXPECT_FALSE(parcasi_var(bellek, so_pin));
        }
        for (const char* dokum : {"kullanimda.core", "sonra.core", "cikis.core"})
            fs::remove(dizin / dokum);
    }
}

// A signal that comes while a token session is open waits until the session is logged out and
// closed, then ends the run as it would have: SIGTERM is sent while the module signs, and the
// module's C_Logout and C_CloseSession come before it takes effect; nothing is written.
TEST_F(SoftHsm, ASignalWaitsUntilTheSessionIsClosed) {
    tohum_koy("tohum", "\x07", tohum);
    calistirici::Ayar ayar;
    ayar.dizin = dizin.string();
    const std::optional<Sonuc> s =
        gdb_altinda(imzala_komutu,
                    {"set startup-with-shell on", "break C_Sign", "run", "delete",
                     "dprintf C_Logout,\"C_Logout cagrildi\\n\"",
                     "dprintf C_CloseSession,\"C_CloseSession cagrildi\\n\"",
                     "python import os; os.kill(gdb.selected_inferior().pid, 15)", "continue",
                     "handle SIGTERM nostop noprint pass", "continue"},
                    {"-key", "pkcs11:token=imzala;object=tohum?pin-value=1234", "-eklenti", "ornek",
                     "-dosya", "p.exe", "-cikti", "m.json"},
                    ayar);
    if (!s) GTEST_SKIP() << "gdb is missing or may not trace here";
    // gdb reports the signal as it comes; the run ends by it once the session is closed.
    const std::string& c = s->cikti;
    const std::size_t cikis = c.find("C_Logout cagrildi\n");
    const std::size_t kapanis = c.find("C_CloseSession cagrildi\n");
    const std::size_t sinyal = c.find("received signal SIGTERM");
    const std::size_t son = c.find("terminated with signal SIGTERM");
    ASSERT_NE(sinyal, std::string::npos) << c << s->hata;
    ASSERT_NE(son, std::string::npos) << c;
    EXPECT_LT(cikis, son) << c;
    EXPECT_LT(kapanis, son) << c;
    EXPECT_FALSE(fs::exists(dizin / "m.json"));
}

// The token through testler/izleyen_modul.cpp, which notes the calls a PIN or a signature passes
// through in the folder's modul.kayit, made before any run so that it is no file a run made.
class IzlenenSoftHsm : public SoftHsm {
  protected:
    void SetUp() override {
        SoftHsm::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        yaz("modul.kayit", "");
        ::setenv("IZLEYEN_MODUL_KAYIT", (dizin / "modul.kayit").c_str(), 1);
    }
    void TearDown() override {
        for (const char* ad : {"IZLEYEN_MODUL_KAYIT", "IZLEYEN_MODUL_DURDUR", "IZLEYEN_MODUL_YUVA"})
            ::unsetenv(ad);
        SoftHsm::TearDown();
    }

    // The token's object through the module, with more query attributes after '&'.
    static std::string yer(const std::string& nesne, const std::string& sorgu = "") {
        return "pkcs11:token=imzala;" + nesne + "?module-path=" IZLEYEN_MODUL +
               (sorgu.empty() ? "" : "&" + sorgu);
    }
    static std::vector<std::string> imza_args(const std::string& y) {
        return {"-key", y, "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"};
    }
    // The calls noted since the last look.
    std::vector<std::string> cagrilar() {
        std::vector<std::string> satirlar;
        std::istringstream ss(oku("modul.kayit"));
        for (std::string satir; std::getline(ss, satir);) satirlar.push_back(satir);
        yaz("modul.kayit", "");
        return satirlar;
    }
};

using Cagrilar = std::vector<std::string>;

// A key that asks for the PIN at each signature (a PIV signature slot's, a smart card's or an ID
// card's signature key) is given the PIN once more, between C_SignInit and C_Sign: taken once,
// from any source, and typed once at the terminal, it signs the bytes the seed file signs. Any
// other key has one login.
TEST_F(IzlenenSoftHsm, AKeyThatAsksForThePinAtEachSignatureSigns) {
    ASSERT_NO_FATAL_FAILURE(tohumu_koy_dosyayla_imzala());
    tohum_koy("her", "\x09", tohum, true);
    yaz("pin.txt", std::string(kPin) + "\n");
    struct Kaynak {
        const char* ad;
        std::string sorgu;
        bool ortamda;
    };
    const Kaynak kaynaklar[] = {
        {"pin-value", "pin-value=1234", false},
        {"pin-source", "pin-source=file:" + (dizin / "pin.txt").string(), false},
        {"environment", "", true},
    };
    for (const Kaynak& k : kaynaklar) {
        SCOPED_TRACE(k.ad);
        if (k.ortamda)
            ::setenv("IMZALA_PKCS11_PIN", kPin, 1);
        else
            ::unsetenv("IMZALA_PKCS11_PIN");
        Sonuc s = imzala(imza_args(yer("object=her", k.sorgu)));
        EXPECT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(oku("m.json"), oku("m-dosya.json"));
        fs::remove(dizin / "m.json");
        EXPECT_EQ(cagrilar(), (Cagrilar{"C_Login 1 4", "C_SignInit", "C_Login 2 4", "C_Sign"}));
    }
    ::unsetenv("IMZALA_PKCS11_PIN");
    Sonuc tek = imzala(imza_args(yer("object=tohum", "pin-value=1234")));
    EXPECT_EQ(tek.durum, 0) << tek.hata;
    EXPECT_EQ(cagrilar(), (Cagrilar{"C_Login 1 4", "C_SignInit", "C_Sign"}));
    fs::remove(dizin / "m.json");

    calistirici::TerminalCevabi pin{.soru = "\"imzala\" token'i icin PIN: ", .cevap = kPin};
    const Sonuc t =
        calistirici::terminalde(imzala_komutu, imza_args(yer("object=her")), dizin, &pin);
    ASSERT_TRUE(pin.verildi) << t.cikti << t.hata;
    EXPECT_EQ(t.durum, 0) << t.cikti;
    std::size_t soru = 0;
    for (std::size_t i = t.cikti.find("PIN: "); i != std::string::npos;
         i = t.cikti.find("PIN: ", i + 1))
        ++soru;
    EXPECT_EQ(soru, 1u) << t.cikti;
    EXPECT_EQ(oku("m.json"), oku("m-dosya.json"));
}

// The check before signing goes as far as such a key's signature would: the signature's login is
// made, nothing is signed, and the line says that each signature asks for the PIN. A key that is
// not the host's is called the token's, not a key file's.
TEST_F(IzlenenSoftHsm, TheKeyCheckMakesTheSignaturesLoginAndSaysSo) {
    tohum_koy("her", "\x09", tohum, true);
    tohum_koy("tohum", "\x07", tohum);
    Sonuc d = dogrula({"-acik", acik, "-key", yer("object=her", "pin-value=1234")});
    EXPECT_EQ(d.durum, 0) << d.hata;
    EXPECT_EQ(d.cikti, "anahtar dogru: acik anahtar " + acik +
                           "; token her imzada PIN ister, imzanin girisi PIN'i kabul etti\n");
    EXPECT_EQ(cagrilar(), (Cagrilar{"C_Login 1 4", "C_SignInit", "C_Login 2 4"}));
    Sonuc t = dogrula({"-acik", acik, "-key", yer("object=tohum", "pin-value=1234")});
    EXPECT_EQ(t.cikti, "anahtar dogru: acik anahtar " + acik + "\n");
    EXPECT_EQ(cagrilar(), (Cagrilar{"C_Login 1 4"}));
    const std::string baska = kahin::base64(kahin::acik_anahtar(std::string(32, 'c')));
    Sonuc y = dogrula({"-acik", baska, "-key", yer("object=tohum", "pin-value=1234")});
    EXPECT_EQ(y.durum, 1);
    EXPECT_EQ(y.hata, "hata: acik anahtar uyusmuyor: token'daki anahtarin acik anahtari " + acik +
                          ", beklenen " + baska + "\n");
}

// CKA_ID is bytes with a length: an id with zero bytes in it picks the key under exactly those
// bytes, not one under the bytes before the first zero or one that goes on after them, and -uret
// makes a key that is found under it again.
TEST_F(SoftHsm, AnIdWithZeroBytesIsThoseBytes) {
    ASSERT_NO_FATAL_FAILURE(tohumu_koy_dosyayla_imzala());
    tohum_koy("sifirli", std::string("\0\x01", 2), tohum);
    tohum_koy("kisa", std::string("\0", 1), std::string(32, 'c'));
    tohum_koy("uzun", std::string("\0\x01\0", 3), std::string(32, 'd'));
    Sonuc s = imzala({"-key", "pkcs11:id=%00%01?pin-value=1234", "-eklenti", "ornek", "-dosya",
                      "p.exe", "-cikti", "m.json"});
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(oku("m.json"), oku("m-dosya.json"));
    Sonuc u = imzala({"-uret", "pkcs11:object=yeni;id=%00%00%02?pin-value=1234"});
    ASSERT_EQ(u.durum, 0) << u.hata;
    EXPECT_EQ(dogrula({"-key", "pkcs11:id=%00%00%02?pin-value=1234"}).cikti, u.cikti);
    // A text still cannot hold one.
    reddedilir({"-key", "pkcs11:object=a%00b?pin-value=1234", "-eklenti", "ornek", "-dosya",
                "p.exe", "-cikti", "m2.json"},
               "hata: pkcs11 adresi gecersiz: object: yuzde kodlamasi gecersiz: NUL bayt\n");
}

// A PIN is 256 bytes at most, from every source: one of 256 reaches the token (which refuses
// it), one of 257 never does and costs no try. Of a PIN file only the first line is bounded: a
// longer file whose first line is the PIN signs; one with no line end (/dev/zero) is refused
// once the bound is passed. An empty one is none.
TEST_F(IzlenenSoftHsm, APinIsBoundedAt256BytesFromEverySource) {
    ASSERT_NO_FATAL_FAILURE(tohumu_koy_dosyayla_imzala());
    for (const std::size_t boy : {256u, 257u}) {
        const std::string pin(boy, 'p');
        yaz("uzun.pin", pin + "\nSO PIN " + std::string(300, 's') + "\n");
        yaz("uzun-crlf.pin", pin + "\r\n" + std::string(300, 's') + "\r\n");
        struct Kaynak {
            const char* ad;
            std::string sorgu;
            bool ortamda;
        };
        const Kaynak kaynaklar[] = {
            {"pin-value", "pin-value=" + pin, false},
            {"environment", "", true},
            {"file", "pin-source=file:" + (dizin / "uzun.pin").string(), false},
            {"file with CR LF", "pin-source=file:" + (dizin / "uzun-crlf.pin").string(), false},
        };
        for (const Kaynak& k : kaynaklar) {
            SCOPED_TRACE(std::string(k.ad) + ", " + std::to_string(boy) + " bytes");
            if (k.ortamda)
                ::setenv("IMZALA_PKCS11_PIN", pin.c_str(), 1);
            else
                ::unsetenv("IMZALA_PKCS11_PIN");
            Sonuc s;
            const auto yeni =
                olusanlar(dizin, [&] { s = imzala(imza_args(yer("object=tohum", k.sorgu))); });
            EXPECT_EQ(s.durum, 1);
            EXPECT_TRUE(yeni.empty()) << yeni.front();
            if (boy == 256) {
                EXPECT_EQ(cagrilar(), (Cagrilar{"C_Login 1 256"}));
                EXPECT_TRUE(s.hata.starts_with("hata: pkcs11: ")) << s.hata;
            } else {
                EXPECT_EQ(cagrilar(), Cagrilar{});
                EXPECT_EQ(s.hata, "hata: pkcs11: PIN fazla uzun\n");
            }
        }
    }
    ::unsetenv("IMZALA_PKCS11_PIN");
    // Typed at the prompt: the same bound.
    for (const std::size_t boy : {256u, 257u}) {
        SCOPED_TRACE("typed, " + std::to_string(boy) + " bytes");
        calistirici::TerminalCevabi pin{.soru = "\"imzala\" token'i icin PIN: ",
                                        .cevap = std::string(boy, 'p')};
        const Sonuc t =
            calistirici::terminalde(imzala_komutu, imza_args(yer("object=tohum")), dizin, &pin);
        ASSERT_TRUE(pin.verildi) << t.cikti;
        EXPECT_EQ(t.durum, 1) << t.cikti;
        if (boy == 256) {
            EXPECT_EQ(cagrilar(), (Cagrilar{"C_Login 1 256"}));
        } else {
            EXPECT_EQ(cagrilar(), Cagrilar{});
            EXPECT_NE(t.cikti.find("hata: PIN fazla uzun\r\n"), std::string::npos) << t.cikti;
        }
        EXPECT_FALSE(fs::exists(dizin / "m.json"));
    }
    yaz("pin.txt", std::string(kPin) + "\n" + std::string(4000, '#') + "\n");
    Sonuc s =
        imzala(imza_args(yer("object=tohum", "pin-source=file:" + (dizin / "pin.txt").string())));
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(oku("m.json"), oku("m-dosya.json"));
    cagrilar();
    reddedilir(imza_args(yer("object=tohum", "pin-source=file:/dev/zero")),
               "hata: pkcs11: PIN fazla uzun\n");
    EXPECT_EQ(cagrilar(), Cagrilar{});
    // Nor is an empty PIN ever a try: a script's variable that came out empty, say.
    reddedilir(imza_args(yer("object=tohum", "pin-value=")),
               "hata: pkcs11: adresteki pin-value bos\n");
    EXPECT_EQ(cagrilar(), Cagrilar{});
}

// Ctrl-C or Ctrl-\ at the PIN prompt ends the run at once, as the signal does, before Enter: the
// terminal echoes again, nothing is written, and what was typed reaches no token.
TEST_F(IzlenenSoftHsm, CtrlCAtThePromptEndsTheRunAtOnce) {
    tohum_koy("tohum", "\x07", tohum);
    struct Tus {
        const char* ad;
        const char* karakter;
        int sinyal;
    };
    for (const Tus& t : {Tus{"Ctrl-C", "\x03", SIGINT}, Tus{"Ctrl-\\", "\x1c", SIGQUIT}}) {
        SCOPED_TRACE(t.ad);
        calistirici::TerminalCevabi pin{
            .soru = "\"imzala\" token'i icin PIN: ", .cevap = "12", .son = t.karakter};
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] {
            s = calistirici::terminalde(imzala_komutu, imza_args(yer("object=tohum")), dizin, &pin);
        });
        ASSERT_TRUE(pin.verildi) << s.cikti << s.hata;
        EXPECT_EQ(s.durum, 128 + t.sinyal) << s.cikti << s.hata;
        EXPECT_TRUE(pin.yankisiz);
        EXPECT_TRUE(pin.yanki_geri);
        EXPECT_EQ(cagrilar(), Cagrilar{});
        EXPECT_TRUE(yeni.empty()) << yeni.front();
    }
}

// Whether the process has ended (a zombie not yet reaped counts).
bool bitti(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::size_t kapanis = stat.rfind(')');
    return kapanis == std::string::npos || kapanis + 2 >= stat.size() || stat[kapanis + 2] == 'Z';
}

// A module that never returns from C_Login or C_Sign (a network HSM that stopped answering)
// holds the run no longer than the session's bound: a second SIGTERM ends it at once, a single
// one within 5 seconds, as SIGTERM does, and nothing is written either way. A run still there 30
// seconds after the signal is killed, which fails the case.
TEST_F(IzlenenSoftHsm, AModuleThatNeverReturnsHoldsTheRunOnlySoLong) {
    tohum_koy("tohum", "\x07", tohum);
    for (const char* cagri : {"C_Login", "C_Sign"}) {
        // The second signal, if any: whatever it is, the run ends as the first would end it.
        for (const int ikinci : {SIGTERM, SIGINT, 0}) {
            SCOPED_TRACE(std::string(cagri) + ", then " + "signal " + std::to_string(ikinci));
            ::setenv("IZLEYEN_MODUL_DURDUR", cagri, 1);
            calistirici::Ayar ayar;
            ayar.basladiginda = [&](pid_t pid) {
                const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (oku("modul.kayit").find(cagri) == std::string::npos &&
                       std::chrono::steady_clock::now() < son)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // The module is inside the call now, or soon.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ::kill(pid, SIGTERM);
                if (ikinci != 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    ::kill(pid, ikinci);
                }
                const auto sinir = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!bitti(pid) && std::chrono::steady_clock::now() < sinir)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!bitti(pid)) ::kill(pid, SIGKILL);
            };
            Sonuc s;
            const auto yeni = olusanlar(
                dizin, [&] { s = imzala(imza_args(yer("object=tohum", "pin-value=1234")), ayar); });
            EXPECT_EQ(s.durum, 128 + SIGTERM) << s.hata;
            EXPECT_EQ(s.cikti, "");
            EXPECT_TRUE(yeni.empty()) << yeni.front();
            EXPECT_FALSE(cagrilar().empty());
        }
    }
}

// When no token is found, the line says why, so that the user does not check the label for
// nothing: no module registered with p11-kit, a module that sees no token (no reader, nothing
// plugged in), only tokens never initialized, or tokens under other labels (named, in the
// failures' table). With no PIN source and no terminal, where a PIN may come from instead.
TEST_F(IzlenenSoftHsm, NoTokenFoundSaysWhy) {
    tohum_koy("tohum", "\x07", tohum);
    ::setenv("IZLEYEN_MODUL_YUVA", "yok", 1);
    reddedilir(imza_args(yer("object=tohum", "pin-value=1234")),
               "hata: pkcs11: modul " IZLEYEN_MODUL
               " hicbir yuvada token gormuyor: token takili mi?\n");
    ::unsetenv("IZLEYEN_MODUL_YUVA");

    const std::vector<std::string> args = imza_args("pkcs11:token=imzala;object=tohum?pin-value=1");
    fs::create_directories(dizin / "bos-jetonlar");
    yaz("bos.conf", "directories.tokendir = " + (dizin / "bos-jetonlar").string() +
                        "\nobjectstore.backend = file\nlog.level = ERROR\n");
    ::setenv("SOFTHSM2_CONF", (dizin / "bos.conf").c_str(), 1);
    Sonuc b = imzala(args);
    EXPECT_EQ(b.durum, 1);
    EXPECT_TRUE(b.hata.starts_with("hata: pkcs11: p11-kit'te kayitli moduller (") &&
                b.hata.find("softhsm2") != std::string::npos &&
                b.hata.ends_with(") yalniz ilklendirilmemis token goruyor\n"))
        << b.hata;
    ::setenv("SOFTHSM2_CONF", (dizin / "softhsm2.conf").c_str(), 1);

    // p11-kit's registry emptied for this run alone, in a mount namespace of its own.
    fs::create_directories(dizin / "bos-kayit");
    std::vector<std::string> komut = {
        "unshare",
        "-m",
        "--propagation",
        "private",
        "sh",
        "-c",
        "for d in /usr/share/p11-kit/modules /etc/pkcs11/modules; do [ ! -d $d ] || mount --bind "
        "\"$0\" $d || exit 99; done; exec \"$@\"",
        (dizin / "bos-kayit").string()};
    komut.insert(komut.end(), imzala_komutu.begin(), imzala_komutu.end());
    Sonuc k = calistir(komut, args);
    if (k.durum == 99 || k.hata.starts_with("unshare:"))
        GTEST_SKIP() << "no mount namespace here: " << k.hata;
    EXPECT_EQ(k.durum, 1);
    EXPECT_EQ(k.hata,
              "hata: pkcs11: p11-kit'te kayitli modul yok: token'in modulu (softhsm2, ykcs11, "
              "opensc-pkcs11...) kurulmali ya da adreste module-path= verilmeli\n");

    // No controlling terminal: setsid starts the run in a session of its own.
    std::vector<std::string> oturumsuz = {"setsid", "-w"};
    oturumsuz.insert(oturumsuz.end(), imzala_komutu.begin(), imzala_komutu.end());
    Sonuc t = calistir(oturumsuz, imza_args(yer("object=tohum")));
    EXPECT_EQ(t.durum, 1);
    EXPECT_EQ(t.hata,
              "hata: PIN icin terminal yok: No such device or address; PIN'i adreste "
              "pin-source=file:YOL ya da IMZALA_PKCS11_PIN verir\n");
    EXPECT_EQ(cagrilar(), Cagrilar{});
}

// Runs of -uret started together on one label (and id) keep the promise a key file's do: at
// most one exits 0, the key it printed is the one the URI selects from then on, and every other
// run leaves nothing of its own on the token. Many rounds, since a round shows a race only now
// and then.
TEST_F(SoftHsm, UretRunsStartedTogetherKeepOneKeyAtMost) {
    const std::string pin = "?pin-source=file:" + (dizin / "pin").string();
    constexpr int kTur = 20, kCalisma = 6;
    int kazanilan = 0;
    for (int tur = 0; tur < kTur; ++tur) {
        SCOPED_TRACE(tur);
        const std::string ad = "yaris" + std::to_string(tur);
        const std::string yer = "pkcs11:token=imzala;object=" + ad +
                                (tur % 2 ? ";id=%" + std::to_string(10 + tur) : "") + pin;
        std::vector<Sonuc> sonuclar(kCalisma);
        std::vector<std::thread> isler;
        for (int i = 0; i < kCalisma; ++i)
            isler.emplace_back([&, i] { sonuclar[i] = imzala({"-uret", yer}); });
        for (std::thread& t : isler) t.join();
        std::vector<std::string> kazananlar;
        for (const Sonuc& s : sonuclar) {
            if (s.durum == 0) {
                kazananlar.push_back(s.cikti);
                continue;
            }
            // SoftHSM's file store, read by one run while another writes it, now and then makes
            // a run lose before it made anything ("token yok", a failed login): one line too.
            EXPECT_EQ(s.durum, 1);
            EXPECT_EQ(s.cikti, "");
            EXPECT_TRUE(s.hata.starts_with("hata: ") && s.hata.find('\n') + 1 == s.hata.size())
                << s.hata;
        }
        ASSERT_LE(kazananlar.size(), 1u);
        const std::size_t nesneler = nesne_sayisi(ad);
        if (kazananlar.empty()) {
            EXPECT_EQ(nesneler, 0u);
            continue;
        }
        ++kazanilan;
        EXPECT_EQ(nesneler, 2u);
        EXPECT_EQ(dogrula({"-key", yer}).cikti, kazananlar[0]);
        // The private key the URI selects is the printed key's: the token's signature verifies
        // under it.
        const std::string belge = "m-" + ad + ".json";
        ASSERT_EQ(
            imzala({"-key", yer, "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", belge}).durum,
            0);
        EXPECT_EQ(dogrula({"-acik", kazananlar[0].substr(0, 44), "-manifest", belge, "-dosya",
                           "p.exe", "-eklenti", "ornek"})
                      .durum,
                  0);
    }
    // Runs that all lose try again: a round without a winner is rare.
    EXPECT_GE(kazanilan, kTur / 2);
}

// Every attribute a URI may hold narrows the match: with the token's own value it signs the
// bytes the seed file signs, with another it finds nothing; a library attribute names itself.
TEST_F(SoftHsm, EveryAttributeNarrowsTheMatch) {
    ASSERT_NO_FATAL_FAILURE(tohumu_koy_dosyayla_imzala());
    oturum();
    CK_INFO kutuphane{};
    ASSERT_EQ(f->C_GetInfo(&kutuphane), CKR_OK);
    CK_SLOT_ID yuvalar[8];
    CK_ULONG n = 8;
    ASSERT_EQ(f->C_GetSlotList(CK_TRUE, yuvalar, &n), CKR_OK);
    CK_SLOT_INFO yuva{};
    ASSERT_EQ(f->C_GetSlotInfo(yuvalar[0], &yuva), CKR_OK);
    f->C_Finalize(nullptr);
    modul = nullptr;
    auto alan = [](const CK_UTF8CHAR* p, std::size_t boy) {
        std::string d(reinterpret_cast<const char*>(p), boy);
        while (!d.empty() && d.back() == ' ') d.pop_back();
        std::string kodlu;
        for (unsigned char c : d) {
            static const char hane[] = "0123456789ABCDEF";
            if (std::isalnum(c))
                kodlu += static_cast<char>(c);
            else
                kodlu += std::string("%") + hane[c >> 4] + hane[c & 15];
        }
        return kodlu;
    };
    const std::string surum = std::to_string(kutuphane.libraryVersion.major) + "." +
                              std::to_string(kutuphane.libraryVersion.minor);
    const std::string baska_surum = std::to_string(kutuphane.libraryVersion.major + 1);
    const std::string baska_alt = std::to_string(kutuphane.libraryVersion.major) + "." +
                                  std::to_string(kutuphane.libraryVersion.minor + 1);
    const std::string modul_disi = "hata: pkcs11: modul adresin tarif ettigi modul degil: ";
    const std::string token_yok =
        "hata: pkcs11: adresin tarif ettigi token yok; takili token'lar: \"imzala\"\n";
    struct Durum {
        std::string nitelik, dogru, yanlis, hata;
        std::string modul = "";
    };
    const Durum durumlar[] = {
        {"library-manufacturer", alan(kutuphane.manufacturerID, 32), "Yubico",
         modul_disi + "library-manufacturer uymuyor\n", "&module-name=softhsm2"},
        {"library-description", alan(kutuphane.libraryDescription, 32), "YubiKey%20PIV",
         modul_disi + "library-description uymuyor\n", "&module-path=" + std::string(kSoftHsm)},
        {"library-version", surum, baska_surum, modul_disi + "library-version uymuyor\n",
         "&module-name=softhsm2"},
        {"library-version", surum, baska_alt, modul_disi + "library-version uymuyor\n",
         "&module-name=softhsm2"},
        {"slot-manufacturer", alan(yuva.manufacturerID, 32), "Yubico", token_yok},
        {"slot-description", alan(yuva.slotDescription, 64), "Yubico%20YubiKey", token_yok},
        {"type", "private", "public",
         "hata: pkcs11 adresi gecersiz: type=public: anahtar ozel anahtariyla secilir; yalniz "
         "type=private verilebilir\n"},
    };
    const std::string pin = "?pin-source=file:" + (dizin / "pin").string();
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.nitelik);
        const std::string yer = "pkcs11:" + d.nitelik + "=";
        const std::string tohum_ = ";token=imzala;object=tohum" + pin + d.modul;
        Sonuc s = imzala({"-key", yer + d.dogru + tohum_, "-eklenti", "ornek", "-dosya", "p.exe",
                          "-cikti", "m.json"});
        EXPECT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(oku("m.json"), oku("m-dosya.json"));
        fs::remove(dizin / "m.json");
        reddedilir({"-key", yer + d.yanlis + tohum_, "-eklenti", "ornek", "-dosya", "p.exe",
                    "-cikti", "m.json"},
                   d.hata);
        Sonuc k = dogrula({"-key", yer + d.yanlis + tohum_});
        EXPECT_EQ(k.durum, 1);
        EXPECT_EQ(k.hata, d.hata);
    }
    // Through p11-kit's proxy no library attribute could be told: it is refused by name.
    reddedilir({"-key", "pkcs11:library-manufacturer=SoftHSM;token=imzala;object=tohum" + pin,
                "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"},
               "hata: pkcs11 adresi gecersiz: library-manufacturer module-path ya da module-name "
               "ile verilir; p11-kit'in vekili kendini tarif eder\n");
}

}  // namespace
