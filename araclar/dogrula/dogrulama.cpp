#include "dogrulama.h"

#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

#include "dosya.h"
#include "metin.h"

namespace {

using json = nlohmann::json;

// Where a parse stopped, as an editor shows it: line and byte column, both from 1.
std::string konum(std::string_view metin, std::size_t bayt) {
    const std::size_t son = std::min(bayt > 0 ? bayt - 1 : 0, metin.size());
    const std::string_view once = metin.substr(0, son);
    const std::size_t satir =
        1 + static_cast<std::size_t>(std::count(once.begin(), once.end(), '\n'));
    const std::size_t satir_basi = once.rfind('\n');
    const std::size_t sutun = son - (satir_basi == std::string_view::npos ? 0 : satir_basi + 1) + 1;
    return "satir " + std::to_string(satir) + ", sutun " + std::to_string(sutun);
}

// The library keeps the last of duplicate members without notice; a host may keep the first,
// so a document with both is refused rather than read one way here and another way there.
Hata json_nesnesi_oku(std::string_view metin, std::string_view belge, json& nesne) {
    if (kirp(metin).empty()) return std::string(belge) + " gecersiz: dosya bos";
    // The parser stops at a NUL as at the end of the text: whatever follows would go unread
    // here and might be read by another parser.
    if (std::size_t nul = metin.find('\0'); nul != std::string_view::npos)
        return std::string(belge) + " gecersiz: NUL bayti var (" + konum(metin, nul + 1) + ")";
    // The library skips a byte order mark; a host reading JSON by its rules refuses one, and a
    // document that dogrula passed must not be one the host turns away.
    if (metin.starts_with("\xEF\xBB\xBF"))
        return std::string(belge) + " gecersiz: UTF-8 bayt sirasi isareti var (" + konum(metin, 1) +
               ")";
    std::vector<std::set<std::string>> acik_nesneler;
    std::optional<std::string> tekrar;
    auto tekrari_bul = [&](int, json::parse_event_t olay, json& deger) {
        if (olay == json::parse_event_t::object_start) acik_nesneler.emplace_back();
        if (olay == json::parse_event_t::object_end) acik_nesneler.pop_back();
        if (olay == json::parse_event_t::key && !tekrar &&
            !acik_nesneler.back().insert(deger.get_ref<const std::string&>()).second)
            tekrar = deger.get_ref<const std::string&>();
        return true;
    };
    try {
        nesne = json::parse(metin.begin(), metin.end(), tekrari_bul);
    } catch (const json::parse_error& e) {
        // The library's own text is English and long; where it stopped is what the user needs.
        // Text after the document is told apart by that text: the error carries no kind for it.
        std::string neden =
            std::string_view(e.what()).find("; expected end of input") != std::string_view::npos
                ? "belgeden sonra fazla metin var"
                : "JSON olarak okunamadi";
        return std::string(belge) + " gecersiz: " + neden + " (" + konum(metin, e.byte) + ")";
    } catch (const json::out_of_range&) {
        // A number past the double range: the library reports it apart, and without a place.
        return std::string(belge) + " gecersiz: JSON olarak okunamadi (sayi cok buyuk)";
    }
    if (tekrar)
        return std::string(belge) + " gecersiz: " + tirnakla(*tekrar) + " uyesi birden cok kez var";
    if (!nesne.is_object()) return std::string(belge) + " gecersiz: JSON nesnesi degil";
    return {};
}

Hata uyeleri_denetle(const json& nesne, std::string_view belge,
                     std::initializer_list<std::string_view> adlar) {
    for (auto it = nesne.begin(); it != nesne.end(); ++it)
        if (std::find(adlar.begin(), adlar.end(), it.key()) == adlar.end())
            return std::string(belge) + " gecersiz: bilinmeyen uye " + tirnakla(it.key());
    for (std::string_view ad : adlar)
        if (!nesne.contains(ad))
            return std::string(belge) + " gecersiz: " + tirnakla(ad) + " uyesi yok";
    return {};
}

Hata metin_al(const json& nesne, std::string_view belge, std::string_view ad, std::string& deger) {
    const json& uye = nesne.at(ad);
    if (!uye.is_string())
        return std::string(belge) + " gecersiz: " + tirnakla(ad) + " metin olmali";
    deger = uye.get<std::string>();
    return {};
}

// Base64 with one text for each value, the one imzala writes: nothing but the alphabet and the
// padding, and the unused bits of the last character zero. imzala's key reader forgives both, a
// host's decoder need not; and a signature or key that verifies under several spellings could be
// told apart from itself by anyone comparing texts.
Hata base64_kanonik_coz(std::string_view metin, std::string& bayt) {
    if (std::size_t satir = metin.find_first_of("\r\n"); satir != std::string_view::npos)
        return "illegal base64 data at input byte " + std::to_string(satir);
    if (Hata h = base64_coz(metin, bayt)) return h;
    const std::string kanonik =
        base64(reinterpret_cast<const std::uint8_t*>(bayt.data()), bayt.size());
    // Decoded, the text has whole groups and exact padding: only a character's unused bits differ.
    const auto fark = std::mismatch(metin.begin(), metin.end(), kanonik.begin(), kanonik.end());
    if (fark.first != metin.end())
        return "illegal base64 data at input byte " +
               std::to_string(static_cast<std::size_t>(fark.first - metin.begin()));
    return {};
}

// The signature text as imzala writes it: 88 characters that decode to 64 bytes.
Hata imza_coz(std::string_view metin, Imza& imza) {
    if (metin.size() != 88)
        return "imza gecersiz: 88 karakter olmali, " + std::to_string(metin.size()) + " var";
    std::string bayt;
    if (Hata h = base64_kanonik_coz(metin, bayt)) return "imza gecersiz: " + *h;
    if (bayt.size() != imza.size())
        return "imza gecersiz: 64 bayt olmali, " + std::to_string(bayt.size()) + " var";
    std::copy(bayt.begin(), bayt.end(), imza.begin());
    if (Hata h = imza_denetle(imza)) return "imza gecersiz: " + *h;
    return {};
}

}  // namespace

Hata belge_oku(const std::string& yol, std::string& icerik) {
    icerik.clear();
    return dosya_oku(yol, icerik, kEnBuyukBelge, "belge");
}

Hata manifest_oku(std::string_view metin, manifest& m) {
    json nesne;
    if (Hata h = json_nesnesi_oku(metin, "manifest", nesne)) return h;
    if (Hata h = uyeleri_denetle(nesne, "manifest",
                                 {"anahtar", "surum", "sha256", "imza", "bicim", "acilis"}))
        return h;
    if (Hata h = metin_al(nesne, "manifest", "anahtar", m.Anahtar)) return h;
    if (Hata h = metin_al(nesne, "manifest", "surum", m.Surum)) return h;
    if (Hata h = metin_al(nesne, "manifest", "sha256", m.Sha256)) return h;
    if (Hata h = metin_al(nesne, "manifest", "imza", m.Imza)) return h;
    if (Hata h = metin_al(nesne, "manifest", "bicim", m.Bicim)) return h;
    if (!nesne.at("acilis").is_boolean())
        return "manifest gecersiz: \"acilis\" true ya da false olmali";
    m.Acilis = nesne.at("acilis").get<bool>();
    // Another format marker means other payload lines: this signature could not be checked.
    if (m.Bicim != kManifestBicimi)
        return "manifest bicimi desteklenmiyor: " + tirnakla(m.Bicim) + " (yalniz " +
               tirnakla(kManifestBicimi) + ")";
    return {};
}

Hata aciklama_imzasi_oku(std::string_view metin, aciklama_imzasi& a) {
    json nesne;
    if (Hata h = json_nesnesi_oku(metin, "aciklama imzasi", nesne)) return h;
    if (Hata h = uyeleri_denetle(nesne, "aciklama imzasi", {"imza", "ozet"})) return h;
    if (Hata h = metin_al(nesne, "aciklama imzasi", "imza", a.Imza)) return h;
    return metin_al(nesne, "aciklama imzasi", "ozet", a.Ozet);
}

Hata acik_anahtar_coz(std::string_view metin, AcikAnahtar& acik) {
    std::string bayt;
    if (Hata h = base64_kanonik_coz(kirp(metin), bayt)) return "acik anahtar gecersiz: " + *h;
    if (bayt.size() != acik.size())
        return "acik anahtar gecersiz: 32 bayt olmali, " + std::to_string(bayt.size()) + " var";
    std::copy(bayt.begin(), bayt.end(), acik.begin());
    return acik_anahtar_gecerli(acik);
}

Hata acik_anahtar_gecerli(const AcikAnahtar& acik) {
    if (Hata h = acik_anahtar_denetle(acik)) return "acik anahtar gecersiz: " + *h;
    return {};
}

Hata acik_anahtar_ayni(const AcikAnahtar& verilen, const AcikAnahtar& beklenen,
                       std::string_view kimin) {
    if (verilen == beklenen) return {};
    return "acik anahtar uyusmuyor: " + std::string(kimin) + " acik anahtari " +
           base64(verilen.data(), verilen.size()) + ", beklenen " +
           base64(beklenen.data(), beklenen.size());
}

Hata manifest_dogrula(const manifest& m, std::string_view ozet, const AcikAnahtar& acik) {
    Imza imza;
    if (Hata h = imza_coz(m.Imza, imza)) return h;
    if (m.Sha256 != ozet)
        return "sha256 uyusmuyor: manifestte " + tirnakla(m.Sha256) +
               ", eklenti dosyasinin ozeti " + std::string(ozet) +
               " (dosya imzadan sonra degismis ya da baska bir dosya)";
    if (!imza_dogru(acik, m.yuk(), imza))
        return "imza dogrulanamadi: manifest bu acik anahtarla imzalanmamis ya da imzadan sonra "
               "degistirilmis";
    return {};
}

Hata aciklama_dogrula(const aciklama_imzasi& a, std::string_view eklenti, std::string_view ozet,
                      const AcikAnahtar& acik) {
    Imza imza;
    if (Hata h = imza_coz(a.Imza, imza)) return h;
    if (a.Ozet != ozet)
        return "ozet uyusmuyor: aciklama imzasinda " + tirnakla(a.Ozet) +
               ", aciklama dosyasinin ozeti " + std::string(ozet) +
               " (dosya imzadan sonra degismis ya da baska bir dosya)";
    if (!imza_dogru(acik, a.yuk(eklenti), imza))
        return "imza dogrulanamadi: aciklama bu acik anahtarla " + tirnakla(eklenti) +
               " eklentisi icin imzalanmamis";
    return {};
}

namespace {

bool kucuk_onaltilik(std::string_view metin) {
    return std::all_of(metin.begin(), metin.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Hata ozet_satiri_oku(std::string_view satir, std::size_t no, OzetSatiri& s) {
    const std::string yer = "ozet listesi gecersiz: satir " + std::to_string(no) + ": ";
    if (satir.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
        return yer + "CR ya da NUL bayti var";
    // sha256sum writes a name holding a backslash or a line feed escaped, behind a backslash.
    if (satir.starts_with('\\')) return yer + "kacisli ad";
    if (satir.size() < 67 || satir.substr(64, 2) != "  " || !kucuk_onaltilik(satir.substr(0, 64)))
        return yer + "64 kucuk onaltilik karakter, iki bosluk ve bir ad olmali";
    s.ozet = satir.substr(0, 64);
    s.ad = satir.substr(66);
    return {};
}

}  // namespace

Hata ozet_listesi_oku(std::string_view metin, std::vector<OzetSatiri>& satirlar) {
    satirlar.clear();
    if (metin.empty()) return "ozet listesi gecersiz: dosya bos";
    if (!metin.ends_with('\n')) return "ozet listesi gecersiz: son satir satir sonuyla bitmiyor";
    std::set<std::string> adlar;
    for (std::size_t bas = 0, no = 1; bas < metin.size(); ++no) {
        const std::size_t son = metin.find('\n', bas);
        OzetSatiri s;
        if (Hata h = ozet_satiri_oku(metin.substr(bas, son - bas), no, s)) return h;
        if (!adlar.insert(s.ad).second)
            return "ozet listesi gecersiz: satir " + std::to_string(no) + ": " + tirnakla(s.ad) +
                   " ikinci kez var";
        satirlar.push_back(std::move(s));
        bas = son + 1;
    }
    return {};
}

Hata metin_ozeti(std::string_view metin, std::string& ozet) {
    Sha256 sha;
    if (Hata h = sha256_baslat(sha)) return h;
    sha256_ekle(sha, reinterpret_cast<const std::uint8_t*>(metin.data()), metin.size());
    const Ozet sonuc = sha256_bitir(sha);
    ozet = onaltilik(sonuc.data(), sonuc.size());
    return {};
}

Hata ozet_listesi_dogrula(const aciklama_imzasi& a, std::string_view eklenti,
                          std::string_view liste, std::string_view ozet, const AcikAnahtar& acik) {
    Imza imza;
    if (Hata h = imza_coz(a.Imza, imza)) return h;
    if (a.Ozet != ozet)
        return "ozet uyusmuyor: imzada " + tirnakla(a.Ozet) + ", " + tirnakla(liste) +
               " dosyasinin ozeti " + std::string(ozet) + " (liste imzadan sonra degismis)";
    if (!imza_dogru(acik, a.yuk(eklenti), imza))
        return "imza dogrulanamadi: " + tirnakla(liste) + " bu acik anahtarla " +
               tirnakla(eklenti) + " icin imzalanmamis";
    return {};
}
