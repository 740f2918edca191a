// The PIN prompt on the controlling terminal.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "sistem.h"
#include "temel.h"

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
