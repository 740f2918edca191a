// Changes to a file while a tool reads it that its change time alone would not show, or that only
// one other part of what the tools record about it shows: a rewrite that sets the modification
// time back, a link switched to another file (on the same file system, or on another one whose
// file has the same inode number), a rewrite to another size within one second on a file system
// with whole-second times, and a read that meets the end of the file before its size (a file
// briefly emptied). Each run is traced by strace for the reads of that one file, and held in its
// second read while the case makes its change. Part of dogrula's suite, which has both tools
// (IMZALA_KOMUT, DOGRULA_KOMUT), natively and under wine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "arac_fiksturu.h"
#include "calistirici.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Sonuc;

// Bytes that differ from any other call's, in several of the tools' reading pieces.
std::string karisik(char tohum, std::size_t boyut = 3 << 20) {
    std::string veri(boyut, '\0');
    for (std::size_t i = 0; i < veri.size(); ++i)
        veri[i] = static_cast<char>(i * 131 + (i >> 11) + static_cast<std::size_t>(tohum) * 7);
    return veri;
}

// The four reads of a signed or checked file, the path given as yol.
struct Is {
    const char* ad;
    bool dogrula;
    std::vector<std::string> once, sonra;  // the arguments before and after the path
};

const Is kIsler[] = {
    {"imzala -dosya",
     false,
     {"-key", "k.key", "-eklenti", "ornek", "-dosya"},
     {"-cikti", "y.json"}},
    {"imzala -aciklama",
     false,
     {"-key", "k.key", "-eklenti", "ornek", "-aciklama"},
     {"-cikti", "y.json"}},
    {"dogrula -dosya",
     true,
     {"-key", "k.key", "-eklenti", "ornek", "-manifest", "m.json", "-dosya"},
     {}},
    {"dogrula -aciklama",
     true,
     {"-key", "k.key", "-imza", "ai.json", "-eklenti", "ornek", "-aciklama"},
     {}},
};

// A case: the path the tool is given, the file that path opens, what strace does to that file's
// reads, what is made before each run and what is changed while the run is held.
struct Durum {
    const char* ad;
    std::string yol;
    fs::path okunan;
    std::string enjeksiyon;
    std::function<void()> hazirla;
    std::function<void()> degistir;  // none: the run is not held
    // Whether the run met the case: a change made within one second of whole-second times.
    std::function<bool()> gosterildi = [] { return true; };
};

class DegisimKenari : public AracDeneyi {
  protected:
    void SetUp() override {
        AracDeneyi::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(calistir(imzala_komutu, {"-uret", "k.key"}).durum, 0);
        // The documents dogrula checks, made for the bytes every case starts from.
        yaz("asil.bin", asil);
        ASSERT_EQ(calistir(imzala_komutu, {"-key", "k.key", "-eklenti", "ornek", "-dosya",
                                           "asil.bin", "-cikti", "m.json"})
                      .durum,
                  0);
        ASSERT_EQ(calistir(imzala_komutu, {"-key", "k.key", "-eklenti", "ornek", "-aciklama",
                                           "asil.bin", "-cikti", "ai.json"})
                      .durum,
                  0);
    }

    // A small ext2 image, loop-mounted at ad in the case's folder; 128-byte inodes keep times in
    // whole seconds.
    bool ext2_bagla(const std::string& ad, bool tam_saniye) {
        const fs::path imaj = dizin / (ad + ".img");
        fs::create_directory(dizin / ad);
        std::ofstream(imaj).close();
        fs::resize_file(imaj, 16 << 20);
        std::vector<std::string> mkfs = {"mkfs.ext2", "-q", "-F"};
        if (tam_saniye) mkfs.insert(mkfs.end(), {"-I", "128"});
        mkfs.push_back(imaj.string());
        if (calistirici::calistir(mkfs, {}).durum != 0) return false;
        if (calistirici::calistir({"mount", "-o", "loop", imaj.string(), (dizin / ad).string()}, {})
                .durum != 0)
            return false;
        baglamalar.push_back(dizin / ad);
        return true;
    }

    // The run, traced for the reads of the file okunan alone, with d's injection into them. With
    // a change, the run is held on entering its second read of that file, and the change is made
    // once one of its threads is seen held there, so that the tool has read part of the file and
    // not yet reached its end.
    Sonuc izleyerek(const Is& is, const Durum& d) {
        // Only the reads stop the run (seccomp), so that wine's start is not slowed by the rest.
        std::vector<std::string> onek =
            calistirici::izleyerek({"strace", "-f", "--seccomp-bpf", "-qq", "-o", "/dev/null", "-P",
                                    d.okunan.string(), "-e", "trace=read", "-e", d.enjeksiyon});
        const auto& komut = is.dogrula ? dogrula_komutu : imzala_komutu;
        onek.insert(onek.end(), komut.begin(), komut.end());
        std::vector<std::string> args = is.once;
        args.push_back(d.yol);
        args.insert(args.end(), is.sonra.begin(), is.sonra.end());
        if (!d.degistir) return calistir(onek, args);
        bool yapildi = false;
        const auto araya_gir = [&](pid_t pid) {
            const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            pollfd bitis{surec, POLLIN, 0};
            const auto okunan_dosya = [&](pid_t tid, unsigned long fd) {
                std::error_code ec;
                const fs::path tanimlayici = "/proc/" + std::to_string(tid) + "/fd";
                return fs::read_symlink(tanimlayici / std::to_string(fd), ec) == d.okunan;
            };
            while (!calistirici::cagrida_duran(pid, SYS_read, okunan_dosya) &&
                   ::poll(&bitis, 1, 5) == 0) {
            }
            if (surec >= 0) ::close(surec);
            if (bitis.revents & POLLIN) return;
            d.degistir();
            yapildi = true;
        };
        Sonuc s = calistir(onek, args, {.basladiginda = araya_gir});
        EXPECT_TRUE(yapildi) << "the run ended before it was held in its read of " << d.okunan;
        return s;
    }

    // Every job on every case: neither tool may answer for a file that changed while it was read.
    void hepsi_reddedilir(const std::vector<Durum>& durumlar) {
        for (const Durum& d : durumlar) {
            for (const Is& is : kIsler) {
                SCOPED_TRACE(std::string(is.ad) + ", " + d.ad);
                Sonuc s;
                bool gosterildi = false;
                // A change that missed the second it had to fall in shows nothing: made again.
                for (int deneme = 0; deneme < 10 && !gosterildi; ++deneme) {
                    d.hazirla();
                    s = izleyerek(is, d);
                    gosterildi = d.gosterildi();
                }
                ASSERT_TRUE(gosterildi) << "no run fell within one second of the file's last write";
                EXPECT_EQ(s.durum, 1);
                EXPECT_EQ(s.cikti, "");
                EXPECT_EQ(s.hata, "hata: " + d.yol +
                                      " okunurken degisti; yazimi bitince yeniden deneyin\n");
                EXPECT_FALSE(fs::exists(dizin / "y.json"));
            }
        }
    }

    void yerinde_yaz(const fs::path& yol, const std::string& icerik) {
        const int fd = ::open(yol.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, icerik.data(), icerik.size()), static_cast<ssize_t>(icerik.size()));
        ::close(fd);
    }
    void baglanti_kur(const std::string& ad, const fs::path& hedef) {
        const fs::path yeni = dizin / (ad + ".yeni");
        fs::remove(yeni);
        fs::create_symlink(hedef, yeni);
        fs::rename(yeni, dizin / ad);
    }

    const std::string asil = karisik(1);
};

// On any file system. A same-size rewrite that puts the modification time back (as cp -p and
// touch -r do) leaves size, identity and that time as they were: only the change time shows it.
// A link switched to another file of the same size leaves the open file untouched: only the
// path's file, which is not the one read, shows it. A read that meets the end before the size
// (strace answers the second read with nothing, as a file emptied for a moment answers it)
// leaves everything as it was but the count of bytes read.
TEST_F(DegisimKenari, WhatTheChangeTimeAloneCannotTellIsStillSeen) {
    const fs::path a = dizin / "a.bin";
    struct stat once {};
    const std::vector<Durum> durumlar = {
        {"same size, modification time set back", "a.bin", a,
         "inject=read:delay_enter=1500000:when=2",
         [&] {
             yaz("a.bin", asil);
             ASSERT_EQ(::stat(a.c_str(), &once), 0);
         },
         [&] {
             yerinde_yaz(a, karisik(4));
             const timespec zamanlar[2] = {once.st_atim, once.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), zamanlar, 0), 0);
         }},
        {"link switched to another file", "bag", a, "inject=read:delay_enter=1500000:when=2",
         [&] {
             yaz("a.bin", asil);
             yaz("b.bin", karisik(4));
             baglanti_kur("bag", "a.bin");
         },
         [&] { baglanti_kur("bag", "b.bin"); }},
        {"the end met before the size",
         "a.bin",
         a,
         "inject=read:retval=0:when=2",
         [&] { yaz("a.bin", asil); },
         {}},
    };
    hepsi_reddedilir(durumlar);
}

// On loop-mounted ext2 images (root only). A link switched to a file of another file system that
// has the same inode number (the first file made on each of two new images): only the device
// tells the two apart. A rewrite to another size within the same second, on an image whose
// 128-byte inodes keep whole seconds, read on past the old size's share to the new end: the
// times and the count of bytes read agree with the new file, only the size differs.
TEST_F(DegisimKenari, WhatOnlyTheDeviceOrTheSizeTellsIsStillSeen) {
    // Wine gives two Linux file systems no different volume serials for a Windows program, and
    // under strace it takes seconds to reach the read, past the second the other change must fall
    // in.
    if (calistirici::windows_mu())
        GTEST_SKIP() << "wine shows no volume per file system, and is too slow for whole seconds";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount the images";
    if (!ext2_bagla("e1", false) || !ext2_bagla("e2", false) || !ext2_bagla("t", true))
        GTEST_SKIP() << "ext2 images cannot be loop-mounted here";
    const fs::path e1 = dizin / "e1/p.bin", e2 = dizin / "e2/p.bin", t = dizin / "t/p.bin";
    calistirici::yaz(e1, asil);
    calistirici::yaz(e2, karisik(4));
    ASSERT_EQ(fs::file_size(e1), fs::file_size(e2));
    struct stat s1 {
    }, s2{};
    ASSERT_EQ(::stat(e1.c_str(), &s1), 0);
    ASSERT_EQ(::stat(e2.c_str(), &s2), 0);
    ASSERT_EQ(s1.st_ino, s2.st_ino) << "the first files of two new images";
    ASSERT_NE(s1.st_dev, s2.st_dev);

    time_t saniye = 0;
    const auto son_degisim = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(t.c_str(), &st), 0);
        return st.st_ctim.tv_sec;
    };
    const std::vector<Durum> durumlar = {
        {"link switched to another file system's file of the same inode number", "bag", e1,
         "inject=read:delay_enter=1500000:when=2", [&] { baglanti_kur("bag", e1); },
         [&] { baglanti_kur("bag", e2); }},
        {"another size within the second, whole-second times", "t/p.bin", t,
         "inject=read:delay_enter=1500000:when=2",
         [&] {
             // Starts early in a second, so that the run may reach its change in it: past the
             // clock tick that file times are taken from, which may lag behind the real time.
             timespec simdi{};
             ::clock_gettime(CLOCK_REALTIME, &simdi);
             std::this_thread::sleep_for(std::chrono::nanoseconds(1'020'000'000 - simdi.tv_nsec));
             calistirici::yaz(t, asil);
             saniye = son_degisim();
         },
         [&] { yerinde_yaz(t, karisik(5, (2 << 20) + 7)); },
         [&] { return son_degisim() == saniye; }},
    };
    hepsi_reddedilir(durumlar);
}

}  // namespace
