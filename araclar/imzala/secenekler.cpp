/*
 * Turns command-line arguments into a Secenekler and builds the usage text, both from the one
 * table kTanimlar, so an option added there is parsed and listed alike. ayristir looks each name
 * up in the table and stores the value through the member pointer found there; kullanim reads the
 * defaults through the same pointers. Both quote values with tirnakla, which decodes UTF-8 and
 * asks the range table whether a character can be shown as it is.
 */
#include "secenekler.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "yardimci.h"

namespace {

// Exactly one of the two member pointers is set in each entry: ayristir tests mantik first and
// otherwise writes through metin unchecked.
struct Tanim {
    std::string_view ad;
    std::string_view yardim;
    std::string Secenekler::*metin;  // null for the one boolean option
    bool Secenekler::*mantik;
};

// In the order of declaration; the usage listing sorts them by name.
constexpr std::array<Tanim, 8> kTanimlar{{
    {"uret", "yeni anahtar dosyasi yolu", &Secenekler::uret, nullptr},
    {"key", "ozel anahtar dosyasi (base64 seed)", &Secenekler::key, nullptr},
    {"eklenti", "eklenti anahtari, ornek: ornek", &Secenekler::eklenti, nullptr},
    {"surum", "surum", &Secenekler::surum, nullptr},
    {"dosya", "plugin.exe yolu", &Secenekler::dosya, nullptr},
    {"cikti", "manifest.json yolu", &Secenekler::cikti, nullptr},
    {"aciklama", "aciklama.json yolu: magaza aciklamasini imzalar (cikti: aciklama.imza.json)",
     &Secenekler::aciklama, nullptr},
    {"acilis", "acilista otomatik baslasin (v2 imza; kullanici kurulumda ayrica onaylar)", nullptr,
     &Secenekler::acilis},
}};

const Tanim* tanim_bul(std::string_view ad) {
    for (const Tanim& t : kTanimlar)
        if (t.ad == ad) return &t;
    return nullptr;
}

// Just these spellings count, case included: "True" is true, while "tRUE" or an empty value gives
// nullopt, which the caller reports.
std::optional<bool> mantik_coz(std::string_view deger) {
    for (std::string_view d : {"1", "t", "T", "TRUE", "true", "True"})
        if (deger == d) return true;
    for (std::string_view y : {"0", "f", "F", "FALSE", "false", "False"})
        if (deger == y) return false;
    return std::nullopt;
}

AyrimSonucu hata(std::string mesaj) { return {Ayrim::hata, std::move(mesaj)}; }

// Inclusive first and last code points; the binary search below needs them in ascending order
// without overlaps.
constexpr std::pair<char32_t, char32_t> kYazdirilabilir[] = {
#include "yazdirilabilir.inc"
};

// upper_bound finds the first range that starts after kod, so only the one before it can hold kod.
// With ranges 10-20 and 30-40, 25 lands on the second, and the first ends at 20: not printable.
bool yazdirilabilir(char32_t kod) {
    auto p = std::upper_bound(std::begin(kYazdirilabilir), std::end(kYazdirilabilir), kod,
                              [](char32_t k, const auto& aralik) { return k < aralik.first; });
    return p != std::begin(kYazdirilabilir) && kod <= std::prev(p)->second;
}

// The longest escape, \U with eight digits, takes 10 characters and the terminating null, so 16
// bytes are enough.
std::string kacis(const char* bicim, unsigned deger) {
    char tampon[16];
    std::snprintf(tampon, sizeof tampon, bicim, deger);
    return tampon;
}

}  // namespace

// Options are applied as they are met: a repeated one overwrites the earlier value, and an error
// leaves those before it set. The first argument that is not an option ends the loop with success.
AyrimSonucu ayristir(std::span<const std::string> argumanlar, Secenekler& secenekler) {
    for (std::size_t i = 0; i < argumanlar.size(); ++i) {
        const std::string& arguman = argumanlar[i];
        if (arguman.size() < 2 || arguman[0] != '-') break;
        std::size_t tire = 1;
        if (arguman[1] == '-') {
            if (arguman.size() == 2) break;  // "--" ends the options and is consumed
            tire = 2;
        }
        std::string_view ad = std::string_view(arguman).substr(tire);
        if (ad.empty() || ad[0] == '-' || ad[0] == '=') return hata("bad flag syntax: " + arguman);

        std::optional<std::string_view> deger;
        // Split at the first '=', so "-surum=a=b" gives "a=b". "-key=" holds an empty value, which
        // differs from none and takes no further argument.
        if (std::size_t esittir = ad.find('='); esittir != std::string_view::npos) {
            deger = ad.substr(esittir + 1);
            ad = ad.substr(0, esittir);
        }
        const Tanim* tanim = tanim_bul(ad);
        if (!tanim) {
            if (ad == "h" || ad == "help") return {Ayrim::yardim, {}};
            return hata("flag provided but not defined: -" + std::string(ad));
        }
        if (tanim->mantik) {
            // The boolean never takes the next argument: only a joined value can change it.
            std::optional<bool> b = deger ? mantik_coz(*deger) : true;
            if (!b)
                return hata("invalid boolean value " + tirnakla(*deger) + " for -" +
                            std::string(ad) + ": parse error");
            secenekler.*(tanim->mantik) = *b;
            continue;
        }
        if (!deger) {
            if (i + 1 == argumanlar.size())
                return hata("flag needs an argument: -" + std::string(ad));
            // The next argument is taken whatever it looks like: "-key -dosya" sets key to
            // "-dosya".
            deger = argumanlar[++i];
        }
        secenekler.*(tanim->metin) = *deger;
    }
    return {};
}

std::string kullanim(std::string_view program) {
    // Sorted on a copy, since the table itself is constant.
    auto sirali = kTanimlar;
    std::sort(sirali.begin(), sirali.end(),
              [](const Tanim& a, const Tanim& b) { return a.ad < b.ad; });
    const Secenekler varsayilan;
    std::string metin = "Usage of " + std::string(program) + ":\n";
    for (const Tanim& t : sirali) {
        metin += "  -" + std::string(t.ad) + (t.metin ? " string" : "") + "\n    \t";
        metin += t.yardim;
        if (t.metin && !(varsayilan.*(t.metin)).empty())
            metin += " (default " + tirnakla(varsayilan.*(t.metin)) + ")";
        metin += '\n';
    }
    return metin;
}

std::string tirnakla(std::string_view metin) {
    std::string q = "\"";
    for (std::size_t i = 0; i < metin.size();) {
        char32_t kod = 0;
        std::size_t uzunluk = utf8_oku(metin, i, kod);
        if (uzunluk == 0) {
            // Only one byte is consumed, so decoding resumes at the very next one. The cast keeps
            // a negative char from widening: 0xFF gives \xff, not \xffffffff.
            q += kacis("\\x%02x", static_cast<unsigned char>(metin[i++]));
            continue;
        }
        if (kod == '"' || kod == '\\') {
            q += '\\';
            q += static_cast<char>(kod);
        } else if (yazdirilabilir(kod)) {
            q.append(metin.substr(i, uzunluk));
        } else {
            switch (kod) {
                case '\a': q += "\\a"; break;
                case '\b': q += "\\b"; break;
                case '\f': q += "\\f"; break;
                case '\n': q += "\\n"; break;
                case '\r': q += "\\r"; break;
                case '\t': q += "\\t"; break;
                case '\v': q += "\\v"; break;
                default:
                    if (kod < 0x20 || kod == 0x7F)
                        q += kacis("\\x%02x", kod);
                    else if (kod < 0x10000)
                        q += kacis("\\u%04x", kod);
                    else
                        q += kacis("\\U%08x", kod);
            }
        }
        i += uzunluk;
    }
    return q += '"';
}
