// imzala as a user meets it: run by an unprivileged user where permissions decide, writing through
// every kind of target that takes no rename (another process's descriptor, a device, a pipe),
// sending a seed to a device while standard output is a device too, and leaving no visible name
// while a write is under way. The expected documents are those the same tool writes to a plain
// file, which the main suite checks against OpenSSL.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "calistirici.h"
#include "izleme.h"
#include "kahin.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Ayar;
using calistirici::Cikti;
using calistirici::Sonuc;

using calistirici::windows_mu;

// An id with no account and no file of its own anywhere: nobody.
constexpr uid_t kKimse = 65534;

const std::string kIzinYok = "Permission denied";

class Hedefler : public ::testing::Test {
  protected:
    void SetUp() override {
        komut = calistirici::komut("IMZALA_KOMUT");
        ASSERT_FALSE(komut.empty()) << "IMZALA_KOMUT names the tool to test";
        const auto* bilgi = ::testing::UnitTest::GetInstance()->current_test_info();
        dizin = fs::temp_directory_path() /
                ("imzala-hedef-" + std::to_string(::getpid()) + "-" + bilgi->name());
        fs::remove_all(dizin);
        fs::create_directories(dizin);
        calistirici::yaz(dizin / "k.key", kahin::base64(std::string(32, '\x11')));
        calistirici::yaz(dizin / "p.exe", "MZ eklenti");
        calistirici::yaz(dizin / "d.json", "{\"ad\": \"ornek\"}");
        // The documents as they come out into a plain new file.
        manifest = duz_yazim({"-dosya", "p.exe"});
        aciklama = duz_yazim({"-aciklama", "d.json"});
    }
    void TearDown() override { fs::remove_all(dizin); }

    std::string duz_yazim(std::vector<std::string> args) {
        args.insert(args.begin(), {"-key", "k.key", "-eklenti", "ornek", "-cikti", "duz.json"});
        const Sonuc s = imzala(args);
        EXPECT_EQ(s.durum, 0) << s.hata;
        const std::string belge = oku("duz.json");
        fs::remove(dizin / "duz.json");
        return belge;
    }
    Sonuc imzala(const std::vector<std::string>& args, Ayar ayar = {}) {
        ayar.dizin = dizin.string();
        return calistirici::calistir(komut, args, ayar);
    }
    Sonuc manifest_yaz(const std::string& cikti, Ayar ayar = {}) {
        return imzala({"-key", "k.key", "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", cikti},
                      ayar);
    }
    Sonuc aciklama_yaz(const std::string& cikti, Ayar ayar = {}) {
        return imzala(
            {"-key", "k.key", "-eklenti", "ornek", "-aciklama", "d.json", "-cikti", cikti}, ayar);
    }
    std::string oku(const std::string& ad) { return calistirici::oku(dizin / ad); }
    void yaz(const std::string& ad, const std::string& icerik) {
        calistirici::yaz(dizin / ad, icerik);
    }
    // A folder of the case's, its owner and mode set after it is made.
    void klasor(const std::string& ad, uid_t sahip, fs::perms izin) {
        fs::create_directory(dizin / ad);
        ASSERT_EQ(::chown((dizin / ad).c_str(), sahip, sahip), 0);
        fs::permissions(dizin / ad, izin);
    }
    void sahibi(const std::string& ad, uid_t sahip, fs::perms izin) {
        ASSERT_EQ(::chown((dizin / ad).c_str(), sahip, sahip), 0);
        fs::permissions(dizin / ad, izin);
    }
    // The names in a folder, as root lists them whatever its mode.
    std::vector<std::string> adlar(const std::string& ad) {
        std::vector<std::string> liste;
        for (const auto& g : fs::directory_iterator(dizin / ad))
            liste.push_back(g.path().filename());
        std::sort(liste.begin(), liste.end());
        return liste;
    }
    void hata_bekle(const Sonuc& s, const std::string& satir) {
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, satir + "\n");
    }

    std::vector<std::string> komut;
    fs::path dizin;
    std::string manifest, aciklama;
};

#define KULLANICI_GEREK()                                                                      \
    if (windows_mu())                                                                          \
        GTEST_SKIP() << "permission bits are POSIX's, and wine will not run for a user other " \
                        "than its prefix's owner";                                             \
    if (::geteuid() != 0)                                                                      \
    GTEST_SKIP() << "needs root to make files of other users and run as "                      \
                    "one"

// A folder that may be searched and written but not listed cannot be opened for reading; a plain
// open writes in it, and so must the tool: every mode, new files and replaced ones.
TEST_F(Hedefler, AFolderThatMayBeSearchedButNotListedIsWrittenIn) {
    KULLANICI_GEREK();
    struct Durum {
        uid_t sahip;
        fs::perms izin;
    };
    for (const Durum& d : {Durum{kKimse, fs::perms(0333)}, Durum{kKimse, fs::perms(0311)},
                           Durum{kKimse, fs::perms(0300)}, Durum{0, fs::perms(0333)}}) {
        SCOPED_TRACE(::testing::Message() << "folder of " << d.sahip << ", mode " << std::oct
                                          << static_cast<int>(d.izin));
        fs::remove_all(dizin / "gizli");
        klasor("gizli", d.sahip, d.izin);
        const Ayar kimse{.kullanici = kKimse};
        Sonuc s = manifest_yaz("gizli/m.json", kimse);
        ASSERT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(s.cikti, "manifest yazildi: gizli/m.json\n");
        EXPECT_EQ(oku("gizli/m.json"), manifest);
        // Again, over the file it has just written.
        s = aciklama_yaz("gizli/m.json", kimse);
        ASSERT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(oku("gizli/m.json"), aciklama);
        s = imzala({"-uret", "gizli/u.key"}, kimse);
        ASSERT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(oku("gizli/u.key").size(), 44u);
        struct stat st {};
        ASSERT_EQ(::stat((dizin / "gizli/u.key").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kKimse);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(adlar("gizli"), (std::vector<std::string>{"m.json", "u.key"}));
    }
}

// What the user may not read or write fails with the system's reason, as a plain open would,
// before anything is written, and leaves every file as it was.
TEST_F(Hedefler, WhatTheUserMayNotReadOrWriteIsRefused) {
    KULLANICI_GEREK();
    klasor("ev", kKimse, fs::perms(0755));
    klasor("salt", kKimse, fs::perms(0555));
    for (const char* ad : {"gizli.exe", "gizli.json", "gizli.key"}) yaz(ad, "gizli");
    sahibi("gizli.exe", 0, fs::perms(0600));
    sahibi("gizli.json", 0, fs::perms(0600));
    sahibi("gizli.key", 0, fs::perms(0600));
    yaz("ev/m.json", "eski");
    sahibi("ev/m.json", kKimse, fs::perms(0444));
    yaz("ev/bos.key", "");
    sahibi("ev/bos.key", kKimse, fs::perms(0444));
    yaz("kok.json", "eski");
    sahibi("kok.json", 0, fs::perms(0644));
    const Ayar kimse{.kullanici = kKimse};
    struct Durum {
        std::vector<std::string> args;
        std::string hata;
    };
    const std::string izin_yok = ": " + kIzinYok;
    const Durum durumlar[] = {
        {{"-key", "k.key", "-dosya", "gizli.exe", "-cikti", "ev/yeni.json"},
         "hata: open gizli.exe" + izin_yok},
        {{"-key", "k.key", "-aciklama", "gizli.json", "-cikti", "ev/yeni.json"},
         "hata: open gizli.json" + izin_yok},
        {{"-key", "gizli.key", "-dosya", "p.exe", "-cikti", "ev/yeni.json"},
         "hata: open gizli.key" + izin_yok},
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "ev/m.json"},
         "hata: open ev/m.json" + izin_yok},
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "kok.json"},
         "hata: open kok.json" + izin_yok},
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "salt/m.json"},
         "hata: open salt/m.json" + izin_yok},
        {{"-uret", "salt/u.key"}, "hata: open salt/u.key" + izin_yok},
        {{"-uret", "ev/bos.key"}, "hata: open ev/bos.key" + izin_yok},
        {{"-uret", "kok.json"}, "hata: -uret kok.json: dosya zaten var; var olan anahtar korundu"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.args));
        hata_bekle(imzala(d.args, kimse), d.hata);
        EXPECT_EQ(adlar("ev"), (std::vector<std::string>{"bos.key", "m.json"}));
        EXPECT_EQ(adlar("salt"), std::vector<std::string>{});
        EXPECT_EQ(oku("ev/m.json"), "eski");
        EXPECT_EQ(oku("ev/bos.key"), "");
        EXPECT_EQ(oku("kok.json"), "eski");
    }
}

// A user's seed is the user's alone whatever the umask, and a file of another user in a sticky
// folder, which only its owner could replace, is refused by name.
TEST_F(Hedefler, AUsersSeedIsTheirsAloneAndAnothersFileInAStickyFolderIsKept) {
    KULLANICI_GEREK();
    klasor("ev", kKimse, fs::perms(0755));
    for (mode_t maske : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(::testing::Message() << "umask " << std::oct << maske);
        fs::remove(dizin / "ev/u.key");
        const Sonuc s = imzala({"-uret", "ev/u.key"}, {.umask_degeri = maske, .kullanici = kKimse});
        ASSERT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(s.cikti.size(), 45u);
        struct stat st {};
        ASSERT_EQ(::stat((dizin / "ev/u.key").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kKimse);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // Its owner reads it back to sign.
        const Sonuc kendi = imzala({"-key", "ev/u.key", "-dosya", "p.exe", "-cikti", "ev/m.json"},
                                   {.kullanici = kKimse});
        EXPECT_EQ(kendi.durum, 0) << kendi.hata;
    }

    klasor("ortak", 0, fs::perms(01777));
    yaz("ortak/m.json", "eski");
    sahibi("ortak/m.json", 60002, fs::perms(0666));
    const Sonuc s = manifest_yaz("ortak/m.json", {.kullanici = kKimse});
    EXPECT_EQ(s.durum, 1);
    const bool korumali = calistirici::oku("/proc/sys/fs/protected_regular").substr(0, 1) > "0";
    EXPECT_EQ(s.hata, korumali ? "hata: open ortak/m.json: " + kIzinYok + "\n"
                               : "hata: ortak/m.json: yapiskan bitli klasorde baska kullanicinin "
                                 "dosyasi; yerine yenisi konamaz\n");
    EXPECT_EQ(oku("ortak/m.json"), "eski");
    EXPECT_EQ(adlar("ortak"), std::vector<std::string>{"m.json"});
}

// Another process, asleep, holding a file open for writing: its descriptor link names that file,
// and what the link had before, longer than the document, leaves nothing behind it.
TEST_F(Hedefler, AnotherProcesssDescriptorLinkIsWrittenWhole) {
    if (windows_mu()) GTEST_SKIP() << "/proc descriptor links are Linux's";
    for (bool manifest_mi : {true, false}) {
        SCOPED_TRACE(manifest_mi ? "manifest" : "description");
        const std::string uzun(4096, 'x');
        yaz("tutulan.json", uzun);
        const int fd = ::open((dizin / "tutulan.json").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const pid_t tutan = ::fork();
        if (tutan == 0) {
            for (;;) ::pause();
        }
        ::close(fd);
        const std::string baglanti = "/proc/" + std::to_string(tutan) + "/fd/" + std::to_string(fd);
        const Sonuc s = manifest_mi ? manifest_yaz(baglanti) : aciklama_yaz(baglanti);
        ::kill(tutan, SIGKILL);
        ::waitpid(tutan, nullptr, 0);
        ASSERT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(oku("tutulan.json"), manifest_mi ? manifest : aciklama);
    }
}

// Reads a descriptor until its writers are gone.
std::string sonuna_kadar(int fd) {
    std::string veri;
    char tampon[4096];
    for (ssize_t n; (n = ::read(fd, tampon, sizeof tampon)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        veri.append(tampon, static_cast<std::size_t>(n));
    }
    return veri;
}

// What a terminal passes on reaches its master side a moment after the write: read until
// beklenen bytes came, then a little longer for any that should not have.
std::string terminalden(int ana, std::size_t beklenen) {
    std::string veri;
    for (;;) {
        pollfd p{ana, POLLIN, 0};
        if (::poll(&p, 1, veri.size() < beklenen ? 10000 : 200) <= 0) return veri;
        char tampon[4096];
        const ssize_t n = ::read(ana, tampon, sizeof tampon);
        if (n <= 0) return veri;
        veri.append(tampon, static_cast<std::size_t>(n));
    }
}

// A named pipe, a pipe through another process's descriptor link, and a terminal device each
// get the document once, exactly, and no file takes their place.
TEST_F(Hedefler, PipesAndDevicesGetTheDocumentExactly) {
    if (windows_mu()) GTEST_SKIP() << "named pipes, /proc and pseudo-terminals are POSIX paths";
    ASSERT_EQ(::mkfifo((dizin / "boru").c_str(), 0644), 0);
    std::string okunan;
    std::thread okuyucu([&] {
        const int fd = ::open((dizin / "boru").c_str(), O_RDONLY);
        okunan = sonuna_kadar(fd);
        ::close(fd);
    });
    Sonuc s = manifest_yaz("boru");
    // A run that failed before it opened the pipe would leave the reader waiting for a writer.
    const int serbest = ::open((dizin / "boru").c_str(), O_WRONLY | O_NONBLOCK);
    if (serbest >= 0) ::close(serbest);
    okuyucu.join();
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(okunan, manifest);
    EXPECT_TRUE(fs::is_fifo(dizin / "boru"));

    int boru[2];
    ASSERT_EQ(::pipe(boru), 0);
    const pid_t tutan = ::fork();
    if (tutan == 0) {
        for (;;) ::pause();
    }
    ::close(boru[1]);
    s = aciklama_yaz("/proc/" + std::to_string(tutan) + "/fd/" + std::to_string(boru[1]));
    ::kill(tutan, SIGKILL);
    ::waitpid(tutan, nullptr, 0);
    okunan = sonuna_kadar(boru[0]);
    ::close(boru[0]);
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(okunan, aciklama);

    // A terminal in raw mode, so that its line discipline changes no byte on the way.
    const int ana = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(ana, 0);
    ASSERT_EQ(::grantpt(ana), 0);
    ASSERT_EQ(::unlockpt(ana), 0);
    const std::string uc = ::ptsname(ana);
    const int yan = ::open(uc.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(yan, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(yan, &t), 0);
    ::cfmakeraw(&t);
    ASSERT_EQ(::tcsetattr(yan, TCSANOW, &t), 0);
    s = manifest_yaz(uc);
    okunan = terminalden(ana, manifest.size());
    ::close(yan);
    ::close(ana);
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(okunan, manifest);
}

// Two devices that are not terminals keep nothing two texts could run together in: a seed sent
// to the null device while standard output goes there too is no seed shown.
TEST_F(Hedefler, ASeedToTheNullDeviceWhileStandardOutputIsThereToo) {
    const std::string bos = windows_mu() ? "NUL" : "/dev/null";
    for (const std::string& hedef : {bos, std::string(windows_mu() ? "nul" : "/dev/zero")}) {
        SCOPED_TRACE(hedef);
        Sonuc s = imzala({"-uret", hedef}, {.cikti = Cikti::dosya, .cikti_dosyasi = "/dev/null"});
        EXPECT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(s.hata, "");
        s = imzala({"-uret", hedef});
        EXPECT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(s.cikti.size(), 45u) << s.cikti;
    }
}

// While a write is under way its temporary file is beside the target, where `ls` and a "*.json"
// glob would show it: it is hidden, a dot first, for every kind of document on both builds.
TEST_F(Hedefler, TheTemporaryFileIsHidden) {
    yaz("var.json", "eski");
    const auto adlar = olusanlar(dizin, [&] {
        EXPECT_EQ(manifest_yaz("m.json").durum, 0);
        EXPECT_EQ(manifest_yaz("var.json").durum, 0);
        EXPECT_EQ(aciklama_yaz("a.json").durum, 0);
        EXPECT_EQ(imzala({"-uret", "u.key"}).durum, 0);
    });
    std::size_t gecici = 0;
    for (const std::string& ad : adlar) {
        if (ad == "m.json" || ad == "var.json" || ad == "a.json" || ad == "u.key") continue;
        ++gecici;
        EXPECT_TRUE(ad.starts_with(".")) << ad;
        EXPECT_FALSE(fs::exists(dizin / ad)) << ad;
    }
    EXPECT_GE(gecici, 4u) << ::testing::PrintToString(adlar);
}

}  // namespace
