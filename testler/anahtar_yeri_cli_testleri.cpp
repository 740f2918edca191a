// Keys that no file holds: the built tools (IMZALA_KOMUT, DOGRULA_KOMUT) sign through OpenSSH's
// ssh-agent, started here in a fresh folder, and through a stand-in agent that answers as a
// broken or hostile one would. Each document must be byte for byte the one the same seed as a
// key file gives; each failure one line, status 1, nothing written.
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
#include <functional>
#include <thread>

#include "arac_fiksturu.h"
#include "bellek_taramasi.h"
#include "calistirici.h"
#include "izleme.h"
#include "kahin.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Sonuc;

std::string sayi(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}
std::string dizi(const std::string& s) {
    return sayi(static_cast<std::uint32_t>(s.size())) + s;
}
std::string ed25519_blobu(const std::string& acik) {
    return dizi("ssh-ed25519") + dizi(acik);
}

// An unencrypted OpenSSH private key file ("openssh-key-v1") holding the Ed25519 key of tohum,
// so that the agent holds the very key a seed file holds.
std::string openssh_anahtari(const std::string& tohum) {
    const std::string acik = kahin::acik_anahtar(tohum);
    std::string ozel = sayi(0x1d1d1d1d) + sayi(0x1d1d1d1d) + dizi("ssh-ed25519") + dizi(acik) +
                       dizi(tohum + acik) + dizi("imzala testi");
    for (char dolgu = 1; ozel.size() % 8 != 0; ++dolgu) ozel += dolgu;
    const std::string govde = std::string("openssh-key-v1", 15) + dizi("none") + dizi("none") +
                              dizi("") + sayi(1) + dizi(ed25519_blobu(acik)) + dizi(ozel);
    const std::string b64 = kahin::base64(govde);
    std::string metin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (std::size_t i = 0; i < b64.size(); i += 70) metin += b64.substr(i, 70) + "\n";
    return metin + "-----END OPENSSH PRIVATE KEY-----\n";
}

const std::string kEklenti = std::string("MZ\x90\x00 eklenti", 12);
const std::string kAciklama = "{\"ad\": \"Ornek\"}\n";

// A folder with a seed file, a plugin and a description, and the tools to run in it.
class AnahtarKonumu : public AracDeneyi {
  protected:
    void SetUp() override {
        if (calistirici::windows_mu()) GTEST_SKIP() << "the Windows build has its own cases";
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

    std::string tohum, acik, eski_soket;
};

// OpenSSH's agent on a socket in the case's folder, stopped with the case.
class OpenSshAjani : public AnahtarKonumu {
  protected:
    void SetUp() override {
        AnahtarKonumu::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        soket = (dizin / "ajan.sock").string();
        ajan = ::fork();
        if (ajan == 0) {
            calistirici::sinyalleri_sifirla();
            const int bos = ::open("/dev/null", O_RDWR);
            ::dup2(bos, 0);
            ::dup2(bos, 1);
            ::execlp("ssh-agent", "ssh-agent", "-D", "-a", soket.c_str(), nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 500 && !fs::exists(soket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(soket)) << "ssh-agent (openssh-client) did not start";
        ::setenv("SSH_AUTH_SOCK", soket.c_str(), 1);
    }
    void TearDown() override {
        ajani_durdur();
        AnahtarKonumu::TearDown();
    }
    void ajani_durdur() {
        if (ajan <= 0) return;
        ::kill(ajan, SIGTERM);
        ::waitpid(ajan, nullptr, 0);
        ajan = -1;
    }
    // The key of this seed, added to the agent as OpenSSH's own key file.
    void ekle(const std::string& ad, const std::string& t) {
        yaz(ad, openssh_anahtari(t));
        fs::permissions(dizin / ad, fs::perms::owner_read | fs::perms::owner_write);
        Sonuc s = calistirici::calistir({"ssh-add", (dizin / ad).string()}, {});
        ASSERT_EQ(s.durum, 0) << s.hata;
    }
    void keygen_ekle(const std::string& ad, const std::string& tur) {
        Sonuc u = calistirici::calistir(
            {"ssh-keygen", "-q", "-t", tur, "-N", "", "-f", (dizin / ad).string()}, {});
        ASSERT_EQ(u.durum, 0) << u.hata;
        Sonuc s = calistirici::calistir({"ssh-add", (dizin / ad).string()}, {});
        ASSERT_EQ(s.durum, 0) << s.hata;
    }

    pid_t ajan = -1;
    std::string soket;
};

TEST_F(OpenSshAjani, SignsTheBytesTheSeedFileSigns) {
    ekle("id_ed25519", tohum);
    ikisini_imzala("k.key", "dosya");
    ikisini_imzala("ssh-agent:", "ajan");
    ikisini_imzala("ssh-agent:" + acik, "secilen");
    for (const char* belge : {"m", "a"}) {
        SCOPED_TRACE(belge);
        const std::string dosyadan = oku(std::string(belge) + "-dosya.json");
        ASSERT_FALSE(dosyadan.empty());
        EXPECT_EQ(oku(std::string(belge) + "-ajan.json"), dosyadan);
        EXPECT_EQ(oku(std::string(belge) + "-secilen.json"), dosyadan);
    }
    // What the host runs: the documents verify under the public key alone.
    Sonuc m = dogrula(
        {"-acik", acik, "-manifest", "m-ajan.json", "-dosya", "p.exe", "-eklenti", "ornek"});
    EXPECT_EQ(m.durum, 0) << m.hata;
    // dogrula reaches the agent's key as it does a file's, and the CI check works unchanged.
    Sonuc yazilan = dogrula({"-key", "ssh-agent:"});
    EXPECT_EQ(yazilan.durum, 0) << yazilan.hata;
    EXPECT_EQ(yazilan.cikti, acik + "\n");
    Sonuc denetim = dogrula({"-acik", acik, "-key", "ssh-agent:"});
    EXPECT_EQ(denetim.durum, 0) << denetim.hata;
    EXPECT_EQ(denetim.cikti, "anahtar dogru: acik anahtar " + acik + "\n");
}

TEST_F(OpenSshAjani, PicksOneKeyAmongSeveral) {
    std::string ikinci(32, 'b');
    ekle("id_bir", tohum);
    ekle("id_iki", ikinci);
    keygen_ekle("id_rsa", "rsa");
    yaz("k2.key", kahin::base64(ikinci));
    const std::string ikinci_acik = kahin::base64(kahin::acik_anahtar(ikinci));
    ikisini_imzala("ssh-agent:" + ikinci_acik, "ajan");
    ikisini_imzala("k2.key", "dosya");
    EXPECT_EQ(oku("m-ajan.json"), oku("m-dosya.json"));
    EXPECT_EQ(oku("a-ajan.json"), oku("a-dosya.json"));

    const std::vector<std::string> gerisi = {"-eklenti", "ornek",  "-dosya",
                                             "p.exe",    "-cikti", "m.json"};
    auto ile = [&](const std::string& yer) {
        std::vector<std::string> args = {"-key", yer};
        args.insert(args.end(), gerisi.begin(), gerisi.end());
        return args;
    };
    reddedilir(ile("ssh-agent:"),
               "hata: ssh-agent'ta 2 Ed25519 anahtar var: ssh-agent:ACIK_ANAHTAR ile birini "
               "secin\n");
    const std::string baska = kahin::base64(kahin::acik_anahtar(std::string(32, 'c')));
    reddedilir(ile("ssh-agent:" + baska),
               "hata: ssh-agent'ta bu Ed25519 anahtar yok: " + baska + "\n");
    Sonuc d = dogrula({"-acik", acik, "-key", "ssh-agent:" + ikinci_acik});
    EXPECT_EQ(d.durum, 1);
    EXPECT_TRUE(d.hata.starts_with("hata: ")) << d.hata;
}

TEST_F(OpenSshAjani, AnAgentWithoutEd25519KeysSignsNothing) {
    keygen_ekle("id_rsa", "rsa");
    keygen_ekle("id_ecdsa", "ecdsa");
    reddedilir({"-key", "ssh-agent:", "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"},
               "hata: ssh-agent'ta Ed25519 anahtar yok (2 baska turde anahtar var)\n");
}

TEST_F(OpenSshAjani, KeysAreNeverMadeInAnAgent) {
    reddedilir({"-uret", "ssh-agent:"},
               "hata: -uret ssh-agent: reddedildi: ajanin anahtarlari baska yerden gelir; yalniz "
               "ajanda yasayan bir anahtar ajanla birlikte kaybolur\n");
}

// The agent goes away between the key's lookup and the signature: the plugin is a FIFO that the
// tool waits on, with its connection open, until the agent is stopped.
TEST_F(OpenSshAjani, AnAgentThatStopsMidRunSignsNothing) {
    ekle("id_ed25519", tohum);
    ASSERT_EQ(::mkfifo((dizin / "fifo.exe").c_str(), 0600), 0);
    calistirici::Ayar ayar;
    ayar.basladiginda = [&](pid_t pid) {
        const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!calistirici::cagrida_duran(pid, SYS_openat, [](pid_t, unsigned long) {
            return true;
        }) && std::chrono::steady_clock::now() < son)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ajani_durdur();
        calistirici::yaz(dizin / "fifo.exe", kEklenti);
    };
    Sonuc s;
    const auto yeni = olusanlar(dizin, [&] {
        s = imzala(
            {"-key", "ssh-agent:", "-eklenti", "ornek", "-dosya", "fifo.exe", "-cikti", "m.json"},
            ayar);
    });
    EXPECT_EQ(s.durum, 1);
    EXPECT_TRUE(s.hata.starts_with("hata: ssh-agent")) << s.hata;
    EXPECT_EQ(std::count(s.hata.begin(), s.hata.end(), '\n'), 1) << s.hata;
    EXPECT_FALSE(fs::exists(dizin / "m.json"));
    EXPECT_TRUE(yeni.empty()) << yeni.front();
}

TEST_F(AnahtarKonumu, NoAgentIsOneLine) {
    ::unsetenv("SSH_AUTH_SOCK");
    const std::vector<std::string> args = {"-key",   "ssh-agent:", "-eklenti", "ornek",
                                           "-dosya", "p.exe",      "-cikti",   "m.json"};
    reddedilir(args, "hata: ssh-agent: SSH_AUTH_SOCK tanimli degil\n");
    const std::string yok = (dizin / "yok.sock").string();
    ::setenv("SSH_AUTH_SOCK", yok.c_str(), 1);
    reddedilir(args, "hata: connect " + yok + ": No such file or directory\n");
    // A socket nobody listens on any more.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un adres{};
    adres.sun_family = AF_UNIX;
    std::strcpy(adres.sun_path, yok.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&adres), sizeof adres), 0);
    ::close(fd);
    reddedilir(args, "hata: connect " + yok + ": Connection refused\n");
}

// A stand-in agent that answers each request with what the case gives: the bytes to send, and
// whether to close the connection after them or to keep silent.
class SahteAjan : public AnahtarKonumu {
  protected:
    struct Cevap {
        std::string baytlar;
        bool kapat = false;  // close after sending; otherwise the connection is held open
    };
    using Cevaplayici = std::function<Cevap(char tur, const std::string& govde)>;

    void SetUp() override {
        AnahtarKonumu::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        soket = (dizin / "sahte.sock").string();
        dinleyen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un adres{};
        adres.sun_family = AF_UNIX;
        std::strcpy(adres.sun_path, soket.c_str());
        ASSERT_EQ(::bind(dinleyen, reinterpret_cast<sockaddr*>(&adres), sizeof adres), 0);
        ASSERT_EQ(::listen(dinleyen, 4), 0);
        ::setenv("SSH_AUTH_SOCK", soket.c_str(), 1);
    }
    void TearDown() override {
        dur = true;
        if (is.joinable()) is.join();
        if (dinleyen >= 0) ::close(dinleyen);
        AnahtarKonumu::TearDown();
    }
    void baslat(Cevaplayici c) {
        is = std::thread([this, c] { hizmet(c); });
    }
    // A well-formed list holding the seed's key.
    std::string kimlikler() const {
        return dizi(std::string(1, '\x0c') + sayi(1) +
                    dizi(ed25519_blobu(kahin::acik_anahtar(tohum))) + dizi("sahte"));
    }

  private:
    // A connection is held 30 s at most: a tool that waits longer fails its case by the line it
    // then prints, instead of hanging the suite.
    bool oku_tam(int fd, std::string& veri, std::size_t n,
                 std::chrono::steady_clock::time_point son) {
        veri.assign(n, '\0');
        for (std::size_t i = 0; i < n;) {
            pollfd p{fd, POLLIN, 0};
            if (dur || std::chrono::steady_clock::now() > son) return false;
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t k = ::read(fd, veri.data() + i, n - i);
            if (k <= 0) return false;
            i += static_cast<std::size_t>(k);
        }
        return true;
    }
    void hizmet(const Cevaplayici& c) {
        while (!dur) {
            pollfd p{dinleyen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int fd = ::accept4(dinleyen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (std::string uzunluk, govde; oku_tam(fd, uzunluk, 4, son);) {
                const auto n =
                    static_cast<std::uint32_t>(static_cast<unsigned char>(uzunluk[0]) << 24 |
                                               static_cast<unsigned char>(uzunluk[1]) << 16 |
                                               static_cast<unsigned char>(uzunluk[2]) << 8 |
                                               static_cast<unsigned char>(uzunluk[3]));
                if (n == 0 || n > 1 << 20 || !oku_tam(fd, govde, n, son)) break;
                const Cevap cevap = c(govde[0], govde);
                ::send(fd, cevap.baytlar.data(), cevap.baytlar.size(), MSG_NOSIGNAL);
                if (cevap.kapat) break;
            }
            ::close(fd);
        }
    }

  protected:
    std::string soket;
    int dinleyen = -1;
    std::atomic<bool> dur{false};
    std::thread is;
};

TEST_F(SahteAjan, MalformedOrHugeRepliesAreOneLineEach) {
    const std::string imza64(64, 's');
    struct Durum {
        const char* ad;
        Cevap kimlik;  // the reply to the list of keys
        Cevap imza;    // the reply to the signature request
        std::string hata;
    };
    const Durum durumlar[] = {
        {"unexpected message type",
         {dizi("\x63"), false},
         {},
         "hata: ssh-agent cevabi bozuk: beklenmeyen ileti turu 99\n"},
        {"agent's failure", {dizi("\x05"), false}, {}, "hata: ssh-agent istegi reddetti\n"},
        {"length beyond any agent's",
         {sayi(0xffffffff), false},
         {},
         "hata: ssh-agent cevabi bozuk: ileti uzunlugu 4294967295 bayt\n"},
        {"length just past the limit",
         {sayi(256 * 1024 + 1) + std::string(1000, 'x'), false},
         {},
         "hata: ssh-agent cevabi bozuk: ileti uzunlugu 262145 bayt\n"},
        {"zero length", {sayi(0), false}, {}, "hata: ssh-agent cevabi bozuk: bos ileti\n"},
        {"key count beyond the reply",
         {dizi(std::string(1, '\x0c') + sayi(0x7fffffff)), false},
         {},
         "hata: ssh-agent cevabi bozuk: anahtar sayisi 2147483647\n"},
        {"a huge list of other keys",
         {dizi(std::string(1, '\x0c') + sayi(1) + dizi(std::string(256 * 1024 - 20, 'r')) +
               dizi("")),
          false},
         {},
         "hata: ssh-agent'ta Ed25519 anahtar yok (1 baska turde anahtar var)\n"},
        {"closed inside the list",
         {sayi(100) + std::string(10, '\x0c'), true},
         {},
         "hata: ssh-agent baglantiyi cevap bitmeden kapatti\n"},
        {"closed before the signature",
         {},
         {"", true},
         "hata: ssh-agent baglantiyi cevap bitmeden kapatti\n"},
        {"refused signature", {}, {dizi("\x05"), false}, "hata: ssh-agent istegi reddetti\n"},
        {"RSA signature",
         {},
         {dizi(std::string(1, '\x0e') + dizi(dizi("rsa-sha2-512") + dizi(imza64))), false},
         "hata: ssh-agent cevabi bozuk: imza Ed25519 degil\n"},
        {"signature by another key",
         {},
         {dizi(std::string(1, '\x0e') + dizi(dizi("ssh-ed25519") + dizi(imza64))), false},
         "hata: ssh-agent'in imzasi acik anahtariyla dogrulanmiyor\n"},
    };
    std::atomic<const Durum*> simdiki{nullptr};
    baslat([&](char tur, const std::string&) {
        const Durum& d = *simdiki.load();
        if (tur == '\x0b')
            return d.kimlik.baytlar.empty() && !d.kimlik.kapat ? Cevap{kimlikler(), false}
                                                               : d.kimlik;
        return d.imza;
    });
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        simdiki = &d;
        reddedilir(
            {"-key", "ssh-agent:", "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"},
            d.hata);
    }
}

// An agent that keeps the connection open and never answers holds the run no longer than the
// time limit.
TEST_F(SahteAjan, ASilentAgentIsGivenUpOn) {
    baslat([&](char tur, const std::string&) {
        return tur == '\x0b' ? Cevap{kimlikler(), false} : Cevap{sayi(100) + "\x0e", false};
    });
    reddedilir({"-key", "ssh-agent:", "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"},
               "hata: ssh-agent 15 saniyede cevap vermedi\n");
}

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
        // A static tool cannot load a module: it says so in one line, and the token cases run
        // against the same tools linked dynamically, built beside them for these tests.
        Sonuc deneme = imzala({"-key", "pkcs11:token=imzala;object=yok", "-eklenti", "ornek",
                               "-dosya", "p.exe", "-cikti", "m.json"});
        if (deneme.hata.find("statik derleme") != std::string::npos) {
            EXPECT_EQ(deneme.durum, 1);
            EXPECT_EQ(deneme.hata,
                      "hata: pkcs11: bu statik derleme PKCS#11 modulu yukleyemez; Debian "
                      "paketindeki imzala ve dogrula yukler\n");
            EXPECT_FALSE(fs::exists(dizin / "m.json"));
            ASSERT_NE(std::string(IMZALA_DINAMIK), "") << "a static build has imzala_dinamik";
            imzala_komutu = {IMZALA_DINAMIK};
            dogrula_komutu = {DOGRULA_DINAMIK};
        }
        ASSERT_FALSE(fs::exists(dizin / "m.json"));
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

    // The seed as the token's private key object, with its public key beside it.
    void tohum_koy(const std::string& ad, const std::string& id, const std::string& t) {
        CK_SESSION_HANDLE o = oturum();
        CK_OBJECT_CLASS ozel_sinif = CKO_PRIVATE_KEY, acik_sinif = CKO_PUBLIC_KEY;
        CK_KEY_TYPE tur = CKK_EC_EDWARDS;
        CK_BBOOL evet = CK_TRUE;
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
                               {CKA_ID, kimlik.data(), kimlik.size()}};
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
    calistirici::TerminalCevabi pin{.soru = "PIN: ", .cevap = kPin};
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
        {"pkcs11:token=yok;object=tohum" + pin, "hata: pkcs11: adresin tarif ettigi token yok\n"},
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
// no piece of it. The PIN is changed to a long one first, so that no other bytes of the run can
// match.
TEST_F(SoftHsm, ThePinIsWipedOnceUsed) {
    if (calistirici::kSanitizerDerlemesi)
        GTEST_SKIP() << "a sanitizer build's shadow memory would make each dump terabytes";
    tohum_koy("tohum", "\x07", tohum);
    const std::string pin = "imzala-pin-" + kahin::base64(std::string(24, '\x5a') + "pin-test");
    {
        CK_SESSION_HANDLE o = oturum();
        std::string eski = kPin, yeni = pin;
        ASSERT_EQ(f->C_SetPIN(o, reinterpret_cast<CK_UTF8CHAR*>(eski.data()), eski.size(),
                              reinterpret_cast<CK_UTF8CHAR*>(yeni.data()), yeni.size()),
                  CKR_OK);
        kapat(o);
    }
    yaz("pin.txt", pin + "\n");
    calistirici::Ayar ayar;
    ayar.dizin = dizin.string();
    // Through a shell, which keeps the URI's ';' and '?' as they are.
    const std::optional<Sonuc> s = gdb_altinda(
        imzala_komutu,
        {"set startup-with-shell on", "break C_Login", "run", "gcore kullanimda.core", "delete",
         "break C_Sign", "continue", "gcore sonra.core", "delete", "catch syscall exit_group",
         "continue", "gcore cikis.core", "kill"},
        {"-key", "pkcs11:token=imzala;object=tohum?pin-source=file:" + (dizin / "pin.txt").string(),
         "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"},
        ayar);
    if (!s) GTEST_SKIP() << "gdb is missing or may not trace here";
    const std::string kullanimda = oku("kullanimda.core");
    ASSERT_FALSE(kullanimda.empty()) << s->cikti << s->hata;
    EXPECT_TRUE(parcasi_var(kullanimda, pin));
    for (const char* dokum : {"sonra.core", "cikis.core"}) {
        SCOPED_TRACE(dokum);
        const std::string bellek = oku(dokum);
        ASSERT_FALSE(bellek.empty()) << s->cikti << s->hata;
        EXPECT_FALSE(parcasi_var(bellek, pin));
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
    const std::string& c = s->cikti;
    const std::size_t cikis = c.find("C_Logout cagrildi\n");
    const std::size_t kapanis = c.find("C_CloseSession cagrildi\n");
    const std::size_t sinyal = c.find("received signal SIGTERM");
    ASSERT_NE(sinyal, std::string::npos) << c << s->hata;
    EXPECT_LT(cikis, sinyal) << c;
    EXPECT_LT(kapanis, sinyal) << c;
    EXPECT_NE(c.find("terminated with signal SIGTERM"), std::string::npos) << c;
    EXPECT_FALSE(fs::exists(dizin / "m.json"));
}

}  // namespace
