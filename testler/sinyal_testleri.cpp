// imzala ended by a signal at any moment: nothing of a write under way is left.
#include "imzala_fiksturu.h"

namespace {

// Stopped between creating the temporary file and renaming it, then sent the signal: the file is
// removed and the process ends by that signal, as it would have without a handler.
TEST_F(Imzala, AnEndingSignalRemovesTheTemporaryFile) {
    WINDOWSTA_ATLA("POSIX signals, sent under gdb");
    yaz("p.exe", "eklenti");
    const std::vector<std::string> isler[] = {
        {"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"},
        {"-uret", "yeni.key"},
    };
    for (const char* sinyal : {"SIGINT", "SIGTERM", "SIGHUP"}) {
        for (const auto& args : isler) {
            SCOPED_TRACE(std::string(sinyal) + " " + args[1]);
            yaz("m.json", "eski");
            // Empty, as a seed may take only an empty file's place.
            yaz("yeni.key", "");
            const std::vector<std::string> once = dosyalar();
            std::optional<Sonuc> s = gdb_ile(
                {"catch syscall fsync", "run",
                 std::string("python import os, signal; os.kill(gdb.selected_inferior().pid, "
                             "signal.") +
                     sinyal + ")",
                 std::string("handle ") + sinyal + " nostop noprint pass", "delete", "continue"},
                args);
            GDB_YOKSA_ATLA(s);
            EXPECT_NE(s->cikti.find(std::string("Program terminated with signal ") + sinyal),
                      std::string::npos)
                << s->cikti << s->hata;
            EXPECT_EQ(dosyalar(), once);
            EXPECT_EQ(oku("m.json"), "eski");
            EXPECT_EQ(oku("yeni.key"), "");
        }
    }
}

// The same as a user meets it, without a debugger: the signal is sent the moment the temporary
// file appears, run after run. Whether a run is caught before or after its rename, nothing is
// left but the old file or the whole new one. Under wine only Ctrl-C reaches the Windows program
// (wine turns SIGINT into it); SIGTERM and SIGHUP end the emulator itself.
TEST_F(Imzala, AnInterruptTheMomentTheTemporaryFileAppearsLeavesNothing) {
    yaz("p.exe", "eklenti");
    const std::string yeni = beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    std::vector<int> sinyaller = {SIGINT};
    if (!windows_mu()) sinyaller.insert(sinyaller.end(), {SIGTERM, SIGHUP});
    for (int sinyal : sinyaller) {
        for (int tur = 0; tur < 10; ++tur) {
            SCOPED_TRACE(::testing::Message() << "signal " << sinyal << ", run " << tur);
            yaz("m.json", "eski");
            bool gonderildi = false;
            imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"},
                   {.basladiginda = gecici_gorununce(sinyal, gonderildi)});
            EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "m.json", "p.exe"}));
            const std::string sonuc = oku("m.json");
            EXPECT_TRUE(sonuc == "eski" || sonuc == yeni) << sonuc;
        }
    }
}

// A signal that the caller ignores, as nohup ignores SIGHUP, stays ignored: the run goes on.
TEST_F(Imzala, AnIgnoredSignalStaysIgnored) {
    WINDOWSTA_ATLA("POSIX signal dispositions");
    yaz("p.exe", "eklenti");
    yaz("m.json", "eski");
    bool gonderildi = false;
    Sonuc s =
        imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"},
               {.basladiginda = gecici_gorununce(SIGHUP, gonderildi), .yok_sayilan = {SIGHUP}});
    EXPECT_TRUE(gonderildi);
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.cikti, "manifest yazildi: m.json\n");
    EXPECT_EQ(oku("m.json"), beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false));
}

// Every signal whose default action ends the process, sent the moment the temporary file appears,
// as a user, a shell or the kernel (a CPU-time limit) would send it: the process ends by that very
// signal, with nothing on standard error, and leaves the old file or the whole new one, never a
// temporary file. A run that finished before the signal came shows nothing about that signal and
// is made again until one is caught with the old file still in place.
// Whether a signal waits, undelivered, for the stopped process pid: the terminal sends its
// signals to the whole group, so they wait in the process's shared set.
bool bekleyen_sinyal(pid_t pid, int sinyal) {
    for (int deneme = 0; deneme < 5000; ++deneme) {
        std::ifstream durum("/proc/" + std::to_string(pid) + "/status");
        for (std::string satir; std::getline(durum, satir);) {
            if (!satir.starts_with("ShdPnd:") && !satir.starts_with("SigPnd:")) continue;
            const unsigned long long maske = std::stoull(satir.substr(7), nullptr, 16);
            if (maske >> (sinyal - 1) & 1) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(Imzala, EveryEndingSignalRemovesTheTemporaryFile) {
    WINDOWSTA_ATLA("POSIX signals");
    yaz("p.exe", "eklenti");
    const std::string yeni = beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    const int sinyaller[] = {SIGQUIT, SIGALRM, SIGUSR1,  SIGUSR2,      SIGXCPU, SIGVTALRM,
                             SIGPROF, SIGIO,   SIGPWR,   SIGSTKFLT,    SIGSYS,  SIGTRAP,
                             SIGABRT, SIGBUS,  SIGSEGV,  SIGFPE,       SIGILL,  SIGINT,
                             SIGTERM, SIGHUP,  SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
    struct Is {
        std::vector<std::string> args;
        std::string hedef;
    };
    const Is isler[] = {
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"}, "m.json"},
        {{"-uret", "yeni.key"}, "yeni.key"},
    };
    for (int sinyal : sinyaller) {
        for (const Is& is : isler) {
            SCOPED_TRACE(::testing::Message() << "signal " << sinyal << " (" << ::strsignal(sinyal)
                                              << "), " << is.hedef);
            bool yakalandi = false;
            for (int tur = 0; tur < 40 && !yakalandi; ++tur) {
                yaz("m.json", "eski");
                fs::remove(dizin / "yeni.key");
                const std::vector<std::string> once = dosyalar();
                bool gonderildi = false;
                Sonuc s = imzala(is.args, {.basladiginda = gecici_gorununce(sinyal, gonderildi)});
                ASSERT_TRUE(gonderildi) << s.hata;
                const bool yerinde = oku("m.json") == "eski" && !var("yeni.key");
                // On a busy machine the signal may land only once the run is done and its line
                // printed: the file is in place by then, and the round shows nothing.
                if (s.durum == 0 || !s.cikti.empty()) {
                    EXPECT_FALSE(yerinde);
                    continue;
                }
                EXPECT_EQ(s.durum, 128 + sinyal) << s.hata;
                EXPECT_EQ(s.hata, "");
                EXPECT_EQ(s.cikti, "");
                if (yerinde) {
                    yakalandi = true;
                    EXPECT_EQ(dosyalar(), once);
                } else if (is.hedef == "m.json") {
                    EXPECT_EQ(dosyalar(), once);
                    EXPECT_EQ(oku("m.json"), yeni);
                } else {
                    EXPECT_EQ(oku("yeni.key").size(), 44u);
                }
            }
            EXPECT_TRUE(yakalandi) << "no run was caught while its temporary file was there";
        }
    }

    // The same from a terminal, as a user presses Ctrl-C or Ctrl-\: the tool runs in a session
    // of its own on a pseudo-terminal, whose line discipline signals the foreground group.
    struct Tus {
        int sinyal;
        char karakter;
    };
    for (const Tus tus : {Tus{SIGINT, '\x03'}, Tus{SIGQUIT, '\x1c'}}) {
        SCOPED_TRACE(::testing::Message() << "terminal key for signal " << tus.sinyal);
        std::vector<std::string> kelimeler = komut;
        kelimeler.insert(kelimeler.end(), {"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"});
        std::vector<char*> argv;
        for (std::string& k : kelimeler) argv.push_back(k.data());
        argv.push_back(nullptr);
        bool yakalandi = false;
        for (int tur = 0; tur < 40 && !yakalandi; ++tur) {
            yaz("m.json", "eski");
            const std::vector<std::string> once = dosyalar();
            const int ana = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(ana, 0);
            ASSERT_TRUE(::grantpt(ana) == 0 && ::unlockpt(ana) == 0);
            const std::string uc = ::ptsname(ana);
            // The tool is stopped the moment its temporary file appears, and the key is pressed
            // while it stands: the terminal signals its group from a kernel worker, whose delay
            // on a busy machine would otherwise outlast the write it is meant to interrupt.
            bool gorundu = false;
            std::function<void(pid_t)> bekle = gecici_gorununce(SIGSTOP, gorundu);
            const pid_t pid = ::fork();
            if (pid == 0) {
                calistirici::sinyalleri_sifirla();
                int terminal = -1;
                if (::setsid() < 0 || ::chdir(dizin.c_str()) != 0 ||
                    (terminal = ::open(uc.c_str(), O_RDWR)) < 0)
                    ::_exit(125);
                for (int fd = 0; fd < 3; ++fd) ::dup2(terminal, fd);
                if (terminal > 2) ::close(terminal);
                ::execvp(argv[0], argv.data());
                ::_exit(127);
            }
            bekle(pid);
            int durum = 0;
            ASSERT_EQ(::waitpid(pid, &durum, gorundu ? WUNTRACED : WNOHANG), gorundu ? pid : 0);
            const bool durdu = gorundu && WIFSTOPPED(durum);
            if (durdu) {
                ASSERT_EQ(::write(ana, &tus.karakter, 1), 1);
                ASSERT_TRUE(bekleyen_sinyal(pid, tus.sinyal)) << "the key sent no signal";
                ::kill(pid, SIGCONT);
            }
            // The terminal is read to its end, so that the tool never waits to write to it.
            std::string ekran;
            char tampon[256];
            for (ssize_t n; (n = ::read(ana, tampon, sizeof tampon)) > 0;)
                ekran.append(tampon, static_cast<std::size_t>(n));
            if (!gorundu || durdu) ::waitpid(pid, &durum, 0);
            ::close(ana);
            ASSERT_TRUE(gorundu) << ekran;
            const bool yerinde = oku("m.json") == "eski";
            EXPECT_EQ(dosyalar(), once);
            if (WIFEXITED(durum) && WEXITSTATUS(durum) == 0) {
                EXPECT_FALSE(yerinde);
                continue;
            }
            EXPECT_TRUE(WIFSIGNALED(durum) && WTERMSIG(durum) == tus.sinyal) << durum << ekran;
            EXPECT_EQ(ekran.find("hata"), std::string::npos) << ekran;
            yakalandi = yerinde;
        }
        EXPECT_TRUE(yakalandi) << "no run was caught while its temporary file was there";
    }
}

}  // namespace
