// imzala -uret and an empty key file that another program keeps locked.
#include "imzala_fiksturu.h"

namespace {

// A process and everything it started, ended with sinyal.
void agaci_sonlandir(pid_t pid, int sinyal) {
    std::error_code ec;
    for (fs::directory_iterator i("/proc/" + std::to_string(pid) + "/task", ec), son;
         !ec && i != son; i.increment(ec)) {
        std::istringstream cocuklar(calistirici::oku(i->path() / "children"));
        for (pid_t cocuk; cocuklar >> cocuk;) agaci_sonlandir(cocuk, sinyal);
    }
    ::kill(pid, sinyal);
}

// The processes whose command line names program and whose working folder is klasor: a Windows
// program under wine, which wine starts apart from the program that asked for it.
std::vector<pid_t> surecler(const std::string& program, const fs::path& klasor) {
    std::vector<pid_t> bulunan;
    std::error_code ec;
    for (fs::directory_iterator i("/proc", ec), son; !ec && i != son; i.increment(ec)) {
        const std::string ad = i->path().filename();
        if (ad.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code yok;
        std::string komut_satiri;
        // A process that ends while it is looked at can no longer be read: it is none of them.
        try {
            komut_satiri = calistirici::oku(i->path() / "cmdline");
        } catch (const std::ios_base::failure&) {
            continue;
        }
        if (komut_satiri.find(program) != std::string::npos &&
            fs::equivalent(fs::read_symlink(i->path() / "cwd", yok), klasor, yok))
            bulunan.push_back(std::stoi(ad));
    }
    return bulunan;
}

// Far past the tool's own wait for a lock: a run still going by then waits for ever.
constexpr int kAsimMs = 30000;

// The kinds of lock a program may hold on a file natively: flock(2), and the POSIX record locks
// of fcntl(2) and lockf(3), which the kernel keeps apart from flock's.
enum class KilitTuru { flock, fcntl, lockf };

bool kilit(int fd, KilitTuru tur, bool al) {
    switch (tur) {
        case KilitTuru::flock:
            return ::flock(fd, al ? LOCK_EX : LOCK_UN) == 0;
        case KilitTuru::fcntl: {
            struct flock kayit {};
            kayit.l_type = al ? F_WRLCK : F_UNLCK;
            kayit.l_whence = SEEK_SET;
            return ::fcntl(fd, F_SETLKW, &kayit) == 0;
        }
        case KilitTuru::lockf:
            return ::lockf(fd, al ? F_LOCK : F_ULOCK, 0) == 0;
    }
    return false;
}

// Runs the tool while another program holds ad locked, as the user's own tools lock a file:
// natively with a lock of the kind given, under wine LockFileEx from a Windows program. The holder
// lets go once the run has gone on for birakma_ms, or (when it is negative) holds on until the run
// ends: for flock natively that is flock(1) around the run, the usual idiom. basladiginda is
// called with the run's process once it is started, and a run that goes on past kAsimMs is ended
// and marked asildi.
Sonuc kilitliyken(const std::vector<std::string>& komut, const fs::path& dizin,
                  const std::string& ad, int birakma_ms, const std::vector<std::string>& args,
                  bool& asildi, const std::function<void(pid_t)>& basladiginda = {},
                  KilitTuru tur = KilitTuru::flock) {
    asildi = false;
    const auto bekle = [&](pid_t pid, int tutan) {
        if (basladiginda) basladiginda(pid);
        const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        pollfd bitis{surec, POLLIN, 0};
        if (birakma_ms >= 0 && ::poll(&bitis, 1, birakma_ms) == 0 && tutan >= 0)
            kilit(tutan, tur, false);
        asildi = surec >= 0 && ::poll(&bitis, 1, kAsimMs) == 0;
        if (asildi) agaci_sonlandir(pid, SIGKILL);
        if (surec >= 0) ::close(surec);
    };
    if (windows_mu()) {
        std::vector<std::string> hepsi = {
            "kilitle", ad, std::to_string(birakma_ms < 0 ? 2 * kAsimMs : birakma_ms), komut.back()};
        hepsi.insert(hepsi.end(), args.begin(), args.end());
        return calistirici::calistir(
            calistirici::komut("IMZALA_YOKLAMA_KOMUT"), hepsi,
            {.dizin = dizin.string(), .basladiginda = [&](pid_t pid) { bekle(pid, -1); }});
    }
    if (birakma_ms < 0 && tur == KilitTuru::flock) {
        std::vector<std::string> flock = {"flock", ad};
        flock.insert(flock.end(), komut.begin(), komut.end());
        return calistirici::calistir(
            flock, args,
            {.dizin = dizin.string(), .basladiginda = [&](pid_t pid) { bekle(pid, -1); }});
    }
    const int tutan = ::open((dizin / ad).c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_TRUE(kilit(tutan, tur, true));
    Sonuc s = calistirici::calistir(
        komut, args,
        {.dizin = dizin.string(), .basladiginda = [&](pid_t pid) { bekle(pid, tutan); }});
    ::close(tutan);
    return s;
}

// An empty key file that another program keeps locked: the run waits for it a few seconds at
// most, then fails with one line and leaves the file as it was, without having made anything; a
// holder that lets go within that time lets the run take the file's place.
TEST_F(Imzala, AnEmptyKeyFileLockedByAnotherProgramIsWaitedForOnlyAWhile) {
    if (windows_mu() && calistirici::komut("IMZALA_YOKLAMA_KOMUT").empty())
        GTEST_SKIP() << "IMZALA_YOKLAMA_KOMUT names the Windows program that holds the lock";
    if (!windows_mu() && std::system("flock -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "flock(1) is missing";
    // Natively each kind of lock; before, a record lock (fcntl, lockf) was not waited for.
    std::vector<KilitTuru> turler = {KilitTuru::flock};
    if (!windows_mu()) turler.insert(turler.end(), {KilitTuru::fcntl, KilitTuru::lockf});
    for (const KilitTuru tur : turler)
        for (const int birakma_ms : {-1, 1000}) {
            SCOPED_TRACE(tur == KilitTuru::flock   ? "flock"
                         : tur == KilitTuru::fcntl ? "fcntl"
                                                   : "lockf");
            SCOPED_TRACE(birakma_ms < 0 ? "held throughout" : "let go after a second");
            fs::remove(dizin / "ortak.key");
            yaz("ortak.key", "");
            bool asildi = false;
            Sonuc s;
            const auto yeni = olusanlar(dizin, [&] {
                s = kilitliyken(komut, dizin, "ortak.key", birakma_ms, {"-uret", "ortak.key"},
                                asildi, {}, tur);
            });
            ASSERT_FALSE(asildi) << "the run still waited after " << kAsimMs << " ms";
            if (birakma_ms < 0) {
                EXPECT_EQ(s.durum, 1);
                EXPECT_EQ(s.cikti, "");
                EXPECT_EQ(s.hata,
                          "hata: lock ortak.key: baska bir program dosyayi kilitli tutuyor\n");
                EXPECT_EQ(oku("ortak.key"), "");
                EXPECT_EQ(yeni, std::vector<std::string>{});
            } else {
                EXPECT_EQ(s.durum, 0) << s.hata;
                const std::string tohum = kahin::base64_coz(oku("ortak.key"));
                ASSERT_EQ(tohum.size(), 32u);
                EXPECT_EQ(s.cikti, kahin::base64(kahin::acik_anahtar(tohum)) + "\n");
            }
            EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
        }
}

// Whether the run of pid (strace and the tool under it) stands in flock and stays there, as strace
// holds it at entering one try; false once the run has ended. A try that is not held passes in
// microseconds, so a thread seen in flock through every look over 100 ms is the held one.
bool denemede_tutulur(pid_t pid) {
    const auto herhangi = [](pid_t, unsigned long) { return true; };
    const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd bitis{surec, POLLIN, 0};
    bool tutuldu = false;
    for (int ust_uste = 0; !tutuldu && ::poll(&bitis, 1, 5) == 0;) {
        ust_uste = calistirici::cagrida_duran(pid, SYS_flock, herhangi) ? ust_uste + 1 : 0;
        tutuldu = ust_uste >= 20;
    }
    if (surec >= 0) ::close(surec);
    return tutuldu;
}

// The wait for another program's lock ends at the first try after what it waits for has come: the
// file at the name filled, or replaced by a file with content or by another empty one (the run
// then fails as at a key that was there, and keeps what is there), or the lock let go (the run
// takes the file's place). strace holds the run on entering its third try while the case makes
// the change; its record must show no try after that one, and each pause between tries the short
// one, not a wait to the end of the limit.
TEST_F(Imzala, AChangeToALockedEmptyKeyFileEndsTheWaitAtTheNextTry) {
    WINDOWSTA_ATLA("strace counts the native tool's tries");
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    const std::string baskasi = "baskasinin anahtari";
    struct Durum {
        const char* ad;
        std::function<void()> degistir;  // none: the holder lets go
        std::string kalan;               // what ortak.key holds after a failed run
        // The line of a failed run: a key is kept as a key; an empty file, which is no key, is
        // still a file made by another.
        std::string hata = "hata: -uret ortak.key: dosya zaten var; var olan anahtar korundu\n";
    };
    const auto yerine_koy = [&](const std::string& icerik) {
        yaz("baska", icerik);
        fs::rename(dizin / "baska", dizin / "ortak.key");
    };
    const Durum durumlar[] = {
        {"filled", [&] { std::ofstream(dizin / "ortak.key", std::ios::app) << baskasi; }, baskasi},
        {"replaced by a file with content", [&] { yerine_koy(baskasi); }, baskasi},
        {"replaced by another empty file", [&] { yerine_koy(""); }, "",
         "hata: open ortak.key: File exists\n"},
        {"let go", nullptr, ""},
    };
    const fs::path iz = dizin.string() + ".iz";
    std::vector<std::string> strace =
        izleyerek({"strace", "-f", "-qq", "-o", iz.string(), "-e", "trace=flock,clock_nanosleep",
                   "-e", "inject=flock:delay_enter=1000000:when=3"});
    strace.insert(strace.end(), komut.begin(), komut.end());
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        fs::remove(dizin / "ortak.key");
        yaz("ortak.key", "");
        const int tutan = ::open((dizin / "ortak.key").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(::flock(tutan, LOCK_EX), 0);
        bool tutuldu = false;
        const Sonuc s =
            calistirici::calistir(strace, {"-uret", "ortak.key"},
                                  {.dizin = dizin.string(), .basladiginda = [&](pid_t pid) {
                                       tutuldu = denemede_tutulur(pid);
                                       if (!d.degistir) ::flock(tutan, LOCK_UN);
                                       if (tutuldu && d.degistir) d.degistir();
                                   }});
        ::close(tutan);
        ASSERT_TRUE(tutuldu) << "the run was not seen held in its third try\n" << s.hata;
        std::istringstream kayit(calistirici::oku(iz));
        fs::remove(iz);
        int deneme = 0;
        for (std::string satir; std::getline(kayit, satir);) {
            if (satir.find("flock(") != std::string::npos) ++deneme;
            if (satir.find("clock_nanosleep(") != std::string::npos) {
                EXPECT_NE(satir.find("{tv_sec=0, tv_nsec=10000000}"), std::string::npos) << satir;
            }
        }
        EXPECT_EQ(deneme, 3);
        if (!d.degistir) {
            anahtar_yapildi(s, "ortak.key");
            EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
        } else {
            EXPECT_EQ(s.durum, 1);
            EXPECT_EQ(s.cikti, "");
            EXPECT_EQ(s.hata, d.hata);
            EXPECT_EQ(oku("ortak.key"), d.kalan);
            EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
        }
    }
}

// The pause a thread of process pid is waiting out, in microseconds: wine makes Windows' Sleep a
// select with no descriptors, whose time-out is read from the process's memory (as root, who may
// read any process's). Nothing while no thread of it pauses so.
std::optional<long> wine_duraklamasi(pid_t pid) {
    const fs::path surec = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (fs::directory_iterator i(surec / "task", ec), son; !ec && i != son; i.increment(ec)) {
        std::istringstream cagri;
        // A thread that ends while it is looked at can no longer be read: it pauses no more.
        try {
            cagri.str(calistirici::oku(i->path() / "syscall"));
        } catch (const std::ios_base::failure&) {
            continue;
        }
        long numara = -1;
        std::string arg[5];
        if (!(cagri >> numara >> arg[0] >> arg[1] >> arg[2] >> arg[3] >> arg[4]) ||
            (numara != SYS_select && numara != SYS_pselect6) ||
            std::stoul(arg[0], nullptr, 16) != 0)
            continue;
        const int bellek = ::open((surec / "mem").c_str(), O_RDONLY | O_CLOEXEC);
        long sure[2] = {-1, -1};  // seconds, then micro- (select) or nanoseconds (pselect6)
        const auto adres = static_cast<off_t>(std::stoul(arg[4], nullptr, 16));
        const bool okundu = bellek >= 0 && ::pread(bellek, sure, sizeof sure, adres) == sizeof sure;
        if (bellek >= 0) ::close(bellek);
        if (!okundu) continue;
        return sure[0] * 1'000'000 + (numara == SYS_select ? sure[1] : sure[1] / 1000);
    }
    return std::nullopt;
}

// Under wine, the wait for another program's LockFileEx pauses 10 ms between tries, and ends at
// the first try after the file at the name is replaced, by a file with content or by another
// empty one: the run then fails as at a file that was there, and leaves it. The run is seen
// waiting once the Windows tool stands in one of its pauses; the pause asked for is read then.
TEST_F(Imzala, UnderWineTheLockWaitPausesBrieflyAndEndsOnAReplacedFile) {
    if (!windows_mu()) GTEST_SKIP() << "AChangeToALockedEmptyKeyFileEndsTheWaitAtTheNextTry";
    if (calistirici::komut("IMZALA_YOKLAMA_KOMUT").empty())
        GTEST_SKIP() << "IMZALA_YOKLAMA_KOMUT names the Windows program that holds the lock";
    if (::geteuid() != 0) GTEST_SKIP() << "the pause is read from the tool's memory, as root";
    const std::string baskasi = "baskasinin anahtari";
    struct Durum {
        const char* ad;
        std::string icerik;  // what replaces the empty file
        std::string hata;    // the line that ends the run, up to the system's reason
    };
    const Durum durumlar[] = {
        {"replaced by a file with content", baskasi,
         "hata: -uret ortak.key: dosya zaten var; var olan anahtar korundu\n"},
        {"replaced by another empty file", "", "hata: open ortak.key: "},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        fs::remove(dizin / "ortak.key");
        yaz("ortak.key", "");
        std::optional<long> duraklama;
        const auto degistir = [&](pid_t) {
            for (int i = 0; i < kAsimMs / 5 && !duraklama; ++i) {
                for (const pid_t kosu : surecler(komut.back(), dizin))
                    if (!duraklama) duraklama = wine_duraklamasi(kosu);
                if (!duraklama) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            yaz("baska", d.icerik);
            fs::rename(dizin / "baska", dizin / "ortak.key");
        };
        bool asildi = false;
        const Sonuc s =
            kilitliyken(komut, dizin, "ortak.key", -1, {"-uret", "ortak.key"}, asildi, degistir);
        ASSERT_FALSE(asildi) << "the run still waited after " << kAsimMs << " ms";
        ASSERT_TRUE(duraklama) << "the run was not seen pausing";
        EXPECT_GT(*duraklama, 0);
        EXPECT_LE(*duraklama, 10'000);
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_TRUE(s.hata.starts_with(d.hata) && s.hata.ends_with("\n")) << s.hata;
        EXPECT_EQ(s.hata.find("kilitli"), std::string::npos) << s.hata;
        EXPECT_EQ(oku("ortak.key"), d.icerik);
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
    }
}

// A run ended while it waits for that lock, as a CI time-out ends it (SIGKILL; TerminateProcess
// under wine) or as a user does (SIGTERM), has made nothing: the seed never reached the disk.
// Natively the run is ended once it is seen waiting; under wine, after a while well within its
// wait.
TEST_F(Imzala, ARunEndedWhileItWaitsForALockHasMadeNothing) {
    if (windows_mu() && calistirici::komut("IMZALA_YOKLAMA_KOMUT").empty())
        GTEST_SKIP() << "IMZALA_YOKLAMA_KOMUT names the Windows program that holds the lock";
    const auto bekliyor = [](pid_t pid) {
        const auto herhangi = [](pid_t, unsigned long) { return true; };
        return calistirici::cagrida_duran(pid, SYS_flock, herhangi) ||
               calistirici::cagrida_duran(pid, SYS_clock_nanosleep, herhangi);
    };
    for (const int sinyal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(::strsignal(sinyal));
        yaz("ortak.key", "");
        bool gonderildi = false;
        const auto sonlandir = [&](pid_t pid) {
            if (windows_mu()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                for (const pid_t kosu : surecler(komut.back(), dizin)) {
                    ::kill(kosu, sinyal);
                    gonderildi = true;
                }
                return;
            }
            const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            pollfd bitis{surec, POLLIN, 0};
            while (!bekliyor(pid) && ::poll(&bitis, 1, 1) == 0) {
            }
            gonderildi = ::kill(pid, sinyal) == 0;
            if (surec >= 0) ::close(surec);
        };
        bool asildi = false;
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] {
            s = kilitliyken(komut, dizin, "ortak.key", kAsimMs, {"-uret", "ortak.key"}, asildi,
                            sonlandir);
        });
        ASSERT_TRUE(gonderildi) << "the run was not found waiting";
        ASSERT_FALSE(asildi) << "the run went on after " << ::strsignal(sinyal);
        if (!windows_mu()) {
            EXPECT_EQ(s.durum, 128 + sinyal);
        }
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(yeni, std::vector<std::string>{});
        EXPECT_EQ(oku("ortak.key"), "");
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
    }
}

}  // namespace
