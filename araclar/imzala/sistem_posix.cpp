// POSIX side of the platform unit (Linux).
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sistem.h"

namespace {

std::string neden(int hata_no) {
    return std::strerror(hata_no);
}

Hata dosya_hatasi(std::string_view islem, const std::string& yol, int hata_no) {
    return std::string(islem) + " " + yol + ": " + neden(hata_no);
}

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

// Follows a chain of symbolic links to the name that a plain open would write through, so that
// the replacement lands there and the links stay. A dangling link yields its missing target.
Hata baglantilari_coz(const std::string& yol, std::string& son) {
    son = yol;
    for (int adim = 0; adim < 40; ++adim) {
        struct stat st {};
        if (::lstat(son.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
        std::string hedef(static_cast<std::size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(son.c_str(), hedef.data(), hedef.size());
        if (n < 0) return dosya_hatasi("open", yol, errno);
        hedef.resize(static_cast<std::size_t>(n));
        son = hedef.starts_with('/') ? hedef : dizini(son).append(hedef);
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
        fd = ::open(gecici.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kip);
        if (fd >= 0) return {};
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

}  // namespace

void konsol_hazirla() {
    ::signal(SIGPIPE, SIG_IGN);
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
    const mode_t yeni_kip = izin == Izin::gizli ? 0600 : 0644;
    struct stat st {};
    const bool var = ::stat(yol.c_str(), &st) == 0;
    if (yol.empty() || yol.ends_with('/') || (var && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
        return dogrudan_yaz(yol, icerik, yeni_kip);
    if (var) {
        // Refuse exactly where the plain write would: a directory, or a file we may not write.
        int fd = ::open(yol.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return dosya_hatasi("open", yol, errno);
        ::close(fd);
    }
    std::string son;
    if (Hata h = baglantilari_coz(yol, son)) return h;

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
    if (tamam && ::rename(gecici.c_str(), son.c_str()) != 0) {
        tamam = false;
        e = errno;
        islem = "rename";
    }
    if (!tamam) {
        ::unlink(gecici.c_str());
        return dosya_hatasi(islem, yol, e);
    }
    dizini_esitle(son);
    return {};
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
