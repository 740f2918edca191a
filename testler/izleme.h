// What a run makes in a folder, seen from outside while it runs.
#pragma once

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Every name in a folder that an event of maske came to while f runs.
inline std::vector<std::string> olanlar(const std::filesystem::path& klasor, std::uint32_t maske,
                                        const std::function<void()>& f) {
    const int izleyici = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(izleyici, 0);
    EXPECT_GE(::inotify_add_watch(izleyici, klasor.c_str(), maske), 0);
    f();
    std::vector<std::string> adlar;
    alignas(inotify_event) char tampon[8192];
    for (ssize_t n; (n = ::read(izleyici, tampon, sizeof tampon)) > 0;) {
        for (char* p = tampon; p < tampon + n;) {
            const auto* olay = reinterpret_cast<const inotify_event*>(p);
            if (olay->len > 0) adlar.emplace_back(olay->name);
            p += sizeof(inotify_event) + olay->len;
        }
    }
    ::close(izleyici);
    return adlar;
}

// Every name created in a folder while f runs, temporary files included, however briefly they
// lived.
inline std::vector<std::string> olusanlar(const std::filesystem::path& klasor,
                                          const std::function<void()>& f) {
    return olanlar(klasor, IN_CREATE | IN_MOVED_TO, f);
}

// Every name in a folder whose content was read or written while f runs: a run that refuses
// before anything is read leaves none. Looking at a file's metadata (stat) is neither.
inline std::vector<std::string> dokunulanlar(const std::filesystem::path& klasor,
                                             const std::function<void()>& f) {
    return olanlar(klasor, IN_ACCESS | IN_MODIFY, f);
}
