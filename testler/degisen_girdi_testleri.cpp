// Files that change while a tool reads them. Each run is held by strace in the middle of its
// read of one file while the case rewrites that file in place (truncated and written again, as
// cp does) or renames another file onto its name. Neither tool may answer for what is not one
// version of the file, the one its path names when the read ends. Part of dogrula's suite, which
// has both tools (IMZALA_KOMUT, DOGRULA_KOMUT), natively and under wine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include "arac_fiksturu.h"
#include "calistirici.h"
#include "kahin.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Sonuc;

// Bytes that differ from any other call's, in several of the tools' reading pieces.
std::string karisik(char tohum) {
    std::string veri(3 << 20, '\0');
    for (std::size_t i = 0; i < veri.size(); ++i)
        veri[i] = static_cast<char>(i * 131 + (i >> 11) + static_cast<std::size_t>(tohum) * 7);
    return veri;
}

// Another program that holds the file mapped writable and shared, as a post-link step patching an
// executable in place does: every page is stored into once, so that it is dirty before the run,
// then the whole file turns from its first byte's value into the next one's and back without
// pause until the program is stopped. Stores into dirty pages move neither time of the file.
// Natively a child of the test; under wine a Windows program (windows_yoklama cevir), since wine
// keeps the sharing of Windows handles and views to itself.
class Cevirici {
  public:
    Cevirici(const fs::path& dizin, const std::string& ad) {
        int girdi[2], cikti[2];
        if (::pipe2(girdi, O_CLOEXEC) != 0 || ::pipe2(cikti, O_CLOEXEC) != 0) return;
        std::vector<std::string> komut = calistirici::komut("IMZALA_YOKLAMA_KOMUT");
        komut.insert(komut.end(), {"cevir", ad});
        pid_ = ::fork();
        if (pid_ == 0) {
            calistirici::sinyalleri_sifirla();
            if (::chdir(dizin.c_str()) != 0 || ::dup2(girdi[0], 0) != 0 || ::dup2(cikti[1], 1) != 1)
                ::_exit(125);
            for (int fd : {girdi[0], girdi[1], cikti[0], cikti[1]}) ::close(fd);
            if (!calistirici::windows_mu()) ::_exit(cevir(ad));
            std::vector<char*> argv;
            argv.reserve(komut.size() + 1);
            for (std::string& k : komut) argv.push_back(k.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(girdi[0]);
        ::close(cikti[1]);
        girdi_ = girdi[1];
        std::string satir;
        char c = 0;
        while (::read(cikti[0], &c, 1) == 1 && c != '\n') satir += c;
        ::close(cikti[0]);
        hazir_ = satir == "hazir";
    }
    ~Cevirici() { durdur(); }
    Cevirici(const Cevirici&) = delete;
    Cevirici& operator=(const Cevirici&) = delete;

    bool hazir() const { return hazir_; }
    // Ends the writer once its last turn is whole; whether it ended well.
    bool durdur() {
        if (pid_ <= 0) return false;
        ::close(girdi_);
        int durum = 0;
        ::waitpid(pid_, &durum, 0);
        pid_ = -1;
        return WIFEXITED(durum) && WEXITSTATUS(durum) == 0;
    }

  private:
    static int cevir(const std::string& ad) {
        const int fd = ::open(ad.c_str(), O_RDWR);
        const off_t boyut = fd < 0 ? 0 : ::lseek(fd, 0, SEEK_END);
        if (boyut <= 0) return 1;
        const auto n = static_cast<std::size_t>(boyut);
        void* esleme = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (esleme == MAP_FAILED) return 1;
        auto* bellek = static_cast<unsigned char*>(esleme);
        const unsigned char ilk = bellek[0];
        for (std::size_t i = 0; i < n; i += 4096) bellek[i] = ilk;
        if (::write(1, "hazir\n", 6) != 6) return 1;
        pollfd bitis{0, POLLIN, 0};
        for (unsigned char deger = ilk + 1; ::poll(&bitis, 1, 0) == 0;
             deger = deger == ilk ? ilk + 1 : ilk)
            std::memset(bellek, deger, n);
        std::memset(bellek, ilk, n);
        return ::munmap(esleme, n) == 0 ? 0 : 1;
    }

    pid_t pid_ = -1;
    int girdi_ = -1;
    bool hazir_ = false;
};

enum class Degisim {
    yerinde,      // truncated and written again
    yerine_konur  // another file renamed onto the name
};

class DegisenGirdi : public AracDeneyi {
  protected:
    void SetUp() override {
        AracDeneyi::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Sonuc uretim = calistir(imzala_komutu, {"-uret", "k.key"});
        ASSERT_EQ(uretim.durum, 0);
        acik = uretim.cikti.substr(0, 44);
    }

    // The command under strace, held on entering its second read of the file yol for longer
    // than the change takes (and than a FUSE mount keeps attributes by default, a second).
    static std::vector<std::string> tutan(const std::vector<std::string>& komut,
                                          const fs::path& yol, const std::string& cagri = "read",
                                          const std::string& tutma = "delay_enter=1500000:when=2") {
        std::vector<std::string> onek =
            calistirici::izleyerek({"strace", "-f", "-qq", "-o", "/dev/null", "-P", yol.string(),
                                    "-e", "trace=" + cagri, "-e", "inject=" + cagri + ":" + tutma});
        onek.insert(onek.end(), komut.begin(), komut.end());
        return onek;
    }

    // The run is held in its read of the file (strace counts only that file's reads); the change
    // is made once one of its threads is seen held there, so that the tool has read part of the
    // file and not yet reached its end.
    Sonuc tutarak(const std::vector<std::string>& komut, const std::vector<std::string>& args,
                  const std::string& okunan, Degisim degisim, const std::string& yeni) {
        const fs::path yol = dizin / okunan;
        const std::vector<std::string> onek = tutan(komut, yol);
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

namespace {

// A plugin held mapped writable by another program, which turns all of it from A to B and back
// while it is read (above): neither tool may answer for it, since what it read is a mix or a
// version that no longer is. Before, imzala signed such a mix with status 0 and dogrula compared
// it. Once the writer is gone the same file signs, to the digest of its bytes.
TEST_F(DegisenGirdi, AFileRewrittenThroughASharedMappingIsNeitherSignedNorPassed) {
    if (calistirici::windows_mu() && calistirici::komut("IMZALA_YOKLAMA_KOMUT").empty())
        GTEST_FAIL() << "IMZALA_YOKLAMA_KOMUT names the Windows writer";
    const std::string eklenti(64 << 20, 'A');
    yaz("p.exe", eklenti);
    ASSERT_EQ(calistir(imzala_komutu, {"-key", "k.key", "-eklenti", "ornek", "-dosya", "p.exe",
                                       "-cikti", "m.json"})
                  .durum,
              0);
    const std::string manifest = calistirici::oku(dizin / "m.json");
    struct Durum {
        const char* ad;
        bool dogrula;
        std::vector<std::string> args;
    };
    const Durum durumlar[] = {
        {"imzala -dosya", false, {"-key", "k.key", "-dosya", "p.exe", "-cikti", "yeni.json"}},
        {"dogrula -dosya",
         true,
         {"-key", "k.key", "-eklenti", "ornek", "-manifest", "m.json", "-dosya", "p.exe"}},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        const std::vector<std::string> once = dosyalar();
        Cevirici cevirici(dizin, "p.exe");
        ASSERT_TRUE(cevirici.hazir()) << "the writer could not map p.exe";
        Sonuc s = calistir(d.dogrula ? dogrula_komutu : imzala_komutu, d.args);
        EXPECT_TRUE(cevirici.durdur());
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, "hata: p.exe okunurken degisti; yazimi bitince yeniden deneyin\n");
        EXPECT_EQ(dosyalar(), once);
    }
    ASSERT_EQ(calistirici::oku(dizin / "p.exe"), eklenti);
    EXPECT_EQ(calistir(imzala_komutu, {"-key", "k.key", "-eklenti", "ornek", "-dosya", "p.exe",
                                       "-cikti", "m2.json"})
                  .durum,
              0);
    EXPECT_EQ(calistirici::oku(dizin / "m2.json"), manifest);
    const std::vector<std::string> denetim = {"-key",      "k.key",  "-eklenti", "ornek",
                                              "-manifest", "m.json", "-dosya",   "p.exe"};
    EXPECT_EQ(calistir(dogrula_komutu, denetim).durum, 0);
    // Another user may take no lease on these files; the times alone tell that they are unchanged.
    if (!calistirici::windows_mu() && ::geteuid() == 0) {
        for (const char* ad : {".", "k.key", "m.json", "p.exe"})
            fs::permissions(dizin / ad, fs::perms(0755));
        const Sonuc s = calistir(dogrula_komutu, denetim, {.kullanici = 60001});
        EXPECT_EQ(s.durum, 0) << s.hata;
    }
}

}  // namespace

namespace {

// A FUSE mount with its defaults (bindfs here; sshfs, rclone and the shared folders of container
// and VM tools alike) keeps a file's attributes in the kernel for a second; the file system's own
// may differ from them by then, though nobody wrote the file. Each row changes a file's attributes
// through the mount as the tools themselves or a user do, then at once reads it with one tool,
// held in its read for longer than the cache lasts. Before, a key made by -uret and read at once
// was refused as changed while it was read.
TEST_F(DegisenGirdi, AFileWhoseAttributesJustChangedOnAFuseMountIsReadAsItIs) {
    if (calistirici::windows_mu()) GTEST_SKIP() << "the kernel's attribute cache is Linux's";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a FUSE file system";
    if (std::system("command -v bindfs >/dev/null") != 0)
        GTEST_SKIP() << "bindfs is missing (betikler/kur.sh test)";
    fs::create_directories(dizin / "alt");
    fs::create_directories(dizin / "bf");
    if (calistir({"bindfs"}, {"alt", "bf"}).durum != 0)
        GTEST_SKIP() << "FUSE cannot be mounted here (no /dev/fuse?)";
    struct Ayir {
        fs::path yol;
        ~Ayir() {
            if (::umount2(yol.c_str(), 0) != 0) ::umount2(yol.c_str(), MNT_DETACH);
        }
    } ayir{dizin / "bf"};
    const fs::path bf = dizin / "bf";
    yaz("bf/p.exe", karisik(1));
    ASSERT_EQ(calistir(imzala_komutu, {"-key", "k.key", "-eklenti", "ornek", "-dosya", "bf/p.exe",
                                       "-cikti", "m.json"})
                  .durum,
              0);
    const auto imzala = [&](const std::vector<std::string>& args) {
        return calistir(imzala_komutu, args).durum == 0;
    };
    const auto anahtar_uret = [&] {
        fs::remove(bf / "s.key");
        return imzala({"-uret", "bf/s.key"});
    };
    const auto manifest_yaz = [&] {
        return imzala(
            {"-key", "k.key", "-eklenti", "ornek", "-dosya", "bf/p.exe", "-cikti", "bf/m.json"});
    };
    const auto kipini_degistir = [&] { return ::chmod((bf / "p.exe").c_str(), 0640) == 0; };
    const auto dokun = [&] {
        return ::utimensat(AT_FDCWD, (bf / "p.exe").c_str(), nullptr, 0) == 0;
    };
    struct Durum {
        std::string ad;
        std::function<bool()> hazirla;
        bool dogrula;
        std::vector<std::string> args;
        std::string okunan;
    };
    std::vector<Durum> durumlar = {
        {"-uret, then imzala -key",
         anahtar_uret,
         false,
         {"-key", "bf/s.key", "-eklenti", "ornek", "-dosya", "p.exe", "-cikti", "n.json"},
         "s.key"},
        {"-uret, then dogrula -key", anahtar_uret, true, {"-key", "bf/s.key"}, "s.key"},
        {"a manifest written, then dogrula -manifest",
         manifest_yaz,
         true,
         {"-key", "k.key", "-eklenti", "ornek", "-manifest", "bf/m.json", "-dosya", "bf/p.exe"},
         "m.json"},
    };
    // The plugin's attributes changed as users change them, then the plugin read by each tool.
    const std::pair<const char*, std::function<bool()>> degisimler[] = {{"chmod", kipini_degistir},
                                                                        {"touch", dokun}};
    const Durum okuyanlar[] = {
        {"imzala -dosya",
         nullptr,
         false,
         {"-key", "k.key", "-eklenti", "ornek", "-dosya", "bf/p.exe", "-cikti", "n.json"},
         "p.exe"},
        {"dogrula -dosya",
         nullptr,
         true,
         {"-key", "k.key", "-eklenti", "ornek", "-manifest", "m.json", "-dosya", "bf/p.exe"},
         "p.exe"},
    };
    for (const auto& [degisim, hazirla] : degisimler) {
        for (Durum d : okuyanlar) {
            d.ad = std::string(degisim) + ", then " + d.ad;
            d.hazirla = hazirla;
            durumlar.push_back(d);
        }
    }
    yaz("p.exe", karisik(2));
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        ASSERT_TRUE(d.hazirla());
        const Sonuc s =
            calistir(tutan(d.dogrula ? dogrula_komutu : imzala_komutu, bf / d.okunan), d.args);
        EXPECT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(s.hata, "");
    }
}

}  // namespace

namespace {

// Whether some process holds a lease on the file with inode dugum (/proc/locks).
bool kiralik(ino_t dugum) {
    std::ifstream kilitler("/proc/locks");
    // GCC 12 warns falsely on ":" + std::to_string(...).
    std::string iz = ":";
    iz += std::to_string(dugum);
    iz += ' ';
    for (std::string satir; std::getline(kilitler, satir);)
        if (satir.find("LEASE") != std::string::npos && satir.find(iz) != std::string::npos)
            return true;
    return false;
}

// Linux tells a writer through a lease, which the tool holds for an instant at the open and at
// the end of its read; a writer that opens the file in that instant breaks it, and the kernel
// signals the holder, with SIGIO unless told otherwise, which would end the run. Here the tool is
// held with the lease taken, a writer opens the file then and keeps it open: the run must end as
// a run that saw a writer, with its own line, not killed by the signal.
TEST_F(DegisenGirdi, AWriterThatOpensTheFileWhileTheToolProbesItIsToldAndEndsNoRun) {
    if (calistirici::windows_mu()) GTEST_SKIP() << "leases are Linux's";
    yaz("p.exe", karisik(1));
    struct stat st {};
    ASSERT_EQ(::stat((dizin / "p.exe").c_str(), &st), 0);
    struct Durum {
        const char* ad;
        bool dogrula;
        std::vector<std::string> args;
    };
    ASSERT_EQ(calistir(imzala_komutu, {"-key", "k.key", "-eklenti", "ornek", "-dosya", "p.exe",
                                       "-cikti", "m.json"})
                  .durum,
              0);
    const Durum durumlar[] = {
        {"imzala -dosya", false, {"-key", "k.key", "-dosya", "p.exe", "-cikti", "yeni.json"}},
        {"dogrula -dosya",
         true,
         {"-key", "k.key", "-eklenti", "ornek", "-manifest", "m.json", "-dosya", "p.exe"}},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        // The lease is the second call of fcntl on the file, after the signal is chosen.
        const std::vector<std::string> onek =
            tutan(d.dogrula ? dogrula_komutu : imzala_komutu, dizin / "p.exe", "fcntl",
                  "delay_exit=1500000:when=2");
        int yazan = -1;
        const auto araya_gir = [&](pid_t pid) {
            const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            pollfd bitis{surec, POLLIN, 0};
            while (!kiralik(st.st_ino) && ::poll(&bitis, 1, 5) == 0) {
            }
            if (surec >= 0) ::close(surec);
            if (bitis.revents & POLLIN) return;
            yazan = ::open((dizin / "p.exe").c_str(), O_WRONLY | O_CLOEXEC);
        };
        const Sonuc s = calistir(onek, d.args, {.basladiginda = araya_gir});
        EXPECT_GE(yazan, 0) << "the run ended before it held its lease";
        if (yazan >= 0) ::close(yazan);
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, "hata: p.exe okunurken degisti; yazimi bitince yeniden deneyin\n");
        EXPECT_FALSE(fs::exists(dizin / "yeni.json"));
    }
}

}  // namespace
