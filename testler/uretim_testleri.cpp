// imzala -uret: a key made once, printed once, and never written over another.
#include "imzala_fiksturu.h"

namespace {

TEST_F(Imzala, KeyGenerationWritesTheSeedAndPrintsItsPublicKey) {
    Sonuc s = imzala({"-uret", "yeni.key"}, {.umask_degeri = 022});
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.hata, "");
    const std::string tohum = oku("yeni.key");
    ASSERT_EQ(tohum.size(), 44u);
    EXPECT_EQ(tohum.find_first_of("=\r\n"), 43u);
    EXPECT_EQ(s.cikti, kahin::base64(kahin::acik_anahtar(kahin::base64_coz(tohum))) + "\n");
    yalniz_sahibi_bekle("yeni.key");

    // The same path again keeps the seed the host already trusts.
    Sonuc ikinci = imzala({"-uret", "yeni.key"});
    EXPECT_EQ(ikinci.durum, 1);
    EXPECT_EQ(ikinci.cikti, "");
    EXPECT_EQ(ikinci.hata, "hata: -uret yeni.key: dosya zaten var; var olan anahtar korundu\n");
    EXPECT_EQ(oku("yeni.key"), tohum);
}

// An empty file, as mktemp leaves one, is the one existing file a seed takes the place of.
TEST_F(Imzala, KeyGenerationLeavesAReplacedSeedFileOwnerOnly) {
    yaz("eski.key", "");
    fs::permissions(dizin / "eski.key", fs::perms(0666));
    // What the old file let everyone do must not carry over to the new one.
    if (windows_mu()) {
        ASSERT_NE(erisim_listesi("eski.key").find(";WD)"), std::string::npos);
    }
    ASSERT_EQ(imzala({"-uret", "eski.key"}, {.umask_degeri = 0}).durum, 0);
    EXPECT_EQ(oku("eski.key").size(), 44u);
    yalniz_sahibi_bekle("eski.key");
}

TEST_F(Imzala, KeyGenerationRunsAloneWhateverElseIsGiven) {
    yaz("d.json", "{}");
    Sonuc s = imzala({"-aciklama", "d.json", "-uret", "a.key", "-key", "yok.key", "-cikti",
                      "c.json", "-dosya", "yok.exe"});
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.cikti.size(), 45u);
    EXPECT_EQ(dosyalar(), (std::vector<std::string>{"a.key", "d.json", "k.key"}));
}

TEST_F(Imzala, KeyGenerationFailsWhenTheSeedCannotBeWritten) {
    hata_bekle(imzala({"-uret", "yok/a.key"}),
               "hata: open yok/a.key: ", "No such file or directory");
    EXPECT_FALSE(var("yok"));
}

// A seed whose public key the user never saw is lost: the run must say it failed.
TEST_F(Imzala, KeyGenerationFailsWhenThePublicKeyCannotBePrinted) {
    hata_bekle(imzala({"-uret", "a.key"}, {.cikti = Cikti::dosya, .cikti_dosyasi = "/dev/full"}),
               "hata: write /dev/stdout: ", "No space left on device");
    hata_bekle(imzala({"-uret", "b.key"}, {.cikti = Cikti::kapali}),
               "hata: write /dev/stdout: ", "Broken pipe");
}

TEST_F(Imzala, GeneratedKeySignsWhatItsPublicKeyVerifies) {
    Sonuc uretim = imzala({"-uret", "yeni.key"});
    ASSERT_EQ(uretim.durum, 0);
    const std::string acik = kahin::base64_coz(uretim.cikti.substr(0, 44));
    const std::string eklenti = "ornek", icerik = "MZ\x90\x00eklenti";
    yaz("p.exe", icerik);
    ASSERT_EQ(
        imzala({"-key", "yeni.key", "-eklenti", eklenti, "-dosya", "p.exe", "-cikti", "m.json"})
            .durum,
        0);
    const std::string manifest = oku("m.json");
    const std::size_t imza_basi = manifest.find("\"imza\": \"") + 9;
    const std::string imza = kahin::base64_coz(manifest.substr(imza_basi, 88));
    EXPECT_TRUE(kahin::dogru(acik, manifest_yuku(eklenti, "1.0.0", icerik, false), imza));

    yaz("d.json", "{\"ad\": \"ornek\"}");
    ASSERT_EQ(imzala({"-key", "yeni.key", "-eklenti", eklenti, "-aciklama", "d.json", "-cikti",
                      "d.imza.json"})
                  .durum,
              0);
    const std::string belge = oku("d.imza.json");
    const std::string ozet = kahin::sha256_hex("{\"ad\": \"ornek\"}");
    EXPECT_TRUE(kahin::dogru(acik, "kelvor-aciklama-v1\nornek\n" + ozet,
                             kahin::base64_coz(belge.substr(13, 88))));
}

// A key the host trusts is never replaced: not by name, not through a link, and the run stops
// before it makes a key at all. Devices still take the seed.
TEST_F(Imzala, KeyGenerationKeepsAKeyFileThatHoldsSomething) {
    const std::string eski = oku("k.key");
    std::vector<std::string> hedefler = {"k.key"};
    if (!windows_mu()) {
        fs::create_symlink("k.key", dizin / "baglanti.key");
        fs::create_symlink("baglanti.key", dizin / "zincir.key");
        hedefler.insert(hedefler.end(), {"baglanti.key", "zincir.key", (dizin / "k.key").string()});
    }
    const std::vector<std::string> once = dosyalar();
    for (const std::string& hedef : hedefler) {
        SCOPED_TRACE(hedef);
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] { s = imzala({"-uret", hedef}); });
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, "hata: -uret " + hedef + ": dosya zaten var; var olan anahtar korundu\n");
        EXPECT_EQ(oku("k.key"), eski);
        EXPECT_EQ(dosyalar(), once);
        EXPECT_EQ(yeni, std::vector<std::string>{});
    }
    const Sonuc aygit = imzala({"-uret", windows_mu() ? "NUL" : "/dev/null"});
    EXPECT_EQ(aygit.durum, 0) << aygit.hata;
    EXPECT_EQ(aygit.cikti.size(), 45u);
}

// Runs started together on one new name: the last step of each cannot replace, so one wins, the
// others say the key is kept, and the key on disk is the one whose public key was printed. Each
// run is held (by strace) at the sync before its last step, so that all of them have found the
// name free before any takes it. Also where the file system has no rename that refuses to replace
// (forced with strace too), so that the tool falls back on a second name for the new file.
// The same where the name holds an empty file (made by touch or mktemp), which counts as none:
// each run was held after finding it empty, and one key takes its place, with or without a rename
// that exchanges two files.
TEST_F(Imzala, RacingKeyGenerationsLeaveTheWinnersKey) {
    struct Yol {
        const char* ad;
        std::vector<std::string> onek;
    };
    std::vector<Yol> yollar = {{"as started", {}}};
    if (!windows_mu() && std::system("strace -V >/dev/null 2>&1") == 0) {
        const std::vector<std::string> bekle =
            izleyerek({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync,renameat2",
                       "-e", "inject=fsync:delay_enter=300000"});
        yollar.push_back({"held before the last step", bekle});
        std::vector<std::string> yok = bekle;
        yok.insert(yok.end(), {"-e", "inject=renameat2:error=EINVAL"});
        yollar.push_back({"held, with no rename that refuses to replace", yok});
    }
    std::vector<std::pair<Yol, bool>> kosullar;
    for (const Yol& yol : yollar)
        for (const bool bos : {false, true}) kosullar.emplace_back(yol, bos);
    for (const auto& [yol, bos] : kosullar) {
        SCOPED_TRACE(std::string(yol.ad) + (bos ? ", on an empty file" : ", on a new name"));
        fs::remove(dizin / "ortak.key");
        if (bos) yaz("ortak.key", "");
        std::vector<std::string> onek = yol.onek;
        onek.insert(onek.end(), komut.begin(), komut.end());
        constexpr int kKosu = 8;
        std::vector<Sonuc> sonuclar(kKosu);
        std::vector<std::thread> kosular;
        for (Sonuc& sonuc : sonuclar)
            kosular.emplace_back([&] {
                sonuc =
                    calistirici::calistir(onek, {"-uret", "ortak.key"}, {.dizin = dizin.string()});
            });
        for (std::thread& k : kosular) k.join();
        int kazanan = 0;
        for (const Sonuc& s : sonuclar) {
            if (s.durum == 0) {
                ++kazanan;
                const std::string tohum = oku("ortak.key");
                ASSERT_EQ(tohum.size(), 44u);
                EXPECT_EQ(s.cikti,
                          kahin::base64(kahin::acik_anahtar(kahin::base64_coz(tohum))) + "\n");
            } else {
                EXPECT_EQ(s.durum, 1);
                EXPECT_EQ(s.cikti, "");
                EXPECT_EQ(s.hata,
                          "hata: -uret ortak.key: dosya zaten var; var olan anahtar korundu\n");
            }
        }
        EXPECT_EQ(kazanan, 1);
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
    }
}

// Another key made at the same name while the seed is being written: the run is held (strace) on
// entering the sync of its temporary file, and the other key is written then. The last step does
// not replace it, on either system. The same when the name held an empty file at the start, which
// the other key is written into.
TEST_F(Imzala, AKeyMadeWhileTheSeedIsWrittenIsKept) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    const std::string baskasi = "baskasinin anahtari";
    const fs::path hedef = dizin / "ortak.key";
    std::vector<std::string> hepsi =
        izleyerek({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                   "inject=fsync:delay_enter=1000000"});
    hepsi.insert(hepsi.end(), komut.begin(), komut.end());
    for (const bool bos : {false, true}) {
        SCOPED_TRACE(bos ? "on an empty file" : "on a new name");
        fs::remove(hedef);
        if (bos) yaz("ortak.key", "");
        bool yapildi = false;
        const auto araya_gir = [&](pid_t pid) {
            const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            pollfd bitis{surec, POLLIN, 0};
            const auto gecici = [](pid_t tid, unsigned long fd) {
                std::error_code ec;
                const fs::path yol = fs::read_symlink(
                    "/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd), ec);
                const std::string ad = yol.filename().string();
                return ad.starts_with(".ortak.key.") && ad.ends_with(".tmp");
            };
            while (!calistirici::cagrida_duran(pid, SYS_fsync, gecici) &&
                   ::poll(&bitis, 1, 5) == 0) {
            }
            if (surec >= 0) ::close(surec);
            if (bitis.revents & POLLIN) return;
            calistirici::yaz(hedef, baskasi);
            yapildi = true;
        };
        Sonuc s = calistirici::calistir(hepsi, {"-uret", "ortak.key"},
                                        {.dizin = dizin.string(), .basladiginda = araya_gir});
        ASSERT_TRUE(yapildi) << "the run ended before it synced its temporary file";
        baskasinin_anahtari_korundu(s, baskasi);
    }
}

// A seed on a new name, where the rename that refuses to replace fails (strace's fault injection):
// a file system without it (EINVAL, ENOSYS, EOPNOTSUPP) gets a second name for the new file and
// the key, with nothing else left; a rename refused for what it is (EPERM, EACCES) is reported
// and not tried another way. Where names made cannot go again (unlinkat refused, as in an
// append-only folder behind a FUSE mount), nothing is made at the key's name, the step that failed
// is named, and every name the run made is empty; so too where only the temporary name cannot
// go once the key's name is made.
TEST_F(Imzala, ASecondNameIsMadeOnlyWhereTheFileSystemHasNoRenameThatRefusesToReplace) {
    WINDOWSTA_ATLA("strace injects failures into Linux system calls");
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    struct Durum {
        std::vector<std::string> arizalar;  // strace's injections
        std::string hata;                   // empty: the key is written
    };
    const Durum durumlar[] = {
        {{"renameat2:error=EINVAL"}, ""},
        {{"renameat2:error=ENOSYS"}, ""},
        {{"renameat2:error=EOPNOTSUPP"}, ""},
        {{"renameat2:error=EPERM"}, "hata: rename ortak.key: Operation not permitted\n"},
        {{"renameat2:error=EACCES"}, "hata: rename ortak.key: Permission denied\n"},
        {{"renameat2:error=EINVAL", "unlinkat:error=EPERM"},
         "hata: unlink ortak.key: Operation not permitted\n"},
        // The trial name goes, so the key gets its second name; then only the temporary name
        // stays (the folder changed under the run): the key's new name must go again.
        {{"renameat2:error=EINVAL", "unlinkat:error=EPERM:when=2"},
         "hata: unlink ortak.key: Operation not permitted\n"},
    };
    for (const Durum& d : durumlar) {
        std::vector<std::string> strace = {"strace", "-f", "-qq", "-o", "/dev/null"};
        std::string iz;
        for (const std::string& ariza : d.arizalar) {
            strace.insert(strace.end(), {"-e", "inject=" + ariza});
            iz += ariza + " ";
        }
        SCOPED_TRACE(iz);
        strace = izleyerek(strace);
        strace.insert(strace.end(), komut.begin(), komut.end());
        fs::remove(dizin / "ortak.key");
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] {
            s = calistirici::calistir(strace, {"-uret", "ortak.key"}, {.dizin = dizin.string()});
        });
        if (d.hata.empty()) {
            anahtar_yapildi(s, "ortak.key");
            EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
        } else {
            EXPECT_EQ(s.durum, 1);
            EXPECT_EQ(s.cikti, "");
            EXPECT_EQ(s.hata, d.hata);
            EXPECT_FALSE(var("ortak.key"));
        }
        for (const std::string& ad : yeni) {
            if (ad != "ortak.key" && var(ad)) {
                EXPECT_EQ(oku(ad), "") << ad << " still holds what was written";
                fs::remove(dizin / ad);
            }
        }
    }
    EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key"}));
}

// An empty file filled by some writer at the very last step, while the run swaps its key in
// (held there by strace): what was swapped out is no longer empty, so it goes back, and the run
// fails as at a key that was there. (Where the file system has no exchange, the plain rename
// that takes its place keeps other runs out by the lock, but not such a writer.)
TEST_F(Imzala, AnEmptyFileFilledAtTheLastStepIsKept) {
    WINDOWSTA_ATLA("strace holds the native tool in its last step");
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    const std::string baskasi = "baskasinin anahtari";
    std::vector<std::string> hepsi =
        izleyerek({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2", "-e",
                   "inject=renameat2:delay_enter=1000000:when=1"});
    hepsi.insert(hepsi.end(), komut.begin(), komut.end());
    yaz("ortak.key", "");
    bool yapildi = false;
    const auto araya_gir = [&](pid_t pid) {
        const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        pollfd bitis{surec, POLLIN, 0};
        const auto herhangi = [](pid_t, unsigned long) { return true; };
        while (!calistirici::cagrida_duran(pid, SYS_renameat2, herhangi) &&
               ::poll(&bitis, 1, 5) == 0) {
        }
        if (surec >= 0) ::close(surec);
        if (bitis.revents & POLLIN) return;
        const int fd = ::open((dizin / "ortak.key").c_str(), O_WRONLY | O_APPEND);
        yapildi = fd >= 0 && ::write(fd, baskasi.data(), baskasi.size()) ==
                                 static_cast<ssize_t>(baskasi.size());
        ::close(fd);
    };
    Sonuc s = calistirici::calistir(hepsi, {"-uret", "ortak.key"},
                                    {.dizin = dizin.string(), .basladiginda = araya_gir});
    ASSERT_TRUE(yapildi);
    baskasinin_anahtari_korundu(s, baskasi);
}

// A run under gdb, held at each end of its exchange until the test sends a word ("adim": on to the
// next stop, "son": on to the end) through a FIFO made for that stop alone, so that the test can
// open it only once the run stands there. gdb writes to the tool's streams too, so the tool's go
// to files; gdb ends with the tool's status.
constexpr const char* kSurucu = R"(import os
gdb.execute("catch syscall renameat2")
gdb.execute("run -uret ortak.key > surucu/%s.cikti 2> surucu/%s.hata" % (ad, ad))
adim = 0
while gdb.selected_inferior().pid:
    kapi = "surucu/%s.%d" % (ad, adim)
    adim += 1
    os.mkfifo(kapi)
    with open(kapi) as f:
        emir = f.read()
    os.remove(kapi)
    if emir == "son":
        gdb.execute("delete")
    gdb.execute("continue")
gdb.execute("quit $_exitcode")
)";

// Three runs on one empty file, each held at its last step, let go in the order that the exchange
// alone gets wrong: A swaps its key in, then B, then C; B sees A's key come out and swaps back
// (C's key goes out), then C sees B's key come out and swaps back. A's key is printed and B's is
// on the disk. The lock keeps B and C from their checks until A has finished: a run found waiting
// for it is left to go on by itself.
TEST_F(Imzala, ThreeRunsSwappingOnAnEmptyFileLeaveThePrintedKey) {
    WINDOWSTA_ATLA("gdb holds the native tool in its last step");
    yaz("ortak.key", "");
    fs::create_directory(dizin / "surucu");
    struct Kosu {
        std::string ad;
        std::atomic<pid_t> pid{0};
        std::atomic<bool> bitti{false};
        int adim = 0;
        std::optional<Sonuc> sonuc{};
        std::thread is{};
    };
    Kosu kosular[3] = {{"A"}, {"B"}, {"C"}};
    // Asleep, not stopped by gdb, which catches a system call by stopping the run at every one.
    const auto uyuyan = [](pid_t tid, unsigned long) {
        const std::string durum = calistirici::oku("/proc/" + std::to_string(tid) + "/stat");
        const std::size_t son = durum.rfind(") ");
        return son != std::string::npos && durum.compare(son + 2, 1, "S") == 0;
    };
    // The FIFO of run k's next stop, open for writing; -1 when the run waits for the lock or ended.
    const auto durunca = [&](Kosu& k) {
        const fs::path kapi = dizin / "surucu" / (k.ad + "." + std::to_string(k.adim));
        for (;;) {
            const int fd = ::open(kapi.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ++k.adim;
                return fd;
            }
            if (k.bitti ||
                (k.pid && (calistirici::cagrida_duran(k.pid, SYS_flock, uyuyan) ||
                           calistirici::cagrida_duran(k.pid, SYS_clock_nanosleep, uyuyan))))
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    int kapilar[3];
    for (int i = 0; i < 3; ++i) {
        Kosu& k = kosular[i];
        calistirici::yaz(dizin / "surucu" / (k.ad + ".py"), kSurucu);
        k.is = std::thread([&] {
            k.sonuc = gdb_altinda(
                komut,
                {"set startup-with-shell on", "python ad = '" + k.ad + "'",
                 "source surucu/" + k.ad + ".py"},
                {}, {.dizin = dizin.string(), .basladiginda = [&](pid_t p) { k.pid = p; }});
            k.bitti = true;
        });
        kapilar[i] = durunca(k);
    }
    // Each word is sent once the run stands where the one before left it: at its next stop, or
    // after "son" at its end.
    for (const auto& [i, emir] :
         {std::pair{0, "adim"}, {1, "adim"}, {2, "adim"}, {1, "son"}, {2, "son"}, {0, "son"}}) {
        if (kapilar[i] < 0) continue;
        EXPECT_EQ(::write(kapilar[i], emir, std::strlen(emir)),
                  static_cast<ssize_t>(std::strlen(emir)));
        ::close(kapilar[i]);
        kapilar[i] = durunca(kosular[i]);
    }
    for (Kosu& k : kosular) k.is.join();
    for (Kosu& k : kosular) GDB_YOKSA_ATLA(k.sonuc);
    const std::string tohum = kahin::base64_coz(oku("ortak.key"));
    ASSERT_EQ(tohum.size(), 32u);
    int kazanan = 0;
    for (Kosu& k : kosular) {
        SCOPED_TRACE(k.ad + ": " + k.sonuc->cikti + k.sonuc->hata);
        const std::string cikti = oku("surucu/" + k.ad + ".cikti");
        if (k.sonuc->durum == 0) {
            ++kazanan;
            EXPECT_EQ(cikti, kahin::base64(kahin::acik_anahtar(tohum)) + "\n");
        } else {
            EXPECT_EQ(k.sonuc->durum, 1);
            EXPECT_EQ(cikti, "");
            EXPECT_EQ(oku("surucu/" + k.ad + ".hata"),
                      "hata: -uret ortak.key: dosya zaten var; var olan anahtar korundu\n");
        }
    }
    EXPECT_EQ(kazanan, 1);
    fs::remove_all(dizin / "surucu");
    EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
}

// A seed sent to a descriptor goes there as it is; but in the stream that also carries the
// public key line, the two would run together and neither could be read back.
TEST_F(Imzala, KeyGenerationToOwnDescriptors) {
    WINDOWSTA_ATLA("/dev/stdout and /dev/fd are POSIX paths");
    const std::string log = (dizin / "build.log").string();
    for (const char* hedef : {"/dev/stdout", "/proc/self/fd/1"}) {
        SCOPED_TRACE(hedef);
        yaz("build.log", "onceki\n");
        Sonuc s = imzala({"-uret", hedef}, {.cikti = Cikti::ekle, .cikti_dosyasi = log});
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.hata, "hata: -uret " + std::string(hedef) +
                              ": tohum, acik anahtarin yazildigi standart ciktiya yazilmaz\n");
        EXPECT_EQ(oku("build.log"), "onceki\n");
        EXPECT_EQ(izin("build.log"), fs::perms(0644));
    }

    // Standard error, apart from standard output, would show the seed among messages.
    for (const char* hedef : {"/dev/stderr", "/dev/fd/2"}) {
        SCOPED_TRACE(hedef);
        Sonuc hata_akisi = imzala({"-uret", hedef});
        EXPECT_EQ(hata_akisi.durum, 1);
        EXPECT_EQ(hata_akisi.cikti, "");
        EXPECT_EQ(hata_akisi.hata,
                  "hata: -uret " + std::string(hedef) +
                      ": tohum standart bir akisa yazilmaz; anahtar dosyasinin yolu verilmeli\n");
    }

    yaz("uc.log", "onceki\n");
    Sonuc uc = imzala({"-uret", "/dev/fd/3"}, {.tanimlayici3 = (dizin / "uc.log").string()});
    ASSERT_EQ(uc.durum, 0) << uc.hata;
    const std::string tohum = oku("uc.log").substr(7);
    ASSERT_EQ(tohum.size(), 44u);
    EXPECT_EQ(uc.cikti, kahin::base64(kahin::acik_anahtar(kahin::base64_coz(tohum))) + "\n");
}

}  // namespace
