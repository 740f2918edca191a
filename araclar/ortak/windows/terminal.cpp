// The PIN prompt on the console.

#include "temel.h"

#include <algorithm>
#include <atomic>

#include "sistem.h"

namespace {

// The prompt's console and the mode it had, while echo is off.
std::atomic<HANDLE> istem_konsolu{nullptr};
DWORD istem_oncesi = 0;

}  // namespace

void istemi_geri_ver() {
    if (HANDLE h = istem_konsolu.exchange(nullptr)) ::SetConsoleMode(h, istem_oncesi);
}

Hata terminalden_gizli_oku(std::string_view soru, std::string& cevap, std::string_view yoksa) {
    HANDLE girdi = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (girdi == INVALID_HANDLE_VALUE)
        return "PIN icin konsol yok: " + neden(::GetLastError()) + std::string(yoksa);
    DWORD kip = 0;
    if (!::GetConsoleMode(girdi, &kip)) {
        const DWORD hata = ::GetLastError();
        ::CloseHandle(girdi);
        return "PIN icin konsol yok: " + neden(hata) + std::string(yoksa);
    }
    // Echo goes off before the prompt shows, so that a PIN typed the moment it shows is not
    // echoed. Ctrl-C and Ctrl-Break stay events, which end the run: the handler gives the console
    // its mode back.
    istem_oncesi = kip;
    istem_konsolu = girdi;
    ::SetConsoleMode(girdi, (kip & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                                ENABLE_PROCESSED_INPUT);
    standart_hataya_yaz(soru);
    wchar_t tampon[258];
    DWORD okunan = 0;
    const DWORD hata = ::ReadConsoleW(girdi, tampon, 257, &okunan, nullptr) ? 0 : ::GetLastError();
    const bool kesildi = sonlandiran_bekliyor();
    if (istem_konsolu.exchange(nullptr) != nullptr) ::SetConsoleMode(girdi, kip);
    ::CloseHandle(girdi);
    // The event ends the process on its own thread; outside a session nothing more is printed.
    if (kesildi && !oturum_acik()) {
        bellegi_sil(tampon, sizeof tampon);
        ::Sleep(INFINITE);
    }
    standart_hataya_yaz("\n");
    // Part of a PIN would cost one of the token's few tries.
    if (kesildi) {
        bellegi_sil(tampon, sizeof tampon);
        return "PIN girilmedi";
    }
    return konsol_pinini_al(hata, tampon, sizeof tampon / sizeof *tampon, okunan, cevap);
}

Hata konsol_pinini_al(DWORD hata, wchar_t* tampon, std::size_t boyut, DWORD okunan,
                      std::string& cevap) {
    Hata h;
    if (hata != 0) h = "PIN okunamadi: " + neden(hata);
    okunan = static_cast<DWORD>(std::min<std::size_t>(okunan, boyut));
    while (okunan > 0 && (tampon[okunan - 1] == L'\n' || tampon[okunan - 1] == L'\r')) --okunan;
    if (!h && okunan > 256) h = "PIN fazla uzun";
    // No PIN would cost one of the token's few tries.
    if (!h && okunan == 0) h = "PIN girilmedi";
    // Made in cevap itself, with room for its longest UTF-8 form (three bytes a unit): a PIN
    // with letters beyond ASCII leaves no copy of its start in a block it outgrew or a temporary.
    cevap.clear();
    if (!h) {
        cevap.reserve(3 * static_cast<std::size_t>(okunan));
        utf8e_cevir(std::wstring_view(tampon, okunan), cevap);
    }
    bellegi_sil(tampon, boyut * sizeof *tampon);
    return h;
}
