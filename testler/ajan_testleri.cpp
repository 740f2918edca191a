// Keys in an agent: the built tools (IMZALA_KOMUT, DOGRULA_KOMUT) sign through OpenSSH's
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
// Until the run of pid waits in an open, as it does at a plugin that is a FIFO no one writes yet,
// for 20 s at most.
void acilista_bekle(pid_t pid) {
    const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!calistirici::cagrida_duran(pid, SYS_openat, [](pid_t, unsigned long) {
        return true;
    }) && std::chrono::steady_clock::now() < son)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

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
        acilista_bekle(pid);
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
        acilista_bekle(pid);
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

}  // namespace
