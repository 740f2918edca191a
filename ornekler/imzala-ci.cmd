@echo off
rem Signs a plugin in CI on Windows from cmd, and checks the result the way the host will. It
rem takes the same environment variables as imzala-ci.sh (IMZALA_ANAHTAR from the CI's secret
rem store, IMZALA_ACIK, EKLENTI, SURUM, DOSYA, CIKTI, optionally ACIKLAMA and ACIKLAMA_IMZA) and
rem finds imzala.exe and dogrula.exe in the current directory or PATH. Any failure ends it with
rem status 1 or the tool's own status.
rem
rem The key goes into a file in a new folder that only the current user may open (its access list
rem is set before the file exists, and the file inherits it), written by cmd's own echo: a
rem builtin, so no program is started with the key as an argument, and plain ASCII without a
rem byte-order mark. The line end echo adds is white space, which the key reader strips. Never
rem turn echo on in this script.
setlocal EnableExtensions DisableDelayedExpansion

rem A variable may be defined and empty: both count as missing. The secret's own check is the
rem size of the file it is written to, below, so that its text is expanded on one line only.
set "EKSIK="
if "%IMZALA_ACIK%"=="" set "EKSIK=IMZALA_ACIK"
if "%EKLENTI%"=="" set "EKSIK=EKLENTI"
if "%SURUM%"=="" set "EKSIK=SURUM"
if "%DOSYA%"=="" set "EKSIK=DOSYA"
if "%CIKTI%"=="" set "EKSIK=CIKTI"
if defined EKSIK (
  echo hata: %EKSIK% bos 1>&2
  exit /b 1
)

set "DIZIN=%TEMP%\imzala-%RANDOM%%RANDOM%%RANDOM%"
rem Each step's status is read from ERRORLEVEL, which every program sets, rather than with ||.
mkdir "%DIZIN%"
if not exist "%DIZIN%\" exit /b 1
icacls "%DIZIN%" /inheritance:r /grant:r "%USERDOMAIN%\%USERNAME%:(OI)(CI)F" >nul
if errorlevel 1 goto hata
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

imzala -key "%ANAHTAR%" -eklenti "%EKLENTI%" -surum "%SURUM%" -dosya "%DOSYA%" -cikti "%CIKTI%"
if errorlevel 1 goto hata
if "%ACIKLAMA%"=="" goto imzalandi
imzala -key "%ANAHTAR%" -eklenti "%EKLENTI%" -aciklama "%ACIKLAMA%" -cikti "%ACIKLAMA_IMZA%"
if errorlevel 1 goto hata
:imzalandi
rmdir /s /q "%DIZIN%"

dogrula -acik "%IMZALA_ACIK%" -eklenti "%EKLENTI%" -manifest "%CIKTI%" -dosya "%DOSYA%"
if errorlevel 1 exit /b 1
if "%ACIKLAMA%"=="" exit /b 0
dogrula -acik "%IMZALA_ACIK%" -eklenti "%EKLENTI%" -imza "%ACIKLAMA_IMZA%" -aciklama "%ACIKLAMA%"
if errorlevel 1 exit /b 1
exit /b 0

:hata
rmdir /s /q "%DIZIN%" 2>nul
exit /b 1
