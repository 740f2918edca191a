// The PIN prompt on the controlling terminal.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "sistem.h"
#include "temel.h"

namespace {

// The prompt's terminal and the settings it had, while the prompt has echo off.
std::atomic<int> istem_terminali{-1};
termios istem_oncesi{};

}  // namespace

void istemi_geri_ver() {
    if (const int fd = istem_terminali.exchange(-1); fd >= 0) {
        ::tcsetattr(fd, TCSAFLUSH, &istem_oncesi);
        (void)!::write(fd, "\n", 1);
    }
}

Hata terminalden_gizli_oku(std::string_view soru, std::string& cevap, std::string_view yoksa) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "PIN icin terminal yok: " + neden(errno) + std::string(yoksa);
    termios eski{};
    if (::tcgetattr(fd, &eski) != 0) {
        const int hata_no = errno;
        ::close(fd);
        return "PIN icin terminal yok: " + neden(hata_no) + std::string(yoksa);
    }
    // Ctrl-C and Ctrl-\ end the run at once, as their signals do, the terminal's settings given
    // back first by the handler: read as characters, they would wait for Enter. Ctrl-Z is read as
    // a character, since a run stopped here would leave the shell a terminal without echo.
    termios yeni = eski;
    yeni.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    yeni.c_cc[VSUSP] = _POSIX_VDISABLE;
    Hata h;
    istem_oncesi = eski;
    istem_terminali = fd;
    // Echo goes off before the prompt shows: a PIN typed or pasted the moment it shows would
    // otherwise be echoed, then thrown away with the type-ahead.
    if (::tcsetattr(fd, TCSAFLUSH, &yeni) != 0 || !hepsini_yaz(fd, soru))
        h = "PIN okunamadi: " + neden(errno);
    // Room for the longest PIN taken at once: a growing string would leave copies of the first
    // characters behind in the blocks it outgrew, where no wipe reaches them.
    cevap.clear();
    cevap.reserve(256);
    bool kesildi = false;
    for (char c = 0; !h; c = 0) {
        const ssize_t n = ::read(fd, &c, 1);
        // A signal held by a token session ends the prompt where the read is not resumed; the
        // session then ends the run, as its bound does where it is.
        if (n < 0 && errno == EINTR && !(kesildi = sonlandiran_bekliyor())) continue;
        if (n < 0 && !kesildi) h = "PIN okunamadi: " + neden(errno);
        if (n <= 0 || c == '\n' || c == '\r') break;
        if (cevap.size() >= 256)
            h = "PIN fazla uzun";
        else
            cevap.push_back(c);
    }
    if (istem_terminali.exchange(-1) >= 0) ::tcsetattr(fd, TCSAFLUSH, &eski);
    hepsini_yaz(fd, "\n");
    ::close(fd);
    // Part of a PIN, or none, would cost one of the token's few tries.
    if (!h && (kesildi || cevap.empty())) h = "PIN girilmedi";
    if (h) metni_sil(cevap);
    return h;
}
