// The command-line suite on file systems that users really have, each made for real: folders
// whose flags keep whatever is made in them (append-only, immutable), a FUSE mount that refuses
// every mode change, and one that shows an append-only folder without its flags. Making them needs
// root, which CI has; elsewhere the cases are skipped with that reason. Natively the tool runs as
// an ordinary user who owns the folders, since root passes permission checks; a Windows build runs
// as the wine prefix's owner. What a run leaves is read from outside: every name it made (inotify)
// and the bytes each still holds.
#include <gtest/gtest.h>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "calistirici.h"
#include "izleme.h"
#include "kahin.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Ayar;
using calistirici::Sonuc;

using calistirici::windows_mu;

// An id that needs no account.
constexpr uid_t kKullanici = 60001;

const std::string kTohum =
    kahin::hex_coz("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");

// The three jobs, each writing into the folder klasor: a new name, or one that holds something
// (for a seed, an empty file, the only kind it may take the place of).
struct Is {
    std::string ad;
    std::vector<std::string> args;
    std::string cikti;  // the output, relative to the case's folder
    std::string eski;   // what an existing output holds
    std::string onay;   // the confirmation line of a signing job
};

std::vector<Is> isler(const std::string& klasor) {
    return {
        {"-uret", {"-uret", klasor + "/s.key"}, klasor + "/s.key", "", ""},
        {"manifest",
         {"-key", "k.key", "-dosya", "p.exe", "-cikti", klasor + "/m.json"},
         klasor + "/m.json",
         "eski",
         "manifest yazildi: " + klasor + "/m.json\n"},
        {"aciklama",
         {"-key", "k.key", "-aciklama", "d.json", "-cikti", klasor + "/d.imza.json"},
         klasor + "/d.imza.json",
         "eski",
         "aciklama imzasi yazildi: " + klasor + "/d.imza.json\n"},
    };
}

bool bayrak_koy(const fs::path& klasor, int bayrak, bool koy) {
    const int fd = ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int bayraklar = 0;
    bool oldu = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &bayraklar) == 0;
    bayraklar = koy ? bayraklar | bayrak : bayraklar & ~bayrak;
    oldu = oldu && ::ioctl(fd, FS_IOC_SETFLAGS, &bayraklar) == 0;
    if (fd >= 0) ::close(fd);
    return oldu;
}

bool program_var(const std::string& ad) {
    return calistirici::calistir({"sh", "-c", "command -v " + ad}, {}).durum == 0;
}

class DosyaSistemi : public ::testing::Test {
  protected:
    void SetUp() override {
        komut = calistirici::komut("IMZALA_KOMUT");
        ASSERT_FALSE(komut.empty()) << "IMZALA_KOMUT names the tool to test";
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to mount file systems and set folder flags";
        const auto* bilgi = ::testing::UnitTest::GetInstance()->current_test_info();
        dizin = fs::temp_directory_path() /
                ("imzala-fs-" + std::to_string(::getpid()) + "-" + bilgi->name());
        fs::remove_all(dizin);
        fs::create_directories(dizin);
        yaz("k.key", kahin::base64(kTohum));
        yaz("p.exe", "eklenti");
        yaz("d.json", "{\"aciklama\": \"x\"}");
        for (const char* ad : {".", "k.key", "p.exe", "d.json"}) sahiplen(ad);
    }
    // Whatever a case did or failed to do, its mounts and flags go, so that its folder can.
    void TearDown() override {
        for (auto b = baglamalar.rbegin(); b != baglamalar.rend(); ++b)
            if (::umount2(b->c_str(), 0) != 0) ::umount2(b->c_str(), MNT_DETACH);
        for (const fs::path& k : bayrakli) bayrak_koy(k, FS_APPEND_FL | FS_IMMUTABLE_FL, false);
        std::error_code yok;
        if (!dizin.empty()) fs::remove_all(dizin, yok);
    }

    // Natively, an ordinary user; under wine, the prefix's owner.
    std::optional<uid_t> calistiran() const {
        return windows_mu() ? std::nullopt : std::optional<uid_t>(kKullanici);
    }
    void sahiplen(const std::string& ad) {
        if (!windows_mu()) {
            ASSERT_EQ(::chown((dizin / ad).c_str(), kKullanici, kKullanici), 0);
        }
    }
    Sonuc imzala(const std::vector<std::string>& args) {
        return calistirici::calistir(komut, args,
                                     {.dizin = dizin.string(), .kullanici = calistiran()});
    }
    void yaz(const std::string& ad, const std::string& icerik) {
        calistirici::yaz(dizin / ad, icerik);
    }
    std::string oku(const std::string& ad) { return calistirici::oku(dizin / ad); }

    // A new folder of the user's in the case's folder.
    fs::path klasor(const std::string& ad) {
        fs::create_directory(dizin / ad);
        sahiplen(ad);
        return dizin / ad;
    }
    // The folder's flag, cleared again in TearDown; false where its file system has none.
    bool bayrakla(const fs::path& k, int bayrak) {
        bayrakli.push_back(k);
        return bayrak_koy(k, bayrak, true);
    }
    bool tmpfs_bagla(const fs::path& k) {
        if (::mount("tmpfs", k.c_str(), "tmpfs", 0, "mode=0755") != 0) return false;
        baglamalar.push_back(k);
        sahiplen(fs::relative(k, dizin));
        return true;
    }
    // bindfs shows kaynak at hedef, open to every user; attributes are not cached, so that a
    // size read at once after a write is the file's.
    bool bindfs_bagla(const fs::path& kaynak, const fs::path& hedef,
                      const std::vector<std::string>& secenekler) {
        std::vector<std::string> args = {"-o", "attr_timeout=0,entry_timeout=0"};
        args.insert(args.end(), secenekler.begin(), secenekler.end());
        args.insert(args.end(), {kaynak.string(), hedef.string()});
        if (calistirici::calistir({"bindfs"}, args).durum != 0) return false;
        baglamalar.push_back(hedef);
        return true;
    }

    // A failed run: status 1, one "hata:" line; natively exactly this one.
    void hata_bekle(const Sonuc& s, const std::string& satir) {
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        if (windows_mu()) {
            EXPECT_TRUE(s.hata.starts_with("hata: ") && s.hata.ends_with("\n") &&
                        s.hata.find('\n') == s.hata.size() - 1)
                << s.hata;
        } else {
            EXPECT_EQ(s.hata, satir);
        }
    }
    // Each name a run made that is still there holds nothing, read where it lies.
    void bos_kalanlar(const fs::path& nerede, const std::vector<std::string>& adlar) {
        for (const std::string& ad : adlar) {
            if (!fs::exists(fs::symlink_status(nerede / ad))) continue;
            EXPECT_EQ(calistirici::oku(nerede / ad), "") << ad << " still holds what was written";
        }
    }

    std::vector<std::string> komut;
    fs::path dizin;
    std::vector<fs::path> baglamalar;
    std::vector<fs::path> bayrakli;
};

// In an append-only folder files can be made but never renamed or removed; in an immutable one
// nothing can be made. A temporary file there would stay for good, with the seed or the document
// in it, so the tool refuses before making one, with the open error the system gives for a change
// it refuses there. The folder is tried on the file system the case's folder is on and on a
// tmpfs, empty and with the outputs already there.
TEST_F(DosyaSistemi, AFolderThatKeepsWhatIsMadeInItIsRefusedBeforeAnythingIsMade) {
    struct Durum {
        const char* ad;
        int bayrak;
        bool tmpfs;
        bool ciktilar_var;
        bool listelenmez = false;  // mode 0300: its user may write and search it, not list it
    };
    const Durum durumlar[] = {
        {"append-only", FS_APPEND_FL, false, false},
        {"append-only", FS_APPEND_FL, false, true},
        {"immutable", FS_IMMUTABLE_FL, false, false},
        {"immutable", FS_IMMUTABLE_FL, false, true},
        {"append-only tmpfs", FS_APPEND_FL, true, true},
        {"immutable tmpfs", FS_IMMUTABLE_FL, true, true},
        {"append-only, not listable", FS_APPEND_FL, false, true, true},
    };
    int sira = 0;
    for (const Durum& d : durumlar) {
        // GCC 12 warns falsely on "k" + std::to_string(...).
        std::string ad = "k";
        ad += std::to_string(sira++);
        SCOPED_TRACE(::testing::Message() << d.ad << (d.ciktilar_var ? ", outputs there" : ""));
        const fs::path k = klasor(ad);
        if (d.tmpfs && !tmpfs_bagla(k)) GTEST_SKIP() << "tmpfs cannot be mounted here";
        if (d.ciktilar_var) {
            for (const Is& is : isler(ad)) {
                yaz(is.cikti, is.eski);
                sahiplen(is.cikti);
            }
        }
        if (d.listelenmez) fs::permissions(k, fs::perms(0300));
        if (!bayrakla(k, d.bayrak))
            GTEST_SKIP() << "the file system under " << k << " has no " << d.ad << " folders";
        for (const Is& is : isler(ad)) {
            SCOPED_TRACE(is.ad);
            Sonuc s;
            const auto yeni = olusanlar(k, [&] { s = imzala(is.args); });
            hata_bekle(s, "hata: open " + is.cikti + ": Operation not permitted\n");
            if (windows_mu()) {
                // Windows cannot see the folder's flags: a temporary file may be made, but what
                // stays of it holds nothing.
                bos_kalanlar(k, yeni);
            } else {
                EXPECT_EQ(yeni, std::vector<std::string>{});
            }
            if (d.ciktilar_var) {
                EXPECT_EQ(oku(is.cikti), is.eski);
            }
        }
    }
}

// A FUSE mount that refuses every mode change, as some network mounts do. Where the new file has
// the old one's bits already nothing is changed; where it has not, the refusal is no failure for
// a document (such a file system keeps no bits of its own to lose), and a seed gets its mode
// when it is made. Signing over the same outputs again works, as a plain write does.
TEST_F(DosyaSistemi, ReSigningWorksWhereTheFileSystemRefusesModeChanges) {
    if (!program_var("bindfs")) GTEST_SKIP() << "bindfs is missing (betikler/kur.sh test)";
    // What each signing job writes, from a run in an ordinary folder.
    klasor("duz");
    std::vector<std::string> beklenen;
    for (const Is& is : isler("duz")) {
        if (is.ad == "-uret") continue;
        const Sonuc s = imzala(is.args);
        ASSERT_EQ(s.durum, 0) << s.hata;
        beklenen.push_back(oku(is.cikti));
    }
    const fs::path alt = klasor("alt");
    const fs::path bf = klasor("bf");
    if (!bindfs_bagla(alt, bf, {"--chmod-deny"}))
        GTEST_SKIP() << "FUSE cannot be mounted here (no /dev/fuse?)";

    for (const fs::perms bitler : {fs::perms(0644), fs::perms(0600), fs::perms(0640)}) {
        SCOPED_TRACE(::testing::Message()
                     << "outputs of mode " << std::oct << static_cast<int>(bitler));
        std::size_t i = 0;
        for (const Is& is : isler("bf")) {
            if (is.ad == "-uret") continue;
            SCOPED_TRACE(is.ad);
            const std::string alttaki = "alt" + is.cikti.substr(2);
            yaz(alttaki, "eski");
            sahiplen(alttaki);
            fs::permissions(dizin / alttaki, bitler);
            for (int tur = 0; tur < 2; ++tur) {
                const Sonuc s = imzala(is.args);
                EXPECT_EQ(s.durum, 0) << s.hata;
                EXPECT_EQ(s.cikti, is.onay);
                EXPECT_EQ(oku(is.cikti), beklenen[i]);
            }
            ++i;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(alt), fs::directory_iterator()), 2);
    }

    // A new seed, and one taking an empty file's place that everyone could read.
    yaz("alt/bos.key", "");
    sahiplen("alt/bos.key");
    fs::permissions(dizin / "alt/bos.key", fs::perms(0644));
    for (const char* ad : {"bf/yeni.key", "bf/bos.key"}) {
        SCOPED_TRACE(ad);
        const Sonuc s = imzala({"-uret", ad});
        EXPECT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(kahin::base64_coz(oku(ad)).size(), 32u);
        if (!windows_mu()) {
            EXPECT_EQ(fs::status(dizin / ad).permissions() & fs::perms::mask, fs::perms(0600));
        }
    }
}

// An append-only folder behind a FUSE mount (bindfs over it here): the flags do not show through
// it, so the temporary file is made, and its rename and removal fail. What stays must hold
// nothing, whether the run fails by itself or a signal ends it while the file is open or after
// it is closed.
TEST_F(DosyaSistemi, AFolderWhoseFlagsAreHiddenKeepsNothingOfAFailedWrite) {
    if (!program_var("bindfs")) GTEST_SKIP() << "bindfs is missing (betikler/kur.sh test)";
    const fs::path alt = klasor("alt");
    const fs::path bf = klasor("bf");
    for (const Is& is : isler("alt")) {
        yaz(is.cikti, is.eski);
        sahiplen(is.cikti);
    }
    if (!bayrakla(alt, FS_APPEND_FL))
        GTEST_SKIP() << "the file system under " << alt << " has no append-only folders";
    if (!bindfs_bagla(alt, bf, {})) GTEST_SKIP() << "FUSE cannot be mounted here (no /dev/fuse?)";

    for (const Is& is : isler("bf")) {
        SCOPED_TRACE(is.ad);
        Sonuc s;
        const auto yeni = olusanlar(bf, [&] { s = imzala(is.args); });
        hata_bekle(s, "hata: rename " + is.cikti + ": Operation not permitted\n");
        EXPECT_FALSE(yeni.empty());
        bos_kalanlar(alt, yeni);
        EXPECT_EQ(oku("alt" + is.cikti.substr(2)), is.eski);
    }
    // New names. A seed takes one with a second name for its file where the mount has no rename
    // that refuses to replace (bindfs has none): names made there cannot go again, so the run
    // stops before it makes one at the key's name, and names the step that failed. A document's
    // rename is refused as over an existing one. Also through a mount that caches attributes, as
    // bindfs does by default, where a key's name made and wiped would still look full for a while.
    if (!bindfs_bagla(alt, klasor("bf2"), {"-o", "attr_timeout=5,entry_timeout=5"}))
        GTEST_SKIP() << "FUSE cannot be mounted twice here";
    struct YeniAd {
        std::vector<std::string> args;
        std::string ad;     // the output, in the mount
        std::string islem;  // the step that fails
    };
    for (const std::string b : {"bf", "bf2"}) {
        // Each mount's own names: what a run leaves in the folder stays there.
        const YeniAd durumlar[] = {
            {{"-uret", b + "/" + b + ".key"}, b + ".key", "unlink"},
            {{"-key", "k.key", "-dosya", "p.exe", "-cikti", b + "/" + b + ".json"},
             b + ".json",
             "rename"},
        };
        for (const YeniAd& d : durumlar) {
            SCOPED_TRACE(d.args.front() + " on a new name in " + b);
            Sonuc s;
            const auto yeni = olusanlar(dizin / b, [&] { s = imzala(d.args); });
            hata_bekle(s,
                       "hata: " + d.islem + " " + b + "/" + d.ad + ": Operation not permitted\n");
            EXPECT_FALSE(fs::exists(fs::symlink_status(alt / d.ad)));
            bos_kalanlar(alt, yeni);
        }
    }

    if (windows_mu()) return;
    // Stopped under gdb where the file is open (its sync) and where it is closed (its rename),
    // then ended by a signal.
    for (const char* durak : {"fsync", "rename renameat renameat2 linkat"}) {
        for (const Is& is : isler("bf")) {
            SCOPED_TRACE(std::string(durak) + " " + is.ad);
            std::vector<std::string> gdb = calistirici::izleyerek(
                {"gdb", "-nx", "-q", "-batch", "-ex", "set startup-with-shell off", "-ex",
                 std::string("catch syscall ") + durak, "-ex", "run", "-ex",
                 "python import os, signal; "
                 "os.kill(gdb.selected_inferior().pid, "
                 "signal.SIGTERM)",
                 "-ex", "handle SIGTERM nostop noprint pass", "-ex", "delete", "-ex", "continue",
                 "--args"});
            gdb.insert(gdb.end(), komut.begin(), komut.end());
            Sonuc s;
            const auto yeni = olusanlar(
                bf, [&] { s = calistirici::calistir(gdb, is.args, {.dizin = dizin.string()}); });
            if (s.durum == 127 || s.hata.find("ptrace:") != std::string::npos)
                GTEST_SKIP() << "gdb is missing or may not trace processes here";
            EXPECT_NE(s.cikti.find("Program terminated with signal SIGTERM"), std::string::npos)
                << s.cikti << s.hata;
            EXPECT_FALSE(yeni.empty());
            bos_kalanlar(alt, yeni);
            EXPECT_EQ(oku("alt" + is.cikti.substr(2)), is.eski);
        }
    }
}

// The steps that a file system may refuse, refused on purpose (strace's fault injection) over a
// document that exists: a mode change refused as a file system without bits refuses it is no
// failure, and is not even tried when the bits are right already; any other failure names its
// own step and leaves the old file and nothing else.
TEST_F(DosyaSistemi, AStepThatFailsIsNamedAndAModeChangeIsTriedOnlyWhereNeeded) {
    if (windows_mu()) GTEST_SKIP() << "strace injects failures into Linux system calls";
    if (!program_var("strace")) GTEST_SKIP() << "strace is missing (betikler/kur.sh test)";
    struct Durum {
        const char* ariza;  // strace's injection
        fs::perms bitler;   // the existing document's
        std::string hata;   // empty: the write succeeds
    };
    const Durum durumlar[] = {
        {"fchmod:error=EPERM", fs::perms(0600), ""},
        {"fchmod:error=EOPNOTSUPP", fs::perms(0600), ""},
        {"fchmod:error=ENOSYS", fs::perms(0600), ""},
        {"fchmod:error=EIO", fs::perms(0600), "hata: chmod m.json: Input/output error\n"},
        {"fchmod:error=EIO", fs::perms(0644), ""},
        {"fsync:error=EIO:when=1", fs::perms(0644), "hata: fsync m.json: Input/output error\n"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(::testing::Message()
                     << d.ariza << ", mode " << std::oct << static_cast<int>(d.bitler));
        yaz("m.json", "eski");
        sahiplen("m.json");
        fs::permissions(dizin / "m.json", d.bitler);
        std::vector<std::string> strace =
            calistirici::izleyerek({"strace", "-f", "-qq", "-o", "/dev/null"});
        strace.insert(strace.end(), {"-e", std::string("inject=") + d.ariza});
        strace.insert(strace.end(), komut.begin(), komut.end());
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] {
            s = calistirici::calistir(
                strace, {"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"},
                {.dizin = dizin.string(), .umask_degeri = 022, .kullanici = kKullanici});
        });
        if (d.hata.empty()) {
            EXPECT_EQ(s.durum, 0) << s.hata;
            EXPECT_EQ(s.cikti, "manifest yazildi: m.json\n");
            EXPECT_NE(oku("m.json"), "eski");
        } else {
            hata_bekle(s, d.hata);
            EXPECT_EQ(oku("m.json"), "eski");
            EXPECT_EQ(yeni.size(), 1u);
            for (const std::string& ad : yeni) EXPECT_FALSE(fs::exists(dizin / ad)) << ad;
        }
    }
}

}  // namespace
