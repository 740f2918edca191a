// The connection to an ssh-agent: its Unix socket, every step within the time limit.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "sistem.h"
#include "temel.h"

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

Hata kapatti() {
    return "ssh-agent baglantiyi cevap bitmeden kapatti";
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
        // The agent gone is said as the Windows build says it, not in the socket's own words.
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return kapatti();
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
        if (n < 0 && errno == ECONNRESET) return kapatti();
        if (n < 0) return "ssh-agent: recv: " + neden(errno);
        if (n == 0) return kapatti();
        tampon += n;
        boyut -= static_cast<std::size_t>(n);
    }
    return {};
}

void kapat(AjanBaglantisi& baglanti) {
    if (baglanti.tutamak >= 0) ::close(static_cast<int>(baglanti.tutamak));
    baglanti.tutamak = -1;
}
