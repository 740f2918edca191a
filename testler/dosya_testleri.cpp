/*
 * Compares the digest dosya_ozeti gives for files written to disk with kahin's SHA-256 of the same
 * bytes, and pins the exact error text for paths it cannot open or read.
 */
#include "dosya.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "kahin.h"
#include "kripto.h"

namespace {

namespace fs = std::filesystem;

class DosyaOzeti : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(kripto_baslat());
        // One folder per run: other builds' suites may run the same case at once.
        dizin = fs::temp_directory_path() /
                ("ozet-" + std::to_string(::getpid()) + "-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dizin);
    }
    void TearDown() override { fs::remove_all(dizin); }
    fs::path dizin;
};

// Sizes around the reading piece: the digest must not depend on where the pieces break.
TEST_F(DosyaOzeti, EqualsOpenSslAcrossPieceBoundaries) {
    // The fixed seed gives the same bytes on each run, so a failing size can be reproduced.
    std::mt19937 rng(3);
    for (std::size_t boyut : {0ul, 1ul, (1ul << 20) - 1, 1ul << 20, (1ul << 20) + 1, 3ul << 20}) {
        std::string veri(boyut, '\0');
        for (char& c : veri) c = static_cast<char>(rng());
        const fs::path yol = dizin / "eklenti.exe";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read back.
        std::ofstream(yol, std::ios::binary) << veri;
        std::string ozet;
        ASSERT_FALSE(dosya_ozeti(yol.string(), ozet));
        EXPECT_EQ(ozet, kahin::sha256_hex(veri)) << boyut;
    }
}

TEST_F(DosyaOzeti, ReportsTheOperationThePathAndTheReason) {
    // The three failing calls share this marker; the last check shows that none of them changed
    // it.
    std::string ozet = "degismez";
    const std::string yok = (dizin / "yok.exe").string();
    EXPECT_EQ(dosya_ozeti(yok, ozet), "open " + yok + ": No such file or directory");
    EXPECT_EQ(dosya_ozeti("", ozet), "open : No such file or directory");
    // Linux opens a folder read-only without error and refuses at the read, so this case reaches
    // the second step.
    EXPECT_EQ(dosya_ozeti(dizin.string(), ozet), "read " + dizin.string() + ": Is a directory");
    EXPECT_EQ(ozet, "degismez");
}

}  // namespace
