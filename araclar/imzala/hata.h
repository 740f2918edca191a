// The tool's one error type: nothing means success, a text is what "hata: " reports.
#pragma once

#include <optional>
#include <string>

using Hata = std::optional<std::string>;
