// Starts a built tool as a child process and collects what it did. The command is a parameter,
// read from an environment variable, so that the same cases can run a native build or the
// Windows build under wine ("wine /path/imzala.exe").
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace calistirici {

struct Sonuc {
    int durum = -1;  // exit status; 128 + signal number when killed
    std::string cikti;
    std::string hata;
};

struct Ayar {
    std::string dizin = ".";               // working directory
    std::optional<std::string> girdi;      // standard input; /dev/null when not given
    std::string cikti_dosyasi;             // standard output to this file instead of a capture
    std::optional<rlim_t> dosya_siniri;    // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
    std::optional<mode_t> umask_degeri;
};

// The words of the command in the environment variable degisken, split at spaces.
inline std::vector<std::string> komut(const char* degisken) {
    const char* deger = std::getenv(degisken);
    std::vector<std::string> kelimeler;
    std::istringstream ss(deger ? deger : "");
    for (std::string k; ss >> k;) kelimeler.push_back(k);
    return kelimeler;
}

inline std::string oku(const std::filesystem::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void yaz(const std::filesystem::path& yol, const std::string& icerik) {
    std::ofstream(yol, std::ios::binary | std::ios::trunc) << icerik;
}

inline Sonuc calistir(const std::vector<std::string>& onek, const std::vector<std::string>& args,
                      const Ayar& ayar = {}) {
    namespace fs = std::filesystem;
    const fs::path gecici = fs::temp_directory_path() /
                            ("calistirici-" + std::to_string(::getpid()) + "-" +
                             std::to_string(std::rand()));
    fs::create_directories(gecici);
    const fs::path girdi = gecici / "girdi", cikti = gecici / "cikti", hata = gecici / "hata";
    yaz(girdi, ayar.girdi.value_or(""));

    std::vector<std::string> hepsi = onek;
    hepsi.insert(hepsi.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : hepsi) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(ayar.dizin.c_str()) != 0) ::_exit(125);
        if (ayar.umask_degeri) ::umask(*ayar.umask_degeri);
        if (ayar.dosya_siniri) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit r{*ayar.dosya_siniri, *ayar.dosya_siniri};
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        int in = ::open(ayar.girdi ? girdi.c_str() : "/dev/null", O_RDONLY);
        const std::string cikti_yolu = ayar.cikti_dosyasi.empty() ? cikti.string()
                                                                  : ayar.cikti_dosyasi;
        int out = ::open(cikti_yolu.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(hata.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    Sonuc sonuc;
    int durum = 0;
    ::waitpid(pid, &durum, 0);
    sonuc.durum = WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
    sonuc.cikti = oku(cikti);
    sonuc.hata = oku(hata);
    fs::remove_all(gecici);
    return sonuc;
}

}  // namespace calistirici
