/*
 * Turns bytes into base64, hex and JSON text and back from base64, and reads or hashes whole files
 * through the platform layer's open, read and close calls. One UTF-8 decoder, utf8_oku, drives
 * both the trimming and the JSON escaping, so the two agree on what a malformed byte is. Failures
 * travel as a Hata that tests false on success. Both file functions open first, loop on parca_oku
 * until it reports zero bytes or an error, then close before returning.
 */
#include "yardimci.h"

#include <memory>

#include "sistem.h"

namespace {

constexpr char kAlfabe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for '=' and line ends too, so base64_coz has to deal with those itself.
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

// konum is a zero-based offset into the undecoded text, with line ends counted.
Hata base64_hatasi(std::size_t konum) {
    return "illegal base64 data at input byte " + std::to_string(konum);
}

// The code points with Unicode's White_Space property. U+200B, the zero width space, is not among
// them, so kirp keeps it.
bool bosluk(char32_t k) {
    return (k >= 0x09 && k <= 0x0D) || k == 0x20 || k == 0x85 || k == 0xA0 || k == 0x1680 ||
           (k >= 0x2000 && k <= 0x200A) || k == 0x2028 || k == 0x2029 || k == 0x202F ||
           k == 0x205F || k == 0x3000;
}

bool devam_bayti(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

constexpr char kHex[] = "0123456789abcdef";

// Large sequential reads keep the digest, not the reading, the cost of signing a big plugin.
constexpr std::size_t kParca = 1 << 20;

}  // namespace

// Packs three bytes into 24 bits and emits them as four 6-bit digits; missing bytes count as zero
// bits and their digits become '='. The single byte 0x4D gives n = 0x4D0000, digits 19 and 16, so
// "TQ==". Empty input gives empty text.
std::string base64(const std::uint8_t* veri, std::size_t boyut) {
    std::string metin;
    metin.reserve((boyut + 2) / 3 * 4);
    for (std::size_t i = 0; i < boyut; i += 3) {
        std::uint32_t kalan = static_cast<std::uint32_t>(boyut - i);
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

// Decodes four digits at a time and skips CR and LF anywhere, also between padding signs. Padding
// is required and ends the text: only line ends may follow it. On an error cikti still holds the
// groups decoded before it, so a caller must look at the result first.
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
                if (sayi == 0) return {};
                // Text that stops inside a group is reported at the group's first digit: "TWE"
                // fails at byte 0, not at 3.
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
            // '=' can stand only for the third and fourth digits, since two digits are the least
            // that carry a whole byte.
            if (metin[i] != '=' || sayi < 2) return base64_hatasi(i);
            const std::size_t esittir = i++;
            if (sayi == 2) {
                satir_sonlarini_gec();
                if (i == n) return base64_hatasi(n);
                // A lone '=' after two digits is blamed on that sign, not on what follows: "TQ=x"
                // fails at byte 2.
                if (metin[i] != '=') return base64_hatasi(esittir);
                ++i;
            }
            satir_sonlarini_gec();
            if (i < n) return base64_hatasi(i);
            // Moves the digits to where they would sit in a full 24-bit group, so the same shifts
            // extract the bytes. Two digits move up by 12 bits and yield one byte, three move up
            // by 6 and yield two.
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

// Decodes the character at i and returns its length in bytes, or 0 with kod untouched if the bytes
// there are not valid UTF-8. i must be below metin.size(), because the first byte is read
// unchecked. Callers must step on by themselves after a 0, or they would loop forever.
std::size_t utf8_oku(std::string_view metin, std::size_t i, char32_t& kod) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(metin[i + k]); };
    const std::size_t kalan = metin.size() - i;
    const unsigned char ilk = b(0);
    if (ilk < 0x80) {
        kod = ilk;
        return 1;
    }
    std::size_t uzunluk;
    // The range allowed for the second byte. Narrowing it for four lead bytes is enough to reject
    // overlong forms, surrogates and values past U+10FFFF without checking the finished code
    // point.
    unsigned char alt = 0x80, ust = 0xBF;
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
    if (kalan < uzunluk || b(1) < alt || b(1) > ust) return 0;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 80 A8
    // starts as 2, becomes 0x80, then 0x2028.
    char32_t k = ilk & (0x7F >> uzunluk);
    for (std::size_t j = 1; j < uzunluk; ++j) {
        if (!devam_bayti(b(j))) return 0;
        k = k << 6 | (b(j) & 0x3F);
    }
    kod = k;
    return uzunluk;
}

// Trims white space at both ends; a malformed byte counts as content and stays. The result is a
// view into metin's storage, so it must not outlive it.
std::string_view kirp(std::string_view metin) {
    // bas equal to metin.size() means no content seen yet, which no real index can be. For " a b "
    // bas stops at 1 and son moves on to 4.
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
        switch (kod) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\b':
                json += "\\b";
                break;
            case '\f':
                json += "\\f";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            // JSON itself does not need these three escaped; with them the text cannot open a tag
            // or an entity when placed inside HTML.
            case '<':
                json += "\\u003c";
                break;
            case '>':
                json += "\\u003e";
                break;
            case '&':
                json += "\\u0026";
                break;
            // Valid raw in JSON, but line terminators in older JavaScript string literals.
            case 0x2028:
                json += "\\u2028";
                break;
            case 0x2029:
                json += "\\u2029";
                break;
            default:
                if (kod < 0x20) {
                    json += "\\u00";
                    json += kHex[kod >> 4];
                    json += kHex[kod & 15];
                } else {
                    json.append(metin.substr(i, uzunluk));
                }
        }
        i += uzunluk;
    }
    return json += '"';
}

// Names are escaped here but values go in verbatim, so each deger must already be JSON, such as a
// json_metni result. Members keep the order given, and no newline follows the closing brace.
std::string json_belgesi(std::initializer_list<std::pair<std::string_view, std::string>> uyeler) {
    std::string json = "{\n";
    std::size_t kalan = uyeler.size();
    for (const auto& [ad, deger] : uyeler) {
        json += "  " + json_metni(ad) + ": " + deger;
        json += --kalan ? ",\n" : "\n";
    }
    return json += '}';
}

std::string ozet_metni(const Ozet& ozet) {
    std::string metin;
    metin.reserve(2 * ozet.size());
    for (std::uint8_t b : ozet) {
        metin += kHex[b >> 4];
        metin += kHex[b & 15];
    }
    return metin;
}

// Appends to icerik, so anything it already holds counts towards en_cok. On failure, icerik keeps
// what was read up to then.
Hata dosya_oku(const std::string& yol, std::string& icerik, std::size_t en_cok,
               std::string_view ne) {
    OkunanDosya dosya;
    if (Hata h = okumaya_ac(yol, dosya)) return h;
    Hata h;
    std::size_t okunan = 0;
    std::uint8_t tampon[4096];
    // The size is tested before each read, so a file of exactly en_cok bytes gets one more read,
    // which finds the end, while a larger one stops the loop at most one buffer past the limit.
    while (icerik.size() <= en_cok && !(h = parca_oku(dosya, tampon, sizeof tampon, okunan)) &&
           okunan > 0) {
        // Growing by hand keeps append from reallocating, which would free the old block with its
        // contents still in it. Here the old bytes go through bellegi_sil before the swap, and
        // buyuk then releases that block.
        if (icerik.size() + okunan > icerik.capacity()) {
            std::string buyuk;
            buyuk.reserve(2 * (icerik.size() + okunan));
            buyuk.append(icerik);
            bellegi_sil(icerik.data(), icerik.size());
            icerik.swap(buyuk);
        }
        icerik.append(reinterpret_cast<const char*>(tampon), okunan);
    }
    bellegi_sil(tampon, sizeof tampon);
    kapat(dosya);
    if (!h && icerik.size() > en_cok)
        h = yol + " cok buyuk: " + std::string(ne) + " en cok " + std::to_string(en_cok) +
            " bayt olur";
    return h;
}

// Hashes the file piece by piece, so memory use does not grow with its size. ozet is written only
// on success.
Hata dosya_ozeti(const std::string& yol, std::string& ozet) {
    OkunanDosya dosya;
    if (Hata h = okumaya_ac(yol, dosya)) return h;
    Sha256 sha;
    Hata h = sha256_baslat(sha);
    if (!h) {
        // The buffer starts uninitialised; the hash is given just the okunan bytes that each read
        // filled.
        auto tampon = std::make_unique_for_overwrite<std::uint8_t[]>(kParca);
        std::size_t okunan = 0;
        while (!(h = parca_oku(dosya, tampon.get(), kParca, okunan)) && okunan > 0)
            sha256_ekle(sha, tampon.get(), okunan);
        // Also runs after a failed read, where h is set and the digest of the partial data is
        // dropped.
        Ozet sonuc = sha256_bitir(sha);
        if (!h) ozet = ozet_metni(sonuc);
    }
    kapat(dosya);
    return h;
}

// Signs yuk and gives the signature as base64; metin is left as it was if signing fails.
Hata imza_metni(const Tohum& tohum, const AcikAnahtar& acik, std::string_view yuk,
                std::string& metin) {
    Imza imza;
    if (Hata h = imzala(tohum, acik, yuk, imza)) return h;
    metin = base64(imza.data(), imza.size());
    return {};
}
