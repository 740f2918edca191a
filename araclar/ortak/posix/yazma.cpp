// Writing a file as one step, and removing what a failed write leaves.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "sistem.h"
#include "temel.h"

namespace {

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

}  // namespace

void yarim_yaziyi_sil() {
    if (const Gecici* g = silinecek.load()) gecici_sil(*g);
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
