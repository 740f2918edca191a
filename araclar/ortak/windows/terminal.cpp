// The PIN prompt on the console.

#include "temel.h"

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
    const BOOL tamam = ::ReadConsoleW(girdi, tampon, 257, &okunan, nullptr);
    ::SetConsoleMode(girdi, kip);
    ::CloseHandle(girdi);
    standart_hataya_yaz("\n");
    Hata h;
    if (!tamam) h = "PIN okunamadi: " + neden(::GetLastError());
    while (okunan > 0 && (tampon[okunan - 1] == L'\n' || tampon[okunan - 1] == L'\r')) --okunan;
    if (!h && okunan > 256) h = "PIN fazla uzun";
    // No PIN would cost one of the token's few tries.
    if (!h && okunan == 0) h = "PIN girilmedi";
    if (!h) cevap = utf8_metni(std::wstring_view(tampon, okunan));
    bellegi_sil(tampon, sizeof tampon);
    return h;
}
