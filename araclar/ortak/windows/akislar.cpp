// The standard streams: writing to them, and telling whether a name leads to one.

#include "temel.h"

#include "sistem.h"

namespace {

bool konsol_mu(const std::string& yol) {
    HANDLE h = ac(yol, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool konsol = konsol_tutamagi(h);
    ::CloseHandle(h);
    return konsol;
}

bool ayni_akis(DWORD a, DWORD b) {
    HANDLE ha = ::GetStdHandle(a), hb = ::GetStdHandle(b);
    if (ha == nullptr || ha == INVALID_HANDLE_VALUE || hb == nullptr || hb == INVALID_HANDLE_VALUE)
        return false;
    DWORD kip = 0;
    if (ha == hb || (::GetConsoleMode(ha, &kip) && ::GetConsoleMode(hb, &kip))) return true;
    DiskDosyasi da, db;
    return disk_dosyasi(ha, da) && disk_dosyasi(hb, db) && ayni_kimlik(da.kimlik, db.kimlik);
}

}  // namespace

bool standart_cikti_terminal() {
    DWORD kip = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &kip) != 0;
}

Hata standart_ciktiya_yaz(std::string_view metin) {
    if (!akisa_yaz(STD_OUTPUT_HANDLE, metin))
        return dosya_hatasi("write", "/dev/stdout", ::GetLastError());
    return {};
}

void standart_hataya_yaz(std::string_view metin) {
    akisa_yaz(STD_ERROR_HANDLE, metin);
}

bool ayni_dosya(const std::string& a, const std::string& b) {
    DiskDosyasi da, db;
    return disk_dosyasi(a, da) && disk_dosyasi(b, db) && ayni_kimlik(da.kimlik, db.kimlik);
}

// Named pipes and the console have no identity to compare: the standard streams' names are.
bool ayni_akis(const std::string& a, const std::string& b) {
    const int akis = standart_akis_adi(a);
    return akis >= 0 && akis == standart_akis_adi(b);
}

// Windows has no names for a process's own descriptors; standard output is the console, or a
// file known by its identity.
bool standart_ciktiya_gider(const std::string& yol) {
    if (const int akis = standart_akis_adi(yol); akis >= 0)
        return akis > 0 && ayni_akis(kStandartAkislar[akis], STD_OUTPUT_HANDLE);
    HANDLE cikti = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (cikti == nullptr || cikti == INVALID_HANDLE_VALUE) return false;
    DWORD kip = 0;
    if (::GetConsoleMode(cikti, &kip)) return konsol_mu(yol);
    DiskDosyasi hedef, akis;
    return disk_dosyasi(cikti, akis) && disk_dosyasi(yol, hedef) &&
           ayni_kimlik(hedef.kimlik, akis.kimlik);
}

int standart_akis(const std::string& yol) {
    return standart_akis_adi(yol);
}
