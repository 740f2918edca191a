// The process: its set-up, the ending signals, memory running out, randomness and wiping.
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sistem.h"
#include "temel.h"

namespace {

// A token session's hold on the ending signals: the first that comes while one is open is kept
// for its close, with a bound (kOturumSiniri, or a second signal) after which it ends the run
// anyway, as a module that never returns from a call would otherwise make it wait for ever.
std::atomic<bool> oturumda{false};
std::atomic<int> bekleyen{0};
constexpr long kOturumSiniri = 5;  // seconds
timer_t oturum_saati{};
bool saat_var = false;

// The bound's timer signals with a real-time signal of its own.
int sure_sinyali() {
    return SIGRTMAX;
}

// A fault comes back as soon as its handler returns: it is never held.
bool hata_sinyali(int sinyal) {
    return sinyal == SIGSEGV || sinyal == SIGBUS || sinyal == SIGILL || sinyal == SIGFPE ||
           sinyal == SIGTRAP || sinyal == SIGSYS || sinyal == SIGABRT;
}

// Only async-signal-safe calls: the process ends as the signal would have ended it, with the
// terminal given back and no temporary file left behind, or where its name cannot go, an empty
// one.
void sonlan(int sinyal) {
    istemi_geri_ver();
    yarim_yaziyi_sil();
    ::signal(sinyal, SIG_DFL);
    ::raise(sinyal);
}

void sonlanirken_sil(int sinyal) {
    if (oturumda.load() && !hata_sinyali(sinyal)) {
        int ilk = 0;
        if (bekleyen.compare_exchange_strong(ilk, sinyal)) {
            const itimerspec sure{{0, 0}, {kOturumSiniri, 0}};
            if (saat_var && ::timer_settime(oturum_saati, 0, &sure, nullptr) == 0) return;
        } else {
            sinyal = ilk;
        }
    }
    sonlan(sinyal);
}

// The session's bound has passed with a signal held: the run ends as that signal would end it.
// The same signal from anyone else is what it would be without a session.
void sure_doldu(int sinyal, siginfo_t* bilgi, void*) {
    if (bilgi != nullptr && bilgi->si_code == SI_TIMER) {
        if (const int ilk = bekleyen.load(); ilk != 0) sonlan(ilk);
        return;
    }
    sonlanirken_sil(sinyal);
}

// A core file would hold whatever secret the process had at that moment, and a process that is
// not dumpable cannot be read through /proc or traced by its own user either. Both settings are
// made before a secret exists; a run that cannot make them does not go on.
void dokumleri_kapat() {
    const rlimit sifir{0, 0};
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ::setrlimit(RLIMIT_CORE, &sifir) == 0) return;
    kontrol("bellek dokumu kapatilamadi: " + neden(errno));
}

}  // namespace

// Nothing can be allocated to report this: the line is a constant, and exit runs the wipes that
// the tools registered.
void bellek_yetersiz() {
    std::set_new_handler(nullptr);
    static constexpr auto kSatir = sabit_hata("bellek yetersiz\n");
    hepsini_yaz(STDERR_FILENO, {kSatir.data(), kSatir.size()});
    std::exit(1);
}

void konsol_hazirla() {
    dokumleri_kapat();
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    std::set_new_handler(bellek_yetersiz);
    // A signal that the caller set to be ignored (nohup, a background job) stays ignored.
    // The handler returns only for a signal a token session holds: the module's calls then go on
    // as if it had not come.
    struct sigaction eylem {};
    eylem.sa_handler = sonlanirken_sil;
    eylem.sa_flags = SA_RESTART;
    eylem.sa_mask = sonlandiranlar();
    for (int sinyal = 1; sinyal < NSIG; ++sinyal) {
        struct sigaction eski {};
        if (::sigismember(&eylem.sa_mask, sinyal) == 1 &&
            ::sigaction(sinyal, nullptr, &eski) == 0 && eski.sa_handler != SIG_IGN)
            ::sigaction(sinyal, &eylem, nullptr);
    }
}

Hata tanimlayici_alinabilir() {
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0) return neden(errno);
    ::close(fd);
    return {};
}

std::vector<std::string> argumanlar(int argc, char** argv) {
    return {argv, argv + argc};
}

Hata rastgele_doldur(std::uint8_t* tampon, std::size_t boyut) {
    while (boyut > 0) {
        ssize_t n = ::getrandom(tampon, boyut, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return "getrandom: " + neden(errno);
        }
        tampon += n;
        boyut -= static_cast<std::size_t>(n);
    }
    return {};
}

void bellegi_kilitle(const void* p, std::size_t boyut) {
    if (boyut > 0) (void)::mlock(p, boyut);
}

void bellegi_sil(void* p, std::size_t boyut) {
    ::explicit_bzero(p, boyut);
}

// The signals are caught, not blocked: a module's own threads would otherwise take them, and a
// call that never returns would keep them for ever. The timer's signal is taken whatever the
// caller left it set to, the handler telling the timer's from anyone else's; where no timer can
// be had, a signal ends the run as it comes.
void sonlandiranlari_beklet() {
    if (!saat_var) {
        struct sigaction eski {};
        ::sigaction(sure_sinyali(), nullptr, &eski);
        struct sigaction eylem {};
        eylem.sa_sigaction = sure_doldu;
        eylem.sa_flags = SA_SIGINFO | SA_RESTART;
        eylem.sa_mask = sonlandiranlar();
        sigevent olay{};
        olay.sigev_notify = SIGEV_SIGNAL;
        olay.sigev_signo = sure_sinyali();
        // A mask the caller left would keep the timer's signal from ever coming.
        sigset_t k;
        ::sigemptyset(&k);
        ::sigaddset(&k, sure_sinyali());
        saat_var = eski.sa_handler != SIG_IGN &&
                   ::sigaction(sure_sinyali(), &eylem, nullptr) == 0 &&
                   ::sigprocmask(SIG_UNBLOCK, &k, nullptr) == 0 &&
                   ::timer_create(CLOCK_MONOTONIC, &olay, &oturum_saati) == 0;
    }
    bekleyen = 0;
    oturumda = true;
}

void sonlandiranlari_birak() {
    oturumda = false;
    if (saat_var) {
        const itimerspec dur{};
        ::timer_settime(oturum_saati, 0, &dur, nullptr);
    }
    if (const int sinyal = bekleyen.exchange(0); sinyal != 0) sonlan(sinyal);
}

bool sonlandiran_bekliyor() {
    return bekleyen.load() != 0;
}
