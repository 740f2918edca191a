// What the Windows platform unit hands to the system, checked inside Windows (under wine in the
// test run): the path forms that lift the MAX_PATH limit, and the access list of a secret file,
// whose protected flag wine cannot show through a file it creates.
#include <gtest/gtest.h>

#include <string>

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
