@echo off
rem Signs a plugin in CI on Windows from cmd, and checks the result the way the host will. It
rem takes the same environment variables as imzala-ci.sh (IMZALA_ANAHTAR from the CI's secret
rem store, IMZALA_ACIK, EKLENTI, SURUM, DOSYA, CIKTI, optionally ACIKLAMA and ACIKLAMA_IMZA) and
rem finds imzala.exe and dogrula.exe in the current directory or PATH. Any failure ends it with
rem status 1: every tool's status is compared with 0, since "if errorlevel 1" misses the negative
rem ones a crash gives (0xC0000005 is -1073741819). Nothing is signed when a setting is empty or
rem the secret is not the host key's.
rem
rem The key goes into a file in a new folder that only the current user may open (its access list
rem is set before the file exists, and the file inherits it), written by cmd's own echo: a
rem builtin, so no program is started with the key as an argument, and plain ASCII without a
rem byte-order mark. The line end echo adds is white space, which the key reader strips. Never
rem turn echo on in this script.
setlocal EnableExtensions DisableDelayedExpansion
rem A variable of that name would stand in for the status.
set "ERRORLEVEL="

rem Every empty setting is named before any tool runs; one handed down defined but empty counts
rem too. The values are read with delayed expansion (:bos_mu), which never parses them as part of
rem the command, so a secret's text is never taken for syntax.
set "EKSIK="
for %%A in (IMZALA_ANAHTAR IMZALA_ACIK EKLENTI SURUM DOSYA CIKTI) do (
  call :bos_mu %%A
  if errorlevel 1 set "EKSIK=1"
)
if not "%ACIKLAMA%"=="" (
  call :bos_mu ACIKLAMA_IMZA
  if errorlevel 1 set "EKSIK=1"
)
if defined EKSIK exit /b 1

set "DIZIN=%TEMP%\imzala-%RANDOM%%RANDOM%%RANDOM%"
rem Each step's status is read from ERRORLEVEL, which every program sets, rather than with ||.
mkdir "%DIZIN%"
if not exist "%DIZIN%\" exit /b 1
icacls "%DIZIN%" /inheritance:r /grant:r "%USERDOMAIN%\%USERNAME%:(OI)(CI)F" >nul
if %ERRORLEVEL% neq 0 goto hata
set "ANAHTAR=%DIZIN%\imzala.key"
rem Delayed expansion for this one line only: the key's text is never parsed as a command.
setlocal EnableDelayedExpansion
>"%ANAHTAR%" echo.!IMZALA_ANAHTAR!
endlocal
set "IMZALA_ANAHTAR="
set "BOYUT=0"
for %%F in ("%ANAHTAR%") do set "BOYUT=%%~zF"
if %BOYUT% lss 44 (
  echo hata: IMZALA_ANAHTAR bos ya da eksik 1>&2
  goto hata
)

rem The secret must be the host key's own before anything is signed: a swapped secret would
rem otherwise write wrongly signed files first.
dogrula -key "%ANAHTAR%" >"%DIZIN%\acik.txt"
if %ERRORLEVEL% neq 0 goto hata
set "ACIK="
set /p ACIK=<"%DIZIN%\acik.txt"
if not "%ACIK%"=="%IMZALA_ACIK%" (
  echo hata: IMZALA_ANAHTAR, IMZALA_ACIK acik anahtarinin gizli anahtari degil: gizli anahtarin acik anahtari %ACIK% 1>&2
  goto hata
)

imzala -key "%ANAHTAR%" -eklenti "%EKLENTI%" -surum "%SURUM%" -dosya "%DOSYA%" -cikti "%CIKTI%"
if %ERRORLEVEL% neq 0 goto hata
if "%ACIKLAMA%"=="" goto imzalandi
imzala -key "%ANAHTAR%" -eklenti "%EKLENTI%" -aciklama "%ACIKLAMA%" -cikti "%ACIKLAMA_IMZA%"
if %ERRORLEVEL% neq 0 goto hata
:imzalandi
rmdir /s /q "%DIZIN%"

dogrula -acik "%IMZALA_ACIK%" -eklenti "%EKLENTI%" -manifest "%CIKTI%" -dosya "%DOSYA%"
if %ERRORLEVEL% neq 0 exit /b 1
if "%ACIKLAMA%"=="" exit /b 0
dogrula -acik "%IMZALA_ACIK%" -eklenti "%EKLENTI%" -imza "%ACIKLAMA_IMZA%" -aciklama "%ACIKLAMA%"
if %ERRORLEVEL% neq 0 exit /b 1
exit /b 0

:hata
rmdir /s /q "%DIZIN%" 2>nul
exit /b 1

rem Status 1, and a line naming the setting, when the variable named is empty or undefined.
:bos_mu
setlocal EnableDelayedExpansion
if not "!%~1!"=="" exit /b 0
echo hata: %~1 bos: CI ayarlarinda verilmeli 1>&2
exit /b 1
