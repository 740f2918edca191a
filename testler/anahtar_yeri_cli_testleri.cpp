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
    // Each candidate in the form ssh-agent: takes, with the comment ssh-add gave it.
    reddedilir(ile("ssh-agent:"),
               "hata: ssh-agent'ta 2 Ed25519 anahtar var: ssh-agent:ACIK_ANAHTAR ile birini "
               "secin: " +
                   acik + " \"imzala testi\", " + ikinci_acik + " \"imzala testi\"\n");
    const std::string baska = kahin::base64(kahin::acik_anahtar(std::string(32, 'c')));
    reddedilir(ile("ssh-agent:" + baska), "hata: ssh-agent'ta bu Ed25519 anahtar yok: " + baska +
                                              "; ajandakiler: " + acik + " \"imzala testi\", " +
                                              ikinci_acik + " \"imzala testi\"\n");
    // The key that does not match is the agent's, not a key file's.
    Sonuc d = dogrula({"-acik", acik, "-key", "ssh-agent:" + ikinci_acik});
    EXPECT_EQ(d.durum, 1);
    EXPECT_EQ(d.hata, "hata: acik anahtar uyusmuyor: ssh-agent'taki anahtarin acik anahtari " +
                          ikinci_acik + ", beklenen " + acik + "\n");
}

// The key as OpenSSH itself prints it: the line of ssh-add -L, a .pub file's line (ssh-keygen
// -y), the blob alone, each with the line end that a paste or a file leaves. Each picks the key
// among others and signs the bytes the seed file signs; dogrula checks it against -acik.
TEST_F(OpenSshAjani, TakesTheKeyAsOpenSshPrintsIt) {
    ekle("id_iki", std::string(32, 'b'));
    ekle("id_bir", tohum);
    ikisini_imzala("k.key", "dosya");
    const std::string blob = kahin::base64(ed25519_blobu(kahin::acik_anahtar(tohum)));
    Sonuc liste = calistirici::calistir({"ssh-add", "-L"}, {});
    ASSERT_EQ(liste.durum, 0) << liste.hata;
    const std::size_t bas = liste.cikti.find("ssh-ed25519 " + blob);
    ASSERT_NE(bas, std::string::npos) << liste.cikti;
    const std::string satir = liste.cikti.substr(bas, liste.cikti.find('\n', bas) - bas);
    Sonuc pub = calistirici::calistir({"ssh-keygen", "-y", "-f", (dizin / "id_bir").string()}, {});
    ASSERT_EQ(pub.durum, 0) << pub.hata;
    const std::pair<std::string, std::string> bicimler[] = {
        {"liste", satir},
        {"pub", pub.cikti},
        {"blob", blob},
        {"crlf", blob + "\r\n"},
        {"sekmeli", "ssh-ed25519\t" + blob + "\t\tyorum yorum"},
    };
    for (const auto& [ad, bicim] : bicimler) {
        SCOPED_TRACE(ad);
        ikisini_imzala("ssh-agent:" + bicim, ad);
        EXPECT_EQ(oku("m-" + ad + ".json"), oku("m-dosya.json"));
        EXPECT_EQ(oku("a-" + ad + ".json"), oku("a-dosya.json"));
        Sonuc d = dogrula({"-acik", acik, "-key", "ssh-agent:" + bicim});
        EXPECT_EQ(d.durum, 0) << d.hata;
        EXPECT_EQ(d.cikti, "anahtar dogru: acik anahtar " + acik + "\n");
    }
}

// A key that is not the one -acik names is called the agent's, not a key file's: there is no
// file to look at.
TEST_F(OpenSshAjani, AMismatchNamesTheAgentsKey) {
    ekle("id_bir", tohum);
    const std::string baska = kahin::base64(kahin::acik_anahtar(std::string(32, 'c')));
    Sonuc d = dogrula({"-acik", baska, "-key", "ssh-agent:"});
    EXPECT_EQ(d.durum, 1);
    EXPECT_EQ(d.cikti, "");
    EXPECT_EQ(d.hata, "hata: acik anahtar uyusmuyor: ssh-agent'taki anahtarin acik anahtari " +
                          acik + ", beklenen " + baska + "\n");
}

// The time limit is each request's: a plugin that takes longer than it to arrive (a build piped
// in, a slow share) between the list of keys and the signature is signed.
TEST_F(OpenSshAjani, ASlowPluginIsNoSilentAgent) {
    ekle("id_ed25519", tohum);
    ikisini_imzala("k.key", "dosya");
    ASSERT_EQ(::mkfifo((dizin / "fifo.exe").c_str(), 0600), 0);
    calistirici::Ayar ayar;
    ayar.basladiginda = [&](pid_t pid) {
        const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!calistirici::cagrida_duran(pid, SYS_openat, [](pid_t, unsigned long) {
            return true;
        }) && std::chrono::steady_clock::now() < son)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::seconds(17));
        calistirici::yaz(dizin / "fifo.exe", kEklenti);
    };
    Sonuc s = imzala({"-key", "ssh-agent:", "-eklenti", "ornek", "-surum", "1.2.0", "-dosya",
                      "fifo.exe", "-cikti", "m-fifo.json"},
                     ayar);
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(oku("m-fifo.json"), oku("m-dosya.json"));
}

// The key the host already trusts, into the agent with nothing written to disk: dogrula writes
// the key file as OpenSSH's private key file to a pipe, ssh-add - reads it, and the agent signs
// the very bytes the key file signs. OpenSSH's own tools are the judges of the format: ssh-keygen
// reads it back to the same public key, and encrypts it with a passphrase, the way to keep the
// key encrypted at rest; ssh-add loads that file and the documents are still the same.
TEST_F(OpenSshAjani, TheKeyFilesKeyGoesIntoTheAgentThroughAPipe) {
    ikisini_imzala("k.key", "dosya");
    Sonuc d = dogrula({"-key", "k.key", "-acik", acik, "-openssh"});
    ASSERT_EQ(d.durum, 0) << d.hata;
    EXPECT_EQ(d.hata, "");
    EXPECT_TRUE(d.cikti.starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n")) << d.cikti;
    EXPECT_TRUE(d.cikti.ends_with("\n-----END OPENSSH PRIVATE KEY-----\n")) << d.cikti;
    const std::string blob = kahin::base64(ed25519_blobu(kahin::acik_anahtar(tohum)));

    calistirici::Ayar boru;
    boru.girdi = d.cikti;
    Sonuc eklendi = calistirici::calistir({"ssh-add", "-"}, {}, boru);
    ASSERT_EQ(eklendi.durum, 0) << eklendi.hata;
    Sonuc liste = calistirici::calistir({"ssh-add", "-L"}, {});
    EXPECT_EQ(liste.cikti, "ssh-ed25519 " + blob + " imzala k.key\n");
    ikisini_imzala("ssh-agent:", "ajan");
    EXPECT_EQ(oku("m-ajan.json"), oku("m-dosya.json"));
    EXPECT_EQ(oku("a-ajan.json"), oku("a-dosya.json"));

    // At rest: the same text as a file of the owner's alone, given a passphrase by ssh-keygen;
    // without it the file gives nothing, with it ssh-add loads the key.
    yaz("id_imzala", d.cikti);
    fs::permissions(dizin / "id_imzala", fs::perms::owner_read | fs::perms::owner_write);
    const std::string yol = (dizin / "id_imzala").string();
    Sonuc y = calistirici::calistir({"ssh-keygen", "-y", "-f", yol}, {});
    EXPECT_EQ(y.cikti, "ssh-ed25519 " + blob + " imzala k.key\n") << y.hata;
    Sonuc p = calistirici::calistir(
        {"ssh-keygen", "-q", "-p", "-P", "", "-N", "uzun bir parola", "-f", yol}, {});
    ASSERT_EQ(p.durum, 0) << p.hata;
    EXPECT_EQ(oku("id_imzala").find(d.cikti.substr(36, 200)), std::string::npos);
    EXPECT_NE(calistirici::calistir({"ssh-keygen", "-y", "-P", "", "-f", yol}, {}).durum, 0);
    yaz("parola.sh", "#!/bin/sh\necho 'uzun bir parola'\n");
    fs::permissions(dizin / "parola.sh", fs::perms::owner_all);
    ASSERT_EQ(calistirici::calistir({"ssh-add", "-D"}, {}).durum, 0);
    ::setenv("SSH_ASKPASS", (dizin / "parola.sh").c_str(), 1);
    ::setenv("SSH_ASKPASS_REQUIRE", "force", 1);
    Sonuc sifreli = calistirici::calistir({"ssh-add", yol}, {});
    ::unsetenv("SSH_ASKPASS");
    ::unsetenv("SSH_ASKPASS_REQUIRE");
    ASSERT_EQ(sifreli.durum, 0) << sifreli.hata;
    ikisini_imzala("ssh-agent:" + acik, "sifreli");
    EXPECT_EQ(oku("m-sifreli.json"), oku("m-dosya.json"));
    EXPECT_EQ(oku("a-sifreli.json"), oku("a-dosya.json"));
}

// The seed goes nowhere but the pipe: a terminal is refused before the key is read, as is a
// key that is not the host's; a token's or an agent's key is not one to write out; the option
// belongs to no check. Each refusal writes nothing to standard output.
TEST_F(OpenSshAjani, TheKeyIsWrittenToNoTerminalAndNoWrongPlace) {
    ekle("id_ed25519", tohum);
    Sonuc t = calistirici::terminalde(dogrula_komutu, {"-key", "k.key", "-openssh"}, dizin);
    EXPECT_EQ(t.durum, 1);
    EXPECT_EQ(t.cikti,
              "hata: -openssh: standart cikti bir terminal: gizli anahtar ekrana yazilmaz; "
              "ssh-add'e verin: dogrula -key k.key -openssh | ssh-add -\r\n");
    const std::string baska = kahin::base64(kahin::acik_anahtar(std::string(32, 'c')));
    struct Durum {
        std::vector<std::string> args;
        int durum;
        std::string hata;  // the whole of standard error, or its first line for status 2
    };
    const Durum durumlar[] = {
        {{"-key", "k.key", "-acik", baska, "-openssh"},
         1,
         "hata: acik anahtar uyusmuyor: anahtar dosyasinin acik anahtari " + acik + ", beklenen " +
             baska + "\n"},
        {{"-key", "ssh-agent:", "-openssh"},
         1,
         "hata: -openssh yalniz bir anahtar dosyasini yazar: \"ssh-agent:\" bir belirtecin ya da "
         "ajanin anahtari; anahtari orada kalir\n"},
        {{"-key", "pkcs11:object=x", "-openssh"},
         1,
         "hata: -openssh yalniz bir anahtar dosyasini yazar: \"pkcs11:object=x\" bir belirtecin "
         "ya da ajanin anahtari; anahtari orada kalir\n"},
        {{"-key", "yok.key", "-openssh"}, 1, "hata: open yok.key: No such file or directory\n"},
        {{"-openssh"},
         2,
         "eksik secenek: -key (-openssh, -key ile verilen anahtar dosyasini yazar)"},
        {{"-key", "k.key", "-openssh", "-eklenti", "ornek"},
         2,
         "eksik secenek: -manifest ya da -imza (-dosya, -aciklama ve -eklenti bir belgenin "
         "denetimi icindir)"},
        {{"-key", "k.key", "-openssh", "-yazilacak", "m.json"},
         2,
         "-yazilacak -openssh ile kullanilmaz: -openssh yalniz yazar"},
        {{"-key", "k.key", "-openssh", "-manifest", "m.json", "-dosya", "p.exe", "-eklenti", "o"},
         2,
         "-openssh manifest denetiminde kullanilmaz"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.args.back());
        Sonuc s = dogrula(d.args);
        EXPECT_EQ(s.durum, d.durum);
        EXPECT_EQ(s.cikti, "");
        if (d.durum == 1)
            EXPECT_EQ(s.hata, d.hata);
        else
            EXPECT_EQ(s.hata.substr(0, s.hata.find('\n')), d.hata);
    }
}

// Once written, the seed is wiped: neither its bytes nor the lines of the text that hold it are
// in the memory the run ends with.
TEST_F(OpenSshAjani, TheWrittenKeyIsWiped) {
    if (calistirici::kSanitizerDerlemesi)
        GTEST_SKIP() << "a sanitizer build's shadow memory would make each dump terabytes";
    Sonuc d = dogrula({"-key", "k.key", "-openssh"});
    ASSERT_EQ(d.durum, 0) << d.hata;
    calistirici::Ayar ayar;
    ayar.dizin = dizin.string();
    const std::optional<Sonuc> s =
        gdb_altinda(dogrula_komutu, {"catch syscall exit_group", "run", "gcore cikis.core", "kill"},
                    {"-key", "k.key", "-openssh"}, ayar);
    if (!s) GTEST_SKIP() << "gdb is missing or may not trace here";
    const std::string bellek = oku("cikis.core");
    ASSERT_FALSE(bellek.empty()) << s->cikti << s->hata;
    EXPECT_FALSE(parcasi_var(bellek, tohum));
    EXPECT_FALSE(parcasi_var(bellek, kahin::base64(tohum)));
    // The text's fourth line of Base64 holds the whole seed, whatever the comment.
    std::size_t bas = 0;
    for (int i = 0; i < 4; ++i) bas = d.cikti.find('\n', bas) + 1;
    EXPECT_FALSE(parcasi_var(bellek, d.cikti.substr(bas, 70)));
}

TEST_F(OpenSshAjani, AnAgentWithoutEd25519KeysSignsNothing) {
    keygen_ekle("id_rsa", "rsa");
    keygen_ekle("id_ecdsa", "ecdsa");
    reddedilir({"-key", "ssh-agent:", "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"},
               "hata: ssh-agent'ta Ed25519 anahtar yok (2 baska turde anahtar var)\n");
    reddedilir(
        {"-key", "ssh-agent:" + acik, "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"},
        "hata: ssh-agent'ta bu Ed25519 anahtar yok: " + acik +
            "; ajanda Ed25519 anahtar yok (2 baska turde anahtar var)\n");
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
    reddedilir(args, "hata: ssh-agent: connect " + yok + ": No such file or directory\n");
    // A socket nobody listens on any more.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un adres{};
    adres.sun_family = AF_UNIX;
    std::strcpy(adres.sun_path, yok.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&adres), sizeof adres), 0);
    ::close(fd);
    reddedilir(args, "hata: ssh-agent: connect " + yok + ": Connection refused\n");
}

// A socket's path fills the system's 108 bytes with its NUL: 107 bytes are the longest that
// reach connect whole, and one more, or two, are one line, never a copy past the address.
TEST_F(AnahtarKonumu, ASocketPathAtTheSystemsLimitIsOneLine) {
    const std::vector<std::string> args = {"-key",   "ssh-agent:", "-eklenti", "ornek",
                                           "-dosya", "p.exe",      "-cikti",   "m.json"};
    const std::string taban = (dizin / "").string();
    ASSERT_LT(taban.size(), 100u);
    for (const std::size_t boy : {106u, 107u, 108u, 109u, 200u}) {
        SCOPED_TRACE(boy);
        const std::string yol = taban + std::string(boy - taban.size(), 's');
        ASSERT_EQ(yol.size(), boy);
        ::setenv("SSH_AUTH_SOCK", yol.c_str(), 1);
        reddedilir(args, boy <= 107
                             ? "hata: ssh-agent: connect " + yol + ": No such file or directory\n"
                             : "hata: ssh-agent: SSH_AUTH_SOCK fazla uzun: " + yol + "\n");
    }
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
        {"signature of 63 bytes",
         {},
         {dizi(std::string(1, '\x0e') + dizi(dizi("ssh-ed25519") + dizi(imza64.substr(1)))), false},
         "hata: ssh-agent cevabi bozuk: imza 64 bayt degil\n"},
        {"signature of 65 bytes",
         {},
         {dizi(std::string(1, '\x0e') + dizi(dizi("ssh-ed25519") + dizi(imza64 + "s"))), false},
         "hata: ssh-agent cevabi bozuk: imza 64 bayt degil\n"},
        {"signature of 80 bytes",
         {},
         {dizi(std::string(1, '\x0e') +
               dizi(dizi("ssh-ed25519") + dizi(imza64 + imza64.substr(48)))),
          false},
         "hata: ssh-agent cevabi bozuk: imza 64 bayt degil\n"},
        {"signature by another key",
         {},
         {dizi(std::string(1, '\x0e') + dizi(dizi("ssh-ed25519") + dizi(imza64))), false},
         "hata: ssh-agent'in imzasi acik anahtariyla dogrulanmiyor\n"},
    };
    // Closed once the keys are listed, before the request is sent: the same line as the Windows
    // build's, not the socket's own word for it.
    const Durum kapanan = {"closed after the list",
                           {kimlikler(), true},
                           {},
                           "hata: ssh-agent baglantiyi cevap bitmeden kapatti\n"};
    std::atomic<const Durum*> simdiki{nullptr};
    baslat([&](char tur, const std::string&) {
        const Durum& d = *simdiki.load();
        if (tur == '\x0b')
            return d.kimlik.baytlar.empty() && !d.kimlik.kapat ? Cevap{kimlikler(), false}
                                                               : d.kimlik;
        return d.imza;
    });
    std::vector<const Durum*> hepsi = {&kapanan};
    for (const Durum& d : durumlar) hepsi.push_back(&d);
    for (const Durum* dp : hepsi) {
        const Durum& d = *dp;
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

// The agent lists what the case gives; a signature request is answered by the seed's key.
class ListeliAjan : public SahteAjan {
  protected:
    void SetUp() override {
        SahteAjan::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ikisini_imzala("k.key", "dosya");
    }
    static std::string liste(const std::vector<std::pair<std::string, std::string>>& anahtarlar) {
        std::string govde =
            std::string(1, '\x0c') + sayi(static_cast<std::uint32_t>(anahtarlar.size()));
        for (const auto& [a, yorum] : anahtarlar) govde += dizi(ed25519_blobu(a)) + dizi(yorum);
        return dizi(govde);
    }
    void hizmet_ver(std::string kimlik_cevabi) {
        baslat([this, kimlik_cevabi](char tur, const std::string& govde) {
            if (tur == '\x0b') return Cevap{kimlik_cevabi, false};
            // The payload: after the type, the key's blob and then the data, each with its length.
            auto uzunluk = [&](std::size_t i) {
                return static_cast<std::size_t>(static_cast<unsigned char>(govde[i]) << 24 |
                                                static_cast<unsigned char>(govde[i + 1]) << 16 |
                                                static_cast<unsigned char>(govde[i + 2]) << 8 |
                                                static_cast<unsigned char>(govde[i + 3]));
            };
            const std::size_t veri = 1 + 4 + uzunluk(1);
            const std::string imza = kahin::imza(tohum, govde.substr(veri + 4, uzunluk(veri)));
            return Cevap{dizi(std::string(1, '\x0e') + dizi(dizi("ssh-ed25519") + dizi(imza))),
                         false};
        });
    }
};

// One key listed twice, as an agent holding it from a file and from a card lists it, is the one
// key: a bare ssh-agent: signs with it.
TEST_F(ListeliAjan, AKeyListedTwiceIsOneKey) {
    const std::string a = kahin::acik_anahtar(tohum);
    hizmet_ver(liste({{a, "dosyadan"}, {a, "karttan"}}));
    ikisini_imzala("ssh-agent:", "ajan");
    EXPECT_EQ(oku("m-ajan.json"), oku("m-dosya.json"));
    EXPECT_EQ(oku("a-ajan.json"), oku("a-dosya.json"));
}

// The candidates are named, each once, with the agent's comment quoted so that no byte of it
// reaches the terminal as a control and cut short; a list longer than one reads is cut too.
TEST_F(ListeliAjan, TheCandidatesAreNamedWhateverTheAgentSays) {
    std::vector<std::pair<std::string, std::string>> anahtarlar;
    std::vector<std::string> acikler;
    for (int i = 0; i < 20; ++i) {
        acikler.push_back(kahin::acik_anahtar(std::string(32, static_cast<char>('A' + i))));
        anahtarlar.push_back({acikler.back(), std::to_string(i).insert(0, 1, 'k')});
    }
    anahtarlar[0].second = "\x1b]0;sahte\x07\nhata: yok";
    anahtarlar[1].second = std::string(5000, 'u');
    anahtarlar[2].second = std::string(58, 'x') + "\xc3\xa7\xc3\xa7";  // cut inside no letter
    anahtarlar[3].second = "\xff" + std::string(100, 'v');  // a byte no UTF-8 cuts nothing short
    anahtarlar.push_back(anahtarlar[3]);
    hizmet_ver(liste(anahtarlar));
    std::string beklenen =
        "hata: ssh-agent'ta 20 Ed25519 anahtar var: ssh-agent:ACIK_ANAHTAR ile "
        "birini secin: " +
        kahin::base64(acikler[0]) + " \"\\x1b]0;sahte\\a\\nhata: yok\", " +
        kahin::base64(acikler[1]) + " \"" + std::string(60, 'u') + "\"..., " +
        kahin::base64(acikler[2]) + " \"" + std::string(58, 'x') + "\xc3\xa7\"...";
    beklenen += ", " + kahin::base64(acikler[3]) + " \"\\xff" + std::string(59, 'v') + "\"...";
    for (int i = 4; i < 16; ++i)
        beklenen += ", " + kahin::base64(acikler[i]) + " \"k" + std::to_string(i) + "\"";
    reddedilir({"-key", "ssh-agent:", "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "m.json"},
               beklenen + " ve 4 anahtar daha\n");
}

// An agent whose queue of connections waiting to be accepted is full is waited for as a
// blocking connect would wait, within the time limit: once it takes the connection, the run
// signs; if it never does, one line says so.
TEST_F(ListeliAjan, AFullQueueIsWaitedForWithinTheLimit) {
    auto doldur = [&] {
        std::vector<int> bekleyenler;
        sockaddr_un adres{};
        adres.sun_family = AF_UNIX;
        std::strcpy(adres.sun_path, soket.c_str());
        for (;;) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&adres), sizeof adres) != 0) {
                EXPECT_EQ(errno, EAGAIN);
                ::close(fd);
                break;
            }
            bekleyenler.push_back(fd);
        }
        // Closed, they still wait in the queue until accepted; accepted, they end at once.
        for (int fd : bekleyenler) ::close(fd);
        return bekleyenler.size();
    };
    const std::vector<std::string> args = {"-key",   "ssh-agent:", "-eklenti", "ornek",
                                           "-dosya", "p.exe",      "-cikti",   "m.json"};
    ASSERT_GT(doldur(), 0u);
    reddedilir(args, "hata: ssh-agent: connect " + soket +
                         ": ajan 15 saniyede baglantiyi kabul etmedi (bekleyen baglanti kuyrugu "
                         "dolu)\n");
    calistirici::Ayar ayar;
    ayar.basladiginda = [&](pid_t) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        hizmet_ver(liste({{kahin::acik_anahtar(tohum), "sahte"}}));
    };
    Sonuc s = imzala({"-key", "ssh-agent:", "-eklenti", "ornek", "-surum", "1.2.0", "-dosya",
                      "p.exe", "-cikti", "m-kuyruk.json"},
                     ayar);
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(oku("m-kuyruk.json"), oku("m-dosya.json"));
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
        if (calistirici::kSanitizerDerlemesi)
            ::setenv("LSAN_OPTIONS", "suppressions=" IMZALA_TEST_KAYNAK "/softhsm_sizintilari.txt",
                     1);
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
        for (const int sinyaller : {2, 1}) {
            SCOPED_TRACE(std::string(cagri) + ", " + std::to_string(sinyaller) + " signals");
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
                if (sinyaller == 2) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    ::kill(pid, SIGTERM);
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
