// The buffers that files and streams are read into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// x86-64's page, on both systems.
inline constexpr std::size_t kSayfa = 4096;

// A buffer that starts on a page boundary, its bytes left as they come. On some CPUs the kernel
// copies out of the page cache several times slower into a buffer that starts a few bytes past a
// boundary (the 16 bytes an ordinary allocation gives): every read of a file or a stream goes
// into one of these, and parca_oku takes nothing else. Running out of memory ends the run as any
// allocation does. Only the pages that a read reaches become resident.
class SayfaTamponu {
  public:
    explicit SayfaTamponu(std::size_t boyut)
        : veri_(static_cast<std::uint8_t*>(::operator new[](boyut, std::align_val_t{kSayfa}))),
          boyut_(boyut) {}
    ~SayfaTamponu() { ::operator delete[](veri_, std::align_val_t{kSayfa}); }
    SayfaTamponu(const SayfaTamponu&) = delete;
    SayfaTamponu& operator=(const SayfaTamponu&) = delete;

    std::uint8_t* veri() const { return veri_; }
    std::size_t boyut() const { return boyut_; }

  private:
    std::uint8_t* veri_;
    std::size_t boyut_;
};
