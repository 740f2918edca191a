// What Windows reads from the executables themselves: the version resource must carry the
// version the project declares, and the manifest must ask for no elevation and for long paths.
// A Windows program (IMZALA_YOKLAMA_KOMUT, under wine) reads them through GetFileVersionInfoW and
// the resource calls, as Explorer and scripts do.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "calistirici.h"

namespace {

// "1.2" -> "1.2.0.0": the four numbers of the fixed part.
std::string dort_sayi(const std::string& surum) {
    std::vector<std::string> sayilar;
    std::istringstream ss(surum);
    for (std::string s; std::getline(ss, s, '.');) sayilar.push_back(s);
    sayilar.resize(4, "0");
    return sayilar[0] + "." + sayilar[1] + "." + sayilar[2] + "." + sayilar[3];
}

struct Arac {
    const char* ad;
    const char* degisken;  // names the executable
    const char* aciklama;
};

class Kaynaklar : public testing::TestWithParam<Arac> {
  protected:
    calistirici::Sonuc yokla(const char* is) {
        const std::vector<std::string> komut = calistirici::komut("IMZALA_YOKLAMA_KOMUT");
        const char* exe = std::getenv(GetParam().degisken);
        if (komut.empty() || !exe) {
            ADD_FAILURE() << "IMZALA_YOKLAMA_KOMUT and " << GetParam().degisken << " must be set";
            return {};
        }
        return calistirici::calistir(komut, {is, exe});
    }
};

TEST_P(Kaynaklar, SurumBilgisiProjeninSurumu) {
    const Arac& a = GetParam();
    const calistirici::Sonuc s = yokla("surum");
    ASSERT_EQ(s.durum, 0) << s.hata;
    const std::string dortlu = dort_sayi(IMZALA_SURUM);
    EXPECT_EQ(s.cikti, "FILEVERSION=" + dortlu + "\nPRODUCTVERSION=" + dortlu +
                           "\nFileVersion=" IMZALA_SURUM "\nProductVersion=" IMZALA_SURUM
                           "\nFileDescription=" +
                           a.aciklama + "\nProductName=imzala\nOriginalFilename=" + a.ad +
                           ".exe\nLegalCopyright=Copyright (c) 2026 imzala gelistiricileri; "
                           "ISC licence\n");
}

TEST_P(Kaynaklar, BildirimYukseltmeIstemezUzunYolAlir) {
    const calistirici::Sonuc s = yokla("bildirim");
    ASSERT_EQ(s.durum, 0) << s.hata;
    const char* const parcalar[] = {
        R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
        R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">)"
        R"(true</longPathAware>)",
        // Windows 10 and 11
        R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
    };
    for (const char* parca : parcalar) EXPECT_NE(s.cikti.find(parca), std::string::npos) << parca;
}

INSTANTIATE_TEST_SUITE_P(
    Araclar, Kaynaklar,
    testing::Values(Arac{"imzala", "IMZALA_WINDOWS_EXE", "Eklenti imzalama araci"},
                    Arac{"dogrula", "DOGRULA_WINDOWS_EXE", "Eklenti imzasi dogrulama araci"}),
    [](const testing::TestParamInfo<Arac>& bilgi) { return std::string(bilgi.param.ad); });

}  // namespace
