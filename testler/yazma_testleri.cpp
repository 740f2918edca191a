// imzala's writes: a file replaced as one step, or refused before anything is made, whatever
// the name, the link, the folder or the file system; and on the disk before it is reported.
#include "imzala_fiksturu.h"

namespace {

struct DosyaHatasi {
    std::vector<std::string> args;
    std::string bas;
    std::string neden;
};

TEST_F(Imzala, FileErrorsNameTheOperationAndThePath) {
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    fs::create_directory(dizin / "klasor");
    const std::string yok = "No such file or directory";
    const DosyaHatasi durumlar[] = {
        {{}, "hata: open : ", yok},
        {{"-dosya", "yok.exe", "-key", "yok.key"}, "hata: open yok.key: ", yok},
        {{"-key", "k.key", "-dosya", "yok.exe", "-cikti", "m.json"}, "hata: open yok.exe: ", yok},
        {{"-key", "k.key", "-dosya", "klasor", "-cikti", "m.json"},
         "hata: read klasor: ",
         "Is a directory"},
        {{"-key", "klasor", "-dosya", "p.exe", "-cikti", "m.json"},
         "hata: read klasor: ",
         "Is a directory"},
        {{"-key", "k.key", "-dosya", "p.exe"}, "hata: open : ", yok},
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "klasor"},
         "hata: open klasor: ",
         "Is a directory"},
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "yok/m.json"},
         "hata: open yok/m.json: ",
         yok},
        {{"-key", "k.key", "-aciklama", "yok.json", "-cikti", "m.json"},
         "hata: open yok.json: ",
         yok},
        {{"-key", "k.key", "-aciklama", "d.json"}, "hata: open : ", yok},
        {{"-key", "k.key", "-aciklama=", "-dosya", "yok.exe", "-cikti", "m.json"},
         "hata: open yok.exe: ",
         yok},
    };
    for (const DosyaHatasi& d : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.args));
        hata_bekle(imzala(d.args), d.bas, d.neden);
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"d.json", "k.key", "klasor", "p.exe"}));
    }
}

// Build trees nest deeply: every file may lie beyond Windows' old limit of 260 characters, named
// relative or absolute, and errors still name the path as it was given.
TEST_F(Imzala, PathsOfAnyLengthWork) {
    const std::string derin =
        std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    fs::create_directories(dizin / derin);
    const std::string icerik = "MZ\x90 derin eklenti", aciklama = "{\"ad\": \"derin\"}";
    for (const std::string& kok : {derin, (dizin / derin).string()}) {
        SCOPED_TRACE(kok);
        const std::string y = kok + "/";
        const fs::path d = dizin / derin;
        calistirici::yaz(d / "k.key", kahin::base64(kTohum));
        calistirici::yaz(d / "p.exe", icerik);
        calistirici::yaz(d / "d.json", aciklama);
        calistirici::yaz(d / "m.json", "eski");

        Sonuc m = imzala({"-key", y + "k.key", "-eklenti", "ornek", "-dosya", y + "p.exe", "-cikti",
                          y + "m.json"});
        ASSERT_EQ(m.durum, 0) << m.hata;
        EXPECT_EQ(m.cikti, "manifest yazildi: " + y + "m.json\n");
        EXPECT_EQ(calistirici::oku(d / "m.json"),
                  beklenen_manifest("ornek", "\"ornek\"", "1.0.0", "\"1.0.0\"", icerik, false));

        Sonuc a = imzala({"-key", y + "k.key", "-eklenti", "ornek", "-aciklama", y + "d.json",
                          "-cikti", y + "d.imza.json"});
        ASSERT_EQ(a.durum, 0) << a.hata;
        EXPECT_EQ(calistirici::oku(d / "d.imza.json"), beklenen_aciklama("ornek", aciklama));

        Sonuc u = imzala({"-uret", y + "u.key"});
        ASSERT_EQ(u.durum, 0) << u.hata;
        EXPECT_EQ(calistirici::oku(d / "u.key").size(), 44u);
        yalniz_sahibi_bekle(derin + "/u.key");

        hata_bekle(imzala({"-key", y + "yok.key", "-dosya", y + "p.exe", "-cikti", y + "x.json"}),
                   "hata: open " + y + "yok.key: ", "No such file or directory");
        hata_bekle(imzala({"-key", y + "k.key", "-dosya", y + "p.exe", "-cikti", y + "yok/x.json"}),
                   "hata: open " + y + "yok/x.json: ", "No such file or directory");

        // Nothing else is left beside them, no temporary file either.
        std::vector<std::string> kalan;
        for (const auto& g : fs::directory_iterator(d)) kalan.push_back(g.path().filename());
        std::sort(kalan.begin(), kalan.end());
        EXPECT_EQ(kalan, (std::vector<std::string>{"d.imza.json", "d.json", "k.key", "m.json",
                                                   "p.exe", "u.key"}));
        for (const char* ad : {"d.imza.json", "m.json", "u.key"}) fs::remove(d / ad);
    }
}

// A name near the 255-character limit gets a shorter temporary name beside it.
TEST_F(Imzala, NamesUpToTheLimitWork) {
    yaz("p.exe", "eklenti");
    const std::string manifest =
        beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    std::vector<std::string> adlar;
    for (const std::size_t uzunluk : {237, 238, 250, 255})
        adlar.push_back(std::string(uzunluk - 5, 'm') + ".json");
    // A character of two UTF-16 units across the cut is kept whole or left out, never halved.
    adlar.push_back(std::string(199, 'm') + "\xf0\x9f\x98\x80.json");
    for (const std::string& ad : adlar) {
        SCOPED_TRACE(ad.size());
        std::string anahtar = ad;
        anahtar.front() = 'u';
        Sonuc s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", ad});
        ASSERT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(oku(ad), manifest);
        Sonuc u = imzala({"-uret", anahtar});
        ASSERT_EQ(u.durum, 0) << u.hata;
        EXPECT_EQ(oku(anahtar).size(), 44u);
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", ad, "p.exe", anahtar}));
        fs::remove(dizin / ad);
        fs::remove(dizin / anahtar);
    }
}

// A name past the limit fails at once, as a plain open reports it, before any temporary file is
// made.
TEST_F(Imzala, ANameOverTheLimitFailsAtOnceAsAPlainOpenDoes) {
    yaz("p.exe", "eklenti");
    const std::string uzun = std::string(251, 'm') + ".json";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-key", "k.key", "-dosya", "p.exe", "-cikti", uzun},
          std::vector<std::string>{"-uret", uzun}}) {
        SCOPED_TRACE(args.front());
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] { s = imzala(args); });
        hata_bekle(s, "hata: open " + uzun + ": ", "File name too long");
        EXPECT_EQ(yeni, std::vector<std::string>{});
    }
}

TEST_F(Imzala, AnExistingManifestIsReplacedAndKeepsItsBits) {
    yaz("p.exe", "eklenti");
    yaz("m.json", std::string(5000, 'x'));
    if (!windows_mu()) fs::permissions(dizin / "m.json", fs::perms(0600));
    ASSERT_EQ(imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"}).durum, 0);
    EXPECT_EQ(oku("m.json"), beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false));
    if (!windows_mu()) {
        EXPECT_EQ(izin("m.json"), fs::perms(0600));
    }
    EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "m.json", "p.exe"}));
}

TEST_F(Imzala, NewDocumentsFollowTheUmask) {
    WINDOWSTA_ATLA("Windows files have no POSIX permission bits");
    yaz("p.exe", "eklenti");
    ASSERT_EQ(
        imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"}, {.umask_degeri = 027})
            .durum,
        0);
    EXPECT_EQ(izin("m.json"), fs::perms(0640));
    ASSERT_EQ(imzala({"-uret", "a.key"}, {.umask_degeri = 077}).durum, 0);
    EXPECT_EQ(izin("a.key"), fs::perms(0600));
}

// A write that fails part-way must leave the old file exactly as it was, and no stray file.
TEST_F(Imzala, AFailedWriteLeavesTheOldFileWhole) {
    yaz("p.exe", "eklenti");
    const std::string eski_manifest = "{\n  \"eski\": true\n}";
    yaz("m.json", eski_manifest);
    yaz("d.imza.json", eski_manifest);
    yaz("d.json", "{}");
    const std::string eski_tohum = oku("k.key");
    yaz("bos.key", "");
    const std::vector<std::string> once = dosyalar();

    // The tool itself ignores the signal that a file-size limit sends, so the write fails.
    const Ayar sinirli{.dosya_siniri = 40, .xfsz_yok_sayilir = windows_mu()};
    hata_bekle(imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"}, sinirli),
               "hata: write m.json: ", "File too large");
    hata_bekle(imzala({"-key", "k.key", "-aciklama", "d.json", "-cikti", "d.imza.json"}, sinirli),
               "hata: write d.imza.json: ", "File too large");
    hata_bekle(imzala({"-uret", "bos.key"}, {.dosya_siniri = 10, .xfsz_yok_sayilir = windows_mu()}),
               "hata: write bos.key: ", "File too large");
    EXPECT_EQ(oku("bos.key"), "");
    EXPECT_EQ(oku("m.json"), eski_manifest);
    EXPECT_EQ(oku("d.imza.json"), eski_manifest);
    EXPECT_EQ(oku("k.key"), eski_tohum);
    EXPECT_EQ(dosyalar(), once);
}

TEST_F(Imzala, ALinkedTargetIsReplacedWhereTheLinkPoints) {
    WINDOWSTA_ATLA("symbolic links need rights on Windows");
    yaz("p.exe", "eklenti");
    fs::create_directory(dizin / "gercek");
    yaz("gercek/m.json", "eski");
    fs::create_symlink("gercek/m.json", dizin / "m.json");
    fs::create_symlink("gercek/yeni.json", dizin / "yeni.json");  // dangling
    fs::create_symlink("m.json", dizin / "zincir.json");

    for (const char* hedef : {"m.json", "yeni.json", "zincir.json"}) {
        Sonuc s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", hedef});
        ASSERT_EQ(s.durum, 0) << s.hata;
        EXPECT_TRUE(fs::is_symlink(dizin / hedef));
    }
    const std::string beklenen =
        beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    EXPECT_EQ(oku("gercek/m.json"), beklenen);
    EXPECT_EQ(oku("gercek/yeni.json"), beklenen);
    EXPECT_EQ(std::distance(fs::directory_iterator(dizin / "gercek"), fs::directory_iterator()), 2);
}

// In a sticky world-writable directory, as /tmp is, anyone may plant a link. The kernel follows
// one there only for its owner or the directory's owner; the tool, which follows links itself to
// replace the file they name, keeps the same rule. Users are ids that need no account.
TEST_F(Imzala, LinksInStickyWorldWritableDirectoriesAreFollowedOnlyWhereTheKernelWould) {
    WINDOWSTA_ATLA("symbolic links need rights on Windows");
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own links as other users and run as them";
    constexpr uid_t kBen = 60001, kBaskasi = 60002;
    yaz("p.exe", "eklenti");
    const std::string manifest =
        beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    struct Durum {
        uid_t calistiran;
        uid_t baglanti_sahibi;
        fs::perms dizin_izni;
        bool izlenir;
    };
    const fs::perms ortak = fs::perms(01777);
    const Durum durumlar[] = {
        {kBen, kBaskasi, ortak, false},
        {0, kBaskasi, ortak, false},
        {kBen, kBen, ortak, true},
        {kBen, 0, ortak, true},  // the directory's owner
        {kBen, kBaskasi, fs::perms(0777), true},
    };
    for (const Durum& d : durumlar) {
        for (const char* hedef : {"ortak/m.json", "zincir.json"}) {
            SCOPED_TRACE(::testing::Message()
                         << hedef << " run by " << d.calistiran << ", link owned by "
                         << d.baglanti_sahibi << ", directory " << std::oct
                         << static_cast<int>(d.dizin_izni));
            fs::remove_all(dizin / "ortak");
            fs::remove(dizin / "zincir.json");
            fs::create_directory(dizin / "ortak");
            fs::permissions(dizin / "ortak", d.dizin_izni);
            fs::create_symlink("hedef.json", dizin / "ortak/m.json");
            ASSERT_EQ(
                ::lchown((dizin / "ortak/m.json").c_str(), d.baglanti_sahibi, d.baglanti_sahibi),
                0);
            fs::create_symlink("ortak/m.json", dizin / "zincir.json");
            Sonuc s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", hedef},
                             {.kullanici = d.calistiran});
            if (d.izlenir) {
                EXPECT_EQ(s.durum, 0) << s.hata;
                EXPECT_EQ(oku("ortak/hedef.json"), manifest);
            } else {
                hata_bekle(s, "hata: open " + std::string(hedef) + ": ", "Permission denied");
                std::vector<std::string> kalan;
                for (const auto& g : fs::directory_iterator(dizin / "ortak"))
                    kalan.push_back(g.path().filename());
                EXPECT_EQ(kalan, std::vector<std::string>{"m.json"});
            }
            EXPECT_TRUE(fs::is_symlink(dizin / "ortak/m.json"));
        }
    }
}

// Removes a tree however deep, relative to its parent's descriptor: its paths may be longer than
// the system takes whole.
void agaci_sil(int ust, const std::string& ad) {
    const int fd = ::openat(ust, ad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(ust, ad.c_str(), 0);
        return;
    }
    DIR* d = ::fdopendir(fd);
    std::vector<std::string> adlar;
    while (const dirent* g = ::readdir(d))
        if (std::string_view(g->d_name) != "." && std::string_view(g->d_name) != "..")
            adlar.emplace_back(g->d_name);
    for (const std::string& a : adlar) agaci_sil(fd, a);
    ::closedir(d);
    ::unlinkat(ust, ad.c_str(), AT_REMOVEDIR);
}

// Names up to the file system's limit are written in every mode, and the temporary file's longer
// path never counts against the system's limit on paths: a short name at the end of a path of
// 4,090 bytes, where "echo x > PATH" works, is written too. A name past the limit fails as a plain
// open fails, before any file is made.
TEST_F(Imzala, NamesAndPathsUpToTheSystemsLimitsAreWritten) {
    WINDOWSTA_ATLA("Linux name and path limits; the Windows suite has its own long names");
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    const int kok = ::open(dizin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(kok, 0);
    std::string derin;
    int ust = ::dup(kok);
    while (derin.size() < 4000) {
        const std::string ad(250, 'd');
        ASSERT_EQ(::mkdirat(ust, ad.c_str(), 0755), 0);
        const int alt = ::openat(ust, ad.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(ust);
        ust = alt;
        derin += ad + "/";
    }
    ::close(ust);
    std::vector<std::string> hedefler;
    for (std::size_t uzunluk : {200, 238, 255}) hedefler.push_back(std::string(uzunluk, 'n'));
    hedefler.push_back(derin + std::string(4090 - derin.size(), 'x'));
    for (const std::string& hedef : hedefler) {
        SCOPED_TRACE(hedef.size());
        ASSERT_EQ(hedef.size() > 255, hedef.starts_with("d"));
        const std::vector<std::vector<std::string>> isler = {
            {"-key", "k.key", "-dosya", "p.exe", "-cikti", hedef},
            {"-key", "k.key", "-aciklama", "d.json", "-cikti", hedef},
            {"-uret", hedef},
        };
        for (const auto& args : isler) {
            Sonuc s = imzala(args);
            EXPECT_EQ(s.durum, 0) << s.hata;
            std::string yazilan;
            const int fd = ::openat(kok, hedef.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            char tampon[4096];
            for (ssize_t n; (n = ::read(fd, tampon, sizeof tampon)) > 0;)
                yazilan.append(tampon, static_cast<std::size_t>(n));
            ::close(fd);
            if (args[0] == "-uret")
                EXPECT_EQ(yazilan.size(), 44u);
            else if (args[2] == "-dosya")
                EXPECT_EQ(yazilan,
                          beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false));
            else
                EXPECT_EQ(yazilan, beklenen_aciklama("", "{}"));
            EXPECT_EQ(::unlinkat(kok, hedef.c_str(), 0), 0);
        }
    }
    agaci_sil(kok, derin.substr(0, 250));
    ::close(kok);

    const std::string uzun(256, 'n');
    const auto yeni = olusanlar(dizin, [&] {
        hata_bekle(imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", uzun}),
                   "hata: open " + uzun, ": File name too long");
        hata_bekle(imzala({"-uret", uzun}), "hata: open " + uzun, ": File name too long");
    });
    EXPECT_EQ(yeni, std::vector<std::string>{});
}

// Whether the system refuses opens that may create on others' files in sticky world-writable
// folders.
bool korumali_dosyalar() {
    return calistirici::oku("/proc/sys/fs/protected_regular").substr(0, 1) > "0";
}

// Where another user's file sits in a sticky folder, its owner alone (or the folder's) may put a
// new file in its place, though others may write it. The tool writes by renaming, so it refuses
// there, before anything is written, instead of failing at the rename. Users are ids that need no
// account.
TEST_F(Imzala, AnotherUsersFileInAStickyFolderIsRefusedBeforeAnythingIsWritten) {
    WINDOWSTA_ATLA("POSIX owners and sticky folders");
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as other users and run as them";
    constexpr uid_t kBen = 60001, kBaskasi = 60002;
    yaz("p.exe", "eklenti");
    fs::permissions(dizin / "k.key", fs::perms(0644));
    const std::string manifest =
        beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    struct Durum {
        uid_t calistiran;
        uid_t dosya_sahibi;
        uid_t dizin_sahibi;
        fs::perms dizin_izni;
        bool yazilir;
    };
    const Durum durumlar[] = {
        {kBen, kBaskasi, 0, fs::perms(01777), false},
        {kBen, kBaskasi, kBaskasi, fs::perms(01777), false},
        {kBen, kBen, 0, fs::perms(01777), true},
        {kBen, kBaskasi, kBen, fs::perms(01777), true},
        {kBen, kBaskasi, 0, fs::perms(0777), true},
        {0, kBaskasi, kBaskasi, fs::perms(01777), true},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(::testing::Message() << "run by " << d.calistiran << ", file of "
                                          << d.dosya_sahibi << ", folder of " << d.dizin_sahibi
                                          << " " << std::oct << static_cast<int>(d.dizin_izni));
        fs::remove_all(dizin / "ortak");
        fs::create_directory(dizin / "ortak");
        yaz("ortak/m.json", "eski");
        fs::permissions(dizin / "ortak/m.json", fs::perms(0666));
        ASSERT_EQ(::chown((dizin / "ortak/m.json").c_str(), d.dosya_sahibi, d.dosya_sahibi), 0);
        ASSERT_EQ(::chown((dizin / "ortak").c_str(), d.dizin_sahibi, d.dizin_sahibi), 0);
        fs::permissions(dizin / "ortak", d.dizin_izni);
        Sonuc s;
        const auto yeni = olusanlar(dizin / "ortak", [&] {
            s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "ortak/m.json"},
                       {.kullanici = d.calistiran});
        });
        if (d.yazilir) {
            EXPECT_EQ(s.durum, 0) << s.hata;
            EXPECT_EQ(oku("ortak/m.json"), manifest);
        } else {
            // Where the system protects such a file from opens that may create (protected_regular),
            // the plain write fails too, and its reason is given.
            const bool korumali = d.dizin_sahibi != d.dosya_sahibi &&
                                  (d.dizin_izni & fs::perms::others_write) != fs::perms::none &&
                                  korumali_dosyalar();
            EXPECT_EQ(s.durum, 1);
            EXPECT_EQ(s.hata, korumali ? "hata: open ortak/m.json: Permission denied\n"
                                       : "hata: ortak/m.json: yapiskan bitli klasorde baska "
                                         "kullanicinin dosyasi; yerine yenisi konamaz\n");
            EXPECT_EQ(oku("ortak/m.json"), "eski");
            EXPECT_EQ(yeni, std::vector<std::string>{});
        }
    }
}

// The tool follows a chain of links itself, to replace the file at its end; it goes exactly as
// far as the kernel goes for a plain open, and fails past that with the kernel's own reason.
TEST_F(Imzala, AChainOfLinksIsFollowedAsFarAsTheKernelFollowsIt) {
    WINDOWSTA_ATLA("symbolic links need rights on Windows");
    yaz("p.exe", "eklenti");
    std::string onceki = "hedef.json";
    for (int i = 1; i <= 41; ++i) {
        std::string ad = std::to_string(i);
        ad.insert(0, 1, 'l');
        fs::create_symlink(onceki, dizin / ad);
        onceki = ad;
    }
    for (const char* uc : {"l40", "l41"}) {
        SCOPED_TRACE(uc);
        const int fd = ::open((dizin / uc).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const int cekirdek = fd < 0 ? errno : 0;
        if (fd >= 0) ::close(fd);
        fs::remove(dizin / "hedef.json");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-key", "k.key", "-dosya", "p.exe", "-cikti", uc},
              std::vector<std::string>{"-uret", uc}}) {
            Sonuc s = imzala(args);
            if (cekirdek == 0) {
                EXPECT_EQ(s.durum, 0) << s.hata;
                EXPECT_TRUE(var("hedef.json"));
            } else {
                EXPECT_EQ(s.durum, 1);
                EXPECT_EQ(s.hata,
                          "hata: open " + std::string(uc) + ": " + std::strerror(cekirdek) + "\n");
                EXPECT_FALSE(var("hedef.json"));
            }
            fs::remove(dizin / "hedef.json");
        }
    }
}

// What a power cut after a reported success may leave: the new file must be on the disk before it
// takes the name, and the name must be on the disk after. Seen from outside with strace, in every
// mode: fsync of the temporary file, then the rename, then fsync of the folder.
TEST_F(Imzala, EveryWriteReachesTheDiskBeforeItsNameAndTheNameAfter) {
    WINDOWSTA_ATLA("strace traces Linux system calls");
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    const std::vector<std::string> isler[] = {
        {"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"},
        {"-key", "k.key", "-aciklama", "d.json", "-cikti", "m.json"},
        {"-uret", "m.json"},
    };
    for (const auto& args : isler) {
        SCOPED_TRACE(::testing::PrintToString(args));
        fs::remove(dizin / "m.json");
        std::vector<std::string> onek = izleyerek({"strace", "-f", "-o", "iz.txt", "-e",
                                                   "trace=openat,open,fsync,fdatasync,rename,"
                                                   "renameat,renameat2,linkat,close"});
        onek.insert(onek.end(), komut.begin(), komut.end());
        Sonuc s = calistirici::calistir(onek, args, {.dizin = dizin.string()});
        if (s.hata.find("PTRACE") != std::string::npos) GTEST_SKIP() << s.hata;
        ASSERT_EQ(s.durum, 0) << s.hata;
        std::vector<std::string> satirlar;
        std::istringstream iz(oku("iz.txt"));
        for (std::string satir; std::getline(iz, satir);) satirlar.push_back(satir);
        fs::remove(dizin / "iz.txt");
        // A call's result follows its last "= ".
        const auto sonuc = [](const std::string& satir) {
            const std::size_t esit = satir.rfind("= ");
            return esit == std::string::npos ? std::string() : satir.substr(esit + 2);
        };
        const auto icerir = [](const std::string& satir, std::initializer_list<const char*> ler) {
            for (const char* p : ler)
                if (satir.find(p) == std::string::npos) return false;
            return true;
        };
        std::string gecici_fd;
        std::set<std::string> klasor_fd;
        std::size_t gecici_esit = 0, ad = 0, klasor_esit = 0;
        for (std::size_t i = 0; i < satirlar.size(); ++i) {
            const std::string& satir = satirlar[i];
            if (icerir(satir, {"open", ".tmp\", ", "O_CREAT"})) gecici_fd = sonuc(satir);
            if (icerir(satir, {"openat(AT_FDCWD, \".\", ", "O_DIRECTORY"}))
                klasor_fd.insert(sonuc(satir));
            const bool basarili = sonuc(satir) == "0";
            if (!gecici_fd.empty() && !ad && basarili &&
                satir.find("fsync(" + gecici_fd + ")") != std::string::npos)
                gecici_esit = i + 1;
            if (!ad && basarili && icerir(satir, {".tmp\", ", "\"m.json\""}) &&
                (satir.find("rename") != std::string::npos ||
                 satir.find("linkat(") != std::string::npos))
                ad = i + 1;
            for (const std::string& k : klasor_fd)
                if (ad && !klasor_esit && basarili &&
                    satir.find("fsync(" + k + ")") != std::string::npos)
                    klasor_esit = i + 1;
        }
        EXPECT_NE(gecici_esit, 0u) << "the new file is never synced";
        EXPECT_NE(ad, 0u) << "no rename";
        EXPECT_LT(gecici_esit, ad) << "synced after its rename";
        EXPECT_NE(klasor_esit, 0u) << "the folder is not synced after the rename";
        EXPECT_TRUE(var("m.json"));
    }
}

}  // namespace
