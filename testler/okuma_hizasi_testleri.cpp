// Where the tools read to: every buffer handed to the system's read starts on a page, for each
// file and stream either tool reads, whatever their sizes. On some CPUs the kernel copies out of
// the page cache several times slower into a buffer a few bytes past a page boundary, so a
// signing run would lose much of its speed with nothing else to show for it. Seen from outside with
// strace, which prints each read's address; under wine, the reads that wine's ReadFile makes of the
// file on the tool's behalf. Part of dogrula's suite, which has both tools (IMZALA_KOMUT,
// DOGRULA_KOMUT), natively and under wine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arac_fiksturu.h"
#include "calistirici.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Sonuc;

// The system's page, not the tools' idea of it.
const std::uint64_t kSayfa = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));

// Bytes of a given size that differ from place to place.
std::string karisik(std::size_t boyut) {
    std::string veri(boyut, '\0');
    for (std::size_t i = 0; i < veri.size(); ++i) veri[i] = static_cast<char>(i * 131 + (i >> 11));
    return veri;
}

// One call strace saw on a watched path: its name, the address it was handed (a read's buffer)
// and the bytes it brought (-1 for a failure).
struct Cagri {
    std::string ad;
    std::uint64_t adres = 0;
    std::int64_t sonuc = -1;
};

// strace -o writes "PID read(0x3, 0x7f..., 0x100000) = 0x100000" (a nought as 0, a failure as
// -1 and its name), a call that another thread interrupted as "... <unfinished ...>" and its end
// as "PID <... read resumed>) = 0x100000"; other lines (signals, the exit) hold no call.
std::vector<Cagri> cagrilari_coz(const std::string& iz) {
    std::vector<Cagri> cagrilar;
    std::istringstream satirlar(iz);
    for (std::string satir; std::getline(satirlar, satir);) {
        const std::size_t bosluk = satir.find(' ');
        const std::size_t bas = satir.find_first_not_of(' ', bosluk);
        if (bosluk == std::string::npos || bas == std::string::npos) continue;
        const std::string cagri = satir.substr(bas);
        if (!cagri.starts_with("<... ")) {
            const std::size_t ac = cagri.find('(');
            const auto ad_harfi = [](char c) { return std::isalnum(c) || c == '_'; };
            if (ac == std::string::npos || ac == 0 ||
                !std::all_of(cagri.begin(), cagri.begin() + static_cast<std::ptrdiff_t>(ac),
                             ad_harfi))
                continue;
            const std::size_t virgul = cagri.find(", ", ac);
            cagrilar.push_back(
                {cagri.substr(0, ac), virgul == std::string::npos
                                          ? 0
                                          : std::stoull(cagri.substr(virgul + 2), nullptr, 16)});
        } else if (cagrilar.empty()) {
            continue;
        }
        const std::size_t esit = cagri.rfind(" = ");
        if (esit != std::string::npos && cagri.find("<unfinished") == std::string::npos)
            cagrilar.back().sonuc = std::stoll(cagri.substr(esit + 3), nullptr, 0);
    }
    return cagrilar;
}

// A stream the test writes in odd pieces through a named pipe, so that reads end before the
// buffer is full. The writer waits for the tool to open it, and gives up when the run has ended
// without opening it.
class Akis {
  public:
    Akis(const fs::path& yol, std::string veri) : veri_(std::move(veri)) {
        EXPECT_EQ(::mkfifo(yol.c_str(), 0600), 0);
        yazici_ = std::thread([this, yol] { yaz(yol); });
    }
    ~Akis() {
        bitti_ = true;
        yazici_.join();
    }
    Akis(const Akis&) = delete;
    Akis& operator=(const Akis&) = delete;

  private:
    void yaz(const fs::path& yol) {
        int fd = -1;
        while (!bitti_ && (fd = ::open(yol.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, 0);
        // Sizes that no page divides, with a pause after each, so that a read meets a piece's end.
        std::size_t konum = 0;
        for (std::size_t parca : {std::size_t{1}, std::size_t{3001}, std::size_t{70001}}) {
            const std::size_t n = std::min(parca, veri_.size() - konum);
            EXPECT_EQ(::write(fd, veri_.data() + konum, n), static_cast<ssize_t>(n));
            konum += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(::write(fd, veri_.data() + konum, veri_.size() - konum),
                  static_cast<ssize_t>(veri_.size() - konum));
        ::close(fd);
    }

    std::string veri_;
    std::atomic<bool> bitti_{false};
    std::thread yazici_;
};

class OkumaHizasi : public AracDeneyi {
  protected:
    void SetUp() override {
        AracDeneyi::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(calistir(imzala_komutu, {"-uret", "k.key"}).durum, 0);
        // Sizes around the tools' pieces, none a whole number of pages.
        calistirici::yaz(dizin / "eklenti.bin", karisik((2 << 20) + 5));
        calistirici::yaz(dizin / "aciklama.txt", karisik(10007));
        ASSERT_EQ(calistir(imzala_komutu, {"-key", "k.key", "-eklenti", "ornek", "-dosya",
                                           "eklenti.bin", "-cikti", "m.json"})
                      .durum,
                  0);
        ASSERT_EQ(calistir(imzala_komutu, {"-key", "k.key", "-eklenti", "ornek", "-aciklama",
                                           "aciklama.txt", "-cikti", "ai.json"})
                      .durum,
                  0);
    }

    // The run traced for the reads of the files izlenen, each read's buffer printed as its
    // address; only the reads stop the run (seccomp), so that wine's start is not slowed.
    std::vector<Cagri> izleyerek(const std::vector<std::string>& komut,
                                 const std::vector<std::string>& args,
                                 const std::vector<std::string>& izlenen) {
        std::vector<std::string> onek = {"strace",
                                         "-f",
                                         "--seccomp-bpf",
                                         "-qq",
                                         "-o",
                                         (dizin / "iz.txt").string(),
                                         "-e",
                                         "raw=all",
                                         "-e",
                                         "trace=read,pread64,readv,preadv,preadv2"};
        for (const std::string& ad : izlenen)
            onek.insert(onek.end(), {"-P", (dizin / ad).string()});
        onek = calistirici::izleyerek(onek);
        onek.insert(onek.end(), komut.begin(), komut.end());
        const Sonuc s = calistirici::calistir(onek, args, {.dizin = dizin.string()});
        EXPECT_EQ(s.durum, 0) << s.hata;
        return cagrilari_coz(calistirici::oku(dizin / "iz.txt"));
    }
};

// A run: the tool, its arguments, the files whose every byte it reads; "akis" among them is a
// named pipe that carries the bytes of the file akis_kaynagi (the Linux build only: under wine
// the server, not the traced tool, opens what a path names, and a pipe's open would hold it).
struct Okuma {
    const char* ad;
    bool dogrula;
    std::vector<std::string> args;
    std::vector<std::string> izlenen;
    const char* akis_kaynagi = nullptr;
};

const Okuma kOkumalar[] = {
    {"imzala -dosya",
     false,
     {"-key", "k.key", "-eklenti", "ornek", "-dosya", "eklenti.bin", "-cikti", "y.json"},
     {"k.key", "eklenti.bin"}},
    {"imzala -aciklama",
     false,
     {"-key", "k.key", "-eklenti", "ornek", "-aciklama", "aciklama.txt", "-cikti", "y.json"},
     {"k.key", "aciklama.txt"}},
    {"dogrula -manifest -dosya",
     true,
     {"-key", "k.key", "-eklenti", "ornek", "-manifest", "m.json", "-dosya", "eklenti.bin"},
     {"k.key", "m.json", "eklenti.bin"}},
    {"dogrula -imza -aciklama",
     true,
     {"-key", "k.key", "-eklenti", "ornek", "-imza", "ai.json", "-aciklama", "aciklama.txt"},
     {"k.key", "ai.json", "aciklama.txt"}},
    {"imzala, the plugin a stream",
     false,
     {"-key", "k.key", "-eklenti", "ornek", "-dosya", "akis", "-cikti", "y.json"},
     {"k.key", "akis"},
     "eklenti.bin"},
    {"imzala, the key a stream",
     false,
     {"-key", "akis", "-eklenti", "ornek", "-dosya", "eklenti.bin", "-cikti", "y.json"},
     {"akis", "eklenti.bin"},
     "k.key"},
    {"dogrula, the manifest a stream",
     true,
     {"-key", "k.key", "-eklenti", "ornek", "-manifest", "akis", "-dosya", "eklenti.bin"},
     {"k.key", "akis", "eklenti.bin"},
     "m.json"},
};

// Every read starts on a page, and between them they bring every byte of what was read: a read
// the tracer did not see, or a call that it cannot show the buffer of, would leave the count
// short. Under wine, ReadFile is one read(2) into the tool's buffer, which wine itself continues
// right after the bytes a short read brought, to the end of the request (that read gets nothing:
// it met the end), and wine peeks at the head of a file it opens, into its own stack, with
// pread64: those two are wine's, not the tool's, and bring none of the file's bytes.
TEST_F(OkumaHizasi, EveryReadGoesToTheStartOfAPage) {
    const bool wine = calistirici::windows_mu();
    for (const Okuma& o : kOkumalar) {
        SCOPED_TRACE(o.ad);
        if (o.akis_kaynagi && wine) continue;
        const std::string akis_verisi =
            o.akis_kaynagi ? calistirici::oku(dizin / o.akis_kaynagi) : std::string();
        std::int64_t beklenen = 0;
        for (const std::string& ad : o.izlenen)
            beklenen += ad == "akis" ? static_cast<std::int64_t>(akis_verisi.size())
                                     : static_cast<std::int64_t>(fs::file_size(dizin / ad));
        std::vector<Cagri> cagrilar;
        {
            std::optional<Akis> akis;
            if (o.akis_kaynagi) akis.emplace(dizin / "akis", akis_verisi);
            cagrilar = izleyerek(o.dogrula ? dogrula_komutu : imzala_komutu, o.args, o.izlenen);
        }
        fs::remove(dizin / "akis");
        std::int64_t toplam = 0;
        int okuma = 0;
        const Cagri* onceki = nullptr;
        for (const Cagri& c : cagrilar) {
            const bool wine_surduruyor = onceki && onceki->sonuc > 0 && c.sonuc == 0 &&
                                         c.adres == onceki->adres + onceki->sonuc;
            if (c.ad == "read") onceki = &c;
            if (wine && (c.ad == "pread64" || wine_surduruyor)) continue;
            EXPECT_EQ(c.ad, "read") << "a call whose buffers are not seen";
            EXPECT_EQ(c.adres % kSayfa, 0u) << std::hex << c.ad << " into 0x" << c.adres;
            EXPECT_GE(c.sonuc, 0) << c.ad;
            toplam += std::max<std::int64_t>(c.sonuc, 0);
            ++okuma;
        }
        EXPECT_GT(okuma, 0);
        EXPECT_EQ(toplam, beklenen) << "bytes read, against the files' sizes";
    }
}

}  // namespace
