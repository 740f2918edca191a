// Files that change while a tool reads them. Each run is held by strace in the middle of its
// read of one file while the case rewrites that file in place (truncated and written again, as
// cp does) or renames another file onto its name. Neither tool may answer for what is not one
// version of the file, the one its path names when the read ends. Part of dogrula's suite, which
// has both tools (IMZALA_KOMUT, DOGRULA_KOMUT), natively and under wine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "calistirici.h"
#include "kahin.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Sonuc;

#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitizerDerlemesi = true;
#else
constexpr bool kSanitizerDerlemesi = false;
#endif

// Bytes that differ from any other call's, in several of the tools' reading pieces.
std::string karisik(char tohum) {
    std::string veri(3 << 20, '\0');
    for (std::size_t i = 0; i < veri.size(); ++i)
        veri[i] = static_cast<char>(i * 131 + (i >> 11) + static_cast<std::size_t>(tohum) * 7);
    return veri;
}

enum class Degisim {
    yerinde,      // truncated and written again
    yerine_konur  // another file renamed onto the name
};

class DegisenGirdi : public ::testing::Test {
  protected:
    void SetUp() override {
        imzala_komutu = calistirici::komut("IMZALA_KOMUT");
        dogrula_komutu = calistirici::komut("DOGRULA_KOMUT");
        ASSERT_FALSE(imzala_komutu.empty() || dogrula_komutu.empty())
            << "IMZALA_KOMUT and DOGRULA_KOMUT name the tools";
        if (std::system("strace -V >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "strace holds the run in its read";
        const auto* bilgi = ::testing::UnitTest::GetInstance()->current_test_info();
        dizin = fs::temp_directory_path() /
                ("degisen-" + std::to_string(::getpid()) + "-" + bilgi->name());
        fs::remove_all(dizin);
        fs::create_directories(dizin);
        Sonuc uretim = calistir(imzala_komutu, {"-uret", "k.key"});
        ASSERT_EQ(uretim.durum, 0);
        acik = uretim.cikti.substr(0, 44);
    }
    void TearDown() override { fs::remove_all(dizin); }

    Sonuc calistir(const std::vector<std::string>& komut, const std::vector<std::string>& args,
                   calistirici::Ayar ayar = {}) {
        ayar.dizin = dizin.string();
        return calistirici::calistir(komut, args, ayar);
    }
    void yaz(const std::string& ad, const std::string& icerik) {
        calistirici::yaz(dizin / ad, icerik);
    }
    std::vector<std::string> dosyalar() {
        std::vector<std::string> adlar;
        for (const auto& g : fs::directory_iterator(dizin)) adlar.push_back(g.path().filename());
        std::sort(adlar.begin(), adlar.end());
        return adlar;
    }

    // The run is held on entering its second read of the file (strace counts only that file's
    // reads) for longer than the change takes; the change is made once one of its threads is
    // seen held there, so that the tool has read part of the file and not yet reached its end.
    Sonuc tutarak(const std::vector<std::string>& komut, const std::vector<std::string>& args,
                  const std::string& okunan, Degisim degisim, const std::string& yeni) {
        const fs::path yol = dizin / okunan;
        std::vector<std::string> onek = {"strace",
                                         "-f",
                                         "-qq",
                                         "-o",
                                         "/dev/null",
                                         "-P",
                                         yol.string(),
                                         "-e",
                                         "trace=read",
                                         "-e",
                                         "inject=read:delay_enter=1500000:when=2"};
        // LeakSanitizer cannot work in a traced process.
        if (kSanitizerDerlemesi) {
            const char* ayar = std::getenv("ASAN_OPTIONS");
            onek.insert(onek.begin() + 1, {"-E", std::string("ASAN_OPTIONS=") + (ayar ? ayar : "") +
                                                     ":detect_leaks=0"});
        }
        onek.insert(onek.end(), komut.begin(), komut.end());
        bool yapildi = false;
        const auto araya_gir = [&](pid_t pid) {
            const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            pollfd bitis{surec, POLLIN, 0};
            const auto okunan_dosya = [&](pid_t tid, unsigned long fd) {
                std::error_code ec;
                const fs::path tanimlayici = "/proc/" + std::to_string(tid) + "/fd";
                return fs::read_symlink(tanimlayici / std::to_string(fd), ec) == yol;
            };
            while (!calistirici::cagrida_duran(pid, SYS_read, okunan_dosya) &&
                   ::poll(&bitis, 1, 5) == 0) {
            }
            if (surec >= 0) ::close(surec);
            if (bitis.revents & POLLIN) return;
            degistir(okunan, degisim, yeni);
            yapildi = true;
        };
        Sonuc s = calistir(onek, args, {.basladiginda = araya_gir});
        EXPECT_TRUE(yapildi) << "the run ended before it was held in its read of " << okunan;
        return s;
    }

    void degistir(const std::string& ad, Degisim degisim, const std::string& yeni) {
        if (degisim == Degisim::yerine_konur) {
            yaz("yeni.bin", yeni);
            fs::rename(dizin / "yeni.bin", dizin / ad);
            return;
        }
        const int fd = ::open((dizin / ad).c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, yeni.data(), yeni.size()), static_cast<ssize_t>(yeni.size()));
        ::close(fd);
    }

    std::vector<std::string> imzala_komutu, dogrula_komutu;
    fs::path dizin;
    std::string acik;
};

struct Durum {
    const char* ad;
    bool dogrula;
    std::vector<std::string> args;
    std::string okunan;
};

// One table for both tools: signing a plugin or a description, verifying either against its
// document, and reading the document itself. The new version has the same size as the old, so
// that only the times and the file's identity can tell. Before, imzala signed a digest of half
// the old and half the new version (or of the old file, no longer at the path), and dogrula
// passed a plugin, a description or a document that the path no longer named.
TEST_F(DegisenGirdi, AFileThatChangesWhileReadIsNeitherSignedNorPassed) {
    const std::string eklenti = karisik(1), aciklama = karisik(2);
    yaz("p.exe", eklenti);
    yaz("d.json", aciklama);
    yaz("p2.exe", karisik(3));
    ASSERT_EQ(calistir(imzala_komutu, {"-key", "k.key", "-eklenti", "ornek", "-dosya", "p.exe",
                                       "-cikti", "m.json"})
                  .durum,
              0);
    ASSERT_EQ(calistir(imzala_komutu, {"-key", "k.key", "-eklenti", "ornek", "-dosya", "p2.exe",
                                       "-cikti", "m2.json"})
                  .durum,
              0);
    ASSERT_EQ(calistir(imzala_komutu, {"-key", "k.key", "-eklenti", "ornek", "-aciklama", "d.json",
                                       "-cikti", "ai.json"})
                  .durum,
              0);
    const std::string m1 = calistirici::oku(dizin / "m.json");
    const std::string m2 = calistirici::oku(dizin / "m2.json");
    const Durum durumlar[] = {
        {"imzala -dosya",
         false,
         {"-key", "k.key", "-dosya", "p.exe", "-cikti", "yeni.json"},
         "p.exe"},
        {"imzala -aciklama",
         false,
         {"-key", "k.key", "-aciklama", "d.json", "-cikti", "yeni.json"},
         "d.json"},
        {"dogrula -dosya",
         true,
         {"-acik", acik, "-key", "k.key", "-manifest", "m.json", "-dosya", "p.exe", "-eklenti",
          "ornek"},
         "p.exe"},
        {"dogrula -aciklama",
         true,
         {"-acik", acik, "-key", "k.key", "-imza", "ai.json", "-aciklama", "d.json", "-eklenti",
          "ornek"},
         "d.json"},
        {"dogrula -manifest",
         true,
         {"-acik", acik, "-key", "k.key", "-manifest", "m.json", "-dosya", "p.exe", "-eklenti",
          "ornek"},
         "m.json"},
    };
    for (const Durum& d : durumlar) {
        for (const Degisim degisim : {Degisim::yerinde, Degisim::yerine_konur}) {
            SCOPED_TRACE(std::string(d.ad) +
                         (degisim == Degisim::yerinde ? ", rewritten" : ", renamed onto"));
            yaz("p.exe", eklenti);
            yaz("d.json", aciklama);
            yaz("m.json", m1);
            const std::vector<std::string> once = dosyalar();
            const std::string eski = calistirici::oku(dizin / d.okunan);
            const std::string yeni = d.okunan == "m.json" ? m2 : karisik(4);
            ASSERT_EQ(yeni.size(), eski.size());
            Sonuc s = tutarak(d.dogrula ? dogrula_komutu : imzala_komutu, d.args, d.okunan, degisim,
                              yeni);
            EXPECT_EQ(s.durum, 1);
            EXPECT_EQ(s.cikti, "");
            EXPECT_EQ(s.hata,
                      "hata: " + d.okunan + " okunurken degisti; yazimi bitince yeniden deneyin\n");
            EXPECT_EQ(dosyalar(), once);
        }
    }
}

}  // namespace
