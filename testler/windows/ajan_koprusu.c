/* A relay for the Windows build's agent path under wine, which has no AF_UNIX sockets: listens on
 * the named pipe given and joins each client to a TCP port on 127.0.0.1 (socat there joins it to
 * OpenSSH's agent). It prints "hazir" once the pipe is there, and serves until killed.
 *   ajan_koprusu.exe PIPE PORT */
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

struct yon {
    HANDLE boru;
    SOCKET soket;
};

static DWORD WINAPI borudan_sokete(LPVOID p) {
    struct yon* y = p;
    char tampon[65536];
    DWORD n;
    while (ReadFile(y->boru, tampon, sizeof tampon, &n, NULL) && n > 0)
        if (send(y->soket, tampon, (int)n, 0) != (int)n) break;
    shutdown(y->soket, SD_SEND);
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    WSADATA w;
    WSAStartup(MAKEWORD(2, 2), &w);
    struct sockaddr_in adres = {0};
    adres.sin_family = AF_INET;
    adres.sin_port = htons((u_short)_wtoi(argv[2]));
    adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int ilk = 1;; ilk = 0) {
        HANDLE boru = CreateNamedPipeW(argv[1], PIPE_ACCESS_DUPLEX,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                       PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, NULL);
        if (boru == INVALID_HANDLE_VALUE) return 1;
        if (ilk) {
            printf("hazir\n");
            fflush(stdout);
        }
        if (!ConnectNamedPipe(boru, NULL) && GetLastError() != ERROR_PIPE_CONNECTED) {
            CloseHandle(boru);
            continue;
        }
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (connect(s, (struct sockaddr*)&adres, sizeof adres) != 0) {
            closesocket(s);
            CloseHandle(boru);
            continue;
        }
        struct yon y = {boru, s};
        HANDLE is = CreateThread(NULL, 0, borudan_sokete, &y, 0, NULL);
        char tampon[65536];
        int n;
        DWORD yazilan;
        while ((n = recv(s, tampon, sizeof tampon, 0)) > 0)
            if (!WriteFile(boru, tampon, (DWORD)n, &yazilan, NULL)) break;
        FlushFileBuffers(boru);
        DisconnectNamedPipe(boru);
        WaitForSingleObject(is, 5000);
        CloseHandle(is);
        closesocket(s);
        CloseHandle(boru);
    }
}
