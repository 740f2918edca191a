// A random source that fails, for both tools (IMZALA_KOMUT, DOGRULA_KOMUT): strace's fault
// injection fails each request to getrandom alone, and all of them at once. Part of dogrula's
// suite; natively only, since under wine the random source is wine's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "arac_fiksturu.h"
#include "calistirici.h"
#include "kahin.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Sonuc;

const std::string kTohum =
    kahin::hex_coz("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");

class Rastgele : public AracDeneyi {
  protected:
    void SetUp() override {
        if (calistirici::windows_mu())
            GTEST_SKIP() << "strace injects failures into Linux system calls";
        AracDeneyi::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        yaz("k.key", kahin::base64(kTohum));
        yaz("p.exe", "eklenti");
        yaz("d.json", "{\"aciklama\": \"x\"}");
    }

    // The tool under strace with these options.
    Sonuc strace_ile(const std::vector<std::string>& komut, std::vector<std::string> secenekler,
                     const std::vector<std::string>& args) {
        std::vector<std::string> onek = calistirici::izleyerek({"strace", "-f", "-qq"});
        onek.insert(onek.end(), secenekler.begin(), secenekler.end());
        onek.insert(onek.end(), komut.begin(), komut.end());
        return calistir(onek, args);
    }
    // How many random bytes the run was given: the sum of what each successful request returned,
    // in strace's record of it. The C library's own request (GRND_NONBLOCK, for its allocator)
    // falls back to other bits when it fails, so it is no part of what the run must get.
    static std::size_t alinan_bayt(const std::string& kayit) {
        std::size_t toplam = 0;
        std::istringstream satirlar(kayit);
        for (std::string satir; std::getline(satirlar, satir);) {
            const std::size_t esit = satir.rfind(" = ");
            if (satir.find("getrandom") == std::string::npos || esit == std::string::npos ||
                satir.find("GRND_NONBLOCK") != std::string::npos)
                continue;
            const long n = std::strtol(satir.c_str() + esit + 3, nullptr, 10);
            if (n > 0) toplam += static_cast<std::size_t>(n);
        }
        return toplam;
    }
};

// Every request to the random source, failed alone (EIO, as a sandbox's filter may answer), and
// all of them at once, for each job of both tools. A run may find its randomness elsewhere and do
// its job as without the fault: then a seed is a real one (not all zero, its public key printed)
// and anything else is what a clean run gives; found elsewhere means it: the run was given as
// many random bytes as the clean run, so that a failure ignored, which leaves a buffer as it was,
// is no success. Otherwise it ends with one "hata:" line and status 1, prints nothing and leaves
// nothing. With no random source at all, -uret makes no key. Before, a failed seed request gave
// -uret an all-zero seed, its "public key" and status 0, and a failure inside libsodium's start
// ended either tool by SIGABRT with no line.
TEST_F(Rastgele, ARandomSourceThatFailsGivesNoKeyAndLeavesNothing) {
    struct Is {
        const char* ad;
        bool dogrula;
        std::vector<std::string> args;
        std::string cikti;  // the file written, if any
    };
    const Is isler[] = {
        {"imzala -uret", false, {"-uret", "yeni.key"}, "yeni.key"},
        {"imzala -dosya",
         false,
         {"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"},
         "m.json"},
        {"imzala -aciklama",
         false,
         {"-key", "k.key", "-aciklama", "d.json", "-cikti", "ai.json"},
         "ai.json"},
        {"dogrula -key", true, {"-key", "k.key"}, ""},
        {"dogrula -manifest",
         true,
         {"-key", "k.key", "-eklenti=", "-manifest", "imzali.json", "-dosya", "p.exe"},
         ""},
    };
    ASSERT_EQ(calistirici::calistir(imzala_komutu,
                                    {"-key", "k.key", "-dosya", "p.exe", "-cikti", "imzali.json"},
                                    {.dizin = dizin.string()})
                  .durum,
              0);
    const fs::path iz = dizin.string() + ".iz";
    for (const Is& is : isler) {
        SCOPED_TRACE(is.ad);
        const auto& komut = is.dogrula ? dogrula_komutu : imzala_komutu;
        // The clean run, traced for its requests.
        const Sonuc temiz =
            strace_ile(komut, {"-o", iz.string(), "-e", "trace=getrandom"}, is.args);
        ASSERT_EQ(temiz.durum, 0) << temiz.hata;
        const std::string kayit = calistirici::oku(iz);
        fs::remove(iz);
        const std::size_t gereken = alinan_bayt(kayit);
        ASSERT_GT(gereken, 0u) << kayit;
        const std::string belge = is.cikti.empty() ? "" : oku(is.cikti);
        if (!is.cikti.empty()) fs::remove(dizin / is.cikti);
        std::size_t istek = 0;
        for (std::size_t p = 0; (p = kayit.find("getrandom(", p)) != std::string::npos; ++p)
            ++istek;
        const std::vector<std::string> once = dosyalar();

        // 0: every request fails.
        for (std::size_t hangisi = 0; hangisi <= istek; ++hangisi) {
            SCOPED_TRACE(::testing::Message() << "request " << hangisi << " of " << istek);
            std::string ariza = "inject=getrandom:error=EIO";
            if (hangisi > 0) ariza += ":when=" + std::to_string(hangisi);
            const Sonuc s = strace_ile(
                komut, {"-o", iz.string(), "-e", "trace=getrandom", "-e", ariza}, is.args);
            const std::string arizali_kayit = calistirici::oku(iz);
            fs::remove(iz);
            if (s.durum == 0) {
                EXPECT_EQ(alinan_bayt(arizali_kayit), gereken)
                    << "a run that ended well without all of its randomness\n"
                    << arizali_kayit;
            }
            if (s.durum == 0 && is.args[0] == "-uret") {
                const std::string tohum = kahin::base64_coz(oku(is.cikti));
                ASSERT_EQ(tohum.size(), 32u);
                EXPECT_NE(tohum, std::string(32, '\0'));
                EXPECT_EQ(s.cikti, kahin::base64(kahin::acik_anahtar(tohum)) + "\n");
                EXPECT_EQ(s.hata, "");
            } else if (s.durum == 0) {
                EXPECT_EQ(s.cikti, temiz.cikti);
                EXPECT_EQ(s.hata, temiz.hata);
                if (!is.cikti.empty()) {
                    EXPECT_EQ(oku(is.cikti), belge);
                }
            } else {
                EXPECT_EQ(s.durum, 1);
                EXPECT_EQ(s.cikti, "");
                EXPECT_TRUE(s.hata.starts_with("hata: ") && s.hata.find('\n') == s.hata.size() - 1)
                    << s.hata;
                EXPECT_EQ(dosyalar(), once);
            }
            if (hangisi == 0 && is.args[0] == "-uret") {
                EXPECT_EQ(s.durum, 1) << "with no random source at all";
            }
            if (!is.cikti.empty()) fs::remove(dizin / is.cikti);
        }
    }
}

}  // namespace
