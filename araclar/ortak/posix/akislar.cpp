// The standard streams: writing to them, and telling whether a name leads to one.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "sistem.h"
#include "temel.h"

Hata standart_ciktiya_yaz(std::string_view metin) {
    if (!hepsini_yaz(STDOUT_FILENO, metin)) return dosya_hatasi("write", "/dev/stdout", errno);
    return {};
}

bool standart_cikti_terminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

void standart_hataya_yaz(std::string_view metin) {
    hepsini_yaz(STDERR_FILENO, metin);
}

bool ayni_dosya(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool ayni_akis(const std::string& a, const std::string& b) {
    const int akis = standart_akis(a);
    if (akis >= 0 && akis == standart_akis(b)) return true;
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) return false;
    if (S_ISFIFO(sa.st_mode) || S_ISSOCK(sa.st_mode))
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Major 1 holds the memory devices: /dev/null, /dev/zero, /dev/urandom.
    return S_ISCHR(sa.st_mode) && sa.st_rdev == sb.st_rdev && major(sa.st_rdev) != 1;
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
