// The base of the cases that start both built tools (IMZALA_KOMUT, DOGRULA_KOMUT) under a tracer,
// each in a folder of its own: the folder goes afterwards, with every mount the case made in it.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "calistirici.h"

class AracDeneyi : public ::testing::Test {
  protected:
    // A fixture that adds its own set-up runs it only where this one went through:
    // if (IsSkipped() || HasFatalFailure()) return;
    void SetUp() override {
        imzala_komutu = calistirici::komut("IMZALA_KOMUT");
        dogrula_komutu = calistirici::komut("DOGRULA_KOMUT");
        ASSERT_FALSE(imzala_komutu.empty() || dogrula_komutu.empty())
            << "IMZALA_KOMUT and DOGRULA_KOMUT name the tools";
        if (std::system("strace -V >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "strace is missing (betikler/kur.sh test)";
        const auto* bilgi = ::testing::UnitTest::GetInstance()->current_test_info();
        dizin = std::filesystem::temp_directory_path() /
                (std::string(bilgi->test_suite_name()) + "-" + std::to_string(::getpid()) + "-" +
                 bilgi->name());
        std::filesystem::remove_all(dizin);
        std::filesystem::create_directories(dizin);
    }
    void TearDown() override {
        for (auto b = baglamalar.rbegin(); b != baglamalar.rend(); ++b)
            if (::umount2(b->c_str(), 0) != 0) ::umount2(b->c_str(), MNT_DETACH);
        std::error_code yok;
        if (!dizin.empty()) std::filesystem::remove_all(dizin, yok);
    }

    calistirici::Sonuc calistir(const std::vector<std::string>& komut,
                                const std::vector<std::string>& args, calistirici::Ayar ayar = {}) {
        ayar.dizin = dizin.string();
        return calistirici::calistir(komut, args, ayar);
    }
    void yaz(const std::string& ad, const std::string& icerik) {
        calistirici::yaz(dizin / ad, icerik);
    }
    std::string oku(const std::string& ad) { return calistirici::oku(dizin / ad); }
    std::vector<std::string> dosyalar() {
        std::vector<std::string> adlar;
        for (const auto& g : std::filesystem::directory_iterator(dizin))
            adlar.push_back(g.path().filename());
        std::sort(adlar.begin(), adlar.end());
        return adlar;
    }

    std::vector<std::string> imzala_komutu, dogrula_komutu;
    std::filesystem::path dizin;
    std::vector<std::filesystem::path> baglamalar;  // undone last first
};
