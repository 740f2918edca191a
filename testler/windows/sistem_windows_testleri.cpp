// What the Windows platform unit hands to the system, checked inside Windows (under wine in the
// test run): the path forms that lift the MAX_PATH limit, the access list of a secret file,
// whose protected flag wine cannot show through a file it creates, how UTF-16 from the system
// becomes UTF-8 and back, and which names are devices. Wine can neither put an unpaired
// surrogate on a command line from Linux nor store one in a file name, so those are checked here.
#include <gtest/gtest.h>

#include <string>

#include "metin.h"
#include "sistem_windows.h"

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

}  // namespace
