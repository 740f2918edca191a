// imzala where what it writes meets the edge of what the system gives it: a temporary file that
// cannot be removed (whose bytes must not stay in the blocks it gives back), another file put at
// the temporary name, an exchange that cannot be undone, and the names that stand for a standard
// stream or for another process's open file. The native tool is held with strace or gdb; what it
// did is read from outside, down to the raw blocks of a disk image.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "calistirici.h"
#include "kahin.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Sonuc;
using calistirici::windows_mu;

// RFC 8032's first test key.
const std::string kTohum =
    kahin::hex_coz("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");

bool program_var(const std::string& ad) {
    return calistirici::calistir({"sh", "-c", "command -v " + ad}, {}).durum == 0;
}

// Whether metin holds a seed as a key file holds it: 43 Base64 characters and one padding
// character (a signature's Base64 is longer and ends in two).
bool tohum_var(std::string_view metin) {
    std::size_t dizi = 0;
    for (std::size_t i = 0; i < metin.size(); ++i) {
        const char c = metin[i];
        if (c == '=' && dizi == 43 && (i + 1 == metin.size() || metin[i + 1] != '=')) return true;
        const bool b64 = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
        dizi = b64 ? dizi + 1 : 0;
    }
    return false;
}

class YazimKenari : public ::testing::Test {
  protected:
    void SetUp() override {
        komut = calistirici::komut("IMZALA_KOMUT");
        ASSERT_FALSE(komut.empty()) << "IMZALA_KOMUT names the tool to test";
        const auto* bilgi = ::testing::UnitTest::GetInstance()->current_test_info();
        dizin = fs::temp_directory_path() /
                ("imzala-kenar-" + std::to_string(::getpid()) + "-" + bilgi->name());
        fs::remove_all(dizin);
        fs::create_directories(dizin);
        yaz("k.key", kahin::base64(kTohum));
        yaz("p.exe", "eklenti");
        yaz("d.json", "{\"aciklama\": \"x\"}");
    }
    void TearDown() override {
        for (auto b = baglamalar.rbegin(); b != baglamalar.rend(); ++b)
            if (::umount2(b->c_str(), 0) != 0) ::umount2(b->c_str(), MNT_DETACH);
        std::error_code yok;
        if (!dizin.empty()) fs::remove_all(dizin, yok);
    }

    Sonuc imzala(const std::vector<std::string>& args, calistirici::Ayar ayar = {}) {
        ayar.dizin = dizin.string();
        return calistirici::calistir(komut, args, ayar);
    }
    // The tool under strace with these options.
    Sonuc strace_ile(std::vector<std::string> secenekler, const std::vector<std::string>& args,
                     calistirici::Ayar ayar = {}) {
        std::vector<std::string> onek = calistirici::izleyerek({"strace", "-f", "-qq"});
        onek.insert(onek.end(), secenekler.begin(), secenekler.end());
        onek.insert(onek.end(), komut.begin(), komut.end());
        ayar.dizin = dizin.string();
        return calistirici::calistir(onek, args, ayar);
    }
    void yaz(const std::string& ad, const std::string& icerik) {
        calistirici::yaz(dizin / ad, icerik);
    }
    std::string oku(const std::string& ad) { return calistirici::oku(dizin / ad); }
    std::vector<std::string> dosyalar(const fs::path& nerede) {
        std::vector<std::string> adlar;
        for (const auto& g : fs::directory_iterator(nerede)) adlar.push_back(g.path().filename());
        std::sort(adlar.begin(), adlar.end());
        return adlar;
    }
    std::vector<std::string> dosyalar() { return dosyalar(dizin); }

    std::vector<std::string> komut;
    fs::path dizin;
    std::vector<fs::path> baglamalar;
};

bool bayrak_koy(const fs::path& klasor, int bayrak) {
    const int fd = ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int bayraklar = 0;
    bool oldu = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &bayraklar) == 0;
    bayraklar |= bayrak;
    oldu = oldu && ::ioctl(fd, FS_IOC_SETFLAGS, &bayraklar) == 0;
    if (fd >= 0) ::close(fd);
    return oldu;
}

// An append-only folder on a small loop-mounted ext2 image, behind a FUSE mount (bindfs) that
// hides its flags: the temporary file is made, written and synced, then can be neither renamed
// nor removed, so the tool overwrites it with zeros and cuts it to nothing. The zeros must reach
// the disk before the cut gives the blocks back, or the blocks keep the bytes: the whole image is
// searched for the seed and for the document once it is unmounted.
TEST_F(YazimKenari, AFailedWriteLeavesNothingInTheBlocksItGivesBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount the image and set folder flags";
    if (!program_var("bindfs")) GTEST_SKIP() << "bindfs is missing (betikler/kur.sh test)";
    const Sonuc temiz = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"});
    ASSERT_EQ(temiz.durum, 0) << temiz.hata;
    const std::string belge = oku("m.json");
    ASSERT_FALSE(tohum_var(belge));

    const fs::path imaj = dizin / "disk.img", disk = dizin / "disk", bf = dizin / "bf";
    std::ofstream(imaj).close();
    fs::resize_file(imaj, 8 << 20);
    fs::create_directory(disk);
    fs::create_directory(bf);
    if (calistirici::calistir({"mkfs.ext2", "-q", "-F", imaj.string()}, {}).durum != 0 ||
        calistirici::calistir({"mount", "-o", "loop", imaj.string(), disk.string()}, {}).durum != 0)
        GTEST_SKIP() << "an ext2 image cannot be loop-mounted here";
    baglamalar.push_back(disk);
    fs::create_directory(disk / "alt");
    ASSERT_TRUE(bayrak_koy(disk / "alt", FS_APPEND_FL));
    if (calistirici::calistir({"bindfs", "-o", "attr_timeout=0,entry_timeout=0",
                               (disk / "alt").string(), bf.string()},
                              {})
            .durum != 0)
        GTEST_SKIP() << "FUSE cannot be mounted here (no /dev/fuse?)";
    baglamalar.push_back(bf);

    for (const auto& [args, cikti] :
         {std::pair<std::vector<std::string>, std::string>{{"-uret", "bf/yeni.key"}, "bf/yeni.key"},
          {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "bf/m.json"}, "bf/m.json"}}) {
        SCOPED_TRACE(args[0]);
        const Sonuc s = imzala(args);
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_TRUE(s.hata.starts_with("hata: ")) << s.hata;
    }
    // bindfs lets go of the folder below only as it exits, a moment after its own unmount.
    for (const fs::path& b : {bf, disk}) {
        int sonuc = -1;
        for (int deneme = 0;
             deneme < 1000 && (sonuc = ::umount2(b.c_str(), 0)) != 0 && errno == EBUSY; ++deneme)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(sonuc, 0) << b << ": " << std::strerror(errno);
        baglamalar.pop_back();
    }
    const std::string bloklar = calistirici::oku(imaj);
    EXPECT_FALSE(tohum_var(bloklar)) << "the seed is still in the image's blocks";
    EXPECT_EQ(bloklar.find(belge), std::string::npos) << "the document is still in the image";
}

// The run's last step is held (strace, on entering it) while another file takes the temporary
// name and the target is taken too, so that the step fails: by another run's key at a seed's new
// name, by a folder at a document's. The tool reopens the temporary name to wipe what it wrote,
// and must see that the file there is no longer its own. Another name of that file shows what it
// still holds.
TEST_F(YazimKenari, AFilePutAtTheTemporaryNameIsNotEmptied) {
    if (windows_mu()) GTEST_SKIP() << "strace holds the native tool in its last step";
    if (!program_var("strace")) GTEST_SKIP() << "strace is missing (betikler/kur.sh test)";
    const std::string baskasi = "baskasinin verisi";
    struct Is {
        std::vector<std::string> args;
        std::string cikti;
        std::function<void(const fs::path&)> engelle;  // takes the target
        std::string hata;
    };
    const Is isler[] = {
        {{"-uret", "yeni.key"},
         "yeni.key",
         [](const fs::path& yol) { calistirici::yaz(yol, "baskasinin anahtari"); },
         "hata: -uret yeni.key: dosya zaten var; var olan anahtar korundu\n"},
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"},
         "m.json",
         [](const fs::path& yol) { fs::create_directory(yol); },
         "hata: rename m.json: Is a directory\n"},
    };
    for (const Is& is : isler) {
        SCOPED_TRACE(is.args[0]);
        yaz("baskasi", baskasi);
        bool yapildi = false;
        const auto araya_gir = [&](pid_t pid) {
            const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            pollfd bitis{surec, POLLIN, 0};
            const auto herhangi = [](pid_t, unsigned long) { return true; };
            while (!calistirici::cagrida_duran(pid, SYS_renameat, herhangi) &&
                   !calistirici::cagrida_duran(pid, SYS_renameat2, herhangi) &&
                   !calistirici::cagrida_duran(pid, SYS_rename, herhangi) &&
                   !calistirici::cagrida_duran(pid, SYS_linkat, herhangi) &&
                   ::poll(&bitis, 1, 5) == 0) {
            }
            if (surec >= 0) ::close(surec);
            if (bitis.revents & POLLIN) return;
            for (const std::string& ad : dosyalar()) {
                if (!ad.starts_with("." + is.cikti + ".") || !ad.ends_with(".tmp")) continue;
                fs::create_hard_link(dizin / "baskasi", dizin / "yeni.ad");
                fs::rename(dizin / "yeni.ad", dizin / ad);
                is.engelle(dizin / is.cikti);
                yapildi = true;
            }
        };
        const Sonuc s =
            strace_ile({"-o", "/dev/null", "-e", "trace=rename,renameat,renameat2,linkat", "-e",
                        std::string("inject=rename,renameat,renameat2,linkat:") +
                            "delay_enter=1000000:when=1"},
                       is.args, {.basladiginda = araya_gir});
        ASSERT_TRUE(yapildi) << "the run ended before it was held at its last step: " << s.hata;
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, is.hata);
        EXPECT_EQ(oku("baskasi"), baskasi);
        fs::remove_all(dizin / is.cikti);
    }
}

// A key file found empty takes the new key by an exchange: the empty file comes out under the
// temporary name, and goes back if some writer filled it meanwhile. Held under gdb at the
// exchange's start while a writer fills the file, then its exchange back made to fail: the
// new key stays at the name, and its public key must be printed, since nobody could see it
// later; what the writer wrote stays under the temporary name.
TEST_F(YazimKenari, AnExchangeThatCannotGoBackLeavesTheNewKeyShown) {
    if (windows_mu()) GTEST_SKIP() << "gdb holds the native tool in its last step";
    if (!program_var("gdb")) GTEST_SKIP() << "gdb is missing (betikler/kur.sh test)";
    const std::string baskasi = "baskasinin anahtari";
    yaz("ortak.key", "");
    // Each renameat2 stops twice, on entry and on return; only exchanges (flags 2) are touched. The
    // exchange back is given a folder descriptor that is none, so that it fails (EBADF).
    yaz("../" + dizin.filename().string() + ".py", R"(import os
gdb.execute("catch syscall renameat2")
gdb.execute("run -uret ortak.key > ../)" + dizin.filename().string() +
                                                       R"(.cikti")
degis = 0
while gdb.selected_inferior().pid:
    degisim = int(gdb.parse_and_eval("$r8")) == 2
    if degisim and degis == 0:
        with open("ortak.key", "a") as f:
            f.write(")" + baskasi + R"(")
    if degisim and degis == 1:
        gdb.execute("set $rdi = -1")
    if degisim:
        degis += 1
    gdb.execute("continue")
    if gdb.selected_inferior().pid:
        gdb.execute("continue")
gdb.execute("quit $_exitcode")
)");
    std::vector<std::string> gdb =
        calistirici::gdb_oneki("../" + dizin.filename().string() + ".py");
    gdb.insert(gdb.end(), komut.begin(), komut.end());
    const Sonuc s = calistirici::calistir(gdb, {}, {.dizin = dizin.string()});
    const std::string cikti = calistirici::oku(dizin.string() + ".cikti");
    fs::remove(dizin.string() + ".py");
    fs::remove(dizin.string() + ".cikti");
    if (s.hata.find("ptrace:") != std::string::npos) GTEST_SKIP() << "gdb may not trace here";
    EXPECT_EQ(s.durum, 0) << s.cikti << s.hata;
    const std::string tohum = kahin::base64_coz(oku("ortak.key"));
    ASSERT_EQ(tohum.size(), 32u) << oku("ortak.key");
    EXPECT_EQ(cikti, kahin::base64(kahin::acik_anahtar(tohum)) + "\n");
    std::vector<std::string> kalan;
    for (const std::string& ad : dosyalar())
        if (ad != "k.key" && ad != "ortak.key" && ad != "p.exe" && ad != "d.json")
            kalan.push_back(oku(ad));
    EXPECT_EQ(kalan, std::vector<std::string>{baskasi});
}

// The names of standard output that the tool must know by what they are, not by what they reach:
// with standard output on /dev/null, /dev/stdout is still standard output (the document goes
// there and the confirmation beside it; a seed is refused). /proc/PID/fd/1 of another process is
// that process's standard output, not the tool's own: the document goes to its file, and the
// confirmation to the tool's standard output.
TEST_F(YazimKenari, StandardOutputIsKnownByWhatItIs) {
    if (windows_mu()) GTEST_SKIP() << "/dev/stdout and /proc are Linux names";
    {
        SCOPED_TRACE("standard output on /dev/null");
        Sonuc s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "/dev/stdout"},
                         {.cikti = calistirici::Cikti::dosya, .cikti_dosyasi = "/dev/null"});
        EXPECT_EQ(s.durum, 0);
        EXPECT_EQ(s.hata, "manifest yazildi: /dev/stdout\n");
        s = imzala({"-uret", "/dev/stdout"},
                   {.cikti = calistirici::Cikti::dosya, .cikti_dosyasi = "/dev/null"});
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.hata,
                  "hata: -uret /dev/stdout: tohum, acik anahtarin yazildigi standart ciktiya "
                  "yazilmaz\n");
    }
    {
        SCOPED_TRACE("another process's /proc/PID/fd/1");
        const Sonuc temiz = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"});
        ASSERT_EQ(temiz.durum, 0);
        const std::string belge = oku("m.json");
        yaz("diger.cikti", "");
        const pid_t diger = ::fork();
        if (diger == 0) {
            const int fd = ::open((dizin / "diger.cikti").c_str(), O_WRONLY);
            if (fd < 0 || ::dup2(fd, 1) != 1) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ASSERT_GT(diger, 0);
        // Its standard output is the file once the link says so.
        const fs::path baglanti = "/proc/" + std::to_string(diger) + "/fd/1";
        for (std::error_code ec; fs::read_symlink(baglanti, ec) != dizin / "diger.cikti";)
            ASSERT_EQ(::waitpid(diger, nullptr, WNOHANG), 0);
        const Sonuc s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", baglanti.string()});
        ::kill(diger, SIGKILL);
        ::waitpid(diger, nullptr, 0);
        EXPECT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(s.cikti, "manifest yazildi: " + baglanti.string() + "\n");
        EXPECT_EQ(oku("diger.cikti"), belge);
    }
}

}  // namespace
