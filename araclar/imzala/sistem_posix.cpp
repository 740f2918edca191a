// POSIX side of the platform unit (Linux).
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sistem.h"

namespace {

std::string neden(int hata_no) {
    return std::strerror(hata_no);
}

Hata dosya_hatasi(std::string_view islem, const std::string& yol, int hata_no) {
    return std::string(islem) + " " + yol + ": " + neden(hata_no);
}

// The temporary file of a write under way, for the signal handler to remove. The path is set
// and cleared with the signals blocked, so the handler sees either a whole path or none.
std::atomic<const char*> silinecek{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Every signal whose default action ends the process, but SIGKILL and SIGSTOP, which nothing
// can catch, and SIGPIPE and SIGXFSZ, which are ignored so that the failed write reports itself.
// The faults are here too: the file goes even when the process dies of its own error.
constexpr int kSonlandiranlar[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS};

sigset_t sonlandiranlar() {
    sigset_t k;
    ::sigemptyset(&k);
    for (int sinyal : kSonlandiranlar) ::sigaddset(&k, sinyal);
    // The real-time signals end a process too; the C library keeps those below SIGRTMIN.
    for (int sinyal = SIGRTMIN; sinyal <= SIGRTMAX; ++sinyal) ::sigaddset(&k, sinyal);
    return k;
}

// Only async-signal-safe calls: the process ends as the signal would have ended it, with no
// temporary file left behind.
void sonlanirken_sil(int sinyal) {
    if (const char* yol = silinecek.load()) ::unlink(yol);
    ::signal(sinyal, SIG_DFL);
    ::raise(sinyal);
}

// Holds the ending signals back while a temporary file comes or goes, so that none arrives
// between the file's creation or removal and the handler learning of it.
class SinyalBeklet {
  public:
    SinyalBeklet() {
        const sigset_t k = sonlandiranlar();
        ::sigprocmask(SIG_BLOCK, &k, &eski_);
    }
    ~SinyalBeklet() { ::sigprocmask(SIG_SETMASK, &eski_, nullptr); }
    SinyalBeklet(const SinyalBeklet&) = delete;
    SinyalBeklet& operator=(const SinyalBeklet&) = delete;

  private:
    sigset_t eski_;
};

// Writes every byte, resuming after short writes and signals; false leaves errno set.
bool hepsini_yaz(int fd, std::string_view metin) {
    while (!metin.empty()) {
        ssize_t n = ::write(fd, metin.data(), metin.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        metin.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string dizini(const std::string& yol) {
    std::size_t bolu = yol.rfind('/');
    return bolu == std::string::npos ? std::string() : yol.substr(0, bolu + 1);
}

// The kernel's rule for links in sticky world-writable directories such as /tmp, kept where the
// tool follows links itself: there a link is trusted only if it is ours or the directory owner's,
// so that nobody can plant one that sends our file somewhere of their choosing.
bool guvenilir_baglanti(const std::string& baglanti, const struct stat& st) {
    const std::string dizin = dizini(baglanti);
    struct stat d {};
    if (::stat(dizin.empty() ? "." : dizin.c_str(), &d) != 0) return false;
    if (!(d.st_mode & S_ISVTX) || !(d.st_mode & S_IWOTH)) return true;
    return st.st_uid == ::geteuid() || st.st_uid == d.st_uid;
}

bool ayni_dugum(const char* yol, const struct stat& st) {
    struct stat diger {};
    return ::stat(yol, &diger) == 0 && diger.st_dev == st.st_dev && diger.st_ino == st.st_ino;
}

// Where a chain of links ends up for a write.
struct Varis {
    enum class Tur {
        ad,           // son: the name a plain open would write through
        tanimlayici,  // numara: one of the process's own open descriptors
        cekirdek,     // another link of /proc: opened as given
    };
    Tur tur = Tur::ad;
    std::string son;
    int numara = -1;
};

// A link of /proc stands for an open file, not for a name: its text may be "pipe:[42]" or end in
// " (deleted)". One of our own descriptors is written as it is open; any other such link is left
// to the kernel.
void cekirdek_baglantisi(const std::string& baglanti, Varis& varis) {
    const std::string dizin = dizini(baglanti);
    struct stat d {};
    if (::stat(dizin.empty() ? "." : dizin.c_str(), &d) != 0) return;
    const bool bizim = ayni_dugum("/proc/self/fd", d) || ayni_dugum("/proc/thread-self/fd", d);
    const std::string ad = baglanti.substr(dizin.size());
    int n = -1;
    const auto [son, hata] = std::from_chars(ad.data(), ad.data() + ad.size(), n);
    if (bizim && hata == std::errc() && son == ad.data() + ad.size() && n >= 0 &&
        ::fcntl(n, F_GETFD) != -1) {
        varis.tur = Varis::Tur::tanimlayici;
        varis.numara = n;
        return;
    }
    varis.tur = Varis::Tur::cekirdek;
}

bool proc_icinde(const std::string& baglanti) {
    const std::string dizin = dizini(baglanti);
    struct statfs fs {};
    return ::statfs(dizin.empty() ? "." : dizin.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Follows a chain of symbolic links to the name that a plain open would write through, so that
// the replacement lands there and the links stay. A dangling link yields its missing target.
Hata baglantilari_coz(const std::string& yol, Varis& varis) {
    varis = {};
    varis.son = yol;
    for (int adim = 0; adim < 40; ++adim) {
        struct stat st {};
        if (::lstat(varis.son.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
        if (!guvenilir_baglanti(varis.son, st)) return dosya_hatasi("open", yol, EACCES);
        if (proc_icinde(varis.son)) {
            cekirdek_baglantisi(varis.son, varis);
            return {};
        }
        std::string hedef(static_cast<std::size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(varis.son.c_str(), hedef.data(), hedef.size());
        if (n < 0) return dosya_hatasi("open", yol, errno);
        hedef.resize(static_cast<std::size_t>(n));
        varis.son = hedef.starts_with('/') ? hedef : dizini(varis.son).append(hedef);
    }
    return dosya_hatasi("open", yol, ELOOP);
}

// The plain write, for targets that cannot be replaced by renaming (devices, pipes).
Hata dogrudan_yaz(const std::string& yol, std::string_view icerik, mode_t kip) {
    int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kip);
    if (fd < 0) return dosya_hatasi("open", yol, errno);
    if (!hepsini_yaz(fd, icerik)) {
        int e = errno;
        ::close(fd);
        return dosya_hatasi("write", yol, e);
    }
    if (::close(fd) != 0) return dosya_hatasi("close", yol, errno);
    return {};
}

// Creates a new file beside son with an unused name; the mode is subject to the umask.
Hata gecici_olustur(const std::string& yol, const std::string& son, mode_t kip, std::string& gecici,
                    int& fd) {
    std::size_t bolu = son.rfind('/');
    // Shortened so that the added dot and suffix never push a long name past the name limit.
    std::string taban = (bolu == std::string::npos ? son : son.substr(bolu + 1)).substr(0, 200);
    for (int deneme = 0; deneme < 100; ++deneme) {
        std::uint8_t r[6];
        if (Hata h = rastgele_doldur(r, sizeof r)) return h;
        char ek[13];
        std::snprintf(ek, sizeof ek, "%02x%02x%02x%02x%02x%02x", r[0], r[1], r[2], r[3], r[4],
                      r[5]);
        gecici = dizini(son) + "." + taban + "." + ek + ".tmp";
        SinyalBeklet beklet;
        fd = ::open(gecici.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kip);
        if (fd >= 0) {
            silinecek = gecici.c_str();
            return {};
        }
        if (errno != EEXIST) return dosya_hatasi("open", yol, errno);
    }
    return dosya_hatasi("open", yol, EEXIST);
}

// Makes the rename itself durable. Some file systems refuse to sync a directory; the new file
// is in place by then, so that is no reason to fail the run.
void dizini_esitle(const std::string& son) {
    std::string dizin = dizini(son);
    int fd = ::open(dizin.empty() ? "." : dizin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A core file would hold whatever secret the process had at that moment, and a process that is
// not dumpable cannot be read through /proc or traced by its own user either. Both settings are
// made before a secret exists; a run that cannot make them does not go on.
void dokumleri_kapat() {
    const rlimit sifir{0, 0};
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ::setrlimit(RLIMIT_CORE, &sifir) == 0) return;
    standart_hataya_yaz("hata: bellek dokumu kapatilamadi: " + neden(errno) + "\n");
    std::exit(1);
}

}  // namespace

// Nothing can be allocated to report this: the line is a constant, and exit runs the wipes that
// the tools registered.
void bellek_yetersiz() {
    std::set_new_handler(nullptr);
    hepsini_yaz(STDERR_FILENO, "hata: bellek yetersiz\n");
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

Hata standart_ciktiya_yaz(std::string_view metin) {
    if (!hepsini_yaz(STDOUT_FILENO, metin)) return dosya_hatasi("write", "/dev/stdout", errno);
    return {};
}

void standart_hataya_yaz(std::string_view metin) {
    hepsini_yaz(STDERR_FILENO, metin);
}

Hata okumaya_ac(const std::string& yol, OkunanDosya& dosya) {
    int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return dosya_hatasi("open", yol, errno);
    // The whole file is read once from start to end: let the kernel read ahead generously.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    dosya.tutamak = fd;
    dosya.yol = yol;
    return {};
}

Hata parca_oku(OkunanDosya& dosya, std::uint8_t* tampon, std::size_t boyut, std::size_t& okunan) {
    std::size_t dolu = 0;
    while (dolu < boyut) {
        ssize_t n = ::read(static_cast<int>(dosya.tutamak), tampon + dolu, boyut - dolu);
        if (n < 0) {
            if (errno == EINTR) continue;
            return dosya_hatasi("read", dosya.yol, errno);
        }
        if (n == 0) break;
        dolu += static_cast<std::size_t>(n);
    }
    okunan = dolu;
    return {};
}

void kapat(OkunanDosya& dosya) {
    if (dosya.tutamak >= 0) ::close(static_cast<int>(dosya.tutamak));
    dosya.tutamak = -1;
}

Hata dosya_yaz(const std::string& yol, std::string_view icerik, Izin izin) {
    Varis varis;
    if (Hata h = baglantilari_coz(yol, varis)) return h;
    if (varis.tur == Varis::Tur::tanimlayici) {
        if (!hepsini_yaz(varis.numara, icerik)) return dosya_hatasi("write", yol, errno);
        return {};
    }
    const mode_t yeni_kip = izin == Izin::gizli ? 0600 : 0644;
    struct stat st {};
    const bool var = ::stat(yol.c_str(), &st) == 0;
    if (varis.tur == Varis::Tur::cekirdek || yol.empty() || yol.ends_with('/') ||
        (var && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
        return dogrudan_yaz(yol, icerik, yeni_kip);
    if (var) {
        // Refuse exactly where the plain write would: a directory, or a file we may not write.
        int fd = ::open(yol.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return dosya_hatasi("open", yol, errno);
        ::close(fd);
    }
    const std::string& son = varis.son;

    std::string gecici;
    int fd = -1;
    if (Hata h = gecici_olustur(yol, son, yeni_kip, gecici, fd)) return h;
    const char* islem = "write";
    bool tamam = hepsini_yaz(fd, icerik);
    if (tamam && var && izin == Izin::acik) tamam = ::fchmod(fd, st.st_mode & 07777) == 0;
    tamam = tamam && ::fsync(fd) == 0;
    int e = errno;
    if (::close(fd) != 0 && tamam) {
        tamam = false;
        e = errno;
        islem = "close";
    }
    {
        SinyalBeklet beklet;
        if (tamam && ::rename(gecici.c_str(), son.c_str()) != 0) {
            tamam = false;
            e = errno;
            islem = "rename";
        }
        if (!tamam) ::unlink(gecici.c_str());
        silinecek = nullptr;
    }
    if (!tamam) return dosya_hatasi(islem, yol, e);
    dizini_esitle(son);
    return {};
}

bool standart_ciktiya_gider(const std::string& yol) {
    Varis varis;
    if (baglantilari_coz(yol, varis) || varis.tur != Varis::Tur::tanimlayici) return false;
    struct stat hedef {
    }, cikti{};
    return varis.numara == STDOUT_FILENO ||
           (::fstat(varis.numara, &hedef) == 0 && ::fstat(STDOUT_FILENO, &cikti) == 0 &&
            hedef.st_dev == cikti.st_dev && hedef.st_ino == cikti.st_ino);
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
