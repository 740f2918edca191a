// Reads back from Windows' own interfaces what a test on the Linux side cannot see through wine's
// file system: a file's access list, and the version and manifest resources of an executable.
// Prints one line per item; status 1 with the reason on standard error when a call fails.
//
//   windows_yoklama erisim FILE    the file's access list (DACL) as SDDL
//   windows_yoklama surum FILE     FILEVERSION, then each string of the version resource
//   windows_yoklama bildirim FILE  the application manifest, as stored
//   windows_yoklama calistir PROGRAM ARG...
//                                  runs PROGRAM with the arguments, in which \uXXXX stands for
//                                  that one UTF-16 unit (an unpaired surrogate, which no UTF-8
//                                  command line can carry), and ends with its status
//   windows_yoklama kilitle FILE MS PROGRAM ARG...
//                                  locks FILE whole (LockFileEx) as another program would, runs
//                                  PROGRAM as calistir does, lets the lock go once PROGRAM has
//                                  run MS milliseconds, and ends with its status
//   windows_yoklama cevir FILE     maps the file writable, stores into every page once, prints
//                                  "hazir", then turns the whole file from its first byte's value
//                                  into the next one's and back, over and over, until standard
//                                  input ends; the handles are closed, the view alone writes
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// clang-format off: these need the declarations of windows.h first.
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
// clang-format on

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int hata(const char* islem) {
    std::fprintf(stderr, "%s: Windows error %lu\n", islem, ::GetLastError());
    return 1;
}

void yaz(const std::wstring& metin) {
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, metin.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, metin.c_str(), -1, utf8.data(), n, nullptr, nullptr);
    std::printf("%s\n", utf8.c_str());
}

int erisim(const wchar_t* yol) {
    PACL liste = nullptr;
    PSECURITY_DESCRIPTOR tanim = nullptr;
    DWORD e = ::GetNamedSecurityInfoW(yol, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &liste, nullptr, &tanim);
    if (e != ERROR_SUCCESS) {
        ::SetLastError(e);
        return hata("GetNamedSecurityInfoW");
    }
    wchar_t* sddl = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            tanim, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr))
        return hata("ConvertSecurityDescriptorToStringSecurityDescriptorW");
    yaz(sddl);
    ::LocalFree(sddl);
    ::LocalFree(tanim);
    return 0;
}

int surum(const wchar_t* yol) {
    DWORD bos = 0;
    const DWORD boyut = ::GetFileVersionInfoSizeW(yol, &bos);
    if (boyut == 0) return hata("GetFileVersionInfoSizeW");
    std::vector<unsigned char> bilgi(boyut);
    if (!::GetFileVersionInfoW(yol, 0, boyut, bilgi.data())) return hata("GetFileVersionInfoW");
    VS_FIXEDFILEINFO* sabit = nullptr;
    UINT n = 0;
    if (!::VerQueryValueW(bilgi.data(), L"\\", reinterpret_cast<void**>(&sabit), &n))
        return hata("VerQueryValueW");
    std::printf("FILEVERSION=%lu.%lu.%lu.%lu\n", sabit->dwFileVersionMS >> 16,
                sabit->dwFileVersionMS & 0xFFFF, sabit->dwFileVersionLS >> 16,
                sabit->dwFileVersionLS & 0xFFFF);
    std::printf("PRODUCTVERSION=%lu.%lu.%lu.%lu\n", sabit->dwProductVersionMS >> 16,
                sabit->dwProductVersionMS & 0xFFFF, sabit->dwProductVersionLS >> 16,
                sabit->dwProductVersionLS & 0xFFFF);
    struct Dil {
        WORD dil, kod_sayfasi;
    }* diller = nullptr;
    if (!::VerQueryValueW(bilgi.data(), L"\\VarFileInfo\\Translation",
                          reinterpret_cast<void**>(&diller), &n) ||
        n < sizeof(Dil))
        return hata("VerQueryValueW Translation");
    for (const wchar_t* ad : {L"FileVersion", L"ProductVersion", L"FileDescription", L"ProductName",
                              L"OriginalFilename", L"LegalCopyright"}) {
        wchar_t anahtar[128];
        std::swprintf(anahtar, 128, L"\\StringFileInfo\\%04x%04x\\%ls", diller[0].dil,
                      diller[0].kod_sayfasi, ad);
        wchar_t* deger = nullptr;
        if (!::VerQueryValueW(bilgi.data(), anahtar, reinterpret_cast<void**>(&deger), &n))
            return hata("VerQueryValueW");
        yaz(std::wstring(ad) + L"=" + std::wstring(deger, n > 0 ? n - 1 : 0));
    }
    return 0;
}

int bildirim(const wchar_t* yol) {
    HMODULE modul = ::LoadLibraryExW(yol, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!modul) return hata("LoadLibraryExW");
    HRSRC kaynak = ::FindResourceW(modul, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (!kaynak) return hata("FindResourceW");
    const DWORD boyut = ::SizeofResource(modul, kaynak);
    const void* veri = ::LockResource(::LoadResource(modul, kaynak));
    if (!veri) return hata("LoadResource");
    std::fwrite(veri, 1, boyut, stdout);
    return 0;
}

// The argument with each \uXXXX turned into that UTF-16 unit.
std::wstring birimler(const std::wstring& arg) {
    std::wstring sonuc;
    for (std::size_t i = 0; i < arg.size(); ++i) {
        if (arg.compare(i, 2, L"\\u") == 0 && i + 6 <= arg.size()) {
            sonuc += static_cast<wchar_t>(std::wcstoul(arg.substr(i + 2, 4).c_str(), nullptr, 16));
            i += 5;
        } else {
            sonuc += arg[i];
        }
    }
    return sonuc;
}

// Quoted so that CommandLineToArgvW gives the argument back as it is.
std::wstring tirnakla(const std::wstring& arg) {
    std::wstring sonuc = L"\"";
    std::size_t egik = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++egik;
            continue;
        }
        sonuc.append(c == L'"' ? 2 * egik + 1 : egik, L'\\');
        egik = 0;
        sonuc += c;
    }
    sonuc.append(2 * egik, L'\\');
    return sonuc + L"\"";
}

// Starts args[ilk] with the arguments after it, on this program's streams.
bool baslat(int n, wchar_t** args, int ilk, PROCESS_INFORMATION& surec) {
    std::wstring satir;
    for (int i = ilk; i < n; ++i) satir += (i > ilk ? L" " : L"") + tirnakla(birimler(args[i]));
    STARTUPINFOW baslangic{};
    baslangic.cb = sizeof baslangic;
    baslangic.dwFlags = STARTF_USESTDHANDLES;
    baslangic.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    baslangic.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    baslangic.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    return ::CreateProcessW(args[ilk], satir.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &baslangic, &surec);
}

int bitince(PROCESS_INFORMATION& surec) {
    ::WaitForSingleObject(surec.hProcess, INFINITE);
    DWORD durum = 1;
    if (!::GetExitCodeProcess(surec.hProcess, &durum)) return hata("GetExitCodeProcess");
    ::CloseHandle(surec.hThread);
    ::CloseHandle(surec.hProcess);
    return static_cast<int>(durum);
}

int calistir(int n, wchar_t** args) {
    PROCESS_INFORMATION surec{};
    if (!baslat(n, args, 2, surec)) return hata("CreateProcessW");
    return bitince(surec);
}

int kilitle(int n, wchar_t** args) {
    HANDLE h = ::CreateFileW(args[2], GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return hata("CreateFileW");
    OVERLAPPED yer{};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &yer))
        return hata("LockFileEx");
    PROCESS_INFORMATION surec{};
    if (!baslat(n, args, 4, surec)) return hata("CreateProcessW");
    ::WaitForSingleObject(surec.hProcess, static_cast<DWORD>(std::wcstoul(args[3], nullptr, 10)));
    yer = {};
    if (!::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &yer)) return hata("UnlockFileEx");
    const int durum = bitince(surec);
    ::CloseHandle(h);
    return durum;
std::atomic<bool> girdi_bitti{false};

DWORD WINAPI girdiyi_bekle(void*) {
    char tampon[64];
    DWORD n = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), tampon, sizeof tampon, &n, nullptr) &&
           n > 0) {
    }
    girdi_bitti = true;
    return 0;
}

int cevir(const wchar_t* yol) {
    HANDLE dosya = ::CreateFileW(yol, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (dosya == INVALID_HANDLE_VALUE) return hata("CreateFileW");
    LARGE_INTEGER boyut{};
    if (!::GetFileSizeEx(dosya, &boyut) || boyut.QuadPart == 0) return hata("GetFileSizeEx");
    HANDLE esleme = ::CreateFileMappingW(dosya, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (!esleme) return hata("CreateFileMappingW");
    auto* bellek = static_cast<unsigned char*>(::MapViewOfFile(esleme, FILE_MAP_WRITE, 0, 0, 0));
    if (!bellek) return hata("MapViewOfFile");
    ::CloseHandle(esleme);
    ::CloseHandle(dosya);
    const auto n = static_cast<std::size_t>(boyut.QuadPart);
    const unsigned char ilk = bellek[0];
    for (std::size_t i = 0; i < n; i += 4096) bellek[i] = ilk;
    HANDLE is = ::CreateThread(nullptr, 0, girdiyi_bekle, nullptr, 0, nullptr);
    if (!is) return hata("CreateThread");
    std::printf("hazir\n");
    std::fflush(stdout);
    for (unsigned char deger = ilk + 1; !girdi_bitti; deger = deger == ilk ? ilk + 1 : ilk)
        std::memset(bellek, deger, n);
    std::memset(bellek, ilk, n);
    ::WaitForSingleObject(is, INFINITE);
    if (!::UnmapViewOfFile(bellek)) return hata("UnmapViewOfFile");
    return 0;
}

}  // namespace

int main() {
    // The Linux side compares the lines: LF must stay LF.
    ::_setmode(_fileno(stdout), _O_BINARY);
    int n = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (args && n >= 3 && std::wstring(args[1]) == L"calistir") return calistir(n, args);
    if (args && n >= 5 && std::wstring(args[1]) == L"kilitle") return kilitle(n, args);
    if (!args || n != 3) {
        std::fprintf(stderr,
                     "kullanim: windows_yoklama erisim|surum|bildirim|cevir DOSYA\n"
                     "          windows_yoklama calistir PROGRAM ARG...\n"
                     "          windows_yoklama kilitle DOSYA MS PROGRAM ARG...\n");
        return 2;
    }
    const std::wstring is = args[1];
    if (is == L"erisim") return erisim(args[2]);
    if (is == L"surum") return surum(args[2]);
    if (is == L"bildirim") return bildirim(args[2]);
    if (is == L"cevir") return cevir(args[2]);
    std::fprintf(stderr, "bilinmeyen is\n");
    return 2;
}
