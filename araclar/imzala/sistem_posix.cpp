// POSIX side of the platform unit (Linux).
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/auxv.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <thread>

#include "metin.h"
#include "sistem.h"

namespace {

std::string neden(int hata_no) {
    return std::strerror(hata_no);
}

Hata dosya_hatasi(std::string_view islem, const std::string& yol, int hata_no) {
    return std::string(islem) + " " + yol + ": " + neden(hata_no);
}

// A temporary file by its folder and its name there, so that no path to it is ever longer than
// the target's own; its descriptor while it is open, and what it is, so that a name reopened to
// wipe it is known to be still ours.
struct Gecici {
    int dizin = -1;
    std::string ad;
    std::atomic<int> fd{-1};
    dev_t aygit = 0;
    ino_t dugum = 0;
};

// The temporary file of a write under way, for the signal handler to remove. It is set and
// cleared with the signals blocked, so the handler sees either a whole file or none.
std::atomic<const Gecici*> silinecek{nullptr};
static_assert(std::atomic<const Gecici*>::is_always_lock_free);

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

// A file that cannot be removed must still hold nothing: its bytes are overwritten with zeros
// and synced, so that the blocks it gives back do not keep them either, then it is cut to nothing.
// Whether it holds nothing now. Only async-signal-safe calls.
bool icerigi_sil(int fd, off_t boyut) {
    static const char sifirlar[4096] = {};
    for (off_t konum = 0; konum < boyut;) {
        const auto parca = static_cast<std::size_t>(
            std::min<off_t>(boyut - konum, static_cast<off_t>(sizeof sifirlar)));
        const ssize_t n = ::pwrite(fd, sifirlar, parca, konum);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        konum += n;
    }
    ::fdatasync(fd);
    return ::ftruncate(fd, 0) == 0;
}

// A failed write's temporary file: first its content, through its descriptor while that is open,
// otherwise through its name reopened, never followed and only if it is still the file made;
// then its name, which an append-only folder keeps. Only async-signal-safe calls.
void gecici_sil(const Gecici& g) {
    int fd = g.fd.load();
    const bool yeniden = fd < 0;
    if (yeniden)
        fd = ::openat(g.dizin, g.ad.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == g.aygit && st.st_ino == g.dugum)
        icerigi_sil(fd, st.st_size);
    if (yeniden && fd >= 0) ::close(fd);
    ::unlinkat(g.dizin, g.ad.c_str(), 0);
}

// Only async-signal-safe calls: the process ends as the signal would have ended it, with no
// temporary file left behind, or where its name cannot go, an empty one.
void sonlanirken_sil(int sinyal) {
    if (const Gecici* g = silinecek.load()) gecici_sil(*g);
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

// As many links as the kernel follows in one lookup (MAXSYMLINKS).
constexpr int kEnCokBaglanti = 40;

// Follows a chain of symbolic links to the name that a plain open would write through, so that
// the replacement lands there and the links stay. A dangling link yields its missing target.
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

// The folder a file is written in, open for the whole write: the temporary file is made, renamed
// and removed relative to it, and it is synced once the new name is in place.
class Klasor {
  public:
    Klasor() = default;
    ~Klasor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Klasor(const Klasor&) = delete;
    Klasor& operator=(const Klasor&) = delete;

    // A folder we may search but not list cannot be opened for reading; it is still written in.
    Hata ac(const std::string& yol, const std::string& son) {
        const std::string dizin = dizini(son);
        const char* ad = dizin.empty() ? "." : dizin.c_str();
        fd_ = ::open(ad, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0 && errno == EACCES) fd_ = ::open(ad, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return dosya_hatasi("open", yol, errno);
        return {};
    }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// Creates a new file beside the target, named ad in the folder, with an unused name; the mode is
// subject to the umask.
Hata gecici_olustur(const std::string& yol, int dizin, const std::string& ad, mode_t kip,
                    Gecici& gecici, int& fd) {
    // Shortened so that the added dot and suffix never push a long name past the name limit.
    const std::string taban = ad.substr(0, 200);
    gecici.dizin = dizin;
    for (int deneme = 0; deneme < 100; ++deneme) {
        if (Hata h = gecici_ad(taban, gecici.ad)) return h;
        SinyalBeklet beklet;
        fd = ::openat(dizin, gecici.ad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kip);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0) {
                gecici.aygit = st.st_dev;
                gecici.dugum = st.st_ino;
            }
            gecici.fd = fd;
            silinecek = &gecici;
            return {};
        }
        if (errno != EEXIST) return dosya_hatasi("open", yol, errno);
    }
    return dosya_hatasi("open", yol, EEXIST);
}

// A name longer than its file system allows: the temporary name is shortened, so only this check
// gives the plain open's answer.
Hata ad_sigar(const std::string& yol, int dizin, const std::string& ad) {
    const long sinir = ::fpathconf(dizin, _PC_NAME_MAX);
    if (sinir > 0 && ad.size() > static_cast<std::size_t>(sinir))
        return dosya_hatasi("open", yol, ENAMETOOLONG);
    return {};
}

bool sahip_yetkisi_var() {
    __user_cap_header_struct bas{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct veri[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capget, &bas, veri) == 0 &&
           (veri[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// In a sticky folder only the owner of a file or of the folder may rename another file over it,
// though anyone it lets may write it. Found before anything is written, not at the rename.
Hata yapiskan_engeli(const std::string& yol, int dizin, const struct stat& dosya) {
    struct stat d {};
    if (::fstat(dizin, &d) != 0 || !(d.st_mode & S_ISVTX)) return {};
    const uid_t ben = ::geteuid();
    if (dosya.st_uid == ben || d.st_uid == ben || sahip_yetkisi_var()) return {};
    return yol + ": yapiskan bitli klasorde baska kullanicinin dosyasi; yerine yenisi konamaz";
}

// In an append-only or immutable folder nothing made can be renamed or removed again: the
// temporary file, and the seed in it, would stay for good. Refused as the system refuses a
// change there, before anything is made. The flags are read as attributes, which need no read
// access to the folder (it may be open only for searching); a file system that does not report
// them has no such folder.
Hata degismez_klasor(const std::string& yol, int dizin) {
    struct statx nitelik {};
    if (::statx(dizin, "", AT_EMPTY_PATH, 0, &nitelik) != 0) return {};
    const std::uint64_t kalici = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    if (nitelik.stx_attributes_mask & nitelik.stx_attributes & kalici)
        return dosya_hatasi("open", yol, EPERM);
    return {};
}

// An existing file's bits for the new one. A file system that keeps no bits (a FUSE or network
// mount refusing every mode change) has none to lose, so its refusal is no failure, and bits
// already right are not set again.
bool kipi_ver(int fd, mode_t kip) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) == kip) return true;
    if (::fchmod(fd, kip) == 0) return true;
    static_assert(ENOTSUP == EOPNOTSUPP);
    return errno == EPERM || errno == ENOTSUP || errno == ENOSYS;
}

// Whether a rename that must not replace failed because the file system has no such rename,
// rather than because it refused this one (a name there, a folder that keeps its names).
bool yerine_koymama_yok(int hata_no) {
    static_assert(ENOTSUP == EOPNOTSUPP);
    return hata_no == EINVAL || hata_no == ENOSYS || hata_no == ENOTSUP;
}

// Whether a name made in the folder can be removed again, shown on a name of the new file's own:
// a folder that keeps its names (append-only behind a FUSE mount, which hides the flag) would
// keep the key's name too, and removing it through a shared file wipes the key's content with it.
bool ad_silinebilir(int dizin, const std::string& gecici, const std::string& ad,
                    const char*& islem) {
    std::string deneme;
    islem = "link";
    if (gecici_ad(ad.substr(0, 200), deneme)) {
        errno = EEXIST;
        return false;
    }
    if (::linkat(dizin, gecici.c_str(), dizin, deneme.c_str(), 0) != 0) return false;
    islem = "unlink";
    return ::unlinkat(dizin, deneme.c_str(), 0) == 0;
}

// The last step for a write that must not replace. Where the file system cannot rename without
// replacing, a second name is made for the new file, which fails alike on any file there; it is
// made only where names can go again, so that a failure leaves nothing at the target's name.
// islem names the step that failed.
bool yerine_koymadan_ad_ver(int dizin, const std::string& gecici, const std::string& ad,
                            const char*& islem) {
    islem = "rename";
    if (::renameat2(dizin, gecici.c_str(), dizin, ad.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (!yerine_koymama_yok(errno) || !ad_silinebilir(dizin, gecici, ad, islem)) return false;
    islem = "link";
    if (::linkat(dizin, gecici.c_str(), dizin, ad.c_str(), 0) != 0) return false;
    islem = "unlink";
    if (::unlinkat(dizin, gecici.c_str(), 0) == 0) return true;
    // The folder changed under the run: the new name goes, and the file is wiped.
    const int e = errno;
    ::unlinkat(dizin, ad.c_str(), 0);
    errno = e;
    return false;
}

bool ayni_dugum(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An empty file found at the start counts as no file, for every run that found it: the first to
// lock it takes its place, and the others, once it is unlocked, find a key there instead. The
// wait is made before the new file exists and before the signals are held back, so that a run
// ended while it waits, by any signal, leaves nothing behind.
class BosDosya {
  public:
    BosDosya() = default;
    ~BosDosya() {
        if (fd_ >= 0) ::close(fd_);
    }
    BosDosya(const BosDosya&) = delete;
    BosDosya& operator=(const BosDosya&) = delete;

    // What is at the name now, locked. Nothing there (or a link) leaves the name to a rename that
    // does not replace. Where the file system has no locks, the checks of yerine_gec still hold.
    // A lock that another program keeps past kKilitSuresi fails the run.
    Hata kilitle(int dizin, const std::string& ad, const std::string& yol) {
        fd_ =
            ::openat(dizin, ad.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        const auto son = std::chrono::steady_clock::now() + kKilitSuresi;
        for (Kilit kilit; fd_ >= 0 && (kilit = kilit_al()) != Kilit::alindi;) {
            if (kilit == Kilit::yok) return {};
            if (baskasi_geldi(dizin, ad)) return dosya_hatasi("open", yol, EEXIST);
            if (std::chrono::steady_clock::now() >= son) return kilitli_tutuluyor(yol);
            std::this_thread::sleep_for(kKilitAraligi);
        }
        return {};
    }
    bool var() const { return fd_ >= 0; }

    // The new file changes places with the empty one in one step, so that nothing is ever missing
    // at the name; what came out is checked afterwards, since a writer may have filled the file
    // meanwhile, and then it goes back. Without the exchange, the lock alone keeps other runs out.
    bool yerine_gec(int dizin, const std::string& gecici, const std::string& ad) const {
        struct stat bos {
        }, yoldaki{}, cikan{};
        if (::fstat(fd_, &bos) != 0 ||
            ::fstatat(dizin, ad.c_str(), &yoldaki, AT_SYMLINK_NOFOLLOW) != 0 ||
            !ayni_dugum(bos, yoldaki) || bos.st_size != 0) {
            errno = EEXIST;
            return false;
        }
        const char* g = gecici.c_str();
        if (::renameat2(dizin, g, dizin, ad.c_str(), RENAME_EXCHANGE) != 0) {
            if (errno != EINVAL && errno != ENOSYS) return false;
            return ::renameat(dizin, g, dizin, ad.c_str()) == 0;
        }
        if (::fstatat(dizin, g, &cikan, AT_SYMLINK_NOFOLLOW) == 0 && ayni_dugum(cikan, bos) &&
            ::fstat(fd_, &cikan) == 0 && cikan.st_size == 0) {
            ::unlinkat(dizin, g, 0);
            return true;
        }
        // Should even that fail, the new key stays at the name with its public key shown, and
        // what the writer wrote stays under the temporary name.
        if (::renameat2(dizin, g, dizin, ad.c_str(), RENAME_EXCHANGE) != 0) return true;
        errno = EEXIST;
        return false;
    }

  private:
    enum class Kilit { alindi, tutuluyor, yok };

    // Both kinds of lock a program may hold on the file: flock(2)'s, and the record locks of
    // fcntl(2) and lockf(3), which the kernel keeps apart. The record lock belongs to this open
    // file, not to the process, so that no other close of the file lets it go. A file system
    // without either kind gives no lock, and the checks of yerine_gec still hold.
    Kilit kilit_al() const {
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
            return errno == EWOULDBLOCK || errno == EINTR ? Kilit::tutuluyor : Kilit::yok;
        struct flock kayit {};
        kayit.l_type = F_WRLCK;
        kayit.l_whence = SEEK_SET;
        if (::fcntl(fd_, F_OFD_SETLK, &kayit) == 0) return Kilit::alindi;
        const int e = errno;
        ::flock(fd_, LOCK_UN);
        return e == EAGAIN || e == EACCES || e == EINTR ? Kilit::tutuluyor : Kilit::yok;
    }

    // Whether the file locked is no longer the empty one at the name: another run's key has taken
    // its place, or a writer filled it, so that waiting longer is for nothing.
    bool baskasi_geldi(int dizin, const std::string& ad) const {
        struct stat bos {
        }, yoldaki{};
        if (::fstat(fd_, &bos) != 0) return false;
        return bos.st_size != 0 ||
               (::fstatat(dizin, ad.c_str(), &yoldaki, AT_SYMLINK_NOFOLLOW) == 0 &&
                !ayni_dugum(bos, yoldaki));
    }

    int fd_ = -1;
};

// A core file would hold whatever secret the process had at that moment, and a process that is
// not dumpable cannot be read through /proc or traced by its own user either. Both settings are
// made before a secret exists; a run that cannot make them does not go on.
void dokumleri_kapat() {
    const rlimit sifir{0, 0};
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ::setrlimit(RLIMIT_CORE, &sifir) == 0) return;
    kontrol("bellek dokumu kapatilamadi: " + neden(errno));
}

std::int64_t nanosaniye(const struct statx_timestamp& t) {
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// A file of /proc or /sys is made as it is read: its size says nothing of what it holds. The
// attributes are asked of the file system itself: a FUSE or network mount's kernel cache may
// still hold older ones, which would differ from the next fresh answer for a file nobody wrote.
DosyaIzi dosya_izi(int fd) {
    struct statx st {};
    struct statfs fs {};
    const unsigned istenen = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, istenen, &st) != 0 ||
        (st.stx_mask & istenen) != istenen || !S_ISREG(st.stx_mode) || ::fstatfs(fd, &fs) != 0 ||
        fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC)
        return {};
    return {.duz = true,
            .aygit = makedev(st.stx_dev_major, st.stx_dev_minor),
            .dugum = {st.stx_ino, 0},
            .boyut = st.stx_size,
            .yazma = nanosaniye(st.stx_mtime),
            .degisim = nanosaniye(st.stx_ctime)};
}

// The file systems whose refusal of a read lease means only that some process holds the file
// open for writing: the kernel's own lease table decides there. A network client refuses one
// whenever its server has granted it no delegation or oplock (NFSv4, SMB/CIFS), which says
// nothing of writers; so may any file system that answers leases itself (9p, Ceph, FUSE), and
// one not shown here to answer as these do is counted among those.
bool kira_reddi_yazan_demek(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

// Whether another process holds the file open for writing, a writable shared mapping included:
// then no read lease can be had. Stores into a mapped page that is already dirty move neither
// time, so only this tells such a writer. The lease is let go at once, so a writer's open is
// never held back; one that comes in that instant breaks it with a signal, set here to one whose
// default is to be ignored, since SIGIO's would end the run. Another user's file (without
// CAP_LEASE), file systems without leases and those whose refusal has other causes give no
// answer, and the times alone decide.
enum class Yazan { yok, var, bilinmez };
Yazan yazan_yoklamasi(int fd) {
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
        return errno == EAGAIN && kira_reddi_yazan_demek(fd) ? Yazan::var : Yazan::bilinmez;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return Yazan::yok;
}

// The change time moves with every write and truncation, also when the writer sets the
// modification time back (cp -p); the size catches a rewrite within one tick of the clock that
// stamps them, the path's node a new file renamed into place, and the lease a writer through a
// mapping, which moves neither time.
bool tek_surum_okundu(const OkunanDosya& dosya) {
    if (!dosya.ilk.duz) return true;
    const int fd = static_cast<int>(dosya.tutamak);
    const DosyaIzi son = dosya_izi(fd);
    struct stat yoldaki {};
    return son == dosya.ilk && dosya.toplam == son.boyut &&
           ::stat(dosya.yol.c_str(), &yoldaki) == 0 && yoldaki.st_dev == son.aygit &&
           yoldaki.st_ino == son.dugum[0] && (!dosya.yoklanir || yazan_yoklamasi(fd) == Yazan::yok);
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
    dosya.ilk = dosya_izi(fd);
    dosya.toplam = 0;
    dosya.yoklanir = false;
    if (!dosya.ilk.duz || ::fcntl(fd, F_SETSIG, SIGURG) != 0) return {};
    const Yazan yazan = yazan_yoklamasi(fd);
    if (yazan == Yazan::var) {
        kapat(dosya);
        return okurken_degisti(yol);
    }
    dosya.yoklanir = yazan == Yazan::yok;
    return {};
}

Hata parca_oku(OkunanDosya& dosya, const SayfaTamponu& tampon, std::size_t& okunan) {
    ssize_t n;
    do {
        n = ::read(static_cast<int>(dosya.tutamak), tampon.veri(), tampon.boyut());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return dosya_hatasi("read", dosya.yol, errno);
    okunan = static_cast<std::size_t>(n);
    dosya.toplam += okunan;
    if (okunan == 0 && !tek_surum_okundu(dosya)) return okurken_degisti(dosya.yol);
    return {};
}

void kapat(OkunanDosya& dosya) {
    if (dosya.tutamak >= 0) ::close(static_cast<int>(dosya.tutamak));
    dosya.tutamak = -1;
}

Hata dosya_yaz(const std::string& yol, std::string_view icerik, Izin izin, Varolan varolan) {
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
    const std::string& son = varis.son;
    Klasor klasor;
    if (Hata h = klasor.ac(yol, son)) return h;
    const std::string ad = son.substr(dizini(son).size());
    if (Hata h = ad_sigar(yol, klasor.fd(), ad)) return h;
    if (var) {
        // Refuse exactly where the plain write would: a directory, a file we may not write, or
        // another's file in a sticky world-writable folder where the system protects it so.
        int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, yeni_kip);
        if (fd < 0) return dosya_hatasi("open", yol, errno);
        ::close(fd);
        if (varolan == Varolan::korunur && st.st_size > 0) return dosya_hatasi("open", yol, EEXIST);
        if (Hata h = yapiskan_engeli(yol, klasor.fd(), st)) return h;
    }
    const bool yerine_konur = varolan == Varolan::yenilenir;
    if (Hata h = degismez_klasor(yol, klasor.fd())) return h;
    BosDosya bos;
    if (!yerine_konur && var)
        if (Hata h = bos.kilitle(klasor.fd(), ad, yol)) return h;

    Gecici gecici;
    int fd = -1;
    if (Hata h = gecici_olustur(yol, klasor.fd(), ad, yeni_kip, gecici, fd)) return h;
    const char* islem = "write";
    bool tamam = hepsini_yaz(fd, icerik);
    if (tamam && var && izin == Izin::acik && !kipi_ver(fd, st.st_mode & 07777)) {
        tamam = false;
        islem = "chmod";
    }
    if (tamam && ::fsync(fd) != 0) {
        tamam = false;
        islem = "fsync";
    }
    int e = errno;
    // A failed write keeps its descriptor until the file is wiped through it.
    if (tamam) {
        gecici.fd = -1;
        if (::close(fd) != 0) {
            tamam = false;
            e = errno;
            islem = "close";
        }
    }
    {
        SinyalBeklet beklet;
        const char* g = gecici.ad.c_str();
        const char* adim = "rename";
        if (tamam && !(yerine_konur ? ::renameat(klasor.fd(), g, klasor.fd(), ad.c_str()) == 0
                       : bos.var()  ? bos.yerine_gec(klasor.fd(), gecici.ad, ad)
                                    : yerine_koymadan_ad_ver(klasor.fd(), gecici.ad, ad, adim))) {
            tamam = false;
            e = errno;
            islem = adim;
        }
        if (!tamam) gecici_sil(gecici);
        silinecek = nullptr;
    }
    if (gecici.fd >= 0) ::close(fd);
    if (!tamam) return dosya_hatasi(islem, yol, e);
    // Makes the rename itself durable. Some file systems refuse to sync a folder; the new file
    // is in place by then, so that is no reason to fail the run.
    ::fsync(klasor.fd());
    return {};
}

bool dolu_dosya(const std::string& yol) {
    Varis varis;
    struct stat st {};
    return !baglantilari_coz(yol, varis) && varis.tur != Varis::Tur::tanimlayici &&
           ::stat(yol.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool ayni_dosya(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool standart_ciktiya_gider(const std::string& yol) {
    Varis varis;
    if (!baglantilari_coz(yol, varis) && varis.tur == Varis::Tur::tanimlayici &&
        varis.numara == STDOUT_FILENO)
        return true;
    struct stat hedef {
    }, cikti{};
    if (::stat(yol.c_str(), &hedef) != 0 || ::fstat(STDOUT_FILENO, &cikti) != 0) return false;
    // A terminal is one device however many nodes name it; /dev/tty is whichever terminal
    // controls the session, and standard output may be that one. Other devices keep nothing
    // that two texts could run together in.
    if (S_ISCHR(hedef.st_mode) || S_ISCHR(cikti.st_mode)) {
        if (!S_ISCHR(hedef.st_mode) || !::isatty(STDOUT_FILENO)) return false;
        return hedef.st_rdev == cikti.st_rdev ||
               (hedef.st_rdev == makedev(5, 0) && ::tcgetsid(STDOUT_FILENO) != -1);
    }
    return hedef.st_dev == cikti.st_dev && hedef.st_ino == cikti.st_ino;
}

int standart_akis(const std::string& yol) {
    if (const int ad = standart_akis_adi(yol); ad >= 0) return ad;
    Varis varis;
    if (baglantilari_coz(yol, varis) || varis.tur != Varis::Tur::tanimlayici || varis.numara > 2)
        return -1;
    return varis.numara;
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

namespace {

// Waits until the socket is ready for what olay asks, or the connection's time is up.
Hata ajani_bekle(const AjanBaglantisi& baglanti, short olay) {
    for (;;) {
        const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(
            baglanti.son_an - std::chrono::steady_clock::now());
        if (kalan.count() <= 0)
            return "ssh-agent " + std::to_string(kAjanSuresi.count()) + " saniyede cevap vermedi";
        pollfd p{static_cast<int>(baglanti.tutamak), olay, 0};
        const int n = ::poll(&p, 1, static_cast<int>(kalan.count()));
        if (n > 0) return {};
        if (n < 0 && errno != EINTR) return "ssh-agent: poll: " + neden(errno);
    }
}

}  // namespace

Hata ajana_baglan(AjanBaglantisi& baglanti) {
    const char* yol = std::getenv("SSH_AUTH_SOCK");
    if (yol == nullptr || *yol == '\0') return "ssh-agent: SSH_AUTH_SOCK tanimli degil";
    sockaddr_un adres{};
    adres.sun_family = AF_UNIX;
    const std::size_t uzunluk = std::strlen(yol);
    if (uzunluk >= sizeof adres.sun_path)
        return std::string("ssh-agent: SSH_AUTH_SOCK fazla uzun: ") + yol;
    std::memcpy(adres.sun_path, yol, uzunluk + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return "ssh-agent: socket: " + neden(errno);
    baglanti.tutamak = fd;
    baglanti.son_an = std::chrono::steady_clock::now() + kAjanSuresi;
    // A local socket connects at once or not at all: EAGAIN is an agent whose queue of
    // connections waiting to be accepted is full, and only trying again, as a blocking connect
    // would wait, gets in once it takes one.
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&adres), sizeof adres) != 0) {
        const int hata_no = errno;
        if (hata_no == EINTR) continue;
        const bool dolu = hata_no == EAGAIN;
        if (!dolu || std::chrono::steady_clock::now() >= baglanti.son_an) {
            kapat(baglanti);
            if (dolu)
                return "ssh-agent: connect " + std::string(yol) + ": ajan " +
                       std::to_string(kAjanSuresi.count()) +
                       " saniyede baglantiyi kabul etmedi (bekleyen baglanti kuyrugu dolu)";
            return "ssh-agent: " + *dosya_hatasi("connect", yol, hata_no);
        }
        ::usleep(10'000);
    }
    return {};
}

Hata ajana_yaz(AjanBaglantisi& baglanti, std::string_view ileti) {
    // The limit is each request's: a run that reads a slow plugin between two requests is no
    // agent's fault.
    baglanti.son_an = std::chrono::steady_clock::now() + kAjanSuresi;
    while (!ileti.empty()) {
        if (Hata h = ajani_bekle(baglanti, POLLOUT)) return h;
        const ssize_t n =
            ::send(static_cast<int>(baglanti.tutamak), ileti.data(), ileti.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return "ssh-agent: send: " + neden(errno);
        ileti.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Hata ajandan_oku(AjanBaglantisi& baglanti, std::uint8_t* tampon, std::size_t boyut) {
    while (boyut > 0) {
        if (Hata h = ajani_bekle(baglanti, POLLIN)) return h;
        const ssize_t n = ::recv(static_cast<int>(baglanti.tutamak), tampon, boyut, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return "ssh-agent: recv: " + neden(errno);
        if (n == 0) return "ssh-agent baglantiyi cevap bitmeden kapatti";
        tampon += n;
        boyut -= static_cast<std::size_t>(n);
    }
    return {};
}

void kapat(AjanBaglantisi& baglanti) {
    if (baglanti.tutamak >= 0) ::close(static_cast<int>(baglanti.tutamak));
    baglanti.tutamak = -1;
}

namespace {

// Debian's p11-kit: the library is also the proxy module that reaches every registered module.
constexpr const char* kP11KitVekili = "libp11-kit.so.0";
constexpr const char* kP11KitModulDizini = "/usr/lib/x86_64-linux-gnu/pkcs11/";
constexpr const char* kP11KitKayitlari[] = {"/etc/pkcs11/modules/", "/usr/share/p11-kit/modules/"};

// Tools linked statically carry their own C library, and a module built against the shared one
// cannot be loaded into them. Such a program has no interpreter in its program headers.
bool statik_bagli() {
    // The auxiliary vector gives the headers' address as an integer.
    const auto* baslik = reinterpret_cast<const ElfW(Phdr)*>(  // NOLINT(performance-no-int-to-ptr)
        ::getauxval(AT_PHDR));
    const unsigned long sayi = ::getauxval(AT_PHNUM);
    for (unsigned long i = 0; baslik != nullptr && i < sayi; ++i)
        if (baslik[i].p_type == PT_INTERP) return false;
    return true;
}

std::string modul_satiri(const std::string& dosya) {
    std::ifstream f(dosya);
    for (std::string satir; std::getline(f, satir);)
        if (satir.starts_with("module:")) return std::string(kirp(satir.substr(7)));
    return {};
}

}  // namespace

Hata adli_modul(const std::string& ad, std::string& yol) {
    if (ad.empty() || ad.find('/') != std::string::npos || ad.starts_with("."))
        return "pkcs11: modul adi gecersiz: " + ad;
    for (const char* dizin : kP11KitKayitlari) {
        const std::string modul = modul_satiri(dizin + ad + ".module");
        if (modul.empty()) continue;
        yol = modul.starts_with("/") ? modul : kP11KitModulDizini + modul;
        return {};
    }
    return "pkcs11: p11-kit'te kayitli modul yok: " + ad;
}

Hata modul_yukle(const std::string& yol, Modul& modul, void*& islev) {
    if (statik_bagli())
        return "pkcs11: bu statik derleme PKCS#11 modulu yukleyemez; Debian paketindeki imzala "
               "ve dogrula yukler";
    const std::string ad = yol.empty() ? kP11KitVekili : yol;
    modul.tutamak = ::dlopen(ad.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (modul.tutamak == nullptr) {
        const char* neden_metni = ::dlerror();
        return "pkcs11: modul yuklenemedi: " + ad + ": " + (neden_metni ? neden_metni : "?");
    }
    islev = ::dlsym(modul.tutamak, "C_GetFunctionList");
    if (islev == nullptr) {
        modul_birak(modul);
        return "pkcs11: modulde C_GetFunctionList yok: " + ad;
    }
    return {};
}

// The module stays mapped: what it registered to run at exit (its crypto library's clean-up, say)
// would otherwise point nowhere when the run ends.
void modul_birak(Modul& modul) {
    modul.tutamak = nullptr;
}

namespace {
sigset_t beklemeden_once;
}

void sonlandiranlari_beklet() {
    const sigset_t k = sonlandiranlar();
    ::sigprocmask(SIG_BLOCK, &k, &beklemeden_once);
}

void sonlandiranlari_birak() {
    ::sigprocmask(SIG_SETMASK, &beklemeden_once, nullptr);
}

Hata terminalden_gizli_oku(std::string_view soru, std::string& cevap) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "PIN icin terminal yok: " + neden(errno);
    termios eski{};
    if (::tcgetattr(fd, &eski) != 0) {
        ::close(fd);
        return "PIN icin terminal yok: " + neden(errno);
    }
    // Ctrl-C and Ctrl-\ are read as characters, so that the terminal gets its echo back before
    // they end the run as their signals would.
    termios yeni = eski;
    yeni.c_lflag &= ~static_cast<tcflag_t>(ECHO | ISIG);
    Hata h;
    // Echo goes off before the prompt shows: a PIN typed or pasted the moment it shows would
    // otherwise be echoed, then thrown away with the type-ahead.
    if (::tcsetattr(fd, TCSAFLUSH, &yeni) != 0 || !hepsini_yaz(fd, soru))
        h = "PIN okunamadi: " + neden(errno);
    // Room for the longest PIN taken at once: a growing string would leave copies of the first
    // characters behind in the blocks it outgrew, where no wipe reaches them.
    cevap.clear();
    cevap.reserve(256);
    int sinyal = 0;
    for (char c = 0; !h && sinyal == 0; c = 0) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) h = "PIN okunamadi: " + neden(errno);
        if (n <= 0 || c == '\n' || c == '\r') break;
        if (c == static_cast<char>(eski.c_cc[VINTR]))
            sinyal = SIGINT;
        else if (c == static_cast<char>(eski.c_cc[VQUIT]))
            sinyal = SIGQUIT;
        else if (cevap.size() >= 256)
            h = "PIN fazla uzun";
        else
            cevap.push_back(c);
    }
    ::tcsetattr(fd, TCSAFLUSH, &eski);
    hepsini_yaz(fd, "\n");
    ::close(fd);
    if (sinyal != 0) {
        bellegi_sil(cevap.data(), cevap.size());
        ::raise(sinyal);
    }
    // Part of a PIN, or none, would cost one of the token's few tries.
    if (!h && (sinyal != 0 || cevap.empty())) h = "PIN girilmedi";
    if (h) metni_sil(cevap);
    return h;
}

bool standart_cikti_terminal() {
    return ::isatty(1) == 1;
}
