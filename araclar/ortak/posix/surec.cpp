// The process: its set-up, the ending signals, memory running out, randomness and wiping.
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sistem.h"
#include "temel.h"

namespace {

// Only async-signal-safe calls: the process ends as the signal would have ended it, with no
// temporary file left behind, or where its name cannot go, an empty one.
void sonlanirken_sil(int sinyal) {
    yarim_yaziyi_sil();
    ::signal(sinyal, SIG_DFL);
    ::raise(sinyal);
}

// A core file would hold whatever secret the process had at that moment, and a process that is
// not dumpable cannot be read through /proc or traced by its own user either. Both settings are
// made before a secret exists; a run that cannot make them does not go on.
void dokumleri_kapat() {
    const rlimit sifir{0, 0};
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ::setrlimit(RLIMIT_CORE, &sifir) == 0) return;
    kontrol("bellek dokumu kapatilamadi: " + neden(errno));
}

sigset_t beklemeden_once;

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
    struct sigaction eylem {};
    eylem.sa_handler = sonlanirken_sil;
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

void bellegi_sil(void* p, std::size_t boyut) {
    ::explicit_bzero(p, boyut);
}

void sonlandiranlari_beklet() {
    const sigset_t k = sonlandiranlar();
    ::sigprocmask(SIG_BLOCK, &k, &beklemeden_once);
}

void sonlandiranlari_birak() {
    ::sigprocmask(SIG_SETMASK, &beklemeden_once, nullptr);
}
