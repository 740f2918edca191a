// What the Windows platform unit hands to the system, checked inside Windows (under wine in the
// test run): the path forms that lift the MAX_PATH limit, the access list of a secret file,
// whose protected flag wine cannot show through a file it creates, how UTF-16 from the system
// becomes UTF-8 and back, and which names are devices. Wine can neither put an unpaired
// surrogate on a command line from Linux nor store one in a file name, so those are checked here;
// nor does it report a pipe's end as Windows does, or give a console to type a PIN into, so the
// decisions about a read's result and a typed PIN are checked apart from the calls.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "metin.h"
#include "sistem.h"
#include "sistem_windows.h"

namespace {

// While set, every block freed is searched for these bytes before it goes.
const std::string* izlenen_sir = nullptr;
bool sir_birakildi = false;

}  // namespace

void* operator new(std::size_t n) {
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
namespace {

void birak(void* p) {
    if (p != nullptr && izlenen_sir != nullptr) {
        const char* b = static_cast<const char*>(p);
        const char* son = b + ::_msize(p);
        if (std::search(b, son, izlenen_sir->begin(), izlenen_sir->end()) != son)
            sir_birakildi = true;
    }
    std::free(p);
}

}  // namespace

void operator delete(void* p) noexcept {
    birak(p);
}
void operator delete(void* p, std::size_t) noexcept {
    birak(p);
}

namespace {

std::string tekrar(char c, std::size_t n) {
    return std::string(n, c);
}

std::wstring genis(const std::string& s) {
    return {s.begin(), s.end()};
}

std::wstring calisma_dizini() {
    std::wstring dizin(MAX_PATH, L'\0');
    dizin.resize(::GetCurrentDirectoryW(MAX_PATH, dizin.data()));
    if (!dizin.ends_with(L'\\')) dizin += L'\\';
    return dizin;
}

const std::string kUzun = tekrar('a', 120) + "/" + tekrar('b', 120) + "/" + tekrar('c', 40);
const std::string kUzunTers = tekrar('a', 120) + "\\" + tekrar('b', 120) + "\\" + tekrar('c', 40);

struct YolDurumu {
    const char* ad;
    std::string verilen;
    std::wstring beklenen;  // empty: relative to the working directory, prefixed
};

class SistemYolu : public testing::TestWithParam<YolDurumu> {};

TEST_P(SistemYolu, UzunYollarSinirsizBicimdeKisalarOlduguGibi) {
    const YolDurumu& d = GetParam();
    const std::wstring beklenen =
        d.beklenen.empty() ? L"\\\\?\\" + calisma_dizini() + genis(kUzunTers) : d.beklenen;
    EXPECT_EQ(sistem_yolu(d.verilen), beklenen);
}

INSTANTIATE_TEST_SUITE_P(
    Durumlar, SistemYolu,
    testing::Values(
        // Whatever worked before reaches the system unchanged.
        YolDurumu{"kisa_goreli", "a/../k.key", L"a/../k.key"},
        YolDurumu{"kisa_mutlak", "C:/x/./k.key", L"C:/x/./k.key"},
        YolDurumu{"kisa_ag", "\\\\sunucu\\pay\\k.key", L"\\\\sunucu\\pay\\k.key"},
        YolDurumu{"aygit", "NUL", L"NUL"},
        YolDurumu{"turkce", "ağaç/ş.key", L"ağaç/ş.key"},  // UTF-8 in, UTF-16 out
        // Long: absolute, in backslashes, with "." and ".." resolved, since the prefixed form
        // takes every character literally.
        YolDurumu{"uzun_goreli", kUzun, L""},
        YolDurumu{"uzun_goreli_noktali", "./x/../" + kUzun, L""},
        YolDurumu{"uzun_mutlak", "C:/d/" + kUzun, L"\\\\?\\C:\\d\\" + genis(kUzunTers)},
        YolDurumu{"uzun_ust_dizinli", "C:\\d\\e\\..\\" + kUzunTers,
                  L"\\\\?\\C:\\d\\" + genis(kUzunTers)},
        YolDurumu{"uzun_ag", "\\\\sunucu\\pay\\" + kUzun,
                  L"\\\\?\\UNC\\sunucu\\pay\\" + genis(kUzunTers)},
        YolDurumu{"uzun_ag_egik", "//sunucu/pay/" + kUzun,
                  L"\\\\?\\UNC\\sunucu\\pay\\" + genis(kUzunTers)},
        // Already in the literal form: the user's own spelling, ".." and all.
        YolDurumu{"zaten_onekli", "\\\\?\\C:\\d\\..\\" + kUzunTers,
                  L"\\\\?\\C:\\d\\..\\" + genis(kUzunTers)}),
    [](const testing::TestParamInfo<YolDurumu>& bilgi) { return std::string(bilgi.param.ad); });

TEST(SistemYolu, UzunTurkceAdlarUtf16Olur) {
    const std::string ad = "C:\\" + tekrar('d', 250) + "\\ağaç-ş.key";
    EXPECT_EQ(sistem_yolu(ad), L"\\\\?\\C:\\" + std::wstring(250, L'd') + L"\\ağaç-ş.key");
}

struct Utf16Durumu {
    const char* ad;
    std::wstring genis;
    std::string utf8;
    std::size_t gecersiz;  // offset of the first byte that is not valid UTF-8; npos: none
};

class Utf16 : public testing::TestWithParam<Utf16Durumu> {};

// The first byte a check for valid UTF-8 stops at, as the tool's own check reads it.
std::size_t ilk_gecersiz(const std::string& metin) {
    for (std::size_t i = 0; i < metin.size();) {
        char32_t kod = 0;
        const std::size_t n = utf8_oku(metin, i, kod);
        if (n == 0) return i;
        i += n;
    }
    return std::string::npos;
}

// An unpaired surrogate keeps its place as three bytes that no valid UTF-8 holds, so the check
// of a signed value stops exactly there; as a path, the bytes name the same UTF-16 name again.
TEST_P(Utf16, EslesmemisVekilGecersizBaytlarOlurVeGeriDoner) {
    const Utf16Durumu& d = GetParam();
    const std::string utf8 = utf8_metni(d.genis);
    EXPECT_EQ(utf8, d.utf8);
    EXPECT_EQ(ilk_gecersiz(utf8), d.gecersiz);
    EXPECT_EQ(sistem_yolu(utf8), d.genis);
}

INSTANTIATE_TEST_SUITE_P(
    Durumlar, Utf16,
    testing::Values(Utf16Durumu{"duz", L"ağaç\x1f",
                                "a\xc4\x9f"
                                "a\xc3\xa7\x1f",
                                std::string::npos},
                    Utf16Durumu{"cift", L"x\xD83D\xDE00", "x\xf0\x9f\x98\x80", std::string::npos},
                    Utf16Durumu{"yalniz_yuksek",
                                L"ab\xD800"
                                L"c",
                                "ab\xed\xa0\x80"
                                "c",
                                2},
                    Utf16Durumu{"yalniz_dusuk", L"\xDFFF", "\xed\xbf\xbf", 0},
                    Utf16Durumu{"sonda_yuksek", L"ğ\xDBFF", "\xc4\x9f\xed\xaf\xbf", 2},
                    // Low before high is no pair: two surrogates, each on its own.
                    Utf16Durumu{"ters_cift", L"\xDC00\xD800", "\xed\xb0\x80\xed\xa0\x80", 0},
                    Utf16Durumu{"ciftten_sonra", L"\xD83D\xDE00\xD83D",
                                "\xf0\x9f\x98\x80\xed\xa0\xbd", 4}),
    [](const testing::TestParamInfo<Utf16Durumu>& bilgi) { return std::string(bilgi.param.ad); });

// Bytes that are no UTF-8 at all, which only a caller inside the tool could pass, reach the
// system as U+FFFD each, as MultiByteToWideChar would make them.
TEST(Utf16, GecersizBaytlarYerineKonur) {
    EXPECT_EQ(sistem_yolu("a\xff\xc3.key"), L"a\xFFFD\xFFFD.key");
    EXPECT_EQ(sistem_yolu("\xe0\x80\x80"), L"\xFFFD\xFFFD\xFFFD");  // overlong
}

// Device names as the system resolves them: any case, any folder, any extension; the console's
// CONIN$ and CONOUT$ as the whole name. In the literal form, and as part of a longer name, they
// are files.
TEST(AygitAdi, SistemGibiTaninir) {
    for (const char* ad :
         {"CON", "con", "Con.txt", "klasor\\CON", "klasor/con.json", "C:\\x\\nul.tar.gz", "NUL",
          "PRN", "aux", "COM1", "com9.log", "LPT1", "lpt9", "CON ", "CONOUT$", "conout$", "CONIN$",
          "\\\\.\\CON", "//./conout$"}) {
        SCOPED_TRACE(ad);
        EXPECT_TRUE(aygit_adi_mi(ad));
    }
    for (const char* ad :
         {"", "k.key", "CONX", "xCON", "COM10", "LPT", "CONOUT$x", "klasor", "\\\\?\\C:\\x\\CON",
          "\\\\.\\pipe\\con", "\\\\.\\C:", "//./C:", "\\\\.\\", "\\\\.\\x\\CON"}) {
        SCOPED_TRACE(ad);
        EXPECT_FALSE(aygit_adi_mi(ad));
    }
    EXPECT_FALSE(aygit_adi_mi(tekrar('a', 300) + "/" + tekrar('b', 20)));
}

// The descriptor as CreateFileW receives it: protected, one entry, the token's user, full access.
TEST(GizliErisim, YalnizcaJetonunKullanicisi) {
    GizliErisim e;
    ASSERT_EQ(gizli_erisim_hazirla(e), 0u);
    EXPECT_EQ(e.nitelik.nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_EQ(e.nitelik.lpSecurityDescriptor, &e.tanim);
    EXPECT_FALSE(e.nitelik.bInheritHandle);
    ASSERT_TRUE(::IsValidSecurityDescriptor(&e.tanim));

    SECURITY_DESCRIPTOR_CONTROL denetim = 0;
    DWORD surum = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(&e.tanim, &denetim, &surum));
    EXPECT_TRUE(denetim & SE_DACL_PROTECTED);
    EXPECT_TRUE(denetim & SE_DACL_PRESENT);

    BOOL var = FALSE, varsayilan = TRUE;
    PACL liste = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(&e.tanim, &var, &liste, &varsayilan));
    ASSERT_TRUE(var);
    ASSERT_NE(liste, nullptr);  // a null list would let everyone in
    EXPECT_FALSE(varsayilan);
    ASSERT_TRUE(::IsValidAcl(liste));
    ASSERT_EQ(liste->AceCount, 1);

    void* giris = nullptr;
    ASSERT_TRUE(::GetAce(liste, 0, &giris));
    auto* izin = static_cast<ACCESS_ALLOWED_ACE*>(giris);
    EXPECT_EQ(izin->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(izin->Header.AceFlags, 0);
    EXPECT_EQ(izin->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));

    HANDLE jeton = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &jeton));
    unsigned char tampon[512];
    DWORD boyut = 0;
    ASSERT_TRUE(::GetTokenInformation(jeton, TokenUser, tampon, sizeof tampon, &boyut));
    ::CloseHandle(jeton);
    const PSID kullanici = reinterpret_cast<TOKEN_USER*>(tampon)->User.Sid;
    EXPECT_TRUE(::EqualSid(&izin->SidStart, kullanici));
}

// Windows reports the end of a pipe whose writer has gone as a failed read: that, and a file's
// end, end the input; every other failure is one.
TEST(OkumaSonu, YazaniGidenBoruDosyaGibiBiter) {
    EXPECT_TRUE(okumanin_sonu(ERROR_BROKEN_PIPE));
    EXPECT_TRUE(okumanin_sonu(ERROR_HANDLE_EOF));
    for (const DWORD hata :
         {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_INVALID_HANDLE}, DWORD{ERROR_NOT_ENOUGH_MEMORY},
          DWORD{ERROR_OPERATION_ABORTED}, DWORD{ERROR_MORE_DATA}, DWORD{ERROR_NO_DATA},
          DWORD{ERROR_PIPE_NOT_CONNECTED}, DWORD{ERROR_IO_DEVICE}, DWORD{ERROR_LOCK_VIOLATION},
          DWORD{ERROR_INVALID_PARAMETER}, DWORD{ERROR_NETNAME_DELETED}}) {
        SCOPED_TRACE(hata);
        EXPECT_FALSE(okumanin_sonu(hata));
    }
}

// What a console read gave becomes the PIN or one line; the console's buffer is wiped in every
// case, and the bounds are those of the POSIX prompt: 256 characters, not one more.
TEST(KonsolPini, TamponHerDurumdaSilinir) {
    struct Durum {
        const char* ad;
        DWORD hata;
        std::wstring yazilan;
        std::string pin, sonuc;  // sonuc: the line's start; empty when the PIN is taken
    };
    const Durum durumlar[] = {
        {"a PIN and Enter", 0, L"1234\r\n", "1234", ""},
        {"a PIN with spaces", 0, L" 12 34 \r\n", " 12 34 ", ""},
        {"letters beyond ASCII", 0, L"\u015fifre\u011f\r\n",
         "\xc5\x9f"
         "ifre\xc4\x9f",
         ""},
        {"Enter alone", 0, L"\r\n", "", "PIN girilmedi"},
        {"nothing", 0, L"", "", "PIN girilmedi"},
        {"256 characters", 0, std::wstring(256, L'7') + L"\r", std::string(256, '7'), ""},
        {"257 characters", 0, std::wstring(257, L'7'), "", "PIN fazla uzun"},
        {"a failed read", ERROR_OPERATION_ABORTED, L"1234\r\n", "", "PIN okunamadi: "},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        wchar_t tampon[258];
        std::fill(std::begin(tampon), std::end(tampon), L'x');
        std::copy(d.yazilan.begin(), d.yazilan.end(), tampon);
        std::string cevap = "eski";
        const Hata h = konsol_pinini_al(d.hata, tampon, std::size(tampon),
                                        static_cast<DWORD>(d.yazilan.size()), cevap);
        EXPECT_TRUE(
            std::all_of(std::begin(tampon), std::end(tampon), [](wchar_t c) { return c == 0; }));
        if (d.sonuc.empty()) {
            EXPECT_EQ(h.value_or(""), "");
            EXPECT_EQ(cevap, d.pin);
        } else {
            EXPECT_TRUE(h.value_or("").starts_with(d.sonuc)) << h.value_or("");
            EXPECT_EQ(cevap, "");
        }
    }
    // A count past the buffer, from a console that misreports, reads nothing beyond it.
    wchar_t tampon[8] = {L'1', L'2', L'\r', L'\n', L'5', L'6', L'7', L'8'};
    std::string cevap;
    EXPECT_EQ(konsol_pinini_al(0, tampon, 4, 1000, cevap), Hata());
    EXPECT_EQ(cevap, "12");
    EXPECT_EQ(std::wstring(tampon, 8), std::wstring(4, L'\0') + L"5678");
}

// A PIN with letters beyond ASCII is longer in UTF-8 than in UTF-16: made at its full size at
// once, the text leaves no block behind with the PIN's start in it.
TEST(KonsolPini, UzunUtf8BicimiKopyaBirakmaz) {
    const std::wstring yazilan =
        L"\u015f\u011f\u00fc\u00e7\u00f6\u0131\u015f\u011f\u00fc\u00e7-pin-12345678\r\n";
    const std::string bas = "\xc5\x9f\xc4\x9f\xc3\xbc";
    wchar_t tampon[258] = {};
    std::copy(yazilan.begin(), yazilan.end(), tampon);
    std::string cevap;
    izlenen_sir = &bas;
    const Hata h =
        konsol_pinini_al(0, tampon, std::size(tampon), static_cast<DWORD>(yazilan.size()), cevap);
    izlenen_sir = nullptr;
    EXPECT_EQ(h, Hata());
    EXPECT_TRUE(cevap.starts_with(bas));
    EXPECT_FALSE(sir_birakildi);
    metni_sil(cevap);
}

}  // namespace
