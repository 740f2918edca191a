// imzala's usage listing below its header line, exactly as the tool must print it.
#pragma once

#include <string>

inline const std::string kKullanimGovdesi =
    "  -aciklama string\n"
    "    \taciklama.json yolu: magaza aciklamasini imzalar (cikti: aciklama.imza.json)\n"
    "  -acilis\n"
    "    \tacilista otomatik baslasin (v2 imza; kullanici kurulumda ayrica onaylar)\n"
    "  -cikti string\n"
    "    \tmanifest.json yolu\n"
    "  -dosya string\n"
    "    \tplugin.exe yolu\n"
    "  -eklenti string\n"
    "    \teklenti anahtari, ornek: ornek\n"
    "  -key string\n"
    "    \tozel anahtar dosyasi (base64 seed)\n"
    "  -surum string\n"
    "    \tsurum (default \"1.0.0\")\n"
    "  -uret string\n"
    "    \tyeni anahtar dosyasi yolu\n";
