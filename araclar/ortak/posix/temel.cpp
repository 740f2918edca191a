// What the POSIX platform units share.
#include "temel.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

std::string neden(int hata_no) {
    return std::strerror(hata_no);
}

Hata dosya_hatasi(std::string_view islem, const std::string& yol, int hata_no) {
    return std::string(islem) + " " + yol + ": " + neden(hata_no);
}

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

namespace {

// Every signal whose default action ends the process, but SIGKILL and SIGSTOP, which nothing
// can catch, and SIGPIPE and SIGXFSZ, which are ignored so that the failed write reports itself.
// The faults are here too: the file goes even when the process dies of its own error.
constexpr int kSonlandiranlar[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS};

}  // namespace

sigset_t sonlandiranlar() {
    sigset_t k;
    ::sigemptyset(&k);
    for (int sinyal : kSonlandiranlar) ::sigaddset(&k, sinyal);
    // The real-time signals end a process too; the C library keeps those below SIGRTMIN.
    for (int sinyal = SIGRTMIN; sinyal <= SIGRTMAX; ++sinyal) ::sigaddset(&k, sinyal);
    return k;
}

namespace {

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

// As many links as the kernel follows in one lookup (MAXSYMLINKS).
constexpr int kEnCokBaglanti = 40;

}  // namespace

Hata baglantilari_coz(const std::string& yol, Varis& varis) {
    varis = {};
    varis.son = yol;
    for (int adim = 0;; ++adim) {
        struct stat st {};
        if (::lstat(varis.son.c_str(), &st) != 0) {
            // A missing last name is the file to make; any other failure is the plain open's.
            if (errno == ENOENT) return {};
            return dosya_hatasi("open", yol, errno);
        }
        if (!S_ISLNK(st.st_mode)) return {};
        if (adim == kEnCokBaglanti) return dosya_hatasi("open", yol, ELOOP);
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
}
