// The PIN prompt on the console.

#include "temel.h"

#include <algorithm>

#include "sistem.h"

Hata terminalden_gizli_oku(std::string_view soru, std::string& cevap) {
    HANDLE girdi = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (girdi == INVALID_HANDLE_VALUE) return "PIN icin konsol yok: " + neden(::GetLastError());
    DWORD kip = 0;
    if (!::GetConsoleMode(girdi, &kip)) {
        ::CloseHandle(girdi);
        return "PIN icin konsol yok: " + neden(::GetLastError());
    }
    // Echo goes off before the prompt shows, so that a PIN typed the moment it shows is not echoed.
    ::SetConsoleMode(girdi, (kip & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    standart_hataya_yaz(soru);
    wchar_t tampon[258];
    DWORD okunan = 0;
    const DWORD hata = ::ReadConsoleW(girdi, tampon, 257, &okunan, nullptr) ? 0 : ::GetLastError();
    ::SetConsoleMode(girdi, kip);
    ::CloseHandle(girdi);
    standart_hataya_yaz("\n");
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
