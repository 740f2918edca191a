#include "secenekler.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "metin.h"
#include "sistem.h"

namespace {

const Secenek* bul(std::span<const Secenek> secenekler, std::string_view ad) {
    for (const Secenek& s : secenekler)
        if (s.ad == ad) return &s;
    return nullptr;
}

std::optional<bool> mantik_coz(std::string_view deger) {
    for (std::string_view d : {"1", "t", "T", "TRUE", "true", "True"})
        if (deger == d) return true;
    for (std::string_view y : {"0", "f", "F", "FALSE", "false", "False"})
        if (deger == y) return false;
    return std::nullopt;
}

AyrimSonucu hata(std::string mesaj) {
    return {Ayrim::hata, std::move(mesaj)};
}

// Nothing is positional: a word the options did not take was meant for one of them, and signing
// without it would sign something else than what was asked. A boolean's value is only ever
// joined, and "-acilis false" would otherwise sign the opposite.
AyrimSonucu artan_arguman(const std::string& arguman, const Secenek* onceki_mantik) {
    std::string mesaj = "unexpected argument: " + tirnakla(arguman);
    if (onceki_mantik && mantik_coz(arguman))
        mesaj += " (a boolean value is joined: write -" + std::string(onceki_mantik->ad) + "=" +
                 arguman + ")";
    return hata(std::move(mesaj));
}

}  // namespace

AyrimSonucu ayristir(std::span<const Secenek> secenekler, std::span<const std::string> argumanlar) {
    std::size_t i = 0;
    const Secenek* son_mantik = nullptr;  // a boolean option just before, given without a value
    for (; i < argumanlar.size(); ++i) {
        const std::string& arguman = argumanlar[i];
        if (arguman.size() < 2 || arguman[0] != '-') break;
        son_mantik = nullptr;
        std::size_t tire = 1;
        if (arguman[1] == '-') {
            if (arguman.size() == 2) {  // "--" ends the options and is consumed
                ++i;
                break;
            }
            tire = 2;
        }
        std::string_view ad = std::string_view(arguman).substr(tire);
        if (ad.empty() || ad[0] == '-' || ad[0] == '=') return hata("bad flag syntax: " + arguman);

        std::optional<std::string_view> deger;
        if (std::size_t esittir = ad.find('='); esittir != std::string_view::npos) {
            deger = ad.substr(esittir + 1);
            ad = ad.substr(0, esittir);
        }
        const Secenek* tanim = bul(secenekler, ad);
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
            *tanim->mantik = *b;
            if (tanim->verildi) *tanim->verildi = true;
            if (!deger) son_mantik = tanim;
            continue;
        }
        if (!deger) {
            if (i + 1 == argumanlar.size())
                return hata("flag needs an argument: -" + std::string(ad));
            deger = argumanlar[++i];
        }
        *tanim->metin = *deger;
        if (tanim->verildi) *tanim->verildi = true;
    }
    if (i < argumanlar.size()) return artan_arguman(argumanlar[i], son_mantik);
    return {};
}

std::string kullanim(std::string_view program, std::span<const Secenek> secenekler) {
    std::vector<const Secenek*> sirali;
    for (const Secenek& s : secenekler) sirali.push_back(&s);
    std::sort(sirali.begin(), sirali.end(),
              [](const Secenek* a, const Secenek* b) { return a->ad < b->ad; });
    std::string metin = "Usage of " + std::string(program) + ":\n";
    for (const Secenek* s : sirali) {
        metin += "  -" + std::string(s->ad) + (s->metin ? " string" : "") + "\n    \t";
        metin += s->yardim;
        if (!s->varsayilan.empty()) metin += " (default " + tirnakla(s->varsayilan) + ")";
        metin += '\n';
    }
    return metin;
}

std::optional<int> komut_satiri(std::span<const Secenek> secenekler,
                                std::span<const std::string> argumanlar) {
    const std::string_view program =
        argumanlar.empty() ? std::string_view() : std::string_view(argumanlar[0]);
    AyrimSonucu ayrim = ayristir(secenekler, argumanlar.subspan(argumanlar.empty() ? 0 : 1));
    if (ayrim.durum == Ayrim::yardim) {
        standart_hataya_yaz(kullanim(program, secenekler));
        return 0;
    }
    if (ayrim.durum == Ayrim::hata) return komut_satiri_hatasi(ayrim.mesaj, program, secenekler);
    return std::nullopt;
}

int komut_satiri_hatasi(std::string_view mesaj, std::string_view program,
                        std::span<const Secenek> secenekler) {
    std::string metin(mesaj);
    if (!metin.empty()) metin += '\n';
    standart_hataya_yaz(metin + kullanim(program, secenekler));
    return 2;
}

Hata utf8_degeri(std::string_view secenek, std::string_view deger) {
    for (std::size_t i = 0; i < deger.size();) {
        char32_t kod = 0;
        const std::size_t uzunluk = utf8_oku(deger, i, kod);
        if (uzunluk == 0)
            return std::string(secenek) + " degeri gecerli UTF-8 degil: bayt " + std::to_string(i);
        i += uzunluk;
    }
    return {};
}
