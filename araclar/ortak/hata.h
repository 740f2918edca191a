// The tool's one error type and its one failure path: no text means success, a text is what the
// "hata: " line reports.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// An error that is dropped unread is a failure that goes unreported: the compiler refuses it.
struct [[nodiscard]] Hata {
    Hata() = default;
    Hata(std::optional<std::string> metin) : metin_(std::move(metin)) {}
    Hata(std::string metin) : metin_(std::move(metin)) {}
    Hata(const char* metin) : metin_(metin) {}

    explicit operator bool() const { return metin_.has_value(); }
    bool has_value() const { return metin_.has_value(); }
    const std::string& operator*() const { return *metin_; }
    const std::string* operator->() const { return &*metin_; }
    std::string value_or(std::string yoksa) const { return metin_.value_or(std::move(yoksa)); }
    bool operator==(const Hata&) const = default;

  private:
    std::optional<std::string> metin_;
};

// For test failures: the text, or that there was none.
void PrintTo(const Hata& hata, std::ostream* akis);

inline constexpr std::string_view kHataOnEki = "hata: ";

// A fixed error line joined at compile time, for the paths that may allocate nothing.
template <std::size_t N>
constexpr std::array<char, kHataOnEki.size() + N - 1> sabit_hata(const char (&govde)[N]) {
    std::array<char, kHataOnEki.size() + N - 1> satir{};
    std::copy(kHataOnEki.begin(), kHataOnEki.end(), satir.begin());
    std::copy(govde, govde + N - 1, satir.begin() + static_cast<std::ptrdiff_t>(kHataOnEki.size()));
    return satir;
}

// The one failure path: one "hata: " line on standard error, status 1.
void kontrol(const Hata& hata);
