// Files on network shares and on other file systems that answer leases themselves. The kernel
// here has no NFS or SMB client, so each run is made under gdb, which gives every fstatfs of the
// tool another file system's type and, where such a client would, refuses every read lease with
// EAGAIN: an NFSv4 client does so whenever its server granted no delegation, an SMB client
// whenever it holds no oplock, though nobody writes the file. Part of dogrula's suite, which has
// both tools (IMZALA_KOMUT, DOGRULA_KOMUT); native only, as leases are Linux's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "calistirici.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Sonuc;

// What a run under gdb gives the tool: the file system type every fstatfs answers, and whether
// every read lease is refused (EAGAIN) without being taken.
struct Izlenen {
    unsigned long tur;
    bool kira_reddedilir;
};

// The script stops the tool at each fcntl and fstatfs, entering and leaving (on entering, the
// kernel has put -ENOSYS in rax). A lease request is made to fail on a descriptor that is none,
// then answered EAGAIN, so that no lease is taken; a successful fstatfs gets the type.
std::string gdb_betigi(const Izlenen& iz, const std::string& komut_satiri) {
    return "import os\n"
           "TUR = " +
           std::to_string(iz.tur) + "\nKIRA = " + (iz.kira_reddedilir ? "True" : "False") +
           "\n"
           "gdb.execute('catch syscall fcntl fstatfs')\n"
           "gdb.execute('run " +
           komut_satiri + R"(')
kiralik = {}
while gdb.selected_inferior().pid:
    tid = gdb.selected_thread().ptid[1]
    cagri = int(gdb.parse_and_eval('$orig_rax'))
    if int(gdb.parse_and_eval('$rax')) == -38:
        kiralik[tid] = KIRA and cagri == )" +
           std::to_string(SYS_fcntl) +
           " and int(gdb.parse_and_eval('$rsi')) == " + std::to_string(F_SETLEASE) +
           " and int(gdb.parse_and_eval('$rdx')) == " + std::to_string(F_RDLCK) + R"(
        if kiralik[tid]:
            gdb.execute('set $rdi = -1')
    elif kiralik.get(tid):
        gdb.execute('set $rax = -11')
    elif cagri == )" +
           std::to_string(SYS_fstatfs) + R"( and int(gdb.parse_and_eval('$rax')) == 0:
        gdb.execute('set *(long *)$rsi = %d' % TUR)
    gdb.execute('continue')
gdb.execute('quit $_exitcode')
)";
}

class AgPaylasimi : public ::testing::Test {
  protected:
    void SetUp() override {
        if (calistirici::windows_mu()) GTEST_SKIP() << "leases are Linux's";
        imzala_komutu = calistirici::komut("IMZALA_KOMUT");
        dogrula_komutu = calistirici::komut("DOGRULA_KOMUT");
        ASSERT_FALSE(imzala_komutu.empty() || dogrula_komutu.empty())
            << "IMZALA_KOMUT and DOGRULA_KOMUT name the tools";
        if (calistirici::calistir({"sh", "-c", "command -v gdb"}, {}).durum != 0)
            GTEST_SKIP() << "gdb is missing (betikler/kur.sh test)";
        const auto* bilgi = ::testing::UnitTest::GetInstance()->current_test_info();
        dizin =
            fs::temp_directory_path() / ("ag-" + std::to_string(::getpid()) + "-" + bilgi->name());
        yan = dizin.string() + ".gdb";
        for (const fs::path& d : {dizin, yan}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
        calistirici::yaz(yan / "dene.py", "gdb.execute('run')\n");
        std::vector<std::string> deneme = calistirici::gdb_oneki((yan / "dene.py").string());
        deneme.push_back("true");
        if (calistirici::calistir(deneme, {}).hata.find("ptrace:") != std::string::npos)
            GTEST_SKIP() << "gdb may not trace here";
        const Sonuc uretim = calistir(imzala_komutu, {"-uret", "k.key"});
        ASSERT_EQ(uretim.durum, 0) << uretim.hata;
        acik = uretim.cikti.substr(0, 44);
        calistirici::yaz(dizin / "p.exe", "eklenti");
        calistirici::yaz(dizin / "d.json", "{\"aciklama\": \"x\"}");
    }
    void TearDown() override {
        std::error_code yok;
        if (!dizin.empty()) fs::remove_all(dizin, yok);
        if (!yan.empty()) fs::remove_all(yan, yok);
    }

    Sonuc calistir(const std::vector<std::string>& komut, const std::vector<std::string>& args) {
        return calistirici::calistir(komut, args, {.dizin = dizin.string()});
    }

    // The tool's run under gdb, its output and errors read from the files they went to, since
    // gdb writes its own on the same streams.
    Sonuc izleyerek(const Izlenen& iz, const std::vector<std::string>& komut,
                    const std::vector<std::string>& args) {
        std::string satir;
        for (const std::string& a : args) satir += a + " ";
        const fs::path betik = yan / "betik.py", cikti = yan / "cikti", hata = yan / "hata";
        calistirici::yaz(betik, gdb_betigi(iz, satir + "> " + cikti.string() + " 2> " +
                                                   hata.string() + " < /dev/null"));
        std::vector<std::string> onek = calistirici::gdb_oneki(betik.string());
        onek.insert(onek.end(), komut.begin(), komut.end());
        const Sonuc g = calistirici::calistir(onek, {}, {.dizin = dizin.string()});
        return {.durum = g.durum, .cikti = calistirici::oku(cikti), .hata = calistirici::oku(hata)};
    }

    std::vector<std::string> dosyalar() {
        std::vector<std::string> adlar;
        for (const auto& g : fs::directory_iterator(dizin)) adlar.push_back(g.path().filename());
        std::sort(adlar.begin(), adlar.end());
        return adlar;
    }

    std::vector<std::string> imzala_komutu, dogrula_komutu;
    fs::path dizin, yan;
    std::string acik;
};

// Every job of both tools, on a share whose client refuses every lease: each must end as it
// ends on a local disk, with the same output and the same documents. Before, each failed with
// "okunurken degisti" on the first file it read.
TEST_F(AgPaylasimi, EveryJobPassesWhereTheClientRefusesLeasesForNoWriter) {
    const std::vector<std::string> manifest = {"-key",   "k.key", "-eklenti", "ornek",
                                               "-dosya", "p.exe", "-cikti",   "m.json"};
    const std::vector<std::string> aciklama = {"-key",      "k.key",  "-eklenti", "ornek",
                                               "-aciklama", "d.json", "-cikti",   "a.json"};
    ASSERT_EQ(calistir(imzala_komutu, manifest).durum, 0);
    ASSERT_EQ(calistir(imzala_komutu, aciklama).durum, 0);
    const std::string beklenen_manifest = calistirici::oku(dizin / "m.json");
    const std::string beklenen_aciklama = calistirici::oku(dizin / "a.json");
    struct Is {
        const char* ad;
        bool dogrula;
        std::vector<std::string> args;
    };
    const Is isler[] = {
        {"imzala -dosya", false, manifest},
        {"imzala -aciklama", false, aciklama},
        {"dogrula -manifest",
         true,
         {"-acik", acik, "-eklenti", "ornek", "-manifest", "m.json", "-dosya", "p.exe"}},
        {"dogrula -imza",
         true,
         {"-key", "k.key", "-eklenti", "ornek", "-imza", "a.json", "-aciklama", "d.json"}},
        {"dogrula -key -acik", true, {"-key", "k.key", "-acik", acik}},
        {"dogrula -key", true, {"-key", "k.key"}},
    };
    struct Tur {
        const char* ad;
        unsigned long tur;
    };
    const Tur turler[] = {{"NFS", NFS_SUPER_MAGIC},   {"SMB2", SMB2_SUPER_MAGIC},
                          {"CIFS", CIFS_SUPER_MAGIC}, {"SMB", SMB_SUPER_MAGIC},
                          {"9p", V9FS_MAGIC},         {"Ceph", CEPH_SUPER_MAGIC},
                          {"FUSE", FUSE_SUPER_MAGIC}};
    for (const Is& is : isler) {
        SCOPED_TRACE(is.ad);
        const Sonuc yerel = calistir(is.dogrula ? dogrula_komutu : imzala_komutu, is.args);
        ASSERT_EQ(yerel.durum, 0) << yerel.hata;
        for (const Tur& t : turler) {
            SCOPED_TRACE(t.ad);
            fs::remove(dizin / "m.json");
            fs::remove(dizin / "a.json");
            calistirici::yaz(dizin / "m.json", beklenen_manifest);
            calistirici::yaz(dizin / "a.json", beklenen_aciklama);
            const Sonuc s =
                izleyerek({t.tur, true}, is.dogrula ? dogrula_komutu : imzala_komutu, is.args);
            EXPECT_EQ(s.durum, 0) << s.hata;
            EXPECT_EQ(s.cikti, yerel.cikti);
            EXPECT_EQ(s.hata, "");
            EXPECT_EQ(calistirici::oku(dizin / "m.json"), beklenen_manifest);
            EXPECT_EQ(calistirici::oku(dizin / "a.json"), beklenen_aciklama);
        }
    }
}

// On the local file systems users sign on, the kernel's refusal still means a writer: a plugin
// another program holds open for writing is neither signed nor passed, whatever local type the
// disk reports.
TEST_F(AgPaylasimi, AWriterIsStillRefusedOnEveryLocalFileSystem) {
    ASSERT_EQ(calistir(imzala_komutu, {"-key", "k.key", "-eklenti", "ornek", "-dosya", "p.exe",
                                       "-cikti", "m.json"})
                  .durum,
              0);
    struct Tur {
        const char* ad;
        unsigned long tur;
    };
    const Tur turler[] = {{"ext4", EXT4_SUPER_MAGIC},   {"xfs", XFS_SUPER_MAGIC},
                          {"btrfs", BTRFS_SUPER_MAGIC}, {"f2fs", F2FS_SUPER_MAGIC},
                          {"tmpfs", TMPFS_MAGIC},       {"overlayfs", OVERLAYFS_SUPER_MAGIC}};
    const int yazan = ::open((dizin / "p.exe").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(yazan, 0);
    const std::vector<std::string> once = dosyalar();
    for (const Tur& t : turler) {
        SCOPED_TRACE(t.ad);
        for (const bool dogrula : {false, true}) {
            const Sonuc s =
                dogrula ? izleyerek({t.tur, false}, dogrula_komutu,
                                    {"-acik", acik, "-eklenti", "ornek", "-manifest", "m.json",
                                     "-dosya", "p.exe"})
                        : izleyerek({t.tur, false}, imzala_komutu,
                                    {"-key", "k.key", "-dosya", "p.exe", "-cikti", "yeni.json"});
            EXPECT_EQ(s.durum, 1);
            EXPECT_EQ(s.cikti, "");
            EXPECT_EQ(s.hata, "hata: p.exe okunurken degisti; yazimi bitince yeniden deneyin\n");
            EXPECT_EQ(dosyalar(), once);
        }
    }
    ::close(yazan);
}

}  // namespace
