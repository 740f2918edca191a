/*
 * Turns bytes and text into the exact forms the tools print or read, with no state kept between
 * calls. Everything that handles text rather than raw bytes advances through one UTF-8 decoder,
 * which returns a length of 0 for a bad byte; each caller then steps over exactly one byte, so its
 * loop always moves on. The JSON and message quoters share a table of short escapes and differ in
 * what they do with the rest. The Base64 decoder is the one codec here that can fail, and it
 * reports where in the input it stopped.
 */
#include "metin.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

constexpr char kAlfabe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for '=' and line ends too, so the decoder has to deal with those itself.
int alfabe_degeri(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool satir_sonu(char c) {
    return c == '\r' || c == '\n';
}

Hata base64_hatasi(std::size_t konum) {
    return "illegal base64 data at input byte " + std::to_string(konum);
}

bool bosluk(char32_t k) {
    return (k >= 0x09 && k <= 0x0D) || k == 0x20 || k == 0x85 || k == 0xA0 || k == 0x1680 ||
           (k >= 0x2000 && k <= 0x200A) || k == 0x2028 || k == 0x2029 || k == 0x202F ||
           k == 0x205F || k == 0x3000;
}

bool devam_bayti(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Inclusive ranges, which must stay sorted and must not overlap, because the lookup below is a
// binary search.
constexpr std::pair<char32_t, char32_t> kYazdirilabilir[] = {
#include "yazdirilabilir.inc"
};

bool yazdirilabilir(char32_t kod) {
    // Finds the first range that starts after kod; only the range just before it can contain kod,
    // and there is none when kod lies below the first.
    auto p = std::upper_bound(std::begin(kYazdirilabilir), std::end(kYazdirilabilir), kod,
                              [](char32_t k, const auto& aralik) { return k < aralik.first; });
    return p != std::begin(kYazdirilabilir) && kod <= std::prev(p)->second;
}

std::string kacis(const char* bicim, unsigned deger) {
    // The longest escape, \U with eight digits, takes 10 characters and the terminator.
    char tampon[16];
    std::snprintf(tampon, sizeof tampon, bicim, deger);
    return tampon;
}

// The escapes that JSON and the quoting of messages spell alike: a backslash and one character.
const char* ortak_kacis(char32_t kod) {
    // \a and \v are absent because JSON has no such escapes; tirnakla adds them itself. A null
    // result leaves the choice to the caller.
    switch (kod) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return nullptr;
    }
}

// The controls JSON forbids, and what a page or script embedding the JSON could take for its own
// markup or line ends.
bool json_kacisi_gerekir(char32_t kod) {
    return kod < 0x20 || kod == '<' || kod == '>' || kod == '&' || kod == 0x2028 || kod == 0x2029;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string base64(const std::uint8_t* veri, std::size_t boyut) {
    std::string metin;
    metin.reserve((boyut + 2) / 3 * 4);
    for (std::size_t i = 0; i < boyut; i += 3) {
        std::uint32_t kalan = static_cast<std::uint32_t>(boyut - i);
        // Three bytes fill 24 bits from the top, and missing ones stay zero. The single byte 0x4D
        // gives n = 0x4D0000, hence indexes 19 and 16 and the text "TQ==".
        std::uint32_t n = static_cast<std::uint32_t>(veri[i]) << 16;
        if (kalan > 1) n |= static_cast<std::uint32_t>(veri[i + 1]) << 8;
        if (kalan > 2) n |= veri[i + 2];
        metin += kAlfabe[n >> 18];
        metin += kAlfabe[(n >> 12) & 63];
        metin += kalan > 1 ? kAlfabe[(n >> 6) & 63] : '=';
        metin += kalan > 2 ? kAlfabe[n & 63] : '=';
    }
    return metin;
}

// On an error cikti keeps the groups decoded before it, so the wiping callers owe applies to
// failures as well.
Hata base64_coz(std::string_view metin, std::string& cikti) {
    cikti.clear();
    // Reserved up front so that a decoded secret is never left behind by a reallocation.
    cikti.reserve(metin.size() / 4 * 3 + 3);
    const std::size_t n = metin.size();
    std::size_t i = 0;
    auto satir_sonlarini_gec = [&] {
        while (i < n && satir_sonu(metin[i])) ++i;
    };
    for (;;) {
        std::uint32_t grup = 0;
        std::size_t grup_basi = 0;
        int sayi = 0;
        while (sayi < 4) {
            satir_sonlarini_gec();
            if (i == n) {
                // The input may end only between groups, so empty text decodes to nothing. An end
                // inside a group is reported at that group's first character.
                if (sayi == 0) return {};
                return base64_hatasi(grup_basi);
            }
            int deger = alfabe_degeri(metin[i]);
            if (deger >= 0) {
                if (sayi == 0) grup_basi = i;
                grup = grup << 6 | static_cast<std::uint32_t>(deger);
                ++sayi;
                ++i;
                continue;
            }
            // One character carries just 6 bits, less than a byte, so '=' is accepted only after
            // two or three.
            if (metin[i] != '=' || sayi < 2) return base64_hatasi(i);
            const std::size_t esittir = i++;
            if (sayi == 2) {
                satir_sonlarini_gec();
                // After two characters a second '=' must follow. If the text ends instead, the
                // error names its end; if something else comes, it names the first '='.
                if (i == n) return base64_hatasi(n);
                if (metin[i] != '=') return base64_hatasi(esittir);
                ++i;
            }
            satir_sonlarini_gec();
            if (i < n) return base64_hatasi(i);
            // Moves the bits to where a full group has them: two characters hold 12 bits and shift
            // by 12, three shift by 6. The bits beyond the last whole byte are dropped.
            grup <<= 6 * (4 - sayi);
            cikti += static_cast<char>(grup >> 16);
            if (sayi == 3) cikti += static_cast<char>(grup >> 8);
            return {};
        }
        cikti += static_cast<char>(grup >> 16);
        cikti += static_cast<char>(grup >> 8);
        cikti += static_cast<char>(grup);
    }
}

// i must be below metin.size(), since the first byte is read unchecked. kod is left as it was when
// the result is 0.
std::size_t utf8_oku(std::string_view metin, std::size_t i, char32_t& kod) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(metin[i + k]); };
    const std::size_t kalan = metin.size() - i;
    const unsigned char ilk = b(0);
    if (ilk < 0x80) {
        kod = ilk;
        return 1;
    }
    std::size_t uzunluk;
    // Only the second byte ever needs a narrower range than 80 to BF, so these two bounds settle
    // every overlong, surrogate and too large form of three or four bytes.
    unsigned char alt = 0x80, ust = 0xBF;
    // C0 and C1 could only begin overlong forms, so they fall through to the refusal, as does a
    // stray continuation byte.
    if (ilk >= 0xC2 && ilk <= 0xDF) {
        uzunluk = 2;
    } else if (ilk >= 0xE0 && ilk <= 0xEF) {
        uzunluk = 3;
        if (ilk == 0xE0) alt = 0xA0;  // overlong
        if (ilk == 0xED) ust = 0x9F;  // surrogates
    } else if (ilk >= 0xF0 && ilk <= 0xF4) {
        uzunluk = 4;
        if (ilk == 0xF0) alt = 0x90;  // overlong
        if (ilk == 0xF4) ust = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    // The length is tested first, so that b(1) is not read past the end.
    if (kalan < uzunluk || b(1) < alt || b(1) > ust) return 0;
    // Keeps the payload bits of the first byte: 5, 4 or 3 for lengths 2, 3 and 4. E2 82 AC goes
    // 0x2, 0x82, 0x20AC.
    char32_t k = ilk & (0x7F >> uzunluk);
    for (std::size_t j = 1; j < uzunluk; ++j) {
        if (!devam_bayti(b(j))) return 0;
        k = k << 6 | (b(j) & 0x3F);
    }
    kod = k;
    return uzunluk;
}

std::string_view kirp(std::string_view metin) {
    // bas equal to the size means that no character worth keeping has been seen yet. son moves
    // past each one that is, so inner spaces stay and trailing ones fall off. The result points
    // into the caller's text.
    std::size_t bas = metin.size(), son = metin.size();
    for (std::size_t i = 0; i < metin.size();) {
        char32_t kod = 0;
        std::size_t uzunluk = utf8_oku(metin, i, kod);
        if (uzunluk == 0 || !bosluk(kod)) {
            if (bas == metin.size()) bas = i;
            son = i + (uzunluk ? uzunluk : 1);
        }
        i += uzunluk ? uzunluk : 1;
    }
    return bas == metin.size() ? std::string_view() : metin.substr(bas, son - bas);
}

std::string_view utf8_kes(std::string_view metin, std::size_t en_fazla) {
    std::size_t son = 0;
    char32_t kod = 0;
    while (son < metin.size()) {
        // A bad byte counts as 1, without which the loop would stand still. With a limit of 3, "a"
        // followed by a three-byte character is cut to "a".
        const std::size_t n = std::max<std::size_t>(utf8_oku(metin, son, kod), 1);
        if (son + n > en_fazla) break;
        son += n;
    }
    return metin.substr(0, son);
}

std::string json_metni(std::string_view metin) {
    std::string json = "\"";
    for (std::size_t i = 0; i < metin.size();) {
        char32_t kod = 0;
        std::size_t uzunluk = utf8_oku(metin, i, kod);
        if (uzunluk == 0) {
            json += "\\ufffd";
            ++i;
            continue;
        }
        if (const char* k = ortak_kacis(kod))
            json += k;
        else if (json_kacisi_gerekir(kod))
            json += kacis("\\u%04x", kod);
        else
            json.append(metin.substr(i, uzunluk));
        i += uzunluk;
    }
    return json += '"';
}

std::string json_belgesi(std::initializer_list<std::pair<std::string_view, std::string>> uyeler) {
    std::string json = "{\n";
    std::size_t kalan = uyeler.size();
    for (const auto& [ad, deger] : uyeler) {
        json += "  " + json_metni(ad) + ": " + deger;
        // The comma depends on the members still to come, since JSON allows none after the last.
        json += --kalan ? ",\n" : "\n";
    }
    return json += '}';
}

std::string tirnakla(std::string_view metin) {
    std::string q = "\"";
    for (std::size_t i = 0; i < metin.size();) {
        char32_t kod = 0;
        std::size_t uzunluk = utf8_oku(metin, i, kod);
        if (uzunluk == 0) {
            // The cast keeps a byte of 0x80 or more from being sign-extended into eight digits
            // where char is signed.
            q += kacis("\\x%02x", static_cast<unsigned char>(metin[i++]));
            continue;
        }
        // Quote and backslash are printable, so they must be caught here before the test for
        // printing lets them through bare.
        if (const char* k = ortak_kacis(kod))
            q += k;
        else if (yazdirilabilir(kod))
            q.append(metin.substr(i, uzunluk));
        else if (kod == '\a')
            q += "\\a";
        else if (kod == '\v')
            q += "\\v";
        else if (kod < 0x20 || kod == 0x7F)
            q += kacis("\\x%02x", kod);
        else if (kod < 0x10000)
            q += kacis("\\u%04x", kod);
        else
            q += kacis("\\U%08x", kod);
        i += uzunluk;
    }
    return q += '"';
}

std::string onaltilik(const std::uint8_t* veri, std::size_t boyut) {
    std::string metin;
    metin.reserve(2 * boyut);
    for (std::size_t i = 0; i < boyut; ++i) {
        metin += kHex[veri[i] >> 4];
        metin += kHex[veri[i] & 15];
    }
    return metin;
}
