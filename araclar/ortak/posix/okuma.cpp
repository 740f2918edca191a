// Reading a file in pieces, and telling whether it changed meanwhile.
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "sistem.h"
#include "temel.h"

namespace {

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
