// Starts a built tool as a child process and collects what it did. The command is a parameter,
// read from an environment variable, so that the same cases can run a native build or the
// Windows build under wine ("wine /path/imzala.exe").
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace calistirici {

struct Sonuc {
    int durum = -1;  // exit status; 128 + signal number when killed
    std::string cikti;
    std::string hata;
};

enum class Cikti {
    yakala,  // captured through a pipe
    dosya,   // written to Ayar::cikti_dosyasi
    ekle,    // appended to Ayar::cikti_dosyasi, as ">>" does
    kapali,  // a pipe whose reading end is already closed
};

struct Ayar {
    std::string dizin = ".";             // working directory
    std::optional<std::string> girdi{};  // standard input through a pipe; /dev/null when absent
    std::optional<std::string> girdi_dosyasi{};  // standard input redirected from this file
    bool girdi_kapali = false;  // no standard input at all, as a shell's "<&-" leaves it
    off_t girdi_okunmus = 0;    // of that file: how much the caller read before the start
    Cikti cikti = Cikti::yakala;
    std::string cikti_dosyasi{};
    std::optional<rlim_t> dosya_siniri{};  // RLIMIT_FSIZE in bytes
    // SIGXFSZ ignored: only for a Windows build under wine. Windows has no such signal, so its
    // programs cannot ignore it, and wine lets it kill the emulator at the limit.
    bool xfsz_yok_sayilir = false;
    std::optional<rlim_t> bellek_siniri{};  // RLIMIT_AS in bytes
    std::optional<mode_t> umask_degeri{};
    std::optional<std::string> tanimlayici3{};  // a file appended to through descriptor 3
    std::optional<uid_t> kullanici{};           // run as this user and group id, no other groups
    std::function<void(pid_t)> basladiginda{};  // called with the child's id once it is started
    std::vector<int> yok_sayilan{};  // signals the child starts with ignored, as nohup does
};

// A tool is started as a shell starts it: every signal at its default and none blocked, whatever
// the test process itself has set up.
inline void sinyalleri_sifirla() {
    for (int sinyal = 1; sinyal < NSIG; ++sinyal) ::signal(sinyal, SIG_DFL);
    sigset_t bos;
    ::sigemptyset(&bos);
    ::sigprocmask(SIG_SETMASK, &bos, nullptr);
}

// Whether these tests and the tools they start are built with AddressSanitizer, which changes
// what a run may allocate and how a traced run behaves.
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool kSanitizerDerlemesi = true;
#else
inline constexpr bool kSanitizerDerlemesi = false;
#endif

// A tracer's command, strace or gdb with its options, for a tool's command to follow: the one
// place where a traced or debugged run is set up. A sanitized tool runs there without the leak
// check, which cannot work in a traced process and ends it with an error of its own, and with
// ASan's allocator answering a request no allocator can serve as the C library's does (NULL and
// ENOMEM) instead of ending the process, as a debugger's forced failure of malloc expects.
inline std::vector<std::string> izleyerek(std::vector<std::string> izleyici) {
    if (!kSanitizerDerlemesi || izleyici.empty()) return izleyici;
    const char* ayar = std::getenv("ASAN_OPTIONS");
    const std::string asan =
        std::string(ayar ? ayar : "") + ":detect_leaks=0:allocator_may_return_null=1";
    if (izleyici[0] == "strace")
        izleyici.insert(izleyici.begin() + 1, {"-E", "ASAN_OPTIONS=" + asan});
    else if (izleyici[0] == "gdb")
        izleyici.insert(izleyici.begin() + 1, {"-ex", "set environment ASAN_OPTIONS " + asan});
    else
        std::abort();  // a tracer this header does not know how to set up
    return izleyici;
}

// The start of a command that runs a native tool under gdb with the Python script betik, in
// batch mode, so that the script can stop it at a system call and change what the call does or
// answers.
inline std::vector<std::string> gdb_oneki(const std::string& betik) {
    return izleyerek(
        {"gdb", "-nx", "-q", "-batch", "-ex", "set startup-with-shell on", "-x", betik, "--args"});
}

// Whether the command is the Windows build under wine, where the cases only POSIX systems can
// show are skipped.
inline bool windows_mu() {
    return std::getenv("IMZALA_WINDOWS") != nullptr;
}

// The words of the command in the environment variable degisken, split at spaces.
inline std::vector<std::string> komut(const char* degisken) {
    const char* deger = std::getenv(degisken);
    std::vector<std::string> kelimeler;
    std::istringstream ss(deger ? deger : "");
    for (std::string k; ss >> k;) kelimeler.push_back(k);
    return kelimeler;
}

inline std::string oku(const std::filesystem::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void yaz(const std::filesystem::path& yol, const std::string& icerik) {
    std::ofstream(yol, std::ios::binary | std::ios::trunc) << icerik;
}

// Reads both pipes to their end at once, so that neither side can fill up and stall the child.
inline void topla(int cikti_fd, int hata_fd, Sonuc& sonuc) {
    pollfd fds[2] = {{cikti_fd, POLLIN, 0}, {hata_fd, POLLIN, 0}};
    std::string* hedef[2] = {&sonuc.cikti, &sonuc.hata};
    int acik = (cikti_fd >= 0) + 1;
    if (cikti_fd < 0) fds[0].fd = -1;
    while (acik > 0) {
        if (::poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char tampon[65536];
            ssize_t n = ::read(fds[i].fd, tampon, sizeof tampon);
            if (n > 0) {
                hedef[i]->append(tampon, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --acik;
            }
        }
    }
}

inline Sonuc bir_kez_calistir(const std::vector<std::string>& onek,
                              const std::vector<std::string>& args, const Ayar& ayar) {
    std::vector<std::string> hepsi = onek;
    hepsi.insert(hepsi.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : hepsi) argv.push_back(a.data());
    argv.push_back(nullptr);

    int girdi[2], cikti[2], hata[2];
    if (::pipe(girdi) != 0 || ::pipe(cikti) != 0 || ::pipe(hata) != 0) return {};
    if (ayar.cikti == Cikti::kapali) ::close(cikti[0]);

    pid_t pid = ::fork();
    if (pid == 0) {
        sinyalleri_sifirla();
        for (int sinyal : ayar.yok_sayilan) ::signal(sinyal, SIG_IGN);
        if (::chdir(ayar.dizin.c_str()) != 0) ::_exit(125);
        if (ayar.umask_degeri) ::umask(*ayar.umask_degeri);
        if (ayar.dosya_siniri) {
            rlimit r{*ayar.dosya_siniri, *ayar.dosya_siniri};
            ::setrlimit(RLIMIT_FSIZE, &r);
            if (ayar.xfsz_yok_sayilir) ::signal(SIGXFSZ, SIG_IGN);
        }
        if (ayar.bellek_siniri) {
            rlimit r{*ayar.bellek_siniri, *ayar.bellek_siniri};
            ::setrlimit(RLIMIT_AS, &r);
        }
        int in = ayar.girdi_dosyasi ? ::open(ayar.girdi_dosyasi->c_str(), O_RDONLY)
                 : ayar.girdi       ? girdi[0]
                                    : ::open("/dev/null", O_RDONLY);
        int out = cikti[1];
        if (ayar.cikti == Cikti::dosya)
            out = ::open(ayar.cikti_dosyasi.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (ayar.cikti == Cikti::ekle)
            out = ::open(ayar.cikti_dosyasi.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0) ::_exit(126);
        if (ayar.girdi_okunmus > 0 && ::lseek(in, ayar.girdi_okunmus, SEEK_SET) < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(hata[1], 2);
        if (ayar.kullanici && (::setgroups(0, nullptr) != 0 || ::setgid(*ayar.kullanici) != 0 ||
                               ::setuid(*ayar.kullanici) != 0))
            ::_exit(124);
        for (int fd : {girdi[0], girdi[1], cikti[1], hata[0], hata[1]}) ::close(fd);
        if (ayar.cikti != Cikti::kapali) ::close(cikti[0]);
        if (ayar.girdi_kapali) ::close(0);
        if (ayar.tanimlayici3) {
            int ek = ::open(ayar.tanimlayici3->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (ek < 0 || ::dup2(ek, 3) != 3) ::_exit(126);
            if (ek != 3) ::close(ek);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(girdi[0]);
    ::close(cikti[1]);
    ::close(hata[1]);
    if (ayar.girdi) {
        // Large inputs would block here; the cases feed a few megabytes at most.
        ::signal(SIGPIPE, SIG_IGN);
        const std::string& veri = *ayar.girdi;
        for (std::size_t yazilan = 0; yazilan < veri.size();) {
            ssize_t n = ::write(girdi[1], veri.data() + yazilan, veri.size() - yazilan);
            if (n <= 0) break;
            yazilan += static_cast<std::size_t>(n);
        }
    }
    ::close(girdi[1]);
    if (ayar.basladiginda) ayar.basladiginda(pid);

    Sonuc sonuc;
    topla(ayar.cikti == Cikti::kapali ? -1 : cikti[0], hata[0], sonuc);
    int durum = 0;
    ::waitpid(pid, &durum, 0);
    sonuc.durum = WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
    return sonuc;
}

// The tools never end with status 1 without a "hata:" line. Under wine, a start that the
// emulator itself loses (seen rarely, on a prefix still settling) ends just so, silently; such a
// run is made once more. Natively every run counts as it is.
inline Sonuc calistir(const std::vector<std::string>& onek, const std::vector<std::string>& args,
                      const Ayar& ayar = {}) {
    Sonuc sonuc = bir_kez_calistir(onek, args, ayar);
    const bool sessiz_hata = sonuc.durum == 1 && sonuc.cikti.empty() && sonuc.hata.empty();
    if (sessiz_hata && std::getenv("IMZALA_WINDOWS") && ayar.cikti == Cikti::yakala)
        sonuc = bir_kez_calistir(onek, args, ayar);
    return sonuc;
}

// Whether a thread of pid or of its descendants stands in system call numara, its first argument
// meeting kosul (/proc/TID/syscall: the number, then the arguments in hex), as a thread that
// strace holds on entering a call does.
inline bool cagrida_duran(pid_t pid, long numara,
                          const std::function<bool(pid_t, unsigned long)>& kosul) {
    const std::filesystem::path surec = "/proc/" + std::to_string(pid);
    std::error_code ec;
    // A thread or a process may go while it is looked at, and its files then fail to read: it is
    // in no call any more.
    for (std::filesystem::directory_iterator i(surec / "task", ec), son; !ec && i != son;
         i.increment(ec)) {
        try {
            std::istringstream cagri(oku(i->path() / "syscall"));
            long n = -1;
            std::string ilk;
            const pid_t tid = std::stoi(i->path().filename().string());
            if (cagri >> n >> ilk && n == numara && kosul(tid, std::stoul(ilk, nullptr, 16)))
                return true;
            std::istringstream cocuklar(oku(i->path() / "children"));
            for (pid_t cocuk; cocuklar >> cocuk;)
                if (cagrida_duran(cocuk, numara, kosul)) return true;
        } catch (const std::ios_base::failure&) {
        }
    }
    return false;
}

// An answer typed at a terminal: once the terminal has shown soru, cevap and son (a line end,
// unless the case types something else to end it, Ctrl-C say) are typed. yankisiz tells whether
// the terminal would have echoed nothing of it just then, yanki_geri whether it echoes again once
// the run is over.
struct TerminalCevabi {
    std::string soru;
    std::string cevap;
    std::string son = "\n";
    bool verildi = false;
    bool yankisiz = false;
    bool yanki_geri = false;
};

// The tool as started from an interactive shell: standard input, output and error on a new
// pseudo-terminal that is its controlling terminal, wide enough that no line wraps. What the
// terminal showed comes back in cikti; a run still going after a minute is killed, with status -1
// and the reason in hata.
inline Sonuc terminalde(const std::vector<std::string>& komut, const std::vector<std::string>& args,
                        const std::filesystem::path& dizin, TerminalCevabi* yanit = nullptr) {
    Sonuc sonuc;
    const int ana = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ana < 0 || ::grantpt(ana) != 0 || ::unlockpt(ana) != 0) {
        sonuc.hata = "no pseudo-terminal";
        return sonuc;
    }
    const std::string yan_ad = ::ptsname(ana);
    std::vector<std::string> tum = komut;
    tum.insert(tum.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : tum) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        sinyalleri_sifirla();
        ::setsid();
        const int yan = ::open(yan_ad.c_str(), O_RDWR);
        winsize boyut{};
        boyut.ws_row = 50;
        boyut.ws_col = 1000;
        if (yan < 0 || ::ioctl(yan, TIOCSCTTY, 0) != 0 || ::ioctl(yan, TIOCSWINSZ, &boyut) != 0 ||
            ::chdir(dizin.c_str()) != 0)
            ::_exit(126);
        for (int fd = 0; fd < 3; ++fd) ::dup2(yan, fd);
        if (yan > 2) ::close(yan);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // Until the child has ended and the terminal has hung up or been quiet a moment; a minute
    // at most.
    bool bitti = false, kapandi = false;
    for (int tur = 0; tur < 600 && !(bitti && kapandi); ++tur) {
        int durum = 0;
        if (!bitti && ::waitpid(pid, &durum, WNOHANG) == pid) {
            bitti = true;
            sonuc.durum = WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
        }
        if (kapandi) {
            ::usleep(100'000);
            continue;
        }
        if (yanit != nullptr && !yanit->verildi &&
            sonuc.cikti.find(yanit->soru) != std::string::npos) {
            termios ayar{};
            yanit->yankisiz = ::tcgetattr(ana, &ayar) == 0 && (ayar.c_lflag & ECHO) == 0;
            const std::string satir = yanit->cevap + yanit->son;
            yanit->verildi =
                ::write(ana, satir.data(), satir.size()) == static_cast<ssize_t>(satir.size());
        }
        pollfd bekle{ana, POLLIN, 0};
        if (::poll(&bekle, 1, 100) <= 0) {
            kapandi = bitti;
            continue;
        }
        char tampon[4096];
        const ssize_t n = ::read(ana, tampon, sizeof tampon);
        if (n > 0)
            sonuc.cikti.append(tampon, static_cast<std::size_t>(n));
        else
            kapandi = true;
    }
    if (!bitti) {
        sonuc.durum = -1;
        sonuc.hata = "the tool did not end within a minute";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    termios son_ayar{};
    if (yanit != nullptr)
        yanit->yanki_geri = ::tcgetattr(ana, &son_ayar) == 0 && (son_ayar.c_lflag & ECHO) != 0;
    ::close(ana);
    return sonuc;
}

}  // namespace calistirici
