#!/bin/sh
# Signs a plugin in CI and checks the result the way the host will. Every value comes from the
# environment, as a CI system sets it:
#   IMZALA_ANAHTAR  the private key (the text of a key file), from the CI's secret store
#   IMZALA_ACIK     the host's public key for this plugin: the 44 characters -uret printed,
#                   kept as a plain (not secret) setting; never derived from IMZALA_ANAHTAR, so a
#                   wrong or swapped secret fails here instead of at the host
#   EKLENTI         the plugin key, e.g. ornek
#   SURUM           the version to sign, e.g. 1.2.0
#   DOSYA           the plugin file, already built (and Authenticode-signed, if it is: after
#                   imzala, any change to the file changes its digest)
#   CIKTI           where the manifest goes
#   ACIKLAMA, ACIKLAMA_IMZA  optional: a store description and where its signature goes
# imzala and dogrula are found in PATH. Any failure ends the script with a non-zero status.
#
# The key never appears on a command line or in the log: the shell's own printf (a builtin, not
# a program, so no process is started with the key among its arguments) writes it into a pipe that
# imzala reads as /dev/stdin. Never run this script with -x.
set -eu

: "${IMZALA_ANAHTAR:?IMZALA_ANAHTAR bos: gizli anahtar CI sirlarindan verilmeli}"
: "${IMZALA_ACIK:?IMZALA_ACIK bos: sunucunun acik anahtari verilmeli}"
: "${EKLENTI:?EKLENTI bos}" "${SURUM:?SURUM bos}" "${DOSYA:?DOSYA bos}" "${CIKTI:?CIKTI bos}"

anahtar_ver() { printf '%s' "$IMZALA_ANAHTAR"; }

anahtar_ver | imzala -key /dev/stdin -eklenti "$EKLENTI" -surum "$SURUM" \
  -dosya "$DOSYA" -cikti "$CIKTI"
if [ -n "${ACIKLAMA:-}" ]; then
  anahtar_ver | imzala -key /dev/stdin -eklenti "$EKLENTI" -aciklama "$ACIKLAMA" \
    -cikti "${ACIKLAMA_IMZA:?ACIKLAMA_IMZA bos}"
fi
# The key is not needed past this point; the checks below get only the public key.
unset IMZALA_ANAHTAR

dogrula -acik "$IMZALA_ACIK" -eklenti "$EKLENTI" -manifest "$CIKTI" -dosya "$DOSYA"
if [ -n "${ACIKLAMA:-}" ]; then
  dogrula -acik "$IMZALA_ACIK" -eklenti "$EKLENTI" -imza "$ACIKLAMA_IMZA" -aciklama "$ACIKLAMA"
fi
