@echo off
rem Signs a plugin in CI on Windows from cmd, and checks the result the way the host will. It
rem takes the same environment variables as imzala-ci (IMZALA_ANAHTAR from the CI's secret store,
rem IMZALA_ACIK, EKLENTI, SURUM, DOSYA, CIKTI, optionally ACIKLAMA and ACIKLAMA_IMZA; with
rem ACIKLAMA empty or unset only the manifest is signed) and finds imzala.exe and dogrula.exe
rem beside it or in PATH (never in the current folder). Any failure ends it with status 1: every
rem tool's status is compared with 0, since "if errorlevel 1" misses the negative ones a crash
rem gives (0xC0000005 is -1073741819). Nothing is signed when a setting is empty, the description
rem is not there or the secret is not the host key's. White space around IMZALA_ANAHTAR or
rem IMZALA_ACIK (a line end pasted with it) is no fault. It takes no arguments: a lone -h, -help,
rem --help or /? prints what it reads, anything else is a command-line error (status 2). Inside a
rem batch file, start it with "call imzala-ci.cmd": without call, cmd ends the batch file here.
rem IMZALA_ANAHTAR_YERI instead of IMZALA_ANAHTAR names a key no file holds: a PKCS#11 URI
rem with module-path= naming the token's DLL (its PIN from pin-source=file:... or
rem IMZALA_PKCS11_PIN), or ssh-agent: for the agent of Windows' OpenSSH (bare, it signs with the
rem agent's key that IMZALA_ACIK names); exactly one of the two is given, and the same check comes
rem first.
rem
rem The key goes to the tools through a pipe, as /dev/stdin: no file or folder holds it, so that
rem two jobs on one machine cannot meet. Its left side is a cmd of its own that expands the secret
rem with delayed expansion, never parsing it as part of a command, and writes it with echo, a
rem builtin: no program is started with the key as an argument. The right side is a cmd that
rem removes the secret from its environment before it starts the tool, and reads every other
rem setting with delayed expansion too: a line end in a value would end a %-expanded command.
rem Never turn echo on in this script.
setlocal EnableExtensions DisableDelayedExpansion
rem A variable of that name would stand in for the status.
set "ERRORLEVEL="
set "ARGUMAN=%1"
set "YARDIM="
if "%~1"=="-h" set "YARDIM=1"
if "%~1"=="-help" set "YARDIM=1"
if "%~1"=="--help" set "YARDIM=1"
if "%~1"=="/?" set "YARDIM=1"
if defined YARDIM if "%~2"=="" (
  call :kullanim
  exit /b 0
)
if defined ARGUMAN goto arguman_var
rem Every program the secret reaches is named by its full path. cmd looks in the current folder,
rem the repository being signed, before PATH: a cmd.bat or an imzala.bat there would otherwise be
rem run with the key. The tools beside this script come first, as the zip has them, then PATH.
if not defined ComSpec set "ComSpec=%SystemRoot%\system32\cmd.exe"
set "IMZALA_EXE=%~dp0imzala.exe"
set "DOGRULA_EXE=%~dp0dogrula.exe"
if not exist "%IMZALA_EXE%" for %%P in (imzala.exe) do set "IMZALA_EXE=%%~$PATH:P"
if not exist "%DOGRULA_EXE%" for %%P in (dogrula.exe) do set "DOGRULA_EXE=%%~$PATH:P"
if not defined IMZALA_EXE (
  >&2 echo hata: imzala.exe bu betigin yaninda ya da PATH icinde yok
  exit /b 1
)
if not defined DOGRULA_EXE (
  >&2 echo hata: dogrula.exe bu betigin yaninda ya da PATH icinde yok
  exit /b 1
)

rem Every empty setting is named before any tool runs; one handed down defined but empty counts
rem too. The values are read with delayed expansion (:bos_mu), which never parses them as part of
rem the command, so a secret's text is never taken for syntax.
set "YERLI="
call :bos_mu IMZALA_ANAHTAR_YERI 2>nul
if not errorlevel 1 set "YERLI=1"
set "GEREKLI=IMZALA_ANAHTAR IMZALA_ACIK EKLENTI SURUM DOSYA CIKTI"
if defined YERLI set "GEREKLI=IMZALA_ACIK EKLENTI SURUM DOSYA CIKTI"
if defined YERLI call :bos_mu IMZALA_ANAHTAR 2>nul
if defined YERLI if not errorlevel 1 (
  >&2 echo hata: IMZALA_ANAHTAR ve IMZALA_ANAHTAR_YERI birlikte verildi: yalniz biri verilmeli
  exit /b 1
)
set "EKSIK="
for %%A in (%GEREKLI%) do (
  call :bos_mu %%A
  if errorlevel 1 set "EKSIK=1"
)
set "ACIKLAMALI="
call :bos_mu ACIKLAMA 2>nul
if not errorlevel 1 set "ACIKLAMALI=1"
if defined ACIKLAMALI (
  call :bos_mu ACIKLAMA_IMZA
  if errorlevel 1 set "EKSIK=1"
)
if defined EKSIK exit /b 1
rem A description that is not there would fail the job only after the manifest is written.
if defined ACIKLAMALI (
  call :aciklama_var_mi
  if errorlevel 1 exit /b 1
)
rem An output written over an input would be signed as that input and pass both checks.
call :ayri CIKTI DOSYA "girdinin ustune yazilmaz"
if errorlevel 1 exit /b 1
if not defined ACIKLAMALI goto ayrik
call :ayri CIKTI ACIKLAMA "girdinin ustune yazilmaz"
if errorlevel 1 exit /b 1
call :ayri ACIKLAMA_IMZA DOSYA "girdinin ustune yazilmaz"
if errorlevel 1 exit /b 1
call :ayri ACIKLAMA_IMZA ACIKLAMA "girdinin ustune yazilmaz"
if errorlevel 1 exit /b 1
call :ayri ACIKLAMA_IMZA CIKTI "iki belge ayni dosyaya yazilmaz"
if errorlevel 1 exit /b 1
:ayrik
if defined YERLI goto yerden_imzala

rem The secret must be the host key's own before anything is signed: a swapped secret would
rem otherwise write wrongly signed files first. dogrula compares the keys; the secret is checked
rem alone first, so that a malformed one is named as such.
"%ComSpec%" /d /v:on /c echo.!IMZALA_ANAHTAR!| "%ComSpec%" /d /v:on /c "set "IMZALA_ANAHTAR=" & "!DOGRULA_EXE!" -key /dev/stdin" >nul
if %ERRORLEVEL% neq 0 (
  >&2 echo hata: IMZALA_ANAHTAR gecerli bir gizli anahtar degil
  exit /b 1
)
"%ComSpec%" /d /v:on /c echo.!IMZALA_ANAHTAR!| "%ComSpec%" /d /v:on /c "set "IMZALA_ANAHTAR=" & "!DOGRULA_EXE!" -key /dev/stdin -acik "!IMZALA_ACIK!""
if %ERRORLEVEL% neq 0 (
  >&2 echo hata: IMZALA_ANAHTAR, IMZALA_ACIK acik anahtarinin gizli anahtari degil
  exit /b 1
)

"%ComSpec%" /d /v:on /c echo.!IMZALA_ANAHTAR!| "%ComSpec%" /d /v:on /c "set "IMZALA_ANAHTAR=" & "!IMZALA_EXE!" -key /dev/stdin -eklenti "!EKLENTI!" -surum "!SURUM!" -dosya "!DOSYA!" -cikti "!CIKTI!""
if %ERRORLEVEL% neq 0 exit /b 1
if not defined ACIKLAMALI goto imzalandi
"%ComSpec%" /d /v:on /c echo.!IMZALA_ANAHTAR!| "%ComSpec%" /d /v:on /c "set "IMZALA_ANAHTAR=" & "!IMZALA_EXE!" -key /dev/stdin -eklenti "!EKLENTI!" -aciklama "!ACIKLAMA!" -cikti "!ACIKLAMA_IMZA!""
if %ERRORLEVEL% neq 0 exit /b 1
:imzalandi
rem The key is not needed past this point; the checks below get only the host's public key.
set "IMZALA_ANAHTAR="

:denetle
setlocal EnableDelayedExpansion
"!DOGRULA_EXE!" -acik "!IMZALA_ACIK!" -eklenti "!EKLENTI!" -manifest "!CIKTI!" -dosya "!DOSYA!"
if !ERRORLEVEL! neq 0 exit /b 1
if not defined ACIKLAMALI exit /b 0
"!DOGRULA_EXE!" -acik "!IMZALA_ACIK!" -eklenti "!EKLENTI!" -imza "!ACIKLAMA_IMZA!" -aciklama "!ACIKLAMA!"
if !ERRORLEVEL! neq 0 exit /b 1
exit /b 0

rem Any argument but a lone request for help: the line naming it and the text, status 2.
:arguman_var
setlocal EnableDelayedExpansion
>&2 echo imzala-ci.cmd arguman almaz: !ARGUMAN!
>&2 call :kullanim
exit /b 2

:kullanim
echo Kullanim: imzala-ci.cmd
echo Bir eklentiyi imzalar ve sunucunun denetleyecegi gibi denetler. Arguman almaz; her degeri
echo ortamdan okur:
echo   IMZALA_ANAHTAR  gizli anahtar (anahtar dosyasinin metni), CI'nin gizli deposundan
echo   IMZALA_ANAHTAR_YERI  ya da: anahtarin yeri (pkcs11:... ya da ssh-agent:), gizli anahtar yerine
echo   IMZALA_ACIK     sunucunun bu eklenti icin acik anahtari (imzala -uret'in yazdigi 44 karakter)
echo   EKLENTI         eklenti anahtari
echo   SURUM           imzalanacak surum
echo   DOSYA           eklenti dosyasi
echo   CIKTI           manifestin yazilacagi yol
echo   ACIKLAMA        istege bagli: magaza aciklamasi (bos ya da tanimsizsa yalniz manifest)
echo   ACIKLAMA_IMZA   aciklama imzasinin yazilacagi yol (ACIKLAMA verildiyse)
exit /b 0

rem A key on a token or in an agent: the tools reach it themselves, and no secret passes through
rem this script. A PIN in the location itself, in its path or its query (in any case, as cmd
rem compares), would be on both tools' command lines, which every local user can read for the
rem run. The files the location names (the token's PIN file, its
rem module) are inputs: dogrula -yazilacak, which reaches no key, refuses an output that is such a
rem file, so that both outputs are checked before the key is reached or anything is signed, with
rem the tools' own reading of the URI (percent-decoding included, which cmd has no builtin for).
:yerden_imzala
if not "%IMZALA_ANAHTAR_YERI:?pin-value=%"=="%IMZALA_ANAHTAR_YERI%" goto pin_degeri
if not "%IMZALA_ANAHTAR_YERI:&pin-value=%"=="%IMZALA_ANAHTAR_YERI%" goto pin_degeri
if not "%IMZALA_ANAHTAR_YERI:;pin-value=%"=="%IMZALA_ANAHTAR_YERI%" goto pin_degeri
if not "%IMZALA_ANAHTAR_YERI:pkcs11:pin-value=%"=="%IMZALA_ANAHTAR_YERI%" goto pin_degeri
setlocal EnableDelayedExpansion
rem Of an agent's keys, the one to sign with is the host's: a bare ssh-agent: takes the one
rem IMZALA_ACIK names, however many the agent holds.
set "YERI=!IMZALA_ANAHTAR_YERI!"
if "!YERI!"=="ssh-agent:" set "YERI=ssh-agent:!IMZALA_ACIK!"
"!DOGRULA_EXE!" -key "!YERI!" -yazilacak "!CIKTI!" >nul
if !ERRORLEVEL! neq 0 exit /b 1
if not defined ACIKLAMALI goto yer_denetle
"!DOGRULA_EXE!" -key "!YERI!" -yazilacak "!ACIKLAMA_IMZA!" >nul
if !ERRORLEVEL! neq 0 exit /b 1
:yer_denetle
"!DOGRULA_EXE!" -key "!YERI!" -acik "!IMZALA_ACIK!"
if !ERRORLEVEL! neq 0 (
  >&2 echo hata: IMZALA_ANAHTAR_YERI, IMZALA_ACIK acik anahtarinin anahtari degil ya da ulasilamadi
  exit /b 1
)
"!IMZALA_EXE!" -key "!YERI!" -eklenti "!EKLENTI!" -surum "!SURUM!" -dosya "!DOSYA!" -cikti "!CIKTI!"
if !ERRORLEVEL! neq 0 exit /b 1
if not defined ACIKLAMALI goto denetle
"!IMZALA_EXE!" -key "!YERI!" -eklenti "!EKLENTI!" -aciklama "!ACIKLAMA!" -cikti "!ACIKLAMA_IMZA!"
if !ERRORLEVEL! neq 0 exit /b 1
goto denetle

:pin_degeri
>&2 echo hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
exit /b 1

rem Status 1, and a line naming the setting, when the variable named is empty or undefined.
:bos_mu
setlocal EnableDelayedExpansion
if not "!%~1!"=="" exit /b 0
>&2 echo hata: %~1 bos: CI ayarlarinda verilmeli
exit /b 1

rem Status 1, and a line naming the setting, when ACIKLAMA names no file, or a folder.
:aciklama_var_mi
setlocal EnableDelayedExpansion
if exist "!ACIKLAMA!\*" (
  >&2 echo hata: ACIKLAMA: !ACIKLAMA! bir klasor: aciklama dosyasi verilmeli
  exit /b 1
)
if exist "!ACIKLAMA!" exit /b 0
>&2 echo hata: ACIKLAMA: !ACIKLAMA! yok: aciklamasi olmayan bir eklentide ACIKLAMA bos birakilir
exit /b 1

rem Status 1, and a line naming both settings, when the two name one file by any spelling (.\ in
rem front, another case, a full path): their full paths are compared as Windows compares names.
:ayri
setlocal EnableDelayedExpansion
call :tam_yol "!%~1!"
set "BIR=!TAM!"
call :tam_yol "!%~2!"
if /i not "!BIR!"=="!TAM!" exit /b 0
>&2 echo hata: %~1, %~2 ile ayni dosya: %~3
exit /b 1
if "!NITELIK:~0,10!"=="pin-value=" (
  >&2 echo hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin
  exit /b 1
)
set "YER_ADI="
if "!NITELIK:~0,11!"=="pin-source=" (set "YER_ADI=pin-source" & set "YER_DOSYASI=!NITELIK:~11!")
if "!NITELIK:~0,12!"=="module-path=" (set "YER_ADI=module-path" & set "YER_DOSYASI=!NITELIK:~12!")
if not defined YER_ADI goto yer_sonraki
if "!YER_ADI!"=="pin-source" if "!YER_DOSYASI:~0,5!"=="file:" set "YER_DOSYASI=!YER_DOSYASI:~5!"
rem cmd has no builtin to turn two hex digits into a byte: an encoded path is named, not guessed.
if not "!YER_DOSYASI:%%=!"=="!YER_DOSYASI!" (
  >&2 echo hata: IMZALA_ANAHTAR_YERI !YER_ADI!: yuzde kodlamali yol bu betikte denetlenemez; yolu kodlamadan yazin
  exit /b 1
)
for %%C in (!CIKTILAR!) do (
  call :ayri %%C YER_DOSYASI "girdinin ustune yazilmaz" "IMZALA_ANAHTAR_YERI !YER_ADI!"
  if errorlevel 1 exit /b 1
)
goto yer_sonraki

rem TAM: the full path of the path given, as the system would resolve it.
:tam_yol
set "TAM=%~f1"
exit /b 0
