#!/bin/sh
# imzala-ci: signs a plugin in CI and checks the result the way the host will (installed as that
# command in bin/ of every Linux package). Every value comes from the environment, as a CI system
# sets it:
#   IMZALA_ANAHTAR  the private key (the text of a key file), from the CI's secret store
#   IMZALA_ANAHTAR_YERI  instead of IMZALA_ANAHTAR: where a key that no file holds is, a
#                   PKCS#11 URI (pkcs11:token=...;object=..., its PIN from pin-source=file:...
#                   or IMZALA_PKCS11_PIN, never pin-value) or an ssh-agent (ssh-agent: or
#                   ssh-agent:PUBLIC_KEY; a bare ssh-agent: signs with the agent's key that
#                   IMZALA_ACIK names); exactly one of the two is given
#   IMZALA_ACIK     the host's public key for this plugin: the 44 characters -uret printed,
#                   kept as a plain (not secret) setting; never derived from IMZALA_ANAHTAR, so a
#                   wrong or swapped secret fails here instead of at the host
#   EKLENTI         the plugin key, e.g. ornek
#   SURUM           the version to sign; a workflow takes it from the tag
#   DOSYA           the plugin file, already built (and Authenticode-signed, if it is: after
#                   imzala, any change to the file changes its digest)
#   CIKTI           where the manifest goes
#   ACIKLAMA, ACIKLAMA_IMZA  optional: a store description and where its signature goes; with
#                   ACIKLAMA empty or unset, only the manifest is signed
# It takes no arguments: -h or --help prints what it reads, anything else is a command-line error
# (status 2). imzala and dogrula are found beside the script first, as a package installs them
# together, then in PATH. Any failure ends the script with a non-zero status, before
# anything is signed when a setting is empty, the description is not there or the secret is not
# the host key's. White space around a value of IMZALA_ANAHTAR or IMZALA_ACIK (a line end pasted
# with it, CR LF from a file edited on Windows) is no fault: the tools read both as they read a
# key file.
#
# The key never appears on a command line, in a tool's environment or in the log, traced or not
# (sh -x): it is taken out of the environment into a variable of this shell with tracing off, and
# the shell's own printf (a builtin, so no process is started with the key among its arguments)
# writes it into a pipe that the tools read as /dev/stdin, again with tracing off.
set -eu

# printf is a builtin: no program starts while the secret is still in the environment.
kullanim() {
  printf '%s\n' \
    "Kullanim: imzala-ci" \
    "Bir eklentiyi imzalar ve sunucunun denetleyecegi gibi denetler. Arguman almaz; her degeri" \
    "ortamdan okur:" \
    "  IMZALA_ANAHTAR  gizli anahtar (anahtar dosyasinin metni), CI'nin gizli deposundan" \
    "  IMZALA_ANAHTAR_YERI  ya da: anahtarin yeri (pkcs11:... ya da ssh-agent:), gizli anahtar yerine" \
    "  IMZALA_ACIK     sunucunun bu eklenti icin acik anahtari (imzala -uret'in yazdigi 44 karakter)" \
    "  EKLENTI         eklenti anahtari" \
    "  SURUM           imzalanacak surum" \
    "  DOSYA           eklenti dosyasi" \
    "  CIKTI           manifestin yazilacagi yol" \
    "  ACIKLAMA        istege bagli: magaza aciklamasi (bos ya da tanimsizsa yalniz manifest)" \
    "  ACIKLAMA_IMZA   aciklama imzasinin yazilacagi yol (ACIKLAMA verildiyse)"
}
if [ $# -gt 0 ]; then
  case $# in 1) case $1 in -h | -help | --help) kullanim; exit 0 ;; esac ;; esac
  echo "imzala-ci arguman almaz: $1" >&2
  kullanim >&2
  exit 2
fi

# The tools beside this script come first, as every package installs them together; the script
# may be run by its path with its folder not on PATH. A tool found nowhere is named.
case $0 in
  */*) yer=${0%/*} ;;
  *) yer="" ;;
esac
arac_bul() {
  if [ -n "$yer" ] && [ -f "$yer/$1" ] && [ -x "$yer/$1" ]; then
    printf '%s' "$yer/$1"
  else
    command -v "$1" || true
  fi
}
IMZALA_ARACI=$(arac_bul imzala)
DOGRULA_ARACI=$(arac_bul dogrula)
for arac in "imzala:$IMZALA_ARACI" "dogrula:$DOGRULA_ARACI"; do
  if [ -z "${arac#*:}" ]; then
    echo "hata: ${arac%%:*} bulunamadi: imzala-ci'nin yaninda ya da PATH icinde yok" >&2
    exit 1
  fi
done

# Every setting is checked before any tool runs, each one named; the secret without expanding it,
# which a trace would print.
eksik=""
if [ -n "${IMZALA_ANAHTAR:+dolu}" ] && [ -n "${IMZALA_ANAHTAR_YERI:-}" ]; then
  echo "hata: IMZALA_ANAHTAR ve IMZALA_ANAHTAR_YERI birlikte verildi: yalniz biri verilmeli" >&2
  exit 1
fi
[ -n "${IMZALA_ANAHTAR:+dolu}" ] || [ -n "${IMZALA_ANAHTAR_YERI:-}" ] || eksik="$eksik IMZALA_ANAHTAR"
for ayar in IMZALA_ACIK EKLENTI SURUM DOSYA CIKTI; do
  eval "[ -n \"\${$ayar:-}\" ]" || eksik="$eksik $ayar"
done
if [ -n "${ACIKLAMA:-}" ] && [ -z "${ACIKLAMA_IMZA:-}" ]; then eksik="$eksik ACIKLAMA_IMZA"; fi
if [ -n "$eksik" ]; then
  for ayar in $eksik; do echo "hata: $ayar bos: CI ayarlarinda verilmeli" >&2; done
  exit 1
fi
# A description that is not there would fail the job only after the manifest is written.
if [ -n "${ACIKLAMA:-}" ] && [ -d "$ACIKLAMA" ]; then
  echo "hata: ACIKLAMA: $ACIKLAMA bir klasor: aciklama dosyasi verilmeli" >&2
  exit 1
fi
if [ -n "${ACIKLAMA:-}" ] && [ ! -f "$ACIKLAMA" ]; then
  echo "hata: ACIKLAMA: $ACIKLAMA yok: aciklamasi olmayan bir eklentide ACIKLAMA bos birakilir" >&2
  exit 1
fi


# The secret moves from the environment, which every program started here would inherit, into an
# unexported variable (allexport off, and unset first: a variable of that name exported by the
# caller would keep its export on assignment); the trace, if any, stays off while it is expanded
# and its state is put back.
sirri_al() {
  iz=$-
  set +x +a
  unset anahtar
  anahtar=$IMZALA_ANAHTAR
  unset IMZALA_ANAHTAR
  case $iz in *x*) set -x ;; esac
} 2>/dev/null
# Runs in the pipeline's own subshell: turning the trace off there leaves this shell's alone.
anahtar_ver() {
  { set +x; } 2>/dev/null
  printf '%s' "$anahtar"
}

# A path as the folder's own path, links resolved, and the name in it, for a file that need not
# exist yet. Builtins and a subshell only: the tools are the first programs this script starts.
tam_yol() {
  case $1 in
    */*) klasor=${1%/*} ad=${1##*/} ;;
    *) klasor=. ad=$1 ;;
  esac
  case $klasor in
    "") klasor=/ ;;
    /*) ;;
    *) klasor=./$klasor ;;
  esac
  if klasor=$(cd -P -- "$klasor" 2>/dev/null && pwd -P); then
    printf '%s/%s' "${klasor%/}" "$ad"
  else
    printf '%s' "$1"
  fi
}
# Whether two settings name one file, by any spelling: the same file through any links, or, for
# a file not made yet, the same name in the same folder.
ayni_dosya() {
  eval "bir=\$$1 iki=\$$2"
  [ "$bir" -ef "$iki" ] || [ "$(tam_yol "$bir")" = "$(tam_yol "$iki")" ]
}
# An output written over an input would be signed as that input and pass both checks.
ciktilar=CIKTI girdiler=DOSYA
if [ -n "${ACIKLAMA:-}" ]; then ciktilar="CIKTI ACIKLAMA_IMZA" girdiler="DOSYA ACIKLAMA"; fi
for cikti in $ciktilar; do
  for girdi in $girdiler; do
    if ayni_dosya "$cikti" "$girdi"; then
      echo "hata: $cikti, $girdi ile ayni dosya: girdinin ustune yazilmaz" >&2
      exit 1
    fi
  done
done
if [ -n "${ACIKLAMA:-}" ] && ayni_dosya ACIKLAMA_IMZA CIKTI; then
  echo "hata: ACIKLAMA_IMZA, CIKTI ile ayni dosya: iki belge ayni dosyaya yazilmaz" >&2
  exit 1
fi

# A URI's value, percent-decoded, in cozulen. Builtins only.
yuzde_coz() {
  kalan_deger=$1 cozulen=
  while :; do
    case $kalan_deger in
      *%*)
        cozulen=$cozulen${kalan_deger%%%*}
        kalan_deger=${kalan_deger#*%}
        hane=${kalan_deger%"${kalan_deger#??}"}
        # Not an encoding: the tools refuse the location before anything is read.
        case $hane in
          [0-9A-Fa-f][0-9A-Fa-f]) ;;
          *)
            cozulen=$cozulen%$kalan_deger
            return
            ;;
        esac
        kalan_deger=${kalan_deger#??}
        # shellcheck disable=SC2059
        cozulen=$cozulen$(printf "\\$(printf %o "0x$hane")")
        ;;
      *)
        cozulen=$cozulen$kalan_deger
        return
        ;;
    esac
  done
}
# A key location names files of its own, the token's PIN file and module: inputs as well, checked
# here against both outputs before any tool runs. Left to the tools, a description's signature
# over the PIN file would be refused only once the manifest is written. A PIN in the location
# itself would be on both tools' command lines, which every local user can read for the run.
# The PIN is looked for wherever the location could hold it: in the path as in the query, in any
# case, its name percent-encoded. The tools refuse every such spelling but one, yet only once the
# PIN is on their command lines and in a traced log.
case ${IMZALA_ANAHTAR_YERI:-} in
  pkcs11:*)
    kalan=${IMZALA_ANAHTAR_YERI#pkcs11:}
    while [ -n "$kalan" ]; do
      nitelik=${kalan%%[;?&]*}
      case $kalan in
        *[\;?\&]*) kalan=${kalan#*[;?&]} ;;
        *) kalan= ;;
      esac
      yuzde_coz "$nitelik"
      case ${cozulen%%=*} in
        [Pp][Ii][Nn]-[Vv][Aa][Ll][Uu][Ee])
          echo "hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin" >&2
          exit 1
          ;;
      esac
    done
    ;;
esac
if [ -n "${IMZALA_ANAHTAR_YERI:-}" ]; then
  case $IMZALA_ANAHTAR_YERI in
    pkcs11:*\?*) sorgu=${IMZALA_ANAHTAR_YERI#*\?} ;;
    *) sorgu= ;;
  esac
  while [ -n "$sorgu" ]; do
    nitelik=${sorgu%%&*}
    case $sorgu in
      *\&*) sorgu=${sorgu#*&} ;;
      *) sorgu= ;;
    esac
    case $nitelik in
      pin-value=*)
        echo "hata: IMZALA_ANAHTAR_YERI pin-value tasiyor: PIN iki aracin komut satirinda herkese gorunurdu; pin-source=file:... ya da IMZALA_PKCS11_PIN kullanin" >&2
        exit 1
        ;;
      pin-source=* | module-path=*) ;;
      *) continue ;;
    esac
    yuzde_coz "${nitelik#*=}"
    yer_dosyasi=${cozulen#file:}
    [ "${nitelik%%=*}" = module-path ] && yer_dosyasi=$cozulen
    for cikti in $ciktilar; do
      if ayni_dosya "$cikti" yer_dosyasi; then
        echo "hata: $cikti, IMZALA_ANAHTAR_YERI ${nitelik%%=*} ile ayni dosya: girdinin ustune yazilmaz" >&2
        exit 1
      fi
    done
  done
fi

# A key on a token or in an agent: the tools reach it themselves, and no secret passes through
# this script. The same check comes before anything is signed. Of an agent's keys, the one to
# sign with is the host's: a bare ssh-agent: takes the one IMZALA_ACIK names, however many the
# agent holds.
# dogrula's own line says why a key could not be reached (a static tool, no token); the settings
# are named only when the key is there and is another, or the agent holds others only.
if [ -n "${IMZALA_ANAHTAR_YERI:-}" ]; then
  yeri=$IMZALA_ANAHTAR_YERI
  if [ "$yeri" = "ssh-agent:" ]; then yeri="ssh-agent:$IMZALA_ACIK"; fi
  if ! denetim=$("$DOGRULA_ARACI" -key "$yeri" -acik "$IMZALA_ACIK" 2>&1); then
    printf '%s\n' "$denetim" >&2
    case "$denetim" in
      *"hata: acik anahtar uyusmuyor"* | *"hata: ssh-agent'ta bu Ed25519 anahtar yok"*)
        echo "hata: IMZALA_ANAHTAR_YERI, IMZALA_ACIK acik anahtarinin anahtari degil" >&2 ;;
    esac
    exit 1
  fi
  printf '%s\n' "$denetim"
  "$IMZALA_ARACI" -key "$yeri" -eklenti "$EKLENTI" -surum "$SURUM" -dosya "$DOSYA" \
    -cikti "$CIKTI"
  if [ -n "${ACIKLAMA:-}" ]; then
    "$IMZALA_ARACI" -key "$yeri" -eklenti "$EKLENTI" -aciklama "$ACIKLAMA" \
      -cikti "$ACIKLAMA_IMZA"
  fi
  "$DOGRULA_ARACI" -acik "$IMZALA_ACIK" -eklenti "$EKLENTI" -manifest "$CIKTI" -dosya "$DOSYA"
  if [ -n "${ACIKLAMA:-}" ]; then
    "$DOGRULA_ARACI" -acik "$IMZALA_ACIK" -eklenti "$EKLENTI" -imza "$ACIKLAMA_IMZA" -aciklama "$ACIKLAMA"
  fi
  exit 0
fi

sirri_al

# The secret must be the host key's own before anything is signed: a swapped secret would
# otherwise write wrongly signed files first. dogrula compares the keys; the secret is checked
# alone first, so that a malformed one is named as such.
if ! anahtar_ver | "$DOGRULA_ARACI" -key /dev/stdin >/dev/null; then
  echo "hata: IMZALA_ANAHTAR gecerli bir gizli anahtar degil" >&2
  exit 1
fi
if ! anahtar_ver | "$DOGRULA_ARACI" -key /dev/stdin -acik "$IMZALA_ACIK"; then
  echo "hata: IMZALA_ANAHTAR, IMZALA_ACIK acik anahtarinin gizli anahtari degil" >&2
  exit 1
fi

anahtar_ver | "$IMZALA_ARACI" -key /dev/stdin -eklenti "$EKLENTI" -surum "$SURUM" \
  -dosya "$DOSYA" -cikti "$CIKTI"
if [ -n "${ACIKLAMA:-}" ]; then
  anahtar_ver | "$IMZALA_ARACI" -key /dev/stdin -eklenti "$EKLENTI" -aciklama "$ACIKLAMA" \
    -cikti "$ACIKLAMA_IMZA"
fi
# The key is not needed past this point; the checks below get only the host's public key.
anahtar=""

"$DOGRULA_ARACI" -acik "$IMZALA_ACIK" -eklenti "$EKLENTI" -manifest "$CIKTI" -dosya "$DOSYA"
if [ -n "${ACIKLAMA:-}" ]; then
  "$DOGRULA_ARACI" -acik "$IMZALA_ACIK" -eklenti "$EKLENTI" -imza "$ACIKLAMA_IMZA" -aciklama "$ACIKLAMA"
fi
