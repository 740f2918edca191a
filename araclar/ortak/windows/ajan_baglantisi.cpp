// The connection to an ssh-agent: its named pipe, every step within the time limit.

#include "temel.h"

#include <algorithm>
#include <chrono>

#include "sistem.h"

namespace {

constexpr const wchar_t* kOpenSshBorusu = L"\\\\.\\pipe\\openssh-ssh-agent";

std::string ajan_yolu(std::wstring& genis_yol) {
    const DWORD n = ::GetEnvironmentVariableW(L"SSH_AUTH_SOCK", nullptr, 0);
    if (n > 1 && n < 32768) {
        genis_yol.assign(n, L'\0');
        const DWORD m = ::GetEnvironmentVariableW(L"SSH_AUTH_SOCK", genis_yol.data(), n);
        genis_yol.resize(m < n ? m : 0);
    }
    if (genis_yol.empty()) genis_yol = kOpenSshBorusu;
    return utf8_metni(genis_yol);
}

DWORD kalan_ms(const AjanBaglantisi& b) {
    const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(
        b.son_an - std::chrono::steady_clock::now());
    return kalan.count() <= 0 ? 0 : static_cast<DWORD>(kalan.count());
}

Hata sure_doldu() {
    return "ssh-agent " + std::to_string(kAjanSuresi.count()) + " saniyede cevap vermedi";
}

// One overlapped read or write of the pipe, waited for no longer than the connection's time.
Hata boru_islemi(AjanBaglantisi& b, bool yaz, std::uint8_t* tampon, DWORD boyut, DWORD& aktarilan) {
    HANDLE h = reinterpret_cast<HANDLE>(b.tutamak);
    OVERLAPPED o{};
    o.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (o.hEvent == nullptr) return "ssh-agent: " + neden(::GetLastError());
    const BOOL tamam = yaz ? ::WriteFile(h, tampon, boyut, nullptr, &o)
                           : ::ReadFile(h, tampon, boyut, nullptr, &o);
    DWORD kod = tamam ? ERROR_SUCCESS : ::GetLastError();
    if (!tamam && kod == ERROR_IO_PENDING &&
        ::WaitForSingleObject(o.hEvent, kalan_ms(b)) != WAIT_OBJECT_0) {
        ::CancelIoEx(h, &o);
        ::GetOverlappedResult(h, &o, &aktarilan, TRUE);
        ::CloseHandle(o.hEvent);
        return sure_doldu();
    }
    // An operation that failed at once was never started: its event is never set, and waiting
    // for its result would wait for ever.
    if (tamam || kod == ERROR_IO_PENDING)
        kod = ::GetOverlappedResult(h, &o, &aktarilan, TRUE) ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(o.hEvent);
    const bool kapandi =
        kod == ERROR_BROKEN_PIPE || kod == ERROR_PIPE_NOT_CONNECTED || kod == ERROR_NO_DATA;
    if (kapandi || (kod == ERROR_SUCCESS && aktarilan == 0 && boyut > 0))
        return "ssh-agent baglantiyi cevap bitmeden kapatti";
    if (kod != ERROR_SUCCESS) return "ssh-agent: " + neden(kod);
    return {};
}

}  // namespace

Hata ajana_baglan(AjanBaglantisi& baglanti) {
    std::wstring genis_yol;
    const std::string yol = ajan_yolu(genis_yol);
    baglanti.son_an = std::chrono::steady_clock::now() + kAjanSuresi;
    for (;;) {
        HANDLE h = ::CreateFileW(genis_yol.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            baglanti.tutamak = reinterpret_cast<std::intptr_t>(h);
            return {};
        }
        const DWORD kod = ::GetLastError();
        if (kod != ERROR_PIPE_BUSY) return "ssh-agent: " + *dosya_hatasi("open", yol, kod);
        const DWORD kalan = kalan_ms(baglanti);
        if (kalan == 0 || !::WaitNamedPipeW(genis_yol.c_str(), kalan)) return sure_doldu();
    }
}

Hata ajana_yaz(AjanBaglantisi& baglanti, std::string_view ileti) {
    baglanti.son_an = std::chrono::steady_clock::now() + kAjanSuresi;
    std::string kopya(ileti);
    std::size_t yazilan = 0;
    while (yazilan < kopya.size()) {
        DWORD n = 0;
        const auto parca = static_cast<DWORD>(std::min(kopya.size() - yazilan, kEnBuyukParca));
        if (Hata h = boru_islemi(baglanti, true,
                                 reinterpret_cast<std::uint8_t*>(kopya.data()) + yazilan, parca, n))
            return h;
        yazilan += n;
    }
    return {};
}

Hata ajandan_oku(AjanBaglantisi& baglanti, std::uint8_t* tampon, std::size_t boyut) {
    while (boyut > 0) {
        DWORD n = 0;
        const auto parca = static_cast<DWORD>(std::min(boyut, kEnBuyukParca));
        if (Hata h = boru_islemi(baglanti, false, tampon, parca, n)) return h;
        tampon += n;
        boyut -= n;
    }
    return {};
}

void kapat(AjanBaglantisi& baglanti) {
    if (baglanti.tutamak != -1) ::CloseHandle(reinterpret_cast<HANDLE>(baglanti.tutamak));
    baglanti.tutamak = -1;
}
