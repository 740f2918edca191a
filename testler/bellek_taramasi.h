// The out-of-memory sweep that both command-line suites run against their tool.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>
#include <vector>

#include "calistirici.h"

// Runs the tool under address-space limits from the least in which it starts at all (below it
// the C library's start-up fails before any of the tool's code runs) to 8 MiB above, in 64 KiB
// steps. Every run either succeeds without a word on standard error or ends with status 1 and
// "hata: bellek yetersiz", never by a signal; and the sweep must see both, or it proved nothing.
// baslar tells whether the tool gets as far as its usage listing within a limit; calistir runs
// the cases under test within one.
inline void bellek_taramasi(
    const std::function<bool(rlim_t)>& baslar,
    const std::function<std::vector<calistirici::Sonuc>(rlim_t)>& calistir) {
    constexpr rlim_t kAdim = rlim_t{64} << 10;
    rlim_t baslangic = rlim_t{1} << 20;
    while (!baslar(baslangic)) baslangic += kAdim;
    // The C library's own start-up needs a little more for a longer command line.
    baslangic += 2 * kAdim;
    bool yetmedi = false, yetti = false;
    for (rlim_t sinir = baslangic; sinir <= baslangic + (rlim_t{8} << 20); sinir += kAdim) {
        SCOPED_TRACE(sinir);
        for (const calistirici::Sonuc& s : calistir(sinir)) {
            if (s.durum == 0) {
                yetti = true;
                EXPECT_EQ(s.hata, "");
            } else {
                yetmedi = true;
                EXPECT_EQ(s.durum, 1);
                EXPECT_EQ(s.hata, "hata: bellek yetersiz\n");
            }
        }
    }
    EXPECT_TRUE(yetmedi) << "no limit was tight enough to fail a run";
    EXPECT_TRUE(yetti) << "no limit was loose enough for a run to succeed";
}
